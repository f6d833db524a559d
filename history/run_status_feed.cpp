/*
 * Sits between the update manager and the program's own status sink: each event first updates a
 * per-run CRunRecorder under m_csRecord, then goes on to next outside the lock. A run-begin event
 * creates a fresh recorder from the manager's package list and format choice. The backup is copied
 * in once, at the first non-progress unsaved, format or run event after the manager names a backup
 * folder. The run-end event, RunStopped or RunFailedToStart closes the record.
 */
#include "history/run_status_feed.h"

#include "common/errors.h"
#include "common/utf8.h"
#include "engine/update_manager.h"
#include "settings/user_data_folder.h"

CRunStatusFeed::CRunStatusFeed(const wchar_t* program, const CTovaloDisk& device, const CModelInformation& release,
                               bool reinstalls, IUpdateStatusSink* next)
    : m_strProgram(program), m_device(device), m_release(release), m_bReinstalls(reinstalls), m_pNext(next)
{
}

void CRunStatusFeed::RecordBackup()
{
    // Skipped while the manager names no backup folder, so a later call can still record the
    // backup once it exists.
    if (!m_record || m_bBackupRecorded || m_pManager->BackupFolder().empty())
        return;
    m_bBackupRecorded = true;
    RunBackup backup;
    backup.folder = ToUtf8(m_pManager->BackupFolder());
    backup.saved = m_pManager->SavedFileCount();
    const std::vector<BackupEntry> unsaved = m_pManager->UnsavedItems();
    // unsavedCount counts every unsaved item, while only the first kListedPackages are listed.
    backup.unsavedCount = unsaved.size();
    for (size_t i = 0; i < unsaved.size() && i < kListedPackages; ++i)
        backup.unsaved.push_back({ToUtf8(unsaved[i].relativePath), ToUtf8(unsaved[i].unsavedReason)});
    m_record->BackupTaken(backup);
}

std::unique_ptr<CRunRecorder> CRunStatusFeed::BeginRecord() const
{
    auto record = std::make_unique<CRunRecorder>(UserDataFolder());
    RunStart start;
    start.program = m_strProgram;
    start.device = &m_device;
    start.release = &m_release;
    start.packages = &m_pManager->m_packages;
    start.formats = m_pManager->FormatsDevice();
    // A formatting run is never recorded as reinstalling, even when the user asked for it.
    start.reinstalls = m_bReinstalls && !start.formats;
    record->Begin(start);
    return record;
}

void CRunStatusFeed::OnUpdateStatus(const UpdateStatusEvent& event)
{
    if (m_pManager != nullptr) {
        std::lock_guard<std::mutex> guard(m_csRecord);
        const CUpdateManager& manager = *m_pManager;
        const WORD state = event.state;
        // lParam carries the package index for download and install events and the result code for
        // the run's end event.
        const int index = static_cast<int>(event.lParam);
        // The run's first event: Start has settled its package list and whether it formats.
        if (event.stage == UPDATE_STAGE_RUN && state == UPDATE_STATE_BEGIN) {
            m_record = BeginRecord();
            m_bBackupRecorded = false;
        }
        // The backup has been taken once the run asks about unsaved items, formats or ends.
        if ((event.stage == UPDATE_STAGE_UNSAVED || event.stage == UPDATE_STAGE_FORMAT ||
             event.stage == UPDATE_STAGE_RUN) &&
            state != UPDATE_STATE_PROGRESS)
            RecordBackup();
        // RecordBackup above runs before the run-end case below, since End seals the record and a
        // BackupTaken after it does nothing.
        if (m_record) {
            CRunRecorder& record = *m_record;
            if (state == UPDATE_STATE_PROGRESS)
                record.Progress();
            switch (event.stage) {
            case UPDATE_STAGE_DOWNLOAD:
                if (state == UPDATE_STATE_BEGIN)
                    record.DownloadBegan(index);
                else if (state == UPDATE_STATE_END)
                    record.DownloadEnded(index, manager.PackageSourceOf(index), manager.BytesReceived());
                break;
            case UPDATE_STAGE_INSTALL:
                if (state == UPDATE_STATE_BEGIN)
                    record.InstallBegan(index);
                else if (state == UPDATE_STATE_END)
                    record.InstallEnded(index);
                break;
            case UPDATE_STAGE_FORMAT:
                if (state == UPDATE_STATE_BEGIN)
                    record.FormatBegan();
                else if (state == UPDATE_STATE_END)
                    record.FormatEnded();
                break;
            case UPDATE_STAGE_RUN:
                if (state != UPDATE_STATE_END)
                    break;
                if (event.lParam == UPDATE_RESULT_OK) {
                    record.End(RunEnd::RUN_END_FINISHED, manager.BytesReceived(), nullptr);
                } else if (event.lParam == UPDATE_RESULT_DECLINED) {
                    // The user kept the unsaved items: nothing was formatted, and nothing failed.
                    record.End(RunEnd::RUN_END_STOPPED, manager.BytesReceived(), nullptr);
                } else {
                    // Any result other than OK or DECLINED counts as failed, with the manager's
                    // run error as the reason.
                    const CAppException error = manager.RunError();
                    record.End(RunEnd::RUN_END_FAILED, manager.BytesReceived(), &error);
                }
                break;
            default:
                break;
            }
        }
    }
    if (m_pNext != nullptr)
        m_pNext->OnUpdateStatus(event);
}

void CRunStatusFeed::RunStopped()
{
    std::lock_guard<std::mutex> guard(m_csRecord);
    if (m_record && m_pManager != nullptr)
        RecordBackup();
    // End does nothing when the run already ended, so a stop after the end event leaves the record
    // as it was.
    if (m_record && m_pManager != nullptr)
        m_record->End(RunEnd::RUN_END_STOPPED, m_pManager->BytesReceived(), nullptr);
}

void CRunStatusFeed::RunFailedToStart(const CException& error)
{
    if (m_pManager == nullptr)
        return;
    std::lock_guard<std::mutex> guard(m_csRecord);
    // Begun and ended at once: the record carries the package list and settings as they stand and
    // zero bytes received.
    m_record = BeginRecord();
    if (const auto* app = dynamic_cast<const CAppException*>(&error)) {
        m_record->End(RunEnd::RUN_END_FAILED, 0, app);
    } else {
        // Other exception types are wrapped with code 0 and their message only.
        const CAppException wrapped(0, error.ErrorMessage().c_str());
        m_record->End(RunEnd::RUN_END_FAILED, 0, &wrapped);
    }
}
