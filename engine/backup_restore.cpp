#include "engine/backup_restore.h"

#include <unordered_set>

#include "common/errors.h"
#include "common/folder_utils.h"
#include "common/handles.h"
#include "common/md5.h"
#include "engine/device_backup.h"
#include "engine/file_copy.h"

namespace {

bool SameDigest(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// A path from the manifest stays below the device root: no empty, "." or ".." parts, no drive.
bool IsPlainRelativePath(const std::wstring& path)
{
    if (path.empty() || path.find_first_of(L":*?\"<>|") != std::wstring::npos)
        return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of(L"\\/", start);
        if (end == std::wstring::npos)
            end = path.size();
        const std::wstring part = path.substr(start, end - start);
        if (part.empty() || part == L"." || part == L"..")
            return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

RestoreReport RestoreBackup(const std::wstring& folder, const std::wstring& rootPath,
                            const std::vector<CPackageInfo>& packages, const CStopSignal& stop)
{
    BackupManifestReader manifest(folder);
    std::unordered_set<std::wstring> packageKeys;
    for (const CPackageInfo& package : packages)
        packageKeys.insert(DeviceFileKey(package.directory + package.fileName));

    RestoreReport report;
    BackupEntry entry;
    while (manifest.Next(entry)) {
        if (stop.IsRequested())
            throw CAbortException();
        const std::wstring& path = entry.relativePath;
        if (entry.folder)
            continue;
        if (!entry.unsavedReason.empty()) {
            report.unreadable.push_back({path, L"it could not be read from the device when the backup was made"});
            continue;
        }
        if (!IsPlainRelativePath(path)) {
            report.skipped.push_back({path, L"the manifest names no plain path on the device"});
            continue;
        }
        if (packageKeys.count(DeviceFileKey(path)) != 0) {
            report.skipped.push_back({path, L"it is a file of the release"});
            continue;
        }
        const std::wstring devicePath = rootPath + path;
        // Also found when the name is another file's short name: nothing on the device is replaced.
        if (GetFileAttributesW(LongPath(devicePath).c_str()) != INVALID_FILE_ATTRIBUTES) {
            report.skipped.push_back({path, L"the device holds a file of that name"});
            continue;
        }
        if (!StaysInsideFolder(rootPath, devicePath)) {
            report.skipped.push_back({path, L"its folder on the device is a link that leads elsewhere"});
            continue;
        }
        const std::wstring source = LongPath(BackupFilePath(folder, path));
        const std::wstring target = LongPath(devicePath);
        CreateFolderTree(LongPath(ParentFolderOf(devicePath)));
        CMd5Context digest;
        if (!CopyFileWithCancel(source.c_str(), target.c_str(), nullptr, nullptr, stop, &digest)) {
            const DWORD error = GetLastError();
            DeleteFileW(target.c_str());
            if (error == ERROR_REQUEST_ABORTED)
                throw CAbortException();
            report.unreadable.push_back({path, SystemErrorText(error)});
            continue;
        }
        const std::wstring copied = Md5Hex(digest.Final());
        if (!SameDigest(copied, entry.md5)) {
            DeleteFileW(target.c_str());
            report.unreadable.push_back({path, L"its saved copy does not match the digest the backup recorded"});
            continue;
        }
        // The times the file had on the device, whatever the PC's copy has had since.
        CHandle written(CreateFileW(target.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (written.IsValid())
            SetFileTime(written.Get(), &entry.created, nullptr, &entry.written);
        report.restored.push_back({path, L""});
    }
    return report;
}
