#pragma once
// One update run for one device: downloads the run's packages, formats the device first when asked
// (the run after a failed one), copies each downloaded package onto the device, and reports every
// step to a status sink (engine/update_status_sink.h). Three threads take part: the caller's
// (Create, Start, Stop, destruction), the run's worker (stages and installs) and the download
// engine's (the observer operations); the sink hears the last two.
#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/handles.h"
#include "common/worker_thread.h"
#include "engine/device_backup.h"
#include "engine/update_status.h"
#include "engine/update_status_sink.h"
#include "net/data_download.h"
#include "protocol/model_information.h"

class CTovaloDisk;

// Whether a run formats the device first and then installs every package of the release, as the
// run after a failed run on the same device does; the caller decides.
enum class RunFormat { RUN_KEEPS_DEVICE, RUN_FORMATS_DEVICE };

class CUpdateManager : public CDataDownloadObserver {
public:
    // sink hears every status event (none when null). format: whether the run formats the device
    // first. download replaces TovaloHub's HTTP engine when given. The sink, model information and
    // target must outlive the manager.
    static std::unique_ptr<CUpdateManager> Create(const std::wstring& downloadFolder, IUpdateStatusSink* sink,
                                                  const CModelInformation* modelInfo, CTovaloDisk* target,
                                                  RunFormat format, std::unique_ptr<CDataDownload> download = nullptr);
    ~CUpdateManager() override;
    CUpdateManager(const CUpdateManager&) = delete;
    CUpdateManager& operator=(const CUpdateManager&) = delete;

    // Prepares the run and starts its worker thread. FALSE when there is no model information or
    // the user declined to reinstall; throws CAppException 20000 while a run is active, 33000 when
    // the download drive lacks the space, and the folder errors of the download folder.
    BOOL Start();
    // Stops the download and the worker and waits for both; a stopped run reports no end.
    void Stop();

    // The bytes of this package that its download kept from an interrupted earlier one; 0 when it
    // was fetched from the start (or not yet). Any thread.
    ULONGLONG ResumedAt(int packageIndex) const;
    // Every package of the run whose download continued an interrupted one: index and bytes kept.
    std::vector<std::pair<int, ULONGLONG>> ResumedPackages() const;
    // Bytes this run received from the servers (reused files count nothing).
    ULONGLONG BytesReceived() const { return m_ullBytesReceived; }
    // Set before the package's download end is reported; NONE before, or for an index out of range.
    PackageSource PackageSourceOf(int packageIndex) const;
    // Whether the started run formats the device first (and installs every package).
    bool FormatsDevice() const { return m_bFormat; }
    // Whether the run has come to its first write to the device (the format, or the first package
    // put in place). A run that failed before it left the device as it was. Any thread.
    bool DeviceWritten() const { return m_bDeviceWritten; }
    // The text to show after the run ended with UPDATE_RESULT_FAILED.
    std::wstring ErrorText() const;
    // The same failure whole: ErrorText as message, the failure's error code (0 when it has none)
    // and its detail, which names the cause where the message cannot.
    CAppException RunError() const;
    // Before a format: the number of the user's files the backup saves (the lParams of
    // UPDATE_STAGE_BACKUP index them), and the backup's folder once its manifest is written ("" when
    // the run took none).
    size_t BackupFileCount() const { return m_backupEntries.size(); }
    std::wstring BackupFolder() const { return m_bBackupTaken ? m_strBackupFolder : std::wstring(); }
    // Once the backup is taken: the files it saved, and the items it could not save. Any thread.
    size_t SavedFileCount() const;
    std::vector<BackupEntry> UnsavedItems() const;
    // Whether the format ran to its end: the device's former files are erased.
    bool DeviceFormatted() const { return m_bFormatted; }
    // The answer to UPDATE_STAGE_UNSAVED: true formats the device and erases the unsaved items, false
    // ends the run with UPDATE_RESULT_DECLINED and nothing formatted. Any thread.
    void AnswerUnsavedItems(bool erase);

    // CDataDownloadObserver, called on the download engine's thread.
    void OnDownloadStart(const CDownloadJob& job) override;
    void OnDownloadProgress(const CDownloadJob& job, ULONGLONG received, LONGLONG total, int speedKBps) override;
    void OnDownloadComplete(const CDownloadJob& job, int fetched, DWORD elapsedMs) override;
    void OnDownloadCancel(const CDownloadJob* job, DWORD elapsedMs) override;
    void OnDownloadError(const CDownloadJob& job, DWORD elapsedMs, const CException& error) override;

    // The run's packages, filled by the caller between Create and Start; the status lParams index it.
    std::vector<CPackageInfo> m_packages;
    // Asked on the caller's thread when Start finds no package selected: true runs every package of
    // the model again (TovaloHub answers with its text-2001 box). Unset: the run is declined.
    std::function<bool()> m_confirmReinstall;
    // Owns the shell's format dialog, should the run format the device without the system's format
    // tool (TovaloHub's main window); nullptr: no owner (tovalo). Set before Start.
    HWND m_hFormatOwner = nullptr;
    // The user's yes given before the run (tovalo's --discard-unsaved): items the backup could not
    // save are erased without UPDATE_STAGE_UNSAVED. Set before Start.
    bool m_bDiscardUnsaved = false;

private:
    struct CopyContext;

    explicit CUpdateManager(std::unique_ptr<CDataDownload> download);

    // The run, on the worker thread.
    void Run();
    void InstallDownloadedPackages();
    std::optional<CDownloadJob> TakeQueuedJob();
    void FormatTarget();
    void BackUpUserFiles();
    // True when nothing is unsaved or the user has said the unsaved items may go; waits for the
    // answer. Throws CAbortException when stopped meanwhile.
    bool UnsavedItemsMayGo();

    void ResetRun();
    // Before the first write to the device: records the run as unfinished until it ends well.
    void MarkDeviceWritten();
    void RecordUnitKey(const std::wstring& key);
    // A good end: the records of this unit, and only of it, go.
    void ClearUnitRecords();
    bool ConfirmPackageList();
    void RecordError(const CException& error);
    void AddRunProgress(ULONGLONG bytes);
    void RequestCancel();
    // Tells the sink, with the counters as they stand now.
    void ReportStatus(WORD stage, WORD state, LPARAM lParam);
    const CPackageInfo* PackageOf(const CDownloadJob& job) const;

    // Per-package work (package_install.cpp).
    std::wstring LocalPackagePath(const CPackageInfo& package) const;
    std::wstring DevicePackagePath(const CPackageInfo& package) const;
    BOOL IsDownloadNeeded(const std::wstring& localPath, const CPackageInfo& package);
    // The digest the engine may continue an interrupted download against; empty for a package
    // held to its length alone.
    static std::wstring ResumableDigest(const CPackageInfo& package);
    void CheckDiskSpace(ULONGLONG requiredBytes) const;
    // A database's digest, a software package's length: what the download must hold before it goes
    // onto the device.
    void VerifyDownloadedPackage(const CPackageInfo& package, const CDownloadJob& job) const;
    void InstallPackage(int packageIndex, const std::wstring& localPath);
    void CopyFileWithProgress(const std::wstring& destination, CopyContext& context);
    static DWORD CALLBACK CopyProgress(LARGE_INTEGER totalSize, LARGE_INTEGER transferred, LARGE_INTEGER streamSize,
                                       LARGE_INTEGER streamTransferred, DWORD streamNumber, DWORD reason, HANDLE source,
                                       HANDLE destination, LPVOID data);

    IUpdateStatusSink* m_pSink = nullptr;
    // Makes the sink's calls one at a time, each with counters no older than the last call's.
    std::mutex m_csStatus;
    CTovaloDisk* m_pTarget = nullptr;
    const CModelInformation* m_pModelInfo = nullptr;
    std::wstring m_strDownloadFolder;  // file names are appended directly: ends with "\"
    CDownloadRecords m_records;        // of the downloads into it
    RunFormat m_runFormat = RunFormat::RUN_KEEPS_DEVICE;

    // Runs Run. Its stop signal, requested by Stop and by a download error, stops the worker, the
    // backup, the formatter and a copy in progress, which are handed the signal.
    CWorkerThread m_worker;
    std::atomic<bool> m_bWorkerActive{false};  // from Start until Run has ended
    CHandle m_hQueueSignal;                    // wakes the worker when a job is queued

    std::unique_ptr<CDataDownload> m_pDownload;
    std::mutex m_csCounters;  // guards the additions to m_ullRunDone
    std::mutex m_csQueue;     // guards m_installQueue
    std::deque<CDownloadJob> m_installQueue;

    std::atomic<bool> m_bFailed{false};  // a download error ended the run
    std::atomic<ULONGLONG> m_ullRunTotal{0};
    std::atomic<ULONGLONG> m_ullRunDone{0};
    std::atomic<ULONGLONG> m_ullPackageSize{0};
    std::atomic<ULONGLONG> m_ullPackageReceived{0};    // as shown: never goes back
    std::atomic<ULONGLONG> m_ullPackageLastReport{0};  // as the download engine last reported it
    std::atomic<ULONGLONG> m_ullStageTotal{0};
    std::atomic<ULONGLONG> m_ullStageDone{0};
    std::atomic<int> m_nDownloadSpeed{0};
    mutable std::mutex m_csResumed;  // guards m_resumed
    std::vector<std::pair<int, ULONGLONG>> m_resumed;
    std::atomic<ULONGLONG> m_ullBytesReceived{0};
    std::vector<std::atomic<PackageSource>> m_packageSources;  // by package index, sized by Start
    std::atomic<bool> m_bFormat{false};
    std::vector<BackupEntry> m_backupEntries;  // listed by Start, filled in by the worker
    std::wstring m_strBackupFolder;
    std::atomic<bool> m_bBackupTaken{false};
    mutable std::mutex m_csBackup;       // guards m_unsaved and m_savedCount
    std::vector<BackupEntry> m_unsaved;  // filled once the backup is taken
    size_t m_savedCount = 0;
    CHandle m_hUnsavedAnswer;  // set by AnswerUnsavedItems
    std::atomic<bool> m_bEraseUnsaved{false};
    std::atomic<bool> m_bFormatted{false};
    std::atomic<bool> m_bDeviceWritten{false};  // the unfinished-run record is written
    std::wstring m_strUnitKey;                  // the target's unfinished-run key when the run started
    std::vector<std::wstring> m_recordedKeys;   // every key this run recorded (a format adds one); worker
    mutable std::mutex m_csError;               // the download thread and the worker may both record an error
    std::wstring m_strError;
    int m_nErrorCode = 0;
    std::wstring m_strErrorDetail;
};
