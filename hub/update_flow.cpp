#include "hub/update_flow.h"

#include "common/errors.h"
#include "common/string_ids.h"
#include "common/strings.h"
#include "device/detection.h"
#include "engine/run_texts.h"
#include "engine/unfinished_run.h"
#include "engine/update_status.h"
#include "hub/restore_question.h"
#include "protocol/model_loader.h"

namespace {
constexpr wchar_t kProgram[] = L"TovaloHub";

// A connected device at rest with a message; the marks stay.
UpdateFlowLook RestingLook(UINT message) { return {message, true, true, std::nullopt}; }

// The counters a status message of the running update is shown with.
UpdateRunCounters ShownCounters(const CUpdateManager& run, const UpdateStatusCounters& latest)
{
    UpdateRunCounters counters;
    counters.packageCount = static_cast<int>(run.m_packages.size());
    counters.packageReceived = latest.packageReceived;
    counters.packageSize = latest.packageSize;
    counters.stageDone = latest.stageDone;
    counters.stageTotal = latest.stageTotal;
    counters.runDone = latest.runDone;
    counters.runTotal = latest.runTotal;
    counters.backupFileCount = static_cast<int>(run.BackupFileCount());
    return counters;
}

// Identifies the device a package list was chosen for: its drive and its USB identity.
std::wstring DeviceKey(const CTovaloDisk& device) { return device.GetRootPath() + L"|" + device.GetDeviceId(); }
}  // namespace

UpdateFlowLook DeviceStateLook(UINT code)
{
    const bool device = code != IDS_CONNECT_DEVICE;
    UpdateMarks marks;
    marks.software = code == IDS_BOTH_UPDATES || code == IDS_SOFTWARE_UPDATE;
    marks.database = code == IDS_BOTH_UPDATES || code == IDS_DATABASE_UPDATE;
    return {code, device, device, marks};
}

CUpdateFlow::CUpdateFlow(IUpdateFlowView& view, IUpdateRuns& runs) : m_view(view), m_runs(runs) {}

CUpdateFlow::~CUpdateFlow() = default;

int CUpdateFlow::SelectedDeviceIndex() const
{
    if (m_selected < 0 || static_cast<size_t>(m_selected) >= m_devices.size())
        return -1;
    return m_selected;
}

void CUpdateFlow::OnDrivesChanged()
{
    if (m_run)
        return;
    // The check's thread reads the device objects: rescan once it has closed.
    if (m_checkRunning)
        m_rescanDeferred = true;
    else
        RefreshDeviceList();
}

void CUpdateFlow::ShowNoDevice()
{
    m_view.ShowLook(DeviceStateLook(IDS_CONNECT_DEVICE));
    m_view.ShowRestartLook();
    m_modelInfo.reset();
    m_modelDevice.clear();
    m_packagesToUpdate.clear();
    m_selectionPending = false;
}

void CUpdateFlow::RefreshDeviceList()
{
    if (m_run || m_checkRunning || m_going)
        return;
    const int selected = SelectedDeviceIndex();
    const bool hadSelection = selected >= 0;
    const std::wstring remembered = hadSelection ? m_devices[static_cast<size_t>(selected)]->GetRootPath() : L"";

    m_devices.clear();
    m_devices = DetectDevices();
    std::vector<std::wstring> names;
    int newIndex = 0;
    for (size_t i = 0; i < m_devices.size(); ++i) {
        names.push_back(m_devices[i]->GetDisplayName());
        if (hadSelection && m_devices[i]->GetRootPath() == remembered)
            newIndex = static_cast<int>(i);
    }
    m_selected = m_devices.empty() ? -1 : newIndex;
    m_view.ShowDevices(names, m_selected);
    if (m_devices.empty()) {
        ShowNoDevice();
        return;
    }
    if (!hadSelection) {
        CheckSelectedDevice();
    } else if (newIndex == 0) {
        m_view.ShowRestartLook();
        CheckSelectedDevice();
    } else if (m_selectionPending) {
        // Another device was selected while a run went on: its model and packages are not loaded yet.
        CheckSelectedDevice();
    }
}

void CUpdateFlow::OnDeviceSelected(int index)
{
    m_selected = index;
    CheckSelectedDevice();
}

void CUpdateFlow::CheckSelectedDevice()
{
    if (m_going)
        return;
    // A running update keeps the model information and the device it was started with; the new
    // selection is checked when the run ends.
    if (m_run) {
        m_selectionPending = true;
        return;
    }
    m_selectionPending = false;
    m_modelInfo.reset();
    m_modelDevice.clear();
    const int index = SelectedDeviceIndex();
    if (index < 0)
        return;
    CTovaloDisk& device = *m_devices[static_cast<size_t>(index)];
    try {
        m_view.ShowModelName(device.GetModelName());
        // TovaloHub's version query names no caller identity.
        m_modelInfo = LoadModelInformation(L"", device.GetModelCode());
        m_modelDevice = DeviceKey(device);
        m_view.ShowVersions(SoftwareVersionText(m_modelInfo->firmwareVersion),
                            DatabaseVersionText(m_modelInfo->databaseVersion));
        RunUpdateCheck(device);
    } catch (const CException& error) {
        m_checkRunning = false;
        m_view.ShowError(error);
        m_view.EnableRunButton(RunButton::Start, false);
    }
    if (m_rescanDeferred) {
        m_rescanDeferred = false;
        RefreshDeviceList();
    }
}

void CUpdateFlow::RunUpdateCheck(CTovaloDisk& device)
{
    std::vector<CPackageInfo> packages;
    m_checkRunning = true;
    const bool completed = m_view.RunCheck(*m_modelInfo, device, packages);
    m_checkRunning = false;
    if (m_going)
        return;

    if (!completed) {
        m_view.ShowLook(RestingLook(IDS_ERROR_DISCONNECT));
        // The earlier result stays only for the device it was chosen for.
        if (m_packagesDevice != DeviceKey(device))
            m_packagesToUpdate.clear();
        return;
    }
    m_packagesToUpdate = std::move(packages);
    m_packagesDevice = DeviceKey(device);
    if (m_packagesToUpdate.empty())
        m_view.ShowLook({IDS_UP_TO_DATE, true, false, UpdateMarks{}});
    else
        m_view.ShowLook(DeviceStateLook(UpdateSummaryMessage(m_packagesToUpdate)));
}

void CUpdateFlow::StartUpdate()
{
    if (m_run || m_going)
        return;
    m_view.EnableRunButton(RunButton::Start, false);
    if (m_devices.empty()) {
        m_view.ShowMessage(LoadResourceString(IDS_NO_DEVICE_CONNECTED), MB_OK);
        return;
    }
    const int index = SelectedDeviceIndex();
    // The model information and the packages are only ever installed on the device they were
    // made for: another device is checked first.
    if (index >= 0 && (!m_modelInfo || m_modelDevice != DeviceKey(*m_devices[static_cast<size_t>(index)]))) {
        CheckSelectedDevice();
        return;
    }
    try {
        if (index < 0)
            throw CAppException(IDS_NO_DEVICE_CONNECTED);
        CTovaloDisk& device = *m_devices[static_cast<size_t>(index)];
        if (m_packagesDevice != DeviceKey(device))
            m_packagesToUpdate.clear();
        // Only a failed run on this very unit formats it.
        const std::wstring unitKey = UnfinishedRunKey(device);
        const bool formatFirst = m_failedRunUnits.count(unitKey) != 0;
        std::vector<CPackageInfo> packages = m_packagesToUpdate;
        // A run that was stopped, killed or crashed while writing leaves the device untrusted:
        // every package again, without erasing the drive.
        const bool reinstallsAll = !formatFirst && HasUnfinishedRun(unitKey);
        if (reinstallsAll)
            packages = m_modelInfo->packages;
        m_runFeed = std::make_unique<CRunStatusFeed>(kProgram, device, *m_modelInfo,
                                                     reinstallsAll || m_packagesToUpdate.empty(), m_runs.StatusSink());
        m_run = m_runs.CreateRun(*m_modelInfo, device,
                                 formatFirst ? RunFormat::RUN_FORMATS_DEVICE : RunFormat::RUN_KEEPS_DEVICE,
                                 m_runFeed.get());
        m_runFeed->Follow(*m_run);
        m_run->m_confirmReinstall = [this] { return m_view.AskToReinstall(); };
        m_run->m_packages = std::move(packages);
        m_view.ShowLook(RestingLook(IDS_UPDATING));
        if (m_runs.StartRun(*m_run)) {
            m_runUnitKey = unitKey;
            m_runDevice = std::make_unique<CTovaloDisk>(device.GetRootPath(), device.GetDeviceId());
            m_runReleasePaths.clear();
            for (const CPackageInfo& package : m_modelInfo->packages)
                m_runReleasePaths.push_back(package.directory + package.fileName);
            ShowRunning();
            return;
        }
    } catch (const CException& error) {
        if (m_run)
            m_runFeed->RunFailedToStart(error);
        m_view.ShowError(error);
    }
    m_run.reset();
    m_view.ShowLook(RestingLook(IDS_ERROR_DISCONNECT));
}

void CUpdateFlow::FollowRun(std::unique_ptr<CUpdateManager> run)
{
    m_run = std::move(run);
    m_runFeed.reset();
    m_runUnitKey.clear();
    m_runDevice.reset();
    m_view.ShowProgressArea(true);
}

void CUpdateFlow::ShowRunning()
{
    m_startTick = GetTickCount64();
    m_view.ShowProgressArea(true);
    m_view.StartClock();
    m_view.ShowRunButton(RunButton::Stop);
}

void CUpdateFlow::StopUpdate()
{
    m_view.EnableRunButton(RunButton::Stop, false);
    if (m_run) {
        EndRunAfterStop();
        m_failedRunUnits.erase(m_runUnitKey);
    }
    CheckSelectedDevice();
}

void CUpdateFlow::EndRunAfterStop()
{
    if (!m_run)
        return;
    m_run->Stop();
    if (m_runFeed)
        m_runFeed->RunStopped();
    std::unique_ptr<CUpdateManager> run = std::move(m_run);
    m_view.StopClock();
    m_view.ShowProgressArea(false);
    m_view.ShowLook(RestingLook(IDS_ERROR_DISCONNECT));
    m_view.ShowRunButton(RunButton::Start);
    // Stopped or closed: the files the backup took are on the PC all the same.
    ShowSavedFiles(*run);
}

void CUpdateFlow::ShowSavedFiles(const CUpdateManager& run)
{
    const std::wstring backupFolder = run.BackupFolder();
    if (!backupFolder.empty())
        m_view.ShowMessage(SavedFilesText(backupFolder, run.DeviceFormatted()), MB_OK | MB_ICONINFORMATION);
}

void CUpdateFlow::AskAboutUnsavedItems()
{
    CUpdateManager* asked = m_run.get();
    const std::wstring root = m_runDevice ? m_runDevice->GetRootPath() : std::wstring();
    const bool erase = m_view.AskToEraseUnsaved(UnsavedQuestionText(root, asked->UnsavedItems()));
    // The run may have been stopped, or the window closed, while the question was open.
    if (m_run.get() == asked)
        m_run->AnswerUnsavedItems(erase);
}

void CUpdateFlow::OnWindowGoing()
{
    m_going = true;
    EndRunAfterStop();
    m_modelInfo.reset();
}

void CUpdateFlow::OnUpdateEnded(LPARAM result)
{
    m_view.StopClock();
    std::unique_ptr<CUpdateManager> run;
    // The run is over before its box or dialog opens: start stands where stop stood behind it.
    m_view.ShowRunButton(RunButton::Start);
    m_view.EnableRunButton(RunButton::Start, true);
    if (result == UPDATE_RESULT_DECLINED) {
        // The user kept the unsaved items: nothing was formatted, and no run failed. The unit's
        // next run still formats it, as it would have.
        run = std::move(m_run);
        m_view.ShowProgressArea(false);
        m_view.ShowLook(RestingLook(IDS_ERROR_DISCONNECT));
    } else if (result != UPDATE_RESULT_OK) {
        m_view.ShowProgressArea(false);
        // The marks stay: the device still lacks what they name, and the rescan below checks it.
        m_view.ShowLook(RestingLook(IDS_ERROR_DISCONNECT));
        m_view.ShowMessage(m_run->ErrorText(), MB_OK);
        // A run that failed before its first write (a download that failed) left the device as it
        // was: the next run is what it would have been.
        if (m_run->DeviceWritten())
            m_failedRunUnits.insert(m_runUnitKey);
        run = std::move(m_run);
    } else {
        run = std::move(m_run);
        m_view.ShowProgressArea(false);
        m_view.ShowLook({IDS_UP_TO_DATE, true, true, UpdateMarks{}});
        m_view.ShowUpdateComplete();
        m_failedRunUnits.erase(m_runUnitKey);
    }
    // Once, after the run's own word: where the user's files are and whether the format erased them;
    // after a good formatting run the user may have them back at once.
    if (result == UPDATE_RESULT_OK && run->DeviceFormatted() && !run->BackupFolder().empty() && m_runDevice)
        OfferRestore(m_view, run->BackupFolder(), *m_runDevice, m_runReleasePaths);
    else
        ShowSavedFiles(*run);
    run.reset();
    m_runDevice.reset();
    RefreshDeviceList();
}

void CUpdateFlow::OnClockTick()
{
    m_view.ShowProgressText(ProgressRow::Overall, ElapsedTimeText(GetTickCount64() - m_startTick));
}

void CUpdateFlow::OnUpdateStatus(WPARAM wParam, LPARAM lParam, const UpdateStatusCounters& counters)
{
    if (!m_run)
        return;
    ShowStatus(UpdateStatusStage(wParam), UpdateStatusState(wParam), lParam, ShownCounters(*m_run, counters));
}

void CUpdateFlow::ShowStatus(WORD stage, WORD state, LPARAM lParam, const UpdateRunCounters& counters)
{
    const int number = static_cast<int>(lParam) + 1;
    switch (stage) {
    case UPDATE_STAGE_DOWNLOAD:
        ShowStageStatus(ProgressRow::Download, IDS_DOWNLOAD_COUNTER, state,
                        Percent(counters.packageReceived, counters.packageSize), number, counters.packageCount);
        break;
    case UPDATE_STAGE_INSTALL:
        ShowStageStatus(ProgressRow::Install, IDS_INSTALL_COUNTER, state,
                        Percent(counters.stageDone, counters.stageTotal), number, counters.packageCount);
        break;
    case UPDATE_STAGE_BACKUP:
        ShowStageStatus(ProgressRow::Install, IDS_INSTALL_COUNTER, state,
                        Percent(counters.stageDone, counters.stageTotal), number, counters.backupFileCount);
        break;
    case UPDATE_STAGE_FORMAT:
        // The device cannot be left half-formatted: stop is locked until the format has ended.
        if (state == UPDATE_STATE_BEGIN) {
            m_view.RestartBar(ProgressRow::Install);
            m_view.EnableRunButton(RunButton::Stop, false);
            m_view.ShowProgressText(ProgressRow::Install, LoadResourceString(IDS_FORMAT_STATUS));
        } else if (state == UPDATE_STATE_END) {
            m_view.ShowBar(ProgressRow::Install, 100);
            m_view.EnableRunButton(RunButton::Stop, true);
            m_view.ShowProgressText(ProgressRow::Install, LoadResourceString(IDS_FORMAT_STATUS_END));
        }
        break;
    case UPDATE_STAGE_UNSAVED:
        if (state == UPDATE_STATE_BEGIN)
            AskAboutUnsavedItems();
        break;
    case UPDATE_STAGE_RUN:
        if (state == UPDATE_STATE_BEGIN) {
            m_view.RestartBar(ProgressRow::Overall);
        } else if (state == UPDATE_STATE_PROGRESS) {
            m_view.ShowBar(ProgressRow::Overall, Percent(counters.runDone, counters.runTotal));
        } else if (state == UPDATE_STATE_END) {
            m_view.ShowBar(ProgressRow::Overall, 100);
            OnUpdateEnded(lParam);
        }
        break;
    default:
        break;
    }
}

// One stage's bar and counter text: the bar restarts at the stage's begin, follows its progress and
// fills at its end; the counter text names the package and the stage's state.
void CUpdateFlow::ShowStageStatus(ProgressRow row, UINT counterText, WORD state, int percent, int number, int count)
{
    if (state == UPDATE_STATE_BEGIN)
        m_view.RestartBar(row);
    else if (state == UPDATE_STATE_PROGRESS)
        m_view.ShowBar(row, percent);
    else if (state == UPDATE_STATE_END)
        m_view.ShowBar(row, 100);
    if (state <= UPDATE_STATE_END)
        m_view.ShowProgressText(row, LoadFormattedString(counterText + state, number, count));
}
