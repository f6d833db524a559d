#pragma once
// The download engine over the platform's HTTP client, in TovaloHub's and TovaloRefresh's flavour.
#include <windows.h>

#include <memory>
#include <mutex>
#include <string>

#include "common/handles.h"
#include "common/string_ids.h"
#include "net/data_download.h"

class CInetRequest;
class CInetSession;

// What differs between TovaloHub's engine and TovaloRefresh's.
struct CDownloadSettings {
    // A local file that already has the job's size is reported complete without a request.
    bool skipCompleteFiles = true;
    DWORD openTimeoutMs = 10000;
    DWORD readTimeoutMs = 200000;  // per chunk
    bool textMode = false;         // the transfer mode of the open; binary otherwise
    // A failed open, a status other than 200 or a missing or wrong Content-Length throws
    // CRuntimeException with this string-table text instead of a CDownloadException; 0 for none.
    UINT failedReplyTextId = 0;
    // Create the local folder, and pick "name(n).ext" when the local file is locked.
    bool prepareLocalPath = true;
    // A job with a listed digest that stops early keeps its partial file and a download record
    // (where the engine keeps records: KeepRecordsIn), and the next fetch of the same file asks
    // only for the rest (download_record.h).
    bool resumePartialFiles = true;

    static CDownloadSettings TovaloHub() { return {}; }
    // TovaloRefresh's local files are pending copies of programs, put in place by whoever starts
    // next: a partial one must never stay behind.
    static CDownloadSettings TovaloRefresh()
    {
        return {false, 5000, 30000, true, IDS_LIVEUPDATE_DOWNLOAD_FAILED, false, false};
    }
};

class CDataDownloadByHttp : public CDataDownload {
public:
    // The numbered names tried for a locked local file before the job fails with reason 2.
    static constexpr int kMaxRenameAttempts = 100;
    static constexpr DWORD kChunkBytes = 1048576;

    explicit CDataDownloadByHttp(const CDownloadSettings& settings = CDownloadSettings::TovaloHub());
    ~CDataDownloadByHttp() override;

    DWORD Run() override;
    void Start() override;
    void Stop() override;

    const CDownloadSettings& Settings() const { return m_settings; }

    int m_bRenameOnConflict;

protected:
    // Opens the job's address with these extra header lines and waits for the reply's headers (the
    // engine's thread).
    virtual std::unique_ptr<CInetRequest> OpenUrl(const CDownloadJob& job, const std::wstring& headers);
    // Asks the running thread to stop and ends its pending network call; returns at once.
    void RequestStop();

private:
    // A partial local file this fetch may continue from offset, held open for appending.
    struct ResumePoint {
        ULONGLONG offset = 0;
        std::wstring validator;
        CHandle file;
    };

    // One download of the job's file; a continued one that the server or the digest refuses is
    // fetched once more, whole.
    void Fetch(CDownloadJob& job);
    void FetchOnce(CDownloadJob& job, bool mayContinue);
    bool MayResume(const CDownloadJob& job) const;
    ResumePoint FindResumePoint(const CDownloadJob& job) const;
    // Asks for the rest when resume.offset > 0; sets it to 0 when the reply is the whole file.
    std::unique_ptr<CInetRequest> OpenReply(const CDownloadJob& job, ResumePoint& resume, ULONGLONG& contentLength);
    void RecordValidators(const CDownloadJob& job, const CInetRequest& reply) const;
    CHandle CreateLocalFile(CDownloadJob& job);
    DWORD ReadChunk(CInetRequest& reply, BYTE* buffer, DWORD size);
    [[noreturn]] void FailFetch(const CDownloadJob& job, const CException& cause) const;
    [[noreturn]] void FailReply(const CDownloadJob& job) const;

    const CDownloadSettings m_settings;
    std::mutex m_startStopLock;  // Start and Stop may come from two threads at once
    // Made by Start before the thread starts, released by Stop after it ended.
    std::unique_ptr<CInetSession> m_pSession;
};

// "C:\dl\map.dat" with n = 2 gives "C:\dl\map(2).dat"; a name without "." gets "(2)" at its end.
std::wstring NumberedFileName(const std::wstring& path, int n);
