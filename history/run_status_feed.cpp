#include "history/run_status_feed.h"

#include "common/errors.h"
#include "engine/update_manager.h"
#include "settings/user_data_folder.h"

std::unique_ptr<CRunRecorder> BeginRunRecord(const wchar_t* program, const CTovaloDisk& device,
                                             const CModelInformation& release, const CUpdateManager& manager,
                                             bool reinstalls)
{
    auto record = std::make_unique<CRunRecorder>(UserDataFolder());
    RunStart start;
    start.program = program;
    start.device = &device;
    start.release = &release;
    start.packages = &manager.m_packages;
    start.formats = manager.FormatsDevice();
    start.reinstalls = reinstalls && !start.formats;
    record->Begin(start);
    return record;
}

void RecordRunStatus(CRunRecorder& record, const CUpdateManager& manager, WPARAM wParam, LPARAM lParam)
{
    const WORD state = UpdateStatusState(wParam);
    const int index = static_cast<int>(lParam);
    if (state == UPDATE_STATE_PROGRESS)
        record.Progress();
    switch (UpdateStatusStage(wParam)) {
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
        if (lParam == UPDATE_RESULT_OK) {
            record.End(RunEnd::RUN_END_FINISHED, manager.BytesReceived(), nullptr);
        } else {
            const CAppException error = manager.RunError();
            record.End(RunEnd::RUN_END_FAILED, manager.BytesReceived(), &error);
        }
        break;
    default:
        break;
    }
}

void RecordRunStopped(CRunRecorder& record, const CUpdateManager& manager)
{
    record.End(RunEnd::RUN_END_STOPPED, manager.BytesReceived(), nullptr);
}

void RecordRunFailedToStart(const wchar_t* program, const CTovaloDisk& device, const CModelInformation& release,
                            const CUpdateManager& manager, bool reinstalls, const CException& error)
{
    std::unique_ptr<CRunRecorder> record = BeginRunRecord(program, device, release, manager, reinstalls);
    if (const auto* app = dynamic_cast<const CAppException*>(&error)) {
        record->End(RunEnd::RUN_END_FAILED, 0, app);
    } else {
        const CAppException wrapped(0, error.ErrorMessage().c_str());
        record->End(RunEnd::RUN_END_FAILED, 0, &wrapped);
    }
}
