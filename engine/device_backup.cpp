#include "engine/device_backup.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <unordered_set>

#include "common/errors.h"
#include "common/folder_utils.h"
#include "common/handles.h"
#include "common/md5.h"
#include "common/string_ids.h"
#include "common/strings.h"
#include "common/utf8.h"
#include "device/device_platform.h"
#include "device/update_target.h"
#include "engine/file_copy.h"
#include "protocol/file_name_case.h"

namespace {

constexpr wchar_t kFilesFolder[] = L"files";

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name)
{
    if (folder.empty() || folder.back() == L'\\')
        return folder + name;
    return folder + L'\\' + name;
}

bool IsDotEntry(const wchar_t* name) { return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0; }

// Windows' own folders on a removable drive, never the user's files.
bool IsSystemFolder(const std::wstring& relativePath)
{
    return DeviceFileKey(relativePath) == L"SYSTEM VOLUME INFORMATION" ||
           DeviceFileKey(relativePath) == L"$RECYCLE.BIN";
}

void ListFolder(const std::wstring& rootPath, const std::wstring& relativeFolder,
                const std::unordered_set<std::wstring>& packageKeys, std::vector<BackupEntry>& entries)
{
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(LongPath(JoinPath(rootPath + relativeFolder, L"*")).c_str(), FindExInfoBasic,
                                     &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES && !relativeFolder.empty()) {
            BackupEntry entry;
            entry.relativePath = relativeFolder + L'\\';
            entry.unsavedReason = L"the folder could not be listed";
            entries.push_back(entry);
        }
        return;
    }
    std::vector<std::wstring> folders;
    do {
        if (IsDotEntry(found.cFileName))
            continue;
        // A link may lead off the device: what it points at is not on the drive being formatted.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            continue;
        const std::wstring relativePath = JoinPath(relativeFolder, found.cFileName);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            if (!(relativeFolder.empty() && IsSystemFolder(relativePath)))
                folders.push_back(relativePath);
            continue;
        }
        if (packageKeys.count(DeviceFileKey(relativePath)) != 0)
            continue;
        BackupEntry entry;
        entry.relativePath = relativePath;
        entry.size = (static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        entry.created = found.ftCreationTime;
        entry.written = found.ftLastWriteTime;
        entries.push_back(entry);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    for (const std::wstring& folder : folders)
        ListFolder(rootPath, folder, packageKeys, entries);
}

struct CopyReport {
    const BackupProgress* progress;
    ULONGLONG reported = 0;
};

DWORD CALLBACK OnCopyProgress(LARGE_INTEGER, LARGE_INTEGER transferred, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
                              HANDLE, HANDLE, LPVOID data)
{
    auto& report = *static_cast<CopyReport*>(data);
    const ULONGLONG done = static_cast<ULONGLONG>(transferred.QuadPart);
    if (done > report.reported && report.progress->bytesSaved)
        report.progress->bytesSaved(done - report.reported);
    report.reported = done;
    return PROGRESS_CONTINUE;
}

bool IsReadable(const std::wstring& path)
{
    CHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    return file.IsValid();
}

// Saves one entry; false when the device file cannot be read. The PC side failing throws.
bool SaveEntry(const std::wstring& rootPath, BackupEntry& entry, const std::wstring& folder, const CStopSignal& stop,
               const BackupProgress& progress)
{
    const std::wstring source = LongPath(rootPath + entry.relativePath);
    const std::wstring target = LongPath(BackupFilePath(folder, entry.relativePath));
    if (!IsReadable(source))
        return false;
    CreateFolderTree(LongPath(ParentFolderOf(BackupFilePath(folder, entry.relativePath))));
    CMd5Context digest;
    CopyReport report{&progress};
    if (CopyFileWithCancel(source.c_str(), target.c_str(), OnCopyProgress, &report, stop, &digest)) {
        entry.md5 = Md5Hex(digest.Final());
        return true;
    }
    const DWORD error = GetLastError();
    const bool targetMade = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
    DeleteFileW(target.c_str());
    if (error == ERROR_REQUEST_ABORTED)
        throw CAbortException();
    // The target could not be made, or the PC's drive filled up: the backup itself failed.
    if (!targetMade || error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
        throw CRuntimeException(LoadFormattedString(IDS_COPY_FAILED, SystemErrorText(error).c_str(),
                                                    (rootPath + entry.relativePath).c_str(),
                                                    BackupFilePath(folder, entry.relativePath).c_str()));
    return false;
}

}  // namespace

std::wstring DeviceFileKey(const std::wstring& relativePath)
{
    std::wstring key;
    size_t start = 0;
    while (start <= relativePath.size()) {
        size_t end = relativePath.find_first_of(L"\\/", start);
        if (end == std::wstring::npos)
            end = relativePath.size();
        std::wstring part = relativePath.substr(start, end - start);
        while (!part.empty() && (part.back() == L'.' || part.back() == L' '))
            part.pop_back();
        if (!part.empty()) {
            if (!key.empty())
                key += L'\\';
            key += FileNameKey(part);
        }
        start = end + 1;
    }
    return key;
}

std::vector<BackupEntry> ListUserFiles(const std::wstring& rootPath, const std::vector<CPackageInfo>& packages)
{
    std::unordered_set<std::wstring> packageKeys;
    for (const CPackageInfo& package : packages)
        packageKeys.insert(DeviceFileKey(package.directory + package.fileName));
    std::vector<BackupEntry> entries;
    ListFolder(rootPath, L"", packageKeys, entries);
    return entries;
}

ULONGLONG TotalSize(const std::vector<BackupEntry>& entries)
{
    ULONGLONG total = 0;
    for (const BackupEntry& entry : entries)
        total += entry.size;
    return total;
}

std::wstring DeviceBackupsFolder(const std::wstring& downloadFolder, const std::wstring& deviceId)
{
    std::wstring name = DeviceUnitId(deviceId);
    for (wchar_t& c : name)
        if (!iswalnum(c) && c != L'-' && c != L'.')
            c = L'_';
    return downloadFolder + L"Backup\\" + name;
}

std::wstring NewBackupFolder(const std::wstring& downloadFolder, const std::wstring& deviceId)
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t stamp[32];
    swprintf(stamp, 32, L"%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
             now.wSecond);
    const std::wstring base = JoinPath(DeviceBackupsFolder(downloadFolder, deviceId), stamp);
    std::wstring folder = base;
    for (int n = 2; GetFileAttributesW(LongPath(folder).c_str()) != INVALID_FILE_ATTRIBUTES; ++n)
        folder = base + L"-" + std::to_wstring(n);
    return folder;
}

std::wstring BackupFilePath(const std::wstring& folder, const std::wstring& relativePath)
{
    return JoinPath(JoinPath(folder, kFilesFolder), relativePath);
}

void TakeBackup(const std::wstring& rootPath, std::vector<BackupEntry>& entries, const std::wstring& folder,
                const BackupManifestHeader& header, const CStopSignal& stop, const BackupProgress& progress)
{
    CreateFolderTree(LongPath(folder));
    for (size_t i = 0; i < entries.size(); ++i) {
        if (stop.IsRequested())
            throw CAbortException();
        BackupEntry& entry = entries[i];
        if (progress.fileBegins)
            progress.fileBegins(i);
        // A file of the broken file system must not keep the format from repairing it.
        if (!entry.folder && entry.unsavedReason.empty() && !SaveEntry(rootPath, entry, folder, stop, progress))
            entry.unsavedReason = L"it could not be read from the device";
        if (!entry.unsavedReason.empty())
            entry.md5.clear();
        if (progress.fileEnds)
            progress.fileEnds(i);
    }
    WriteBackupManifest(folder, header, entries);
}

BackupManifestHeader NewBackupHeader(const CTovaloDisk& device, const std::vector<CPackageInfo>& packages)
{
    BackupManifestHeader header;
    header.deviceIdentity = DeviceUnitId(device.GetDeviceId());
    if (!DevicePlatform().VolumeSerial(device.GetRootPath(), header.volumeSerial))
        header.volumeSerial = 0;
    SYSTEMTIME now{};
    GetSystemTime(&now);
    wchar_t stamp[32];
    swprintf(stamp, 32, L"%04u-%02u-%02uT%02u:%02u:%02uZ", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
             now.wSecond);
    header.takenUtc = stamp;
    for (const CPackageInfo& package : packages)
        header.releasePaths.push_back(package.directory + package.fileName);
    return header;
}

void NoteFormattedUnit(const std::wstring& folder, const CTovaloDisk& device)
{
    DWORD serial = 0;
    if (!DevicePlatform().VolumeSerial(device.GetRootPath(), serial))
        return;
    try {
        RecordSerialAfterFormat(folder, serial);
    } catch (const CException&) {
    }
}
