#include "net/folder_download.h"

#include "common/errors.h"

namespace {

DWORD MillisecondsSince(ULONGLONG start) { return static_cast<DWORD>(GetTickCount64() - start); }

// The size of the regular file at path; false for a folder or what cannot be read.
bool RegularFileSize(const std::wstring& path, ULONGLONG& size)
{
    WIN32_FILE_ATTRIBUTE_DATA found{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &found) ||
        (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    size = (static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    return true;
}

}  // namespace

CFolderDownload::CFolderDownload(std::map<std::wstring, std::wstring> filesByUrl) : m_filesByUrl(std::move(filesByUrl))
{
}

CFolderDownload::~CFolderDownload() { Stop(); }

void CFolderDownload::Start()
{
    if (!IsRunning())
        StartThread();
}

void CFolderDownload::Stop()
{
    CWorkerThread::Stop();
    m_jobs.clear();
}

DWORD CFolderDownload::Run()
{
    const CDownloadJob* previousJob = nullptr;
    for (CDownloadJob& job : m_jobs) {
        const ULONGLONG start = GetTickCount64();
        if (IsStopRequested()) {
            if (m_pObserver)
                m_pObserver->OnDownloadCancel(previousJob, 0);
            break;
        }
        if (m_pObserver)
            m_pObserver->OnDownloadStart(job);
        const auto file = m_filesByUrl.find(job.url);
        ULONGLONG size = 0;
        if (file == m_filesByUrl.end() || !RegularFileSize(file->second, size) ||
            size != static_cast<ULONGLONG>(job.size)) {
            const std::wstring path = file == m_filesByUrl.end() ? job.url : file->second;
            if (m_pObserver)
                m_pObserver->OnDownloadError(
                    job, MillisecondsSince(start),
                    CRuntimeException(L"The file " + path +
                                      L" is missing or has changed since the bundle was checked."));
            break;
        }
        job.localPath = file->second;
        job.receivedMd5.clear();
        if (m_pObserver)
            m_pObserver->OnDownloadComplete(job, 0, MillisecondsSince(start));
        previousJob = &job;
    }
    m_jobs.clear();
    return 0;
}
