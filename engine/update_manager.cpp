/*
 * Drives one update run for a device. Start plans it on the calling thread (package list, local
 * file names, disk space, download jobs, run totals) and then launches a worker that executes Run.
 * The download engine reports through the OnDownload callbacks, which update the shared counters
 * and push each finished job onto a locked install queue signalled by an event; the worker takes
 * jobs from that queue, verifies and installs each one, after backing up user files and formatting
 * the device when the run formats. The error, backup results and resumed figures sit under their
 * own mutexes, and ReportStatus hands the sink a snapshot of all counters.
 */
#include "engine/update_manager.h"

#include <algorithm>
#include <cwctype>
#include <exception>
#include <optional>
#include <unordered_set>

#include "common/errors.h"
#include "common/folder_utils.h"
#include "common/string_ids.h"
#include "common/strings.h"
#include "device/format_drive.h"
#include "device/update_target.h"
#include "engine/unfinished_run.h"
#include "net/data_download_http.h"
#include "net/download_record.h"

namespace {

enum : int { kErrorUpdateRunning = IDS_ERR_UPDATE_RUNNING };

// The install loop wakes at least this often even when no job arrives, so it rechecks for a stop.
constexpr DWORD kQueuePollMs = 1000;
constexpr ULONGLONG kGiB = 1ULL << 30;

// Lets local names that differ only in case count as one name in the set Start uses to keep local
// files apart.
std::wstring FoldCase(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// Sizes come from the server: an absurd total must stay absurd (and fail the space check), never
// wrap round to a small one.
ULONGLONG SaturatingAdd(ULONGLONG a, ULONGLONG b) { return a > ~0ULL - b ? ~0ULL : a + b; }

}  // namespace

// When no download engine is given, an HTTP one with the hub's settings is made; the manager's
// records and the engine are both pointed at the download folder.
std::unique_ptr<CUpdateManager> CUpdateManager::Create(const std::wstring& downloadFolder, IUpdateStatusSink* sink,
                                                       const CModelInformation* modelInfo, CTovaloDisk* target,
                                                       RunFormat format, std::unique_ptr<CDataDownload> download)
{
    if (!download)
        download = std::make_unique<CDataDownloadByHttp>(CDownloadSettings::TovaloHub());
    std::unique_ptr<CUpdateManager> manager(new CUpdateManager(std::move(download)));
    manager->m_pSink = sink;
    manager->m_pTarget = target;
    manager->m_pModelInfo = modelInfo;
    manager->m_strDownloadFolder = downloadFolder;
    manager->m_records = CDownloadRecords(downloadFolder);
    manager->m_pDownload->KeepRecordsIn(downloadFolder);
    manager->m_runFormat = format;
    return manager;
}

// The queue event resets itself, so each SetEvent wakes one wait; the unsaved-answer event stays
// set until UnsavedItemsMayGo resets it before asking.
CUpdateManager::CUpdateManager(std::unique_ptr<CDataDownload> download)
    : m_hQueueSignal(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_pDownload(std::move(download)),
      m_hUnsavedAnswer(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    // The manager observes its own engine: the OnDownload callbacks below arrive through this.
    m_pDownload->SetObserver(this);
    ResetRun();
}

// Stops the engine and the worker before any member is destroyed, since the worker's lambda uses
// this object.
CUpdateManager::~CUpdateManager() { Stop(); }

BOOL CUpdateManager::Start()
{
    // A run still in progress refuses a second start with an exception rather than returning
    // FALSE.
    if (m_bWorkerActive)
        throw CAppException(kErrorUpdateRunning);
    // An earlier run that has ended: its thread may still be on its last lines.
    m_worker.Stop();

    // Clears everything a previous run left, including the queue and the error, before any
    // planning.
    ResetRun();
    // The backup must never land on the drive the format erases, not even the download folder.
    if (m_runFormat == RunFormat::RUN_FORMATS_DEVICE)
        RefuseBackupOnDevice(m_strDownloadFolder, m_pTarget->GetRootPath());
    // Taken before any write, so MarkDeviceWritten records the unit under its key from before a
    // format.
    m_strUnitKey = UnfinishedRunKey(*m_pTarget);
    CreateFolderTree(m_strDownloadFolder);
    // FALSE without an exception means nothing is to be done: no model information, or an empty
    // list whose reinstall was not confirmed.
    if (!ConfirmPackageList())
        return FALSE;

    m_bFormat = m_runFormat == RunFormat::RUN_FORMATS_DEVICE;
    if (m_bFormat) {
        // A format erases the device, so every package of the model is installed, not only those
        // the check selected.
        m_packages = m_pModelInfo->packages;
        // The format erases whatever is not the release's: the user's own files go to the PC first.
        m_backupEntries = ListUserFiles(m_pTarget->GetRootPath(), m_pModelInfo->packages);
        RemovePartialBackups(m_strDownloadFolder, m_pTarget->GetDeviceId());
        m_strBackupFolder = NewBackupFolder(m_strDownloadFolder, m_pTarget->GetDeviceId());
    }
    const ULONGLONG backupBytes = TotalSize(m_backupEntries);

    // std::atomic can be neither copied nor moved, so the vector cannot be resized; a new one of
    // the package count is swapped in.
    std::vector<std::atomic<PackageSource>>(m_packages.size()).swap(m_packageSources);
    ULONGLONG bytesToFetch = 0;
    ULONGLONG packageBytes = 0;
    m_pDownload->ClearJobs();
    // The names below the download folder, folded to lower case as Windows compares them.
    std::unordered_set<std::wstring> localNames;
    const size_t folderLength = m_strDownloadFolder.size();
    for (size_t i = 0; i < m_packages.size(); ++i) {
        const CPackageInfo& package = m_packages[i];
        // Two packages of one name (in different device folders) must not share a local file:
        // the second download would replace the first before it is installed.
        std::wstring localPath = LocalPackagePath(package);
        // Tries the plain name first, then NumberedFileName with n = 1, 2, ... until the
        // lower-cased name relative to the download folder is new, so A.bin and a.bin from two
        // device folders get different local files.
        for (int n = 1; !localNames.insert(FoldCase(localPath.substr(folderLength))).second; ++n)
            localPath = NumberedFileName(LocalPackagePath(package), n);
        // The records folder is no package's: one named into it gets a name beside it.
        if (m_records.IsInRecordsFolder(localPath)) {
            // A path inside the records folder is flattened into one name beside it: backslashes
            // become underscores and an underscore goes in front, e.g. "sub\x.bin" becomes
            // "_sub_x.bin", which is then made unique the same way.
            std::wstring flat = localPath.substr(folderLength);
            std::replace(flat.begin(), flat.end(), L'\\', L'_');
            localPath = m_strDownloadFolder + L"_" + flat;
            for (int n = 1; !localNames.insert(FoldCase(localPath.substr(folderLength))).second; ++n)
                localPath = NumberedFileName(m_strDownloadFolder + L"_" + flat, n);
        }
        // Only an engine that owns its local files is asked about reuse, since IsDownloadNeeded
        // may delete a copy. A 100 MiB package with 60 MiB vouched for by its record needs room
        // for 40 MiB.
        if (m_pDownload->OwnsLocalFiles() && IsDownloadNeeded(localPath, package)) {
            // An interrupted download that will be continued needs room for the rest only.
            const ULONGLONG size = static_cast<ULONGLONG>(package.size);
            bytesToFetch = SaturatingAdd(
                bytesToFetch, size - m_records.ResumableLength(localPath, package.url, size, ResumableDigest(package)));
        }
        // Counts every package whole, downloaded or not, since every one is copied onto the
        // device.
        packageBytes = SaturatingAdd(packageBytes, static_cast<ULONGLONG>(package.size));
        // Every package gets a job, even one already complete on disk; OnDownloadComplete with
        // nothing fetched then marks it reused.
        m_pDownload->AddJob(static_cast<int32_t>(i), package.fileName, package.url, localPath, package.size,
                            ResumableDigest(package));
    }
    // The remaining downloads and the backup both land below the download folder, so both are
    // checked against its drive; a shortage throws before the worker starts.
    CheckDiskSpace(SaturatingAdd(bytesToFetch, backupBytes));

    // Every byte is moved twice: downloaded, then copied onto the device.
    m_ullRunTotal =
        SaturatingAdd(m_pTarget->IsLocalDisk() ? packageBytes : SaturatingAdd(packageBytes, packageBytes), backupBytes);
    m_ullRunDone = 0;
    // Set before the thread starts, so a quick second Start is refused and OnDownloadError knows a
    // worker is there to cancel; Run clears it.
    m_bWorkerActive = true;
    m_worker.Start([this](const CStopSignal&) { Run(); });
    return TRUE;
}

// The engine is stopped first so no more jobs are queued, then the worker.
void CUpdateManager::Stop()
{
    m_pDownload->Stop();
    m_worker.Stop();
}

std::wstring CUpdateManager::ErrorText() const
{
    std::lock_guard<std::mutex> guard(m_csError);
    return m_strError;
}

// A linear search through the packages resumed in this run; 0 means the package was not resumed.
ULONGLONG CUpdateManager::ResumedAt(int packageIndex) const
{
    std::lock_guard<std::mutex> guard(m_csResumed);
    for (const auto& [index, bytes] : m_resumed)
        if (index == packageIndex)
            return bytes;
    return 0;
}

std::vector<std::pair<int, ULONGLONG>> CUpdateManager::ResumedPackages() const
{
    std::lock_guard<std::mutex> guard(m_csResumed);
    return m_resumed;
}

// Built under the lock, so code, message and detail come from the same recorded error.
CAppException CUpdateManager::RunError() const
{
    std::lock_guard<std::mutex> guard(m_csError);
    CAppException error(m_nErrorCode, m_strError.c_str());
    error.m_strDetail = m_strErrorDetail;
    return error;
}

void CUpdateManager::Run()
{
    ReportStatus(UPDATE_STAGE_RUN, UPDATE_STATE_BEGIN, 0);
    std::optional<LPARAM> result;  // none: stopped by the user, which reports nothing
    try {
        // The engine is started before the backup and format, so packages can arrive while those
        // run; installing then takes them as they complete.
        m_pDownload->Start();
        if (m_bFormat)
            BackUpUserFiles();
        // A declined question stops the downloads and ends with the declined result: nothing is
        // formatted or installed.
        if (m_bFormat && !UnsavedItemsMayGo()) {
            m_pDownload->Stop();
            result = UPDATE_RESULT_DECLINED;
        } else {
            if (m_bFormat)
                FormatTarget();
            InstallDownloadedPackages();
            // Only a run that installed every package clears the unit's records; any other outcome
            // leaves them, so the next run installs everything again.
            ClearUnitRecords();
            result = UPDATE_RESULT_OK;
        }
    } catch (const CAbortException&) {
        // A download error cancels the worker too.
        if (m_bFailed) {
            // A cancel caused by OnDownloadError is reported as a failure with the error that
            // handler recorded; a cancel by the user leaves result empty and reports nothing.
            m_pDownload->Stop();
            result = UPDATE_RESULT_FAILED;
        }
    } catch (const CException& e) {
        m_pDownload->Stop();
        RecordError(e);
        result = UPDATE_RESULT_FAILED;
    } catch (const std::exception&) {
        // Any other standard exception is recorded through a default CException, so the run still
        // ends as failed.
        m_pDownload->Stop();
        RecordError(CException());
        result = UPDATE_RESULT_FAILED;
    }
    // Done before the end is told: whoever hears it may start the next run at once.
    m_bWorkerActive = false;
    if (result)
        ReportStatus(UPDATE_STAGE_RUN, UPDATE_STATE_END, *result);
}

void CUpdateManager::InstallDownloadedPackages()
{
    size_t installed = 0;
    // One job is expected per package; the loop ends when that many are installed, in the order
    // their downloads completed rather than list order.
    while (installed < m_packages.size()) {
        // Checked each round, because the wait below also returns on its timeout.
        if (m_worker.IsStopRequested())
            throw CAbortException();
        std::optional<CDownloadJob> job = TakeQueuedJob();
        if (!job) {
            m_worker.StopSignal().WaitFor(m_hQueueSignal.Get(), kQueuePollMs);
            continue;
        }
        // A bad download throws here, ending the run before anything of that package is written to
        // the device.
        VerifyDownloadedPackage(m_packages[job->packageIndex], *job);
        // The engine may have stored the package under another name than planned.
        InstallPackage(job->packageIndex, job->localPath);
        ++installed;
    }
}

// Moves the front job out under the queue lock; an empty optional when nothing is queued.
std::optional<CDownloadJob> CUpdateManager::TakeQueuedJob()
{
    std::lock_guard<std::mutex> guard(m_csQueue);
    if (m_installQueue.empty())
        return std::nullopt;
    CDownloadJob job = std::move(m_installQueue.front());
    m_installQueue.pop_front();
    return job;
}

void CUpdateManager::FormatTarget()
{
    m_ullStageDone = 0;
    // A format's stage progress is in percent: 0 here, 100 once it is done.
    m_ullStageTotal = 100;
    const std::wstring rootPath = m_pTarget->GetRootPath();
    try {
        // A device under 2 GiB is formatted FAT.
        FormatFileSystem fileSystem = FORMAT_FAT32;
        // Whole GiB plus one: 1.5 GiB gives 2 and so FAT, while exactly 2 GiB gives 3 and so
        // FAT32.
        if (m_pTarget->GetTotalBytes() / kGiB + 1 <= 2)
            fileSystem = FORMAT_FAT;
        ReportStatus(UPDATE_STAGE_FORMAT, UPDATE_STATE_BEGIN, -1);
        // Recorded before formatting begins, so a crash during the format still leaves the unit
        // marked.
        MarkDeviceWritten();
        FormatDrive(rootPath, fileSystem, m_pTarget->GetModelName(), m_worker.StopSignal(), m_hFormatOwner);
        // The format gave the volume a new serial number: the unit is known by that key now.
        m_bFormatted = true;
        RecordUnitKey(UnfinishedRunKey(*m_pTarget));
        // Only a backup that was actually taken is told about the formatted unit.
        if (m_bBackupTaken)
            NoteFormattedUnit(m_strBackupFolder, *m_pTarget);
        m_ullStageDone = 100;
        ReportStatus(UPDATE_STAGE_FORMAT, UPDATE_STATE_END, -1);
    } catch (const CAbortException&) {
        throw;
    } catch (const CFormatException&) {
        throw;
    } catch (const CException& e) {
        throw CFormatException(rootPath, &e);
    } catch (const std::exception&) {
        throw CFormatException(rootPath, nullptr);
    }
}

void CUpdateManager::BackUpUserFiles()
{
    if (m_backupEntries.empty())
        return;
    BackupProgress progress;
    // The index of the file in progress, shared by the callbacks so bytesSaved can report which
    // file it belongs to.
    size_t current = 0;
    progress.fileBegins = [this, &current](size_t index) {
        current = index;
        m_ullStageDone = 0;
        m_ullStageTotal = m_backupEntries[index].size;
        ReportStatus(UPDATE_STAGE_BACKUP, UPDATE_STATE_BEGIN, static_cast<LPARAM>(index));
    };
    progress.bytesSaved = [this, &current](ULONGLONG bytes) {
        m_ullStageDone = m_ullStageDone + bytes;
        ReportStatus(UPDATE_STAGE_BACKUP, UPDATE_STATE_PROGRESS, static_cast<LPARAM>(current));
        AddRunProgress(bytes);
    };
    progress.fileEnds = [this](size_t index) {
        // An unreadable file still counts as done in the run's total.
        AddRunProgress(m_backupEntries[index].size - std::min(m_ullStageDone.load(), m_backupEntries[index].size));
        m_ullStageDone = m_backupEntries[index].size;
        ReportStatus(UPDATE_STAGE_BACKUP, UPDATE_STATE_END, static_cast<LPARAM>(index));
    };
    TakeBackup(m_pTarget->GetRootPath(), m_backupEntries, m_strBackupFolder,
               NewBackupHeader(*m_pTarget, m_pModelInfo->packages), m_worker.StopSignal(), progress);
    {
        // Results are published under the lock for readers of SavedFileCount and UnsavedItems on
        // other threads; folders are not counted as saved files.
        std::lock_guard<std::mutex> guard(m_csBackup);
        m_unsaved = UnsavedEntries(m_backupEntries);
        m_savedCount = static_cast<size_t>(
            std::count_if(m_backupEntries.begin(), m_backupEntries.end(),
                          [](const BackupEntry& entry) { return !entry.folder && entry.unsavedReason.empty(); }));
    }
    // Set only after the backup has run to its end, so FormatTarget notes the unit in it only
    // then.
    m_bBackupTaken = true;
}

bool CUpdateManager::UnsavedItemsMayGo()
{
    size_t unsaved = 0;
    {
        std::lock_guard<std::mutex> guard(m_csBackup);
        unsaved = m_unsaved.size();
    }
    // Nothing to ask when everything was saved or discarding unsaved items was chosen in advance.
    if (unsaved == 0 || m_bDiscardUnsaved)
        return true;
    // Reset before the question is reported, so an answer to an earlier question cannot satisfy
    // this one and an answer arriving right after the report is not lost.
    ResetEvent(m_hUnsavedAnswer.Get());
    ReportStatus(UPDATE_STAGE_UNSAVED, UPDATE_STATE_BEGIN, static_cast<LPARAM>(unsaved));
    // Waits without a time limit for AnswerUnsavedItems; a false return, as on a stop, ends the
    // run as a cancel.
    if (!m_worker.StopSignal().WaitFor(m_hUnsavedAnswer.Get(), INFINITE))
        throw CAbortException();
    return m_bEraseUnsaved;
}

void CUpdateManager::AnswerUnsavedItems(bool erase)
{
    // The answer is written before the event is set, so the worker reads it after waking.
    m_bEraseUnsaved = erase;
    SetEvent(m_hUnsavedAnswer.Get());
}

size_t CUpdateManager::SavedFileCount() const
{
    std::lock_guard<std::mutex> guard(m_csBackup);
    return m_savedCount;
}

std::vector<BackupEntry> CUpdateManager::UnsavedItems() const
{
    std::lock_guard<std::mutex> guard(m_csBackup);
    return m_unsaved;
}

void CUpdateManager::MarkDeviceWritten()
{
    // Until the run ends well the device may hold a database without its index: whoever runs
    // next, even after a crash, must install everything again.
    if (!m_bDeviceWritten.exchange(true))
        RecordUnitKey(m_strUnitKey);
}

void CUpdateManager::RecordUnitKey(const std::wstring& key)
{
    RecordUnfinishedRun(key);
    // Each key is kept once, so ClearUnitRecords removes every key this run wrote, such as the
    // keys from before and after a format.
    if (std::find(m_recordedKeys.begin(), m_recordedKeys.end(), key) == m_recordedKeys.end())
        m_recordedKeys.push_back(key);
}

void CUpdateManager::ClearUnitRecords()
{
    // A record an earlier run left for this unit goes too: this run has reinstalled what it listed.
    ClearUnfinishedRun(m_strUnitKey);
    for (const std::wstring& key : m_recordedKeys)
        ClearUnfinishedRun(key);
}

void CUpdateManager::ResetRun()
{
    // Per-run state is cleared in place; the guarded parts are cleared under their locks, since
    // callbacks and readers may still look at them.
    m_bDeviceWritten = false;
    m_recordedKeys.clear();
    m_bFailed = false;
    {
        std::lock_guard<std::mutex> guard(m_csQueue);
        m_installQueue.clear();
    }
    m_bFormat = false;
    m_backupEntries.clear();
    m_strBackupFolder.clear();
    m_bBackupTaken = false;
    {
        std::lock_guard<std::mutex> guard(m_csBackup);
        m_unsaved.clear();
        m_savedCount = 0;
    }
    m_bEraseUnsaved = false;
    m_bFormatted = false;
    m_ullRunTotal = 0;
    m_ullRunDone = 0;
    m_ullPackageSize = 0;
    m_ullPackageReceived = 0;
    m_ullStageTotal = 0;
    m_ullStageDone = 0;
    m_nDownloadSpeed = 0;
    {
        std::lock_guard<std::mutex> guard(m_csResumed);
        m_resumed.clear();
    }
    m_ullBytesReceived = 0;
    // This guard holds the error lock to the end of the function.
    std::lock_guard<std::mutex> guard(m_csError);
    m_strError.clear();
    m_nErrorCode = 0;
    m_strErrorDetail.clear();
}

bool CUpdateManager::ConfirmPackageList()
{
    if (m_pModelInfo == nullptr)
        return false;
    // A list set before Start is used as given; an empty one means the device is up to date, and
    // the whole release is installed only if the confirm callback exists and agrees.
    if (!m_packages.empty())
        return true;
    if (!m_confirmReinstall || !m_confirmReinstall())
        return false;
    m_packages = m_pModelInfo->packages;
    return true;
}

void CUpdateManager::RecordError(const CException& error)
{
    std::wstring text = error.ErrorMessage();
    if (text.empty())
        text = LoadResourceString(IDS_ERROR_DURING_UPDATE);
    // Only an application exception brings an error code and its own detail; any other gets code 0
    // and its message as the detail.
    const auto* app = dynamic_cast<const CAppException*>(&error);
    std::lock_guard<std::mutex> guard(m_csError);
    m_strError = text;
    m_nErrorCode = app != nullptr ? app->GetErrorCode() : 0;
    m_strErrorDetail = app != nullptr ? app->m_strDetail : text;
}

void CUpdateManager::AddRunProgress(ULONGLONG bytes)
{
    // A zero delta adds nothing and sends no report.
    if (bytes == 0)
        return;
    {
        // The add is locked because progress comes from both the download callbacks and the
        // worker.
        std::lock_guard<std::mutex> guard(m_csCounters);
        m_ullRunDone = m_ullRunDone + bytes;
    }
    ReportStatus(UPDATE_STAGE_RUN, UPDATE_STATE_PROGRESS, 0);
}

void CUpdateManager::RequestCancel() { m_worker.RequestStop(); }

void CUpdateManager::ReportStatus(WORD stage, WORD state, LPARAM lParam)
{
    if (m_pSink == nullptr)
        return;
    // One lock serialises the reports, so the sink never gets two at once; the counters themselves
    // are read without m_csCounters.
    std::lock_guard<std::mutex> guard(m_csStatus);
    UpdateStatusEvent event{stage, state, lParam};
    event.counters.runTotal = m_ullRunTotal;
    event.counters.runDone = m_ullRunDone;
    event.counters.packageSize = m_ullPackageSize;
    event.counters.packageReceived = m_ullPackageReceived;
    event.counters.stageTotal = m_ullStageTotal;
    event.counters.stageDone = m_ullStageDone;
    event.counters.downloadSpeed = m_nDownloadSpeed;
    m_pSink->OnUpdateStatus(event);
}

// Jobs carry a package index; each callback ignores a job whose index lies outside the package
// list.
const CPackageInfo* CUpdateManager::PackageOf(const CDownloadJob& job) const
{
    if (job.packageIndex < 0 || static_cast<size_t>(job.packageIndex) >= m_packages.size())
        return nullptr;
    return &m_packages[job.packageIndex];
}

void CUpdateManager::OnDownloadStart(const CDownloadJob& job)
{
    const CPackageInfo* package = PackageOf(job);
    if (package == nullptr)
        return;
    m_ullPackageReceived = 0;
    m_ullPackageLastReport = 0;
    m_ullPackageSize = static_cast<ULONGLONG>(package->size);
    ReportStatus(UPDATE_STAGE_DOWNLOAD, UPDATE_STATE_BEGIN, job.packageIndex);
}

void CUpdateManager::OnDownloadProgress(const CDownloadJob& job, ULONGLONG received, LONGLONG, int speedKBps)
{
    if (PackageOf(job) == nullptr)
        return;
    // Records the kept size once per package, at its first progress report that shows kept bytes.
    if (job.resumedBytes > 0 && ResumedAt(job.packageIndex) == 0) {
        std::lock_guard<std::mutex> guard(m_csResumed);
        m_resumed.emplace_back(job.packageIndex, static_cast<ULONGLONG>(job.resumedBytes));
    }
    m_nDownloadSpeed = speedKBps;
    const ULONGLONG shown = m_ullPackageReceived;
    // exchange stores this report's figure and returns the one before it.
    const ULONGLONG last = m_ullPackageLastReport.exchange(received);
    // The part kept from an interrupted download shows as done, but this run did not receive it. A
    // download that started over (its kept part refused) receives every byte again, and its bar
    // stays where it was until the new bytes pass it.
    const ULONGLONG receivedBefore = received < last ? 0 : (std::max)(last, static_cast<ULONGLONG>(job.resumedBytes));
    // Only bytes beyond both the last report and the kept part count as received: with 40 MiB
    // kept, reports of 50 then 70 MiB add 10 then 20. A report below the last one means a restart,
    // which counts from zero.
    m_ullBytesReceived += received > receivedBefore ? received - receivedBefore : 0;
    // The run total moves only past the bar's highest point, so a restarted download adds nothing
    // until it passes it.
    AddRunProgress(received > shown ? received - shown : 0);
    m_ullPackageReceived = (std::max)(shown, received);
    ReportStatus(UPDATE_STAGE_DOWNLOAD, UPDATE_STATE_PROGRESS, job.packageIndex);
}

void CUpdateManager::OnDownloadComplete(const CDownloadJob& job, int fetched, DWORD)
{
    const CPackageInfo* package = PackageOf(job);
    if (package == nullptr)
        return;
    if (job.resumedBytes == 0) {
        // Begun as a continued download, then fetched whole after all.
        std::lock_guard<std::mutex> guard(m_csResumed);
        std::erase_if(m_resumed, [&job](const auto& resumed) { return resumed.first == job.packageIndex; });
    }
    // A job that fetched nothing counts as reused, one with kept bytes as resumed, and any other
    // as fetched.
    if (static_cast<size_t>(job.packageIndex) < m_packageSources.size())
        m_packageSources[job.packageIndex] = fetched == 0           ? PackageSource::PACKAGE_SOURCE_REUSED
                                             : job.resumedBytes > 0 ? PackageSource::PACKAGE_SOURCE_RESUMED
                                                                    : PackageSource::PACKAGE_SOURCE_FETCHED;
    ULONGLONG size = static_cast<ULONGLONG>(package->size);
    ULONGLONG before = m_ullPackageReceived;
    // Tops the run progress up to the full size, e.g. a 30 MiB file last shown at 25 MiB adds 5,
    // and a reused file that reported no progress adds all 30.
    AddRunProgress(size > before ? size - before : 0);
    m_ullPackageReceived = size;
    ReportStatus(UPDATE_STAGE_DOWNLOAD, UPDATE_STATE_END, job.packageIndex);
    {
        std::lock_guard<std::mutex> guard(m_csQueue);
        // Queued after its end is reported; the event then wakes the worker waiting in
        // InstallDownloadedPackages.
        m_installQueue.push_back(job);
    }
    SetEvent(m_hQueueSignal.Get());
}

PackageSource CUpdateManager::PackageSourceOf(int packageIndex) const
{
    if (packageIndex < 0 || static_cast<size_t>(packageIndex) >= m_packageSources.size())
        return PackageSource::PACKAGE_SOURCE_NONE;
    return m_packageSources[packageIndex];
}

void CUpdateManager::OnDownloadCancel(const CDownloadJob*, DWORD) {}

void CUpdateManager::OnDownloadError(const CDownloadJob&, DWORD, const CException& error)
{
    // Set before the cancel, so Run's abort handler sees the failure and reports it with this
    // error instead of ending silently.
    m_bFailed = true;
    RecordError(error);
    // Without a running worker there is nothing to cancel; the error stays recorded for ErrorText
    // and RunError.
    if (m_bWorkerActive)
        RequestCancel();
}
