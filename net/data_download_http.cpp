#include "net/data_download_http.h"

#include <wininet.h>

#include <algorithm>
#include <cwchar>
#include <exception>
#include <vector>

#include "common/errors.h"
#include "common/md5.h"
#include "common/folder_utils.h"
#include "framework/handles.h"
#include "framework/message_box.h"
#include "framework/strings.h"
#include "net/inet_session.h"

namespace {

constexpr DWORD kWriteSliceBytes = 256 << 10;

DWORD MillisecondsSince(ULONGLONG tick) { return static_cast<DWORD>(GetTickCount64() - tick); }

// A reply that is not the file (status, length, a short body): reason 903, whose detail is its
// own message, as there is no other failure behind it.
CDownloadException UnusableReply(const CDownloadJob& job)
{
    CDownloadException error(CDownloadException::kReasonOther, job.name.c_str());
    error.m_strDetail = error.m_strMessage;
    return error;
}

bool StartsWithIgnoringCase(const std::wstring& text, const wchar_t* prefix)
{
    size_t length = wcslen(prefix);
    return text.size() >= length && _wcsnicmp(text.c_str(), prefix, length) == 0;
}

bool IsHttpUrl(const std::wstring& url)
{
    return StartsWithIgnoringCase(url, L"http://") || StartsWithIgnoringCase(url, L"https://");
}

bool IsLockedFileError(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED; }

CDownloadException LocalFileError(const CDownloadJob& job, DWORD error)
{
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
        return CDownloadException(CDownloadException::kReasonDiskFull, job.name.c_str());
    if (IsLockedFileError(error))
        return CDownloadException(CDownloadException::kReasonDenied, job.name.c_str());
    return CDownloadException(job.name.c_str(), CSystemException(error));
}

void WriteAll(HANDLE file, const BYTE* data, DWORD size, const CDownloadJob& job)
{
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(file, data, size, &written, nullptr))
            throw LocalFileError(job, GetLastError());
        data += written;
        size -= written;
    }
}

// A missing file reads as 0 bytes, which must not pass for a complete empty file.
bool IsComplete(const CDownloadJob& job)
{
    return GetFileLength(job.localPath) == static_cast<ULONGLONG>(job.size) &&
           (job.size > 0 || GetFileAttributesW(job.localPath.c_str()) != INVALID_FILE_ATTRIBUTES);
}

int SpeedKBps(ULONGLONG received, DWORD elapsedMs)
{
    if (elapsedMs == 0)
        return 0;
    return static_cast<int>(received * 1000 / (static_cast<ULONGLONG>(elapsedMs) * 1024));
}

}  // namespace

std::wstring NumberedFileName(const std::wstring& path, int n)
{
    size_t nameStart = path.find_last_of(L"\\/");
    nameStart = nameStart == std::wstring::npos ? 0 : nameStart + 1;
    size_t dot = path.rfind(L'.');
    std::wstring counter = L"(" + std::to_wstring(n) + L")";
    if (dot == std::wstring::npos || dot < nameStart)
        return path + counter;
    return path.substr(0, dot) + counter + path.substr(dot);
}

CDataDownloadByHttp::CDataDownloadByHttp(const CDownloadSettings& settings)
    : m_bRenameOnConflict(settings.prepareLocalPath ? 1 : 0), m_settings(settings)
{
}

CDataDownloadByHttp::~CDataDownloadByHttp() { Stop(); }

void CDataDownloadByHttp::Start()
{
    std::lock_guard<std::mutex> guard(m_startStopLock);
    if (IsRunning())
        return;
    m_pSession = std::make_unique<CInetSession>(LoadResourceString(IDS_APP_TITLE));
    StartThread();
}

void CDataDownloadByHttp::RequestStop()
{
    SetEvent(m_hStopEvent.Get());
    // A pending open or read would otherwise hold the stop back for its whole time limit.
    if (m_pSession)
        m_pSession->Close();
}

void CDataDownloadByHttp::Stop()
{
    std::lock_guard<std::mutex> guard(m_startStopLock);
    if (IsRunning())
        RequestStop();
    CWorkerThread::Stop();
    m_pSession.reset();
    m_jobs.clear();
}

DWORD CDataDownloadByHttp::Run()
{
    const CDownloadJob* previousJob = nullptr;
    ULONGLONG previousStart = GetTickCount64();
    for (CDownloadJob& job : m_jobs) {
        if (IsStopRequested()) {
            if (m_pObserver)
                m_pObserver->OnDownloadCancel(previousJob, MillisecondsSince(previousStart));
            break;
        }
        ULONGLONG start = GetTickCount64();
        if (m_pObserver)
            m_pObserver->OnDownloadStart(job);

        int fetched = 0;
        try {
            if (!(m_settings.skipCompleteFiles && IsComplete(job))) {
                Fetch(job);
                fetched = 1;
            }
        } catch (const CAbortException&) {
            if (m_pObserver)
                m_pObserver->OnDownloadCancel(&job, MillisecondsSince(start));
            break;
        } catch (const CException& e) {
            if (m_pObserver)
                m_pObserver->OnDownloadError(job, MillisecondsSince(start), e);
            break;
        } catch (const std::exception&) {
            if (m_pObserver)
                m_pObserver->OnDownloadError(job, MillisecondsSince(start),
                                             CDownloadException(CDownloadException::kReasonOther, job.name.c_str()));
            break;
        }
        if (m_pObserver)
            m_pObserver->OnDownloadComplete(job, fetched, MillisecondsSince(start));
        previousJob = &job;
        previousStart = start;
    }
    m_jobs.clear();
    return 0;
}

void CDataDownloadByHttp::Fetch(CDownloadJob& job)
{
    ULONGLONG contentLength = 0;
    std::unique_ptr<CInetRequest> reply = OpenReply(job, contentLength);

    if (m_settings.prepareLocalPath) {
        try {
            CreateFolderTree(ParentFolderOf(job.localPath));
        } catch (const CException& e) {
            throw CDownloadException(job.name.c_str(), e);
        }
    }
    CHandle file(CreateLocalFile(job));

    std::vector<BYTE> buffer(static_cast<size_t>(std::min<ULONGLONG>(contentLength, kChunkBytes)));
    CMd5Context digest;
    ULONGLONG received = 0;
    ULONGLONG transferStart = GetTickCount64();
    while (received < contentLength) {
        if (IsStopRequested())
            throw CAbortException();
        DWORD chunk = static_cast<DWORD>(std::min<ULONGLONG>(kChunkBytes, contentLength - received));
        DWORD got = 0;
        try {
            got = ReadChunk(*reply, buffer.data(), chunk);
        } catch (const CException& e) {
            FailFetch(job, e);
        }
        if (got == 0)  // the body ended before Content-Length bytes
            FailFetch(job, UnusableReply(job));
        // Slice by slice, so that each is still in the cache when the digest reads it.
        for (DWORD offset = 0; offset < got; offset += kWriteSliceBytes) {
            DWORD slice = std::min(kWriteSliceBytes, got - offset);
            WriteAll(file.Get(), buffer.data() + offset, slice, job);
            digest.Update(buffer.data() + offset, slice);
        }
        received += got;
        if (m_pObserver)
            m_pObserver->OnDownloadProgress(job, received, static_cast<LONGLONG>(contentLength),
                                            SpeedKBps(received, MillisecondsSince(transferStart)));
    }
    job.receivedMd5 = Md5Hex(digest.Final());
}

std::unique_ptr<CInetRequest> CDataDownloadByHttp::OpenUrl(const CDownloadJob& job)
{
    return m_pSession->OpenUrl(job.url, m_settings.openTimeoutMs,
                               m_settings.textMode ? INTERNET_FLAG_TRANSFER_ASCII : INTERNET_FLAG_TRANSFER_BINARY);
}

std::unique_ptr<CInetRequest> CDataDownloadByHttp::OpenReply(const CDownloadJob& job, ULONGLONG& contentLength)
{
    // Anything but HTTP is an address the engine cannot use, like a reply it cannot use.
    if (!IsHttpUrl(job.url))
        FailReply(job);
    std::unique_ptr<CInetRequest> reply;
    try {
        reply = OpenUrl(job);
    } catch (const CException& e) {
        if (m_settings.failedReplyTextId != 0)
            FailReply(job);
        FailFetch(job, e);
    }
    if (reply->StatusCode() != HTTP_STATUS_OK || !reply->ContentLength(contentLength) ||
        contentLength != static_cast<ULONGLONG>(job.size))
        FailReply(job);
    return reply;
}

CHandle CDataDownloadByHttp::CreateLocalFile(CDownloadJob& job)
{
    const std::wstring plannedPath = job.localPath;
    for (int n = 0;; ++n) {
        if (n > 0)
            job.localPath = NumberedFileName(plannedPath, n);
        CHandle file(CreateFileW(job.localPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.IsValid())
            return file;
        DWORD error = GetLastError();
        if (!IsLockedFileError(error) || !m_bRenameOnConflict)
            throw LocalFileError(job, error);
        // A folder that refuses every name (read-only, say) must not keep the engine busy forever.
        if (n == kMaxRenameAttempts) {
            job.localPath = plannedPath;
            throw CDownloadException(CDownloadException::kReasonDenied, job.name.c_str());
        }
    }
}

DWORD CDataDownloadByHttp::ReadChunk(CInetRequest& reply, BYTE* buffer, DWORD size)
{
    const ULONGLONG deadline = GetTickCount64() + m_settings.readTimeoutMs;
    DWORD filled = 0;
    while (filled < size) {
        ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            throw CSystemException(ERROR_INTERNET_TIMEOUT);
        DWORD got = reply.Read(buffer + filled, size - filled, static_cast<DWORD>(deadline - now));
        if (got == 0)
            break;
        filled += got;
    }
    return filled;
}

void CDataDownloadByHttp::FailFetch(const CDownloadJob& job, const CException& cause) const
{
    // Stop closes the session under a pending call: that failure is the stop itself.
    if (IsStopRequested())
        throw CAbortException();
    if (const auto* download = dynamic_cast<const CDownloadException*>(&cause))
        throw *download;
    throw CDownloadException(job.name.c_str(), cause);
}

void CDataDownloadByHttp::FailReply(const CDownloadJob& job) const
{
    // A stop closes the session under the header checks too: that is the stop, not the reply.
    if (IsStopRequested())
        throw CAbortException();
    if (m_settings.failedReplyTextId != 0)
        throw CRuntimeException(m_settings.failedReplyTextId);
    throw UnusableReply(job);
}
