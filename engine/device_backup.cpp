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
#include "device/update_target.h"
#include "engine/file_copy.h"
#include "protocol/file_name_case.h"

namespace {

constexpr wchar_t kManifestName[] = L"manifest.txt";
constexpr wchar_t kFilesFolder[] = L"files";
constexpr char kManifestHeader[] =
    "# Tovalo backup: state, size, MD5, creation time, last write time (UTC, 100 ns since 1601), path\n";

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

ULONGLONG FileTimeValue(const FILETIME& time)
{
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME FileTimeOf(ULONGLONG value)
{
    return {static_cast<DWORD>(value & 0xFFFFFFFF), static_cast<DWORD>(value >> 32)};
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
            entry.readable = false;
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

void WriteManifest(const std::wstring& folder, const std::vector<BackupEntry>& entries)
{
    std::string text = kManifestHeader;
    for (const BackupEntry& entry : entries) {
        text += entry.readable ? "ok\t" : "unreadable\t";
        text += std::to_string(entry.size) + '\t' + ToUtf8(entry.md5) + '\t';
        text += std::to_string(FileTimeValue(entry.created)) + '\t' + std::to_string(FileTimeValue(entry.written));
        text += '\t' + ToUtf8(entry.relativePath) + '\n';
    }
    // Written under another name and then renamed: a manifest is whole or absent.
    const std::wstring path = LongPath(BackupManifestPath(folder));
    const std::wstring partial = path + L".partial";
    CHandle file(CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    if (!file.IsValid() || !WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size()) {
        const DWORD error = GetLastError();
        file.Close();
        DeleteFileW(partial.c_str());
        throw CSystemException(error);
    }
    file.Close();
    if (!MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
        throw CSystemException(GetLastError());
}

std::vector<std::string> SplitTabs(const std::string& line, size_t fields)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() + 1 < fields) {
        size_t tab = line.find('\t', start);
        if (tab == std::string::npos)
            return {};
        parts.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    parts.push_back(line.substr(start));
    return parts;
}

bool ParseNumber(const std::string& text, ULONGLONG& value)
{
    if (text.empty() || text.size() > 20 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    value = std::stoull(text);
    return true;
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

std::wstring NewestBackup(const std::wstring& downloadFolder, const std::wstring& deviceId)
{
    const std::wstring backups = DeviceBackupsFolder(downloadFolder, deviceId);
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(LongPath(JoinPath(backups, L"*")).c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return L"";
    std::wstring newest;
    do {
        if (IsDotEntry(found.cFileName) || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            continue;
        const std::wstring folder = JoinPath(backups, found.cFileName);
        // Names are local times of one width, so the greatest is the newest.
        if (GetFileAttributesW(LongPath(BackupManifestPath(folder)).c_str()) != INVALID_FILE_ATTRIBUTES &&
            folder > newest)
            newest = folder;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return newest;
}

std::wstring BackupFilePath(const std::wstring& folder, const std::wstring& relativePath)
{
    return JoinPath(JoinPath(folder, kFilesFolder), relativePath);
}

std::wstring BackupManifestPath(const std::wstring& folder) { return JoinPath(folder, kManifestName); }

void TakeBackup(const std::wstring& rootPath, std::vector<BackupEntry>& entries, const std::wstring& folder,
                const CStopSignal& stop, const BackupProgress& progress)
{
    CreateFolderTree(LongPath(folder));
    for (size_t i = 0; i < entries.size(); ++i) {
        if (stop.IsRequested())
            throw CAbortException();
        BackupEntry& entry = entries[i];
        if (progress.fileBegins)
            progress.fileBegins(i);
        // A file of the broken file system must not keep the format from repairing it.
        if (entry.readable)
            entry.readable = SaveEntry(rootPath, entry, folder, stop, progress);
        if (!entry.readable)
            entry.md5.clear();
        if (progress.fileEnds)
            progress.fileEnds(i);
    }
    WriteManifest(folder, entries);
}

std::vector<BackupEntry> ReadBackupManifest(const std::wstring& folder)
{
    const std::wstring path = BackupManifestPath(folder);
    CHandle file(
        CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{};
    if (!file.IsValid() || !GetFileSizeEx(file.Get(), &size) || size.QuadPart > (64 << 20))
        throw CRuntimeException(L"No backup manifest can be read at " + path + L".");
    std::string text(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!text.empty() &&
        (!ReadFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr) || read != text.size()))
        throw CRuntimeException(L"No backup manifest can be read at " + path + L".");

    std::vector<BackupEntry> entries;
    size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> fields = SplitTabs(line, 6);
        BackupEntry entry;
        ULONGLONG created = 0, written = 0;
        const bool good = fields.size() == 6 && (fields[0] == "ok" || fields[0] == "unreadable") &&
                          ParseNumber(fields[1], entry.size) && ParseNumber(fields[3], created) &&
                          ParseNumber(fields[4], written) && !fields[5].empty();
        if (!good)
            throw CRuntimeException(L"The backup manifest " + path + L" is malformed at line " +
                                    std::to_wstring(lineNumber) + L".");
        entry.readable = fields[0] == "ok";
        entry.md5 = FromUtf8(fields[2]);
        entry.created = FileTimeOf(created);
        entry.written = FileTimeOf(written);
        entry.relativePath = FromUtf8(fields[5]);
        entries.push_back(entry);
    }
    return entries;
}
