#include "net/data_download_http.h"

#include <wininet.h>

#include <algorithm>
#include <cwchar>
#include <exception>
#include <vector>

#include "common/errors.h"
#include "common/folder_utils.h"
#include "common/handles.h"
#include "common/md5.h"
#include "common/string_ids.h"  // IDS_APP_TITLE
#include "common/strings.h"
#include "net/continued_digest.h"
#include "net/download_record.h"
#include "net/inet_session.h"

namespace {

constexpr DWORD kWriteSliceBytes = 256 << 10;
constexpr DWORD kStatusRangeNotSatisfiable = 416;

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

// "bytes START-END/TOTAL" for exactly the rest of the file from start.
bool IsContentRange(const std::wstring& text, ULONGLONG start, ULONGLONG size)
{
    if (!StartsWithIgnoringCase(text, L"bytes "))
        return false;
    const wchar_t* p = text.c_str() + 6;
    auto number = [&p](ULONGLONG& value) {
        const wchar_t* begin = p;
        value = 0;
        for (; *p >= L'0' && *p <= L'9'; ++p) {
            ULONGLONG next = value * 10 + static_cast<ULONGLONG>(*p - L'0');
            if (next / 10 != value)
                return false;
            value = next;
        }
        return p != begin;
    };
    ULONGLONG first = 0, last = 0, total = 0;
    if (!number(first) || *p++ != L'-' || !number(last) || *p++ != L'/' || !number(total) || *p != L'\0')
        return false;
    return first == start && last + 1 == size && total == size;
}

// A continued download that cannot stand: the server's 206 disagrees with the range asked for, or
// the whole file's digest is not the listed one. The fetch starts over from the first byte.
struct ResumeRefused {};

bool EqualsIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && _wcsnicmp(a.c_str(), b.c_str(), a.size()) == 0;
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
    CWorkerThread::RequestStop();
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
    try {
        FetchOnce(job, true);
    } catch (const ResumeRefused&) {
        // Once, whole and without a Range: a server that cannot continue a file may still send it.
        FetchOnce(job, false);
    }
}

void CDataDownloadByHttp::FetchOnce(CDownloadJob& job, bool mayContinue)
{
    job.resumedBytes = 0;
    ResumePoint resume = mayContinue ? FindResumePoint(job) : ResumePoint();
    // The kept part is read back for the digest while the rest is asked for and arrives.
    std::unique_ptr<CContinuedDigest> continued;
    if (resume.offset > 0) {
        try {
            continued = std::make_unique<CContinuedDigest>(job.localPath, resume.offset, StopSignal());
        } catch (const CException&) {
            resume = ResumePoint();  // unreadable: fetched whole
        }
    }
    ULONGLONG contentLength = 0;
    std::unique_ptr<CInetRequest> reply = OpenReply(job, resume, contentLength);

    CHandle file;
    if (resume.offset > 0) {
        file = std::move(resume.file);
    } else {
        continued.reset();
        resume.file = CHandle();  // the whole file comes: the kept part is truncated below
        if (MayResume(job))
            m_records.Delete(job.localPath);
        if (m_settings.prepareLocalPath) {
            try {
                CreateFolderTree(ParentFolderOf(job.localPath));
            } catch (const CException& e) {
                throw CDownloadException(job.name.c_str(), e);
            }
        }
        file = CreateLocalFile(job);
    }
    // Beside the file as it is now named, before its first new byte.
    if (MayResume(job))
        RecordValidators(job, *reply);

    CMd5Context digest;
    const ULONGLONG kept = resume.offset;
    const LONGLONG total = static_cast<LONGLONG>(kept + contentLength);
    if (kept > 0) {
        job.resumedBytes = static_cast<int64_t>(kept);
        if (m_pObserver)
            m_pObserver->OnDownloadProgress(job, kept, total, 0);
    }
    std::vector<BYTE> buffer(static_cast<size_t>(std::min<ULONGLONG>(contentLength, kChunkBytes)));
    ULONGLONG received = 0;  // over the network by this fetch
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
            if (continued)
                continued->Appended(buffer.data() + offset, slice);
            else
                digest.Update(buffer.data() + offset, slice);
        }
        received += got;
        if (m_pObserver)
            m_pObserver->OnDownloadProgress(job, kept + received, total,
                                            SpeedKBps(received, MillisecondsSince(transferStart)));
    }
    // Complete: whatever the digest says, there is nothing left to continue.
    if (MayResume(job))
        m_records.Delete(job.localPath);
    try {
        job.receivedMd5 = Md5Hex(continued ? continued->Finish() : digest.Final());
    } catch (const CSystemException& e) {
        FailFetch(job, e);
    }
    // The kept part was not what the record promised: the server's bytes decide, all of them.
    if (kept > 0 && !EqualsIgnoringCase(job.receivedMd5, job.md5))
        throw ResumeRefused();
}

bool CDataDownloadByHttp::MayResume(const CDownloadJob& job) const
{
    return m_settings.resumePartialFiles && m_records.KeepsRecords() && !job.md5.empty() && job.size > 0;
}

CDataDownloadByHttp::ResumePoint CDataDownloadByHttp::FindResumePoint(const CDownloadJob& job) const
{
    ResumePoint point;
    if (!MayResume(job))
        return point;
    DownloadRecord record;
    const ULONGLONG length =
        m_records.ResumableLength(job.localPath, job.url, static_cast<ULONGLONG>(job.size), job.md5, &record);
    if (length == 0)
        return point;
    // Held from here on without write sharing, so that the kept part stays what is read back.
    CHandle file(CreateFileW(job.localPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER now{};
    if (!file.IsValid() || !GetFileSizeEx(file.Get(), &now) || static_cast<ULONGLONG>(now.QuadPart) != length ||
        !SetFilePointerEx(file.Get(), LARGE_INTEGER{}, nullptr, FILE_END))
        return point;  // locked or changed: fetched whole, under another name if need be
    point.offset = length;
    point.validator = record.Validator();
    point.file = std::move(file);
    return point;
}

void CDataDownloadByHttp::RecordValidators(const CDownloadJob& job, const CInetRequest& reply) const
{
    DownloadRecord record{job.url, static_cast<uint64_t>(job.size), job.md5, {}, {}};
    reply.Header(L"ETag", record.etag);
    reply.Header(L"Last-Modified", record.lastModified);
    // If-Range takes only a strong entity tag; a weak one leaves Last-Modified to decide.
    if (StartsWithIgnoringCase(record.etag, L"W/"))
        record.etag.clear();
    if (record.Validator().empty())
        m_records.Delete(job.localPath);  // nothing to tell a changed file by: never continued
    else
        m_records.Write(job.localPath, record);
}

std::unique_ptr<CInetRequest> CDataDownloadByHttp::OpenUrl(const CDownloadJob& job, const std::wstring& headers)
{
    return m_pSession->OpenUrl(job.url, m_settings.openTimeoutMs,
                               m_settings.textMode ? INTERNET_FLAG_TRANSFER_ASCII : INTERNET_FLAG_TRANSFER_BINARY,
                               headers);
}

std::unique_ptr<CInetRequest> CDataDownloadByHttp::OpenReply(const CDownloadJob& job, ResumePoint& resume,
                                                             ULONGLONG& contentLength)
{
    // Anything but HTTP is an address the engine cannot use, like a reply it cannot use.
    if (!IsHttpUrl(job.url))
        FailReply(job);
    std::wstring headers;
    if (resume.offset > 0)
        headers = L"Range: bytes=" + std::to_wstring(resume.offset) + L"-\r\nIf-Range: " + resume.validator + L"\r\n";
    std::unique_ptr<CInetRequest> reply;
    try {
        reply = OpenUrl(job, headers);
    } catch (const CException& e) {
        if (m_settings.failedReplyTextId != 0)
            FailReply(job);
        FailFetch(job, e);
    }
    const ULONGLONG size = static_cast<ULONGLONG>(job.size);
    const DWORD status = reply->StatusCode();
    if (resume.offset > 0 && status == HTTP_STATUS_PARTIAL_CONTENT) {
        std::wstring range;
        if (!reply->Header(L"Content-Range", range) || !IsContentRange(range, resume.offset, size) ||
            !reply->ContentLength(contentLength) || contentLength != size - resume.offset) {
            if (IsStopRequested())
                throw CAbortException();
            // The server's idea of the file disagrees with the record: it is taken whole.
            m_records.Delete(job.localPath);
            throw ResumeRefused();
        }
        return reply;
    }
    // The range lies beyond the server's file although the record holds: do not ask again.
    if (resume.offset > 0 && status == kStatusRangeNotSatisfiable && !IsStopRequested())
        m_records.Delete(job.localPath);
    // A 200 to a range request: the server ignored the range, or the file changed (If-Range).
    resume.offset = 0;
    if (status != HTTP_STATUS_OK || !reply->ContentLength(contentLength) || contentLength != size)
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
