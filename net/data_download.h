#pragma once
// The download engine: fetches a list of files over HTTP into local files on a thread of its own
// and reports every step to one observer.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/worker_thread.h"
#include "net/download_record.h"

class CException;

struct CDownloadJob {
    int32_t packageIndex = 0;
    std::wstring name;  // shown in error messages
    std::wstring url;
    std::wstring localPath;  // the engine may change it when it has to pick another name
    int64_t size = 0;
    // The listed MD5 digest that the caller will hold the whole file to. Only a job that has one
    // may continue an interrupted download, and only where the engine keeps records (KeepRecordsIn,
    // download_record.h); empty: always fetched whole.
    std::wstring md5;
    // Bytes of the local file kept from an interrupted download that this fetch continued; 0 when
    // it fetched from the start.
    int64_t resumedBytes = 0;
    // MD5 of the whole local file as this fetch wrote it (a continued file's kept part read back
    // from disk), as 32 lower-case hexadecimal digits; empty when the local file was not fetched.
    // Lets the caller check the download without reading the file again.
    std::wstring receivedMd5;
};

// Every call comes from the engine's thread.
class CDataDownloadObserver {
public:
    virtual ~CDataDownloadObserver() = default;
    virtual void OnDownloadStart(const CDownloadJob& job) = 0;
    // received counts the part kept from an interrupted download (job.resumedBytes) too; the speed
    // only the bytes that came over the network in this fetch.
    virtual void OnDownloadProgress(const CDownloadJob& job, ULONGLONG received, LONGLONG total, int speedKBps) = 0;
    // fetched: 1 when the file was fetched now, 0 when the local file already had the size.
    virtual void OnDownloadComplete(const CDownloadJob& job, int fetched, DWORD elapsedMs) = 0;
    // job is nullptr when the stop came before the first job.
    virtual void OnDownloadCancel(const CDownloadJob* job, DWORD elapsedMs) = 0;
    virtual void OnDownloadError(const CDownloadJob& job, DWORD elapsedMs, const CException& error) = 0;
};

class CDataDownload : public CWorkerThread {
public:
    ~CDataDownload() override = default;
    // observer is not owned; it must outlive every running download.
    virtual void SetObserver(CDataDownloadObserver* observer) { m_pObserver = observer; }
    // Only while the engine's thread is not running. md5: the listed digest, see CDownloadJob.
    virtual void AddJob(int32_t packageIndex, const std::wstring& name, const std::wstring& url,
                        const std::wstring& localPath, int64_t size, const std::wstring& md5 = {});
    virtual void ClearJobs() { m_jobs.clear(); }
    // False for an engine that hands out files it does not own (an offline bundle's): the run
    // neither sizes, reuses nor deletes local copies for it, and the files stay as they are.
    virtual bool OwnsLocalFiles() const { return true; }
    // Keeps the records of interrupted downloads in downloadFolder's records folder
    // (download_record.h); none are kept until this is called. Only while the thread is not running.
    void KeepRecordsIn(const std::wstring& downloadFolder) { m_records = CDownloadRecords(downloadFolder); }
    // Starts the thread over the job list unless it is still running.
    virtual void Start() = 0;
    // Ends a running download (reported as cancelled) and empties the job list. Safe to call from
    // any thread but the engine's own, and from two threads at once.
    virtual void Stop() = 0;

protected:
    std::vector<CDownloadJob> m_jobs;
    CDataDownloadObserver* m_pObserver = nullptr;
    CDownloadRecords m_records;
};
