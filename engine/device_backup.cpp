/*
 * Lists the user's files on the device, leaving out package paths, release folders, links and the
 * drive's system folders, then copies each one into a timestamped backup folder and writes the
 * manifest last. ListUserFiles turns the packages into key sets that ListFolder checks as it walks
 * the tree; a folder that cannot be listed becomes an unsaved entry. TakeBackup holds a
 * delete-on-close mark while SaveEntry copies each file through CopyFileWithCancel, hashing the
 * bytes written. A backup folder without a manifest counts as partial, and RemovePartialBackups
 * deletes it unless a run still holds its mark. DeviceFileKey is the key every path comparison
 * uses.
 */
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
#include "device/detection.h"
#include "device/device_platform.h"
#include "device/update_target.h"
#include "engine/file_copy.h"
#include "protocol/file_name_case.h"

namespace {

// Device files go under folder\files, so a device path never lands on the backup's own files, such
// as the mark, beside it.
constexpr wchar_t kFilesFolder[] = L"files";
// The mark is opened delete-on-close, so it exists only while a run holds it open.
constexpr wchar_t kTakingMark[] = L"taking.lock";
// The attributes a restore gives back.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// A backslash is added only between a non-empty folder and a name: JoinPath(L"", L"A") gives "A",
// so relative paths carry no leading slash, and JoinPath(L"E:\\", L"A") gives "E:\\A".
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
    // Comparing keys also matches other spellings of these names, such as different case or
    // trailing dots.
    return DeviceFileKey(relativePath) == L"SYSTEM VOLUME INFORMATION" ||
           DeviceFileKey(relativePath) == L"$RECYCLE.BIN";
}

std::wstring Reason(const wchar_t* what, DWORD error)
{
    std::wstring text = SystemErrorText(error);
    // System message text ends with a line break; stripping it keeps the reason on one line as
    // "what (text)".
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return std::wstring(what) + L" (" + text + L")";
}

BackupEntry UnsavedFolder(const std::wstring& relativeFolder, const wchar_t* what, DWORD error)
{
    BackupEntry entry;
    // The root's relative path is "", so it is recorded as kRootEntry, which DeviceEntryPath turns
    // back into rootPath.
    entry.relativePath = relativeFolder.empty() ? kRootEntry : relativeFolder;
    entry.folder = true;
    entry.unsavedReason = Reason(what, error);
    return entry;
}

// Both sets hold DeviceFileKey keys, so a release file under another case or with trailing dots is
// still left out.
struct ListingRules {
    std::unordered_set<std::wstring> packageKeys;
    std::unordered_set<std::wstring> releaseFolderKeys;  // every folder a package path passes through
};

void ListFolder(const std::wstring& rootPath, const std::wstring& relativeFolder, const ListingRules& rules,
                std::vector<BackupEntry>& entries)
{
    WIN32_FIND_DATAW found{};
    HANDLE search = DevicePlatform().FindFirstEntry(LongPath(JoinPath(rootPath + relativeFolder, L"*")), found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // An empty root lists nothing at all; any other failure leaves the folder's files unknown.
        if (!(error == ERROR_FILE_NOT_FOUND && relativeFolder.empty()))
            entries.push_back(UnsavedFolder(relativeFolder, L"the folder could not be listed", error));
        return;
    }
    // Subfolders are walked only after FindClose, so open search handles do not pile up with the
    // depth of the tree.
    std::vector<std::wstring> folders;
    do {
        if (IsDotEntry(found.cFileName))
            continue;
        // A link may lead off the device: what it points at is not on the drive being formatted.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            continue;
        const std::wstring relativePath = JoinPath(relativeFolder, found.cFileName);
        BackupEntry entry;
        entry.relativePath = relativePath;
        entry.created = found.ftCreationTime;
        entry.written = found.ftLastWriteTime;
        entry.attributes = found.dwFileAttributes & kKeptAttributes;
        // Every folder except a root system folder is descended into, even a release folder,
        // because user files may lie inside it; a release folder just gets no entry of its own.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            if (relativeFolder.empty() && IsSystemFolder(relativePath))
                continue;
            folders.push_back(relativePath);
            if (rules.releaseFolderKeys.count(DeviceFileKey(relativePath)) == 0) {
                entry.folder = true;
                entries.push_back(entry);
            }
            continue;
        }
        if (rules.packageKeys.count(DeviceFileKey(relativePath)) != 0)
            continue;
        entry.size = (static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        entries.push_back(entry);
    } while (DevicePlatform().FindNextEntry(search, found));
    // Read before FindClose, which could overwrite the error that ended the loop.
    const DWORD error = GetLastError();
    FindClose(search);
    // A listing cut short by a damaged folder: the files after the break are unknown.
    if (error != ERROR_NO_MORE_FILES)
        entries.push_back(UnsavedFolder(relativeFolder, L"the folder's listing ended with an error", error));
    for (const std::wstring& folder : folders)
        ListFolder(rootPath, folder, rules, entries);
}

// reported is the byte count already passed on, so bytesSaved receives only the increase.
struct CopyReport {
    const BackupProgress* progress;
    ULONGLONG reported = 0;
};

DWORD CALLBACK OnCopyProgress(LARGE_INTEGER, LARGE_INTEGER transferred, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
                              HANDLE, HANDLE, LPVOID data)
{
    auto& report = *static_cast<CopyReport*>(data);
    const ULONGLONG done = static_cast<ULONGLONG>(transferred.QuadPart);
    // The first call comes with 0 bytes and reports nothing; then, for example, 1 MiB and 2 MiB
    // transferred give bytesSaved(1 MiB) twice.
    if (done > report.reported && report.progress->bytesSaved)
        report.progress->bytesSaved(done - report.reported);
    report.reported = done;
    // Always continues: the copy reads the stop signal itself.
    return PROGRESS_CONTINUE;
}

[[noreturn]] void ThrowCopyFailed(DWORD error, const std::wstring& source, const std::wstring& target)
{
    throw CRuntimeException(
        LoadFormattedString(IDS_COPY_FAILED, SystemErrorText(error).c_str(), source.c_str(), target.c_str()));
}

// Saves one file entry, or sets its unsaved reason when the device will not give it. Any failure
// on the PC side throws: a copy that is not whole on the PC must never let the format erase it.
void SaveEntry(const std::wstring& rootPath, BackupEntry& entry, const std::wstring& folder, const CStopSignal& stop,
               const BackupProgress& progress)
{
    const std::wstring source = LongPath(rootPath + entry.relativePath);
    const std::wstring target = LongPath(BackupFilePath(folder, entry.relativePath));
    // A failure to create the backup's folders is reported with the same copy-failed text, naming
    // the device file and its backup path.
    try {
        CreateFolderTree(LongPath(ParentFolderOf(BackupFilePath(folder, entry.relativePath))));
    } catch (const CException& e) {
        throw CRuntimeException(LoadFormattedString(IDS_COPY_FAILED, e.ErrorMessage().c_str(),
                                                    (rootPath + entry.relativePath).c_str(),
                                                    BackupFilePath(folder, entry.relativePath).c_str()));
    }
    CMd5Context digest;
    CopyReport report{&progress};
    CopySide failedSide = CopySide::None;
    CopyOptions options;
    // Sharing writes and deletes lets a file that another program holds open still be read.
    options.sourceShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    options.flush = true;
    // The digest is fed the bytes as they are written, so the MD5 describes the backup's copy.
    options.digest = &digest;
    options.failedSide = &failedSide;
    if (CopyFileWithCancel(source.c_str(), target.c_str(), OnCopyProgress, &report, stop, options)) {
        entry.md5 = Md5Hex(digest.Final());
        return;
    }
    // Read before DeleteFileW, which may change the last error.
    const DWORD error = GetLastError();
    DeleteFileW(target.c_str());
    // None means a stop, or a progress routine that cancelled; either one ends the whole backup.
    if (error == ERROR_REQUEST_ABORTED || failedSide == CopySide::None)
        throw CAbortException();
    if (failedSide == CopySide::Destination)
        ThrowCopyFailed(error, rootPath + entry.relativePath, BackupFilePath(folder, entry.relativePath));
    // A source-side failure affects only this file: it is recorded as unsaved and the backup goes
    // on.
    entry.unsavedReason = Reason(L"the device would not give the file", error);
}

}  // namespace

std::wstring DeviceFileKey(const std::wstring& relativePath)
{
    std::wstring key;
    size_t start = 0;
    // Using <= makes the part after the last separator count too. For example, "ROUNDS\\R01.SCR."
    // gives the parts "ROUNDS" and "R01.SCR" once the trailing dot is trimmed.
    while (start <= relativePath.size()) {
        size_t end = relativePath.find_first_of(L"\\/", start);
        if (end == std::wstring::npos)
            end = relativePath.size();
        std::wstring part = relativePath.substr(start, end - start);
        while (!part.empty() && (part.back() == L'.' || part.back() == L' '))
            part.pop_back();
        // Empty parts are dropped, whether from doubled or trailing separators or a part of only
        // dots and blanks, so "A//B\\" and "A\\B" give one key.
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
    ListingRules rules;
    for (const CPackageInfo& package : packages) {
        const std::wstring key = DeviceFileKey(package.directory + package.fileName);
        rules.packageKeys.insert(key);
        // Each backslash ends one folder prefix. A key "A\\B\\C.DAT" adds "A" and "A\\B" to
        // releaseFolderKeys.
        for (size_t slash = key.find(L'\\'); slash != std::wstring::npos; slash = key.find(L'\\', slash + 1))
            rules.releaseFolderKeys.insert(key.substr(0, slash));
    }
    std::vector<BackupEntry> entries;
    ListFolder(rootPath, L"", rules, entries);
    return entries;
}

std::wstring DeviceEntryPath(const std::wstring& rootPath, const std::wstring& relativePath)
{
    return relativePath == kRootEntry ? rootPath : JoinPath(rootPath, relativePath);
}

std::vector<BackupEntry> UnsavedEntries(const std::vector<BackupEntry>& entries)
{
    std::vector<BackupEntry> unsaved;
    for (const BackupEntry& entry : entries)
        if (!entry.unsavedReason.empty())
            unsaved.push_back(entry);
    return unsaved;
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
    // Any character other than a letter, digit, '-' or '.' becomes '_', so the identity makes a
    // single folder name.
    for (wchar_t& c : name)
        if (!iswalnum(c) && c != L'-' && c != L'.')
            c = L'_';
    return downloadFolder + L"Backup\\" + name;
}

std::wstring NewBackupFolder(const std::wstring& downloadFolder, const std::wstring& deviceId)
{
    SYSTEMTIME now{};
    GetSystemTime(&now);
    wchar_t stamp[32];
    swprintf(stamp, 32, L"%04u%02u%02uT%02u%02u%02uZ", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
             now.wSecond);
    const std::wstring base = JoinPath(DeviceBackupsFolder(downloadFolder, deviceId), stamp);
    std::wstring folder = base;
    // If the stamp is already taken, "-2", "-3" and so on are appended until the name does not
    // exist.
    for (int n = 2; GetFileAttributesW(LongPath(folder).c_str()) != INVALID_FILE_ATTRIBUTES; ++n)
        folder = base + L"-" + std::to_wstring(n);
    return folder;
}

void RefuseBackupOnDevice(const std::wstring& downloadFolder, const std::wstring& rootPath)
{
    const std::wstring drive = DriveRootOf(downloadFolder);
    // Either condition throws the same text.
    if (IsInsideFolder(rootPath, downloadFolder) || (!drive.empty() && IsDeviceDrive(drive)))
        throw CRuntimeException(LoadFormattedString(IDS_BACKUP_ON_DEVICE, downloadFolder.c_str(), rootPath.c_str()));
}

void RemovePartialBackups(const std::wstring& downloadFolder, const std::wstring& deviceId)
{
    const std::wstring backups = DeviceBackupsFolder(downloadFolder, deviceId);
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(LongPath(JoinPath(backups, L"*")).c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::wstring> partial;
    do {
        // Only real folders are considered: plain files and links are passed over.
        if (IsDotEntry(found.cFileName) || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            continue;
        const std::wstring folder = JoinPath(backups, found.cFileName);
        // The manifest is written last by TakeBackup, so a folder without one was never finished.
        if (GetFileAttributesW(LongPath(BackupManifestPath(folder)).c_str()) == INVALID_FILE_ATTRIBUTES)
            partial.push_back(folder);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    for (const std::wstring& folder : partial) {
        // A run taking this backup holds its mark open: the mark cannot go, and neither does the folder.
        const std::wstring mark = LongPath(JoinPath(folder, kTakingMark));
        // Deleting the mark fails while a run holds it, because it was opened with no sharing, so
        // that folder is kept. A missing mark still lets the folder go.
        if (!DeleteFileW(mark.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
            continue;
        DeleteFolderTree(LongPath(folder));
    }
}

std::wstring BackupFilePath(const std::wstring& folder, const std::wstring& relativePath)
{
    return JoinPath(JoinPath(folder, kFilesFolder), relativePath);
}

void TakeBackup(const std::wstring& rootPath, std::vector<BackupEntry>& entries, const std::wstring& folder,
                const BackupManifestHeader& header, const CStopSignal& stop, const BackupProgress& progress)
{
    CreateFolderTree(LongPath(folder));
    // Held while the backup is taken, so that another run does not take it for a partial one.
    CHandle taking(CreateFileW(LongPath(JoinPath(folder, kTakingMark)).c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    for (size_t i = 0; i < entries.size(); ++i) {
        if (stop.IsRequested())
            throw CAbortException();
        BackupEntry& entry = entries[i];
        if (progress.fileBegins)
            progress.fileBegins(i);
        // Only file entries not already unsaved are copied; folder and unsaved entries carry just
        // their listing data.
        if (!entry.folder && entry.unsavedReason.empty())
            SaveEntry(rootPath, entry, folder, stop, progress);
        // An unsaved file never keeps a digest in the manifest.
        if (!entry.unsavedReason.empty())
            entry.md5.clear();
        if (progress.fileEnds)
            progress.fileEnds(i);
    }
    try {
        // The manifest is written last because its presence is what marks the backup as complete.
        WriteBackupManifest(folder, header, entries);
    } catch (const CSystemException& e) {
        ThrowCopyFailed(e.m_dwError, L"manifest.txt", BackupManifestPath(folder));
    }
}

BackupManifestHeader NewBackupHeader(const CTovaloDisk& device, const std::vector<CPackageInfo>& packages)
{
    BackupManifestHeader header;
    header.deviceIdentity = DeviceUnitId(device.GetDeviceId());
    // A serial that cannot be read is recorded as 0.
    if (!DevicePlatform().VolumeSerial(device.GetRootPath(), header.volumeSerial))
        header.volumeSerial = 0;
    SYSTEMTIME now{};
    GetSystemTime(&now);
    wchar_t stamp[32];
    // The stamp keeps its separators here, unlike the folder name NewBackupFolder builds.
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
    // Without a readable serial nothing is recorded, and a failure to record is swallowed.
    if (!DevicePlatform().VolumeSerial(device.GetRootPath(), serial))
        return;
    try {
        RecordSerialAfterFormat(folder, serial);
    } catch (const CException&) {
    }
}
