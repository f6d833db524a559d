// The per-package work of an update run: where a package is downloaded to, whether a local copy can
// be reused, the space the download drive needs, the digest check and the copy onto the device.
#include <algorithm>
#include <climits>
#include <cwctype>
#include <vector>

#include "common/errors.h"
#include "common/folder_utils.h"
#include "common/md5.h"
#include "common/string_ids.h"
#include "common/strings.h"
#include "device/device_platform.h"
#include "device/update_target.h"
#include "engine/file_copy.h"
#include "engine/update_manager.h"
#include "net/download_record.h"

namespace {

enum : int {
    kErrorInstall = IDS_ERR_INSTALL,
    kErrorDiskSpace = IDS_ERR_DISK_SPACE,
};

constexpr ULONGLONG kMiB = 1ULL << 20;

bool EqualsIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

// The server promises a digest only for database files; a software package (kind 0) is held
// to its length alone. Without a listed digest there is nothing to hold the file against.
bool HasDigestPromise(const CPackageInfo& package) { return package.kind != 0 && !package.md5.empty(); }

// The components of a path, without empty ones.
std::vector<std::wstring> PathComponents(const std::wstring& path)
{
    std::vector<std::wstring> components;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of(L"\\/", start);
        if (end == std::wstring::npos)
            end = path.size();
        if (end > start)
            components.emplace_back(path, start, end - start);
        start = end + 1;
    }
    return components;
}

bool SameFileName(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// The path of something that exists at devicePath (below rootPath) under another name than
// devicePath gives it, as when a name is the 8.3 short name of a file with a long one; "" when
// everything that exists there has the names asked for. Only the file system knows short names.
std::wstring ExistingUnderAnotherName(const std::wstring& rootPath, const std::wstring& devicePath)
{
    const std::vector<std::wstring> wanted = PathComponents(devicePath.substr(rootPath.size()));
    std::wstring path = rootPath;
    for (const std::wstring& name : wanted) {
        if (!path.empty() && path.back() != L'\\')
            path += L'\\';
        // The search gives back the name the entry has, whichever of its names found it.
        WIN32_FIND_DATAW found{};
        HANDLE search =
            FindFirstFileExW(LongPath(path + name).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE)
            return L"";  // nothing there yet: it is made under the name asked for
        FindClose(search);
        if (!SameFileName(found.cFileName, name))
            return path + found.cFileName;
        path += name;
    }
    return L"";
}

void DeleteLocalFile(const std::wstring& path)
{
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
}

// A downloaded package with the record of its download: a file that is removed is never continued.
void DeletePackageDownload(const CDownloadRecords& records, const std::wstring& localPath)
{
    DeleteLocalFile(localPath);
    records.Delete(localPath);
}

}  // namespace

struct CUpdateManager::CopyContext {
    CUpdateManager* manager;
    WORD stage;
    LPARAM lParam;
    std::wstring source;
    ULONGLONG transferred = 0;  // by the copy in progress, as last reported
    CMd5Context digest;         // of the bytes written to the destination
};

std::wstring CUpdateManager::LocalPackagePath(const CPackageInfo& package) const
{
    size_t slash = package.url.rfind(L'/');
    return m_strDownloadFolder + (slash == std::wstring::npos ? package.url : package.url.substr(slash + 1));
}

std::wstring CUpdateManager::DevicePackagePath(const CPackageInfo& package) const
{
    return DevicePathOf(m_pTarget->GetRootPath(), package);
}

BOOL CUpdateManager::IsDownloadNeeded(const std::wstring& localPath, const CPackageInfo& package)
{
    // The path is taken literally: a name from the server must never widen into a pattern.
    WIN32_FILE_ATTRIBUTE_DATA found{};
    if (!GetFileAttributesExW(localPath.c_str(), GetFileExInfoStandard, &found) ||
        (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return TRUE;
    ULONGLONG length = (static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    if (length == static_cast<ULONGLONG>(package.size)) {
        if (!HasDigestPromise(package))
            return FALSE;
        if (EqualsIgnoringCase(CMd5Digest::FileDigest(localPath), package.md5)) {
            m_records.Delete(localPath);  // left by a download that ended as it completed
            return FALSE;
        }
    } else if (m_records.ResumableLength(localPath, package.url, static_cast<ULONGLONG>(package.size),
                                         ResumableDigest(package)) > 0) {
        return TRUE;  // an interrupted download of this very file: the engine continues it
    }
    // A damaged copy of the right size would pass the engine's size test: remove it.
    DeletePackageDownload(m_records, localPath);
    return TRUE;
}

std::wstring CUpdateManager::ResumableDigest(const CPackageInfo& package)
{
    // Only a digest that the run checks may vouch for bytes kept from an earlier download.
    return HasDigestPromise(package) ? package.md5 : std::wstring();
}

void CUpdateManager::CheckDiskSpace(ULONGLONG requiredBytes) const
{
    std::wstring drive = m_strDownloadFolder.substr(0, 3);
    ULONGLONG freeToCaller = 0, total = 0, totalFree = 0;
    DWORD error = 0;
    if (!DevicePlatform().DiskSpace(drive, freeToCaller, total, totalFree, error))
        freeToCaller = 0;
    if (freeToCaller >= requiredBytes)
        return;
    // Halves round up; a figure beyond what the text's %d holds is shown as its largest value.
    ULONGLONG requiredMiB = requiredBytes / kMiB + (requiredBytes % kMiB >= kMiB / 2 ? 1 : 0);
    int shownMiB = static_cast<int>(std::min<ULONGLONG>(requiredMiB, INT_MAX));
    std::wstring message = LoadFormattedString(IDS_DISK_SPACE_NEEDED, drive.c_str(), drive.c_str(), shownMiB);
    throw CAppException(kErrorDiskSpace, message.c_str());
}

void CUpdateManager::VerifyDownloadedPackage(const CPackageInfo& package, const CDownloadJob& job) const
{
    // A software package promises its length alone: a local file of another length (whatever
    // wrote it) never goes onto the device.
    if (!HasDigestPromise(package)) {
        const ULONGLONG length = GetFileLength(LongPath(job.localPath));
        if (length == static_cast<ULONGLONG>(package.size))
            return;
        DeletePackageDownload(m_records, job.localPath);
        CDownloadException error(CDownloadException::kReasonOther, package.fileName.c_str());
        error.m_strMessage = LoadFormattedString(IDS_DOWNLOAD_DAMAGED, package.fileName.c_str());
        error.m_strDetail = LoadFormattedString(IDS_LENGTH_MISMATCH, job.localPath.c_str(), length,
                                                static_cast<ULONGLONG>(package.size));
        throw error;
    }
    // A file the engine found complete has no digest of its own: the copy onto the device checks it.
    if (job.receivedMd5.empty())
        return;
    if (EqualsIgnoringCase(job.receivedMd5, package.md5))
        return;
    // The next run must fetch it again rather than find a complete-looking copy.
    DeletePackageDownload(m_records, job.localPath);
    // Not the network's fault as far as we know: the bytes arrived whole but are not the release's.
    CDownloadException error(CDownloadException::kReasonOther, package.fileName.c_str());
    error.m_strMessage = LoadFormattedString(IDS_DOWNLOAD_DAMAGED, package.fileName.c_str());
    error.m_strDetail =
        LoadFormattedString(IDS_DIGEST_MISMATCH, job.localPath.c_str(), job.receivedMd5.c_str(), package.md5.c_str());
    throw error;
}

void CUpdateManager::InstallPackage(int packageIndex, const std::wstring& localPath)
{
    const CPackageInfo& package = m_packages[packageIndex];
    m_ullStageDone = 0;
    m_ullStageTotal = static_cast<ULONGLONG>(package.size);
    const std::wstring devicePath = DevicePackagePath(package);
    ReportStatus(UPDATE_STAGE_INSTALL, UPDATE_STATE_BEGIN, packageIndex);
    std::wstring copied;
    try {
        // DeletePath takes patterns: a name from the server must not turn into one.
        if (devicePath.find_first_of(L"*?") != std::wstring::npos)
            throw CSystemException(ERROR_INVALID_NAME);
        // Nothing is deleted or written through a link that leads off the device.
        if (!StaysInsideFolder(m_pTarget->GetRootPath(), devicePath))
            throw CRuntimeException(LoadFormattedString(IDS_DEVICE_PATH_OUTSIDE, devicePath.c_str()));
        // A short name reaches another package's file: writing through it would replace that file.
        const std::wstring other = ExistingUnderAnotherName(m_pTarget->GetRootPath(), devicePath);
        if (!other.empty())
            throw CRuntimeException(LoadFormattedString(IDS_DEVICE_PATH_OTHER_NAME, devicePath.c_str(), other.c_str()));
        MarkDeviceWritten();
        DeletePath(LongPath(devicePath));
        CopyContext context{this, UPDATE_STAGE_INSTALL, packageIndex, localPath};
        CopyFileWithProgress(devicePath, context);
        copied = Md5Hex(context.digest.Final());
    } catch (const CAbortException&) {
        throw;
    } catch (const CException& e) {
        std::wstring message = LoadFormattedString(IDS_INSTALL_FAILED, package.fileName.c_str());
        throw CAppException(kErrorInstall, message.c_str(), e);
    }
    // What reached the device is what counts: the local file may have changed since it was
    // checked, by another run or another program.
    const ULONGLONG copiedLength = GetFileLength(LongPath(devicePath));
    const bool damaged = HasDigestPromise(package) ? !EqualsIgnoringCase(copied, package.md5)
                                                   : copiedLength != static_cast<ULONGLONG>(package.size);
    if (damaged) {
        DeleteLocalFile(LongPath(devicePath));
        if (m_pDownload->OwnsLocalFiles())
            DeletePackageDownload(m_records, localPath);
        // The device is not at fault but the data is: the next run fetches it again.
        CAppException error(kErrorInstall, LoadFormattedString(IDS_INSTALL_DAMAGED, package.fileName.c_str()).c_str());
        error.m_strDetail =
            HasDigestPromise(package)
                ? LoadFormattedString(IDS_DIGEST_MISMATCH, devicePath.c_str(), copied.c_str(), package.md5.c_str())
                : LoadFormattedString(IDS_LENGTH_MISMATCH, devicePath.c_str(), copiedLength,
                                      static_cast<ULONGLONG>(package.size));
        throw error;
    }
    ReportStatus(UPDATE_STAGE_INSTALL, UPDATE_STATE_END, packageIndex);
}

void CUpdateManager::CopyFileWithProgress(const std::wstring& destination, CopyContext& context)
{
    CreateFolderTree(LongPath(ParentFolderOf(destination)));
    const std::wstring source = LongPath(context.source);
    const std::wstring target = LongPath(destination);
    if (GetFileAttributesW(source.c_str()) != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_NORMAL);
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesW(target.c_str(), attributes & ~(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
        DeleteFileW(target.c_str());
    }

    if (CopyFileWithCancel(source.c_str(), target.c_str(), CopyProgress, &context, m_worker.StopSignal(),
                           &context.digest))
        return;
    DWORD error = GetLastError();
    DeleteFileW(target.c_str());
    if (error == ERROR_REQUEST_ABORTED)
        throw CAbortException();
    throw CRuntimeException(LoadFormattedString(IDS_COPY_FAILED, SystemErrorText(error).c_str(), context.source.c_str(),
                                                destination.c_str()));
}

DWORD CALLBACK CUpdateManager::CopyProgress(LARGE_INTEGER, LARGE_INTEGER transferred, LARGE_INTEGER, LARGE_INTEGER,
                                            DWORD, DWORD, HANDLE, HANDLE, LPVOID data)
{
    auto& context = *static_cast<CopyContext*>(data);
    ULONGLONG done = static_cast<ULONGLONG>(transferred.QuadPart);
    if (done == 0) {
        context.transferred = 0;
        return PROGRESS_CONTINUE;
    }
    ULONGLONG delta = done - context.transferred;
    context.transferred = done;
    CUpdateManager& manager = *context.manager;
    manager.m_ullStageDone = manager.m_ullStageDone + delta;
    manager.ReportStatus(context.stage, UPDATE_STATE_PROGRESS, context.lParam);
    manager.AddRunProgress(delta);
    return PROGRESS_CONTINUE;
}
