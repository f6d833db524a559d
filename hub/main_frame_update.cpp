// The update flow of the main window: finding the devices, checking the selected one, starting,
// following and stopping an update run, and the progress display of its status messages.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include "common/errors.h"
#include "common/window_messages.h"
#include "device/detection.h"
#include "device/device_platform.h"
#include "engine/run_texts.h"
#include "engine/unfinished_run.h"
#include "engine/update_manager.h"
#include "engine/update_status.h"
#include "framework/message_box.h"
#include "common/strings.h"
#include "history/run_status_feed.h"
#include "hub/main_frame.h"
#include "hub/reinstall_question.h"
#include "hub/resource.h"
#include "hub/update_check_popup.h"
#include "hub/update_complete_dlg.h"
#include "protocol/model_loader.h"
#include "settings/settings.h"

namespace {
constexpr wchar_t kConnected[] = L"連結されている";
constexpr UINT kElapsedPeriodMs = 250;

// Moves a bar only when its position changes, so a fast run does not repaint it for nothing.
void SetBar(CWindow& bar, int percent)
{
    if (SendMessageW(bar.m_hWnd, PBM_GETPOS, 0, 0) != percent)
        SendMessageW(bar.m_hWnd, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

void ResetBar(CWindow& bar)
{
    SendMessageW(bar.m_hWnd, PBM_SETRANGE32, 0, 100);
    SetBar(bar, 0);
}

void SetTextIfChanged(CWindow& control, const std::wstring& text)
{
    if (control.GetText() != text)
        control.SetText(text);
}

// One stage's bar and counter text: the bar restarts at the stage's begin, follows its progress and
// fills at its end; the counter text names the package and the stage's state.
void ShowStageStatus(CWindow& bar, CWindow& text, UINT counterText, WORD state, int progressPercent, int number,
                     int count)
{
    if (state == UPDATE_STATE_BEGIN)
        ResetBar(bar);
    else if (state == UPDATE_STATE_PROGRESS)
        SetBar(bar, progressPercent);
    else if (state == UPDATE_STATE_END)
        SetBar(bar, 100);
    if (state <= UPDATE_STATE_END)
        SetTextIfChanged(text, LoadFormattedString(counterText + state, number, count));
}

// Identifies the device a package list was chosen for: its drive and its USB identity.
std::wstring DeviceKey(const CTovaloDisk& device) { return device.GetRootPath() + L"|" + device.GetDeviceId(); }
}  // namespace

bool CMainFrame::OnUpdateFlowCommand(UINT id, UINT notifyCode)
{
    if (id == IDC_START_UPDATE && notifyCode == BN_CLICKED) {
        StartUpdate();
        return true;
    }
    if (id == IDC_STOP_UPDATE && notifyCode == BN_CLICKED) {
        StopUpdate();
        return true;
    }
    if (id == IDC_DRIVE_LIST && notifyCode == CBN_SELCHANGE) {
        OnDeviceSelected();
        return true;
    }
    return false;
}

bool CMainFrame::PreTranslateMessage(MSG& message)
{
    if (message.message != WM_KEYDOWN || message.wParam != VK_F5)
        return false;
    if (message.hwnd != m_hWnd && !IsChild(m_hWnd, message.hwnd))
        return false;
    // On the golf course page F5 is the browser's: it reloads the page.
    if (!UpdatePageShown())
        return false;
    if (m_checkRunning)
        m_rescanDeferred = true;
    else
        RefreshDeviceList();
    return true;
}

void CMainFrame::OnTimer(UINT_PTR timerId)
{
    if (timerId == TIMER_ELAPSED)
        OnElapsedTimer();
    CFrameWindow::OnTimer(timerId);
}

int CMainFrame::SelectedDeviceIndex() const
{
    LRESULT index = SendMessageW(m_cmbDrive.m_hWnd, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR || index < 0 || static_cast<size_t>(index) >= m_devices.size())
        return -1;
    return static_cast<int>(index);
}

void CMainFrame::ShowResting(UINT message)
{
    ShowOnUpdatePage(m_txtMessage, true);
    m_btnStart.Enable(true);
    m_txtConnection.SetText(kConnected);
    m_txtMessage.SetText(LoadResourceString(message));
}

void CMainFrame::OnDeviceChangeNotify(WPARAM wParam, LPARAM lParam)
{
    const auto* idLists = reinterpret_cast<const PCIDLIST_ABSOLUTE*>(wParam);
    wchar_t path[MAX_PATH] = L"";
    if (idLists == nullptr || idLists[0] == nullptr || !SHGetPathFromIDListW(idLists[0], path) || path[0] == L'\0')
        return;
    if (m_updateManager)
        return;
    bool rescan = false;
    switch (static_cast<LONG>(lParam)) {
    case SHCNE_MEDIAINSERTED:
    case SHCNE_DRIVEADD:
        rescan = DevicePlatform().DriveType(path) == DRIVE_REMOVABLE;
        break;
    case SHCNE_MEDIAREMOVED:
    case SHCNE_DRIVEREMOVED:
        rescan = true;
        break;
    default:
        break;
    }
    if (!rescan)
        return;
    // The check popup's thread reads the device objects: rescan once it has closed.
    if (m_checkRunning)
        m_rescanDeferred = true;
    else
        RefreshDeviceList();
}

void CMainFrame::RefreshDeviceList()
{
    if (m_updateManager || m_checkRunning || m_destroying)
        return;
    const int selected = SelectedDeviceIndex();
    const bool hadSelection = selected >= 0;
    const std::wstring remembered = hadSelection ? m_devices[static_cast<size_t>(selected)]->GetRootPath() : L"";

    m_devices.clear();
    SendMessageW(m_cmbDrive.m_hWnd, CB_RESETCONTENT, 0, 0);
    m_devices = DetectDevices();
    int newIndex = 0;
    for (size_t i = 0; i < m_devices.size(); ++i) {
        SendMessageW(m_cmbDrive.m_hWnd, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(m_devices[i]->GetDisplayName().c_str()));
        if (hadSelection && m_devices[i]->GetRootPath() == remembered)
            newIndex = static_cast<int>(i);
    }

    if (m_devices.empty()) {
        SetDeviceState(IDS_CONNECT_DEVICE);
        m_btnStart.Enable(false);
        if (m_completeDlg != nullptr)
            m_completeDlg->SwitchToRestartLook();
        m_modelInfo.reset();
        m_modelDevice.clear();
        m_packagesToUpdate.clear();
        m_selectionPending = false;
    }
    SendMessageW(m_cmbDrive.m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(newIndex), 0);
    if (m_devices.empty())
        return;
    if (!hadSelection) {
        OnDeviceSelected();
    } else if (newIndex == 0) {
        if (m_completeDlg != nullptr)
            m_completeDlg->SwitchToRestartLook();
        OnDeviceSelected();
    } else if (m_selectionPending) {
        // Another device was selected while a run went on: its model and packages are not loaded yet.
        OnDeviceSelected();
    }
}

void CMainFrame::OnDeviceSelected()
{
    if (m_destroying)
        return;
    // A running update keeps the model information and the device it was started with; the new
    // selection is checked when the run ends.
    if (m_updateManager) {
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
        m_txtModel.SetText(device.GetModelName());
        m_modelInfo = LoadModelInformation(m_identity, device.GetModelCode());
        m_modelDevice = DeviceKey(device);
        m_txtSoftwareVersion.SetText(SoftwareVersionText(m_modelInfo->firmwareVersion));
        m_txtDatabaseVersion.SetText(DatabaseVersionText(m_modelInfo->databaseVersion));
        RunUpdateCheck(device);
    } catch (const CException& error) {
        m_checkRunning = false;
        error.ReportError();
        m_btnStart.Enable(false);
    }
    if (m_rescanDeferred) {
        m_rescanDeferred = false;
        RefreshDeviceList();
    }
}

void CMainFrame::RunUpdateCheck(CTovaloDisk& device)
{
    CUpdateCheckPopupDlg popup(m_checkFiles);
    popup.m_modelInfo = m_modelInfo.get();
    popup.m_device = &device;
    m_checkRunning = true;
    m_checkPopup = &popup;
    const INT_PTR result = popup.DoModal(m_hWnd);
    m_checkPopup = nullptr;
    m_checkRunning = false;
    if (m_destroying)
        return;

    if (result != IDOK) {
        ShowResting(IDS_ERROR_DISCONNECT);
        // The earlier result stays only for the device it was chosen for.
        if (m_packagesDevice != DeviceKey(device))
            m_packagesToUpdate.clear();
        return;
    }
    m_packagesToUpdate = std::move(popup.m_selectedPackages);
    m_packagesDevice = DeviceKey(device);
    m_hasSoftwareUpdate = m_hasDatabaseUpdate = 0;
    if (m_packagesToUpdate.empty()) {
        m_txtConnection.SetText(kConnected);
        ShowOnUpdatePage(m_picSoftwareNew, false);
        ShowOnUpdatePage(m_picDatabaseNew, false);
        m_txtMessage.SetText(LoadResourceString(IDS_UP_TO_DATE));
        m_btnStart.Enable(false);
        return;
    }
    for (const CPackageInfo& package : m_packagesToUpdate)
        (package.kind == 0 ? m_hasSoftwareUpdate : m_hasDatabaseUpdate) = 1;
    SetDeviceState(UpdateSummaryMessage(m_packagesToUpdate));
}

void CMainFrame::StartUpdate()
{
    if (m_updateManager || m_destroying)
        return;
    if (m_devices.empty()) {
        m_btnStart.Enable(false);
        AppMessageBox(IDS_NO_DEVICE_CONNECTED);
        return;
    }
    m_btnStart.Enable(false);
    const int index = SelectedDeviceIndex();
    // The model information and the packages are only ever installed on the device they were
    // made for: another device is checked first.
    if (index >= 0 && (!m_modelInfo || m_modelDevice != DeviceKey(*m_devices[static_cast<size_t>(index)]))) {
        OnDeviceSelected();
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
        const CSettings settings = LoadSettings();
        m_runFeed = std::make_unique<CRunStatusFeed>(L"TovaloHub", device, *m_modelInfo,
                                                     reinstallsAll || m_packagesToUpdate.empty(), &m_statusSink);
        m_updateManager = CUpdateManager::Create(
            settings.m_downloadPath, m_runFeed.get(), m_modelInfo.get(), &device,
            formatFirst ? RunFormat::RUN_FORMATS_DEVICE : RunFormat::RUN_KEEPS_DEVICE);
        m_runFeed->Follow(*m_updateManager);
        m_updateManager->m_confirmReinstall = AskToReinstallEverything;
        m_updateManager->m_packages = std::move(packages);
        ShowResting(IDS_UPDATING);
        if (m_updateManager->Start()) {
            m_runUnitKey = unitKey;
            m_startTick = GetTickCount64();
            for (CWindow* control : {static_cast<CWindow*>(&m_txtDownloadStatus), static_cast<CWindow*>(&m_progDownload),
                                     static_cast<CWindow*>(&m_txtInstallStatus), static_cast<CWindow*>(&m_progInstall),
                                     static_cast<CWindow*>(&m_txtOverallStatus), static_cast<CWindow*>(&m_progOverall)})
                ShowOnUpdatePage(*control, true);
            SetTimer(m_hWnd, TIMER_ELAPSED, kElapsedPeriodMs, nullptr);
            m_btnStart.ShowWindow(SW_HIDE);
            m_btnStop.ShowAndEnable(true);
            return;
        }
    } catch (const CException& error) {
        if (m_updateManager)
            m_runFeed->RunFailedToStart(error);
        error.ReportError();
    }
    m_updateManager.reset();
    ShowResting(IDS_ERROR_DISCONNECT);
}

void CMainFrame::StopUpdate()
{
    m_btnStop.Enable(false);
    if (m_updateManager) {
        EndRunAfterStop();
        m_failedRunUnits.erase(m_runUnitKey);
    }
    OnDeviceSelected();
}

void CMainFrame::EndRunAfterStop()
{
    if (!m_updateManager)
        return;
    m_updateManager->Stop();
    if (m_runFeed)
        m_runFeed->RunStopped();
    std::unique_ptr<CUpdateManager> manager = std::move(m_updateManager);
    KillTimer(m_hWnd, TIMER_ELAPSED);
    HideProgressArea();
    ShowResting(IDS_ERROR_DISCONNECT);
    m_btnStop.ShowAndEnable(false);
    m_btnStart.ShowWindow(SW_SHOW);
}

void CMainFrame::OnUpdateEnded(bool failed)
{
    KillTimer(m_hWnd, TIMER_ELAPSED);
    m_hasSoftwareUpdate = m_hasDatabaseUpdate = 0;
    const std::wstring backupFolder = m_updateManager->BackupFolder();
    if (failed) {
        HideProgressArea();
        ShowResting(IDS_ERROR_DISCONNECT);
        AppMessageBox(m_updateManager->ErrorText(), MB_OK);
        m_btnStop.ShowAndEnable(false);
        m_btnStart.ShowWindow(SW_SHOW);
        m_btnStart.Enable(true);
        m_updateManager.reset();
        m_failedRunUnits.insert(m_runUnitKey);
    } else {
        m_updateManager.reset();
        HideProgressArea();
        ShowResting(IDS_UP_TO_DATE);
        ShowOnUpdatePage(m_picSoftwareNew, false);
        ShowOnUpdatePage(m_picDatabaseNew, false);
        {
            CUpdateCompleteDlg complete;
            m_completeDlg = &complete;
            complete.DoModal(m_hWnd);
            m_completeDlg = nullptr;
        }
        m_btnStart.ShowWindow(SW_SHOW);
        m_btnStop.ShowAndEnable(false);
        m_btnStart.Enable(true);
        m_failedRunUnits.erase(m_runUnitKey);
    }
    // Once, after the run's own word: the format erased the user's files, and the PC keeps them.
    if (!backupFolder.empty())
        AppMessageBox(LoadFormattedString(IDS_USER_FILES_SAVED, backupFolder.c_str()), MB_OK | MB_ICONINFORMATION);
    RefreshDeviceList();
}

void CMainFrame::OnElapsedTimer()
{
    SetTextIfChanged(m_txtOverallStatus, ElapsedTimeText(GetTickCount64() - m_startTick));
}

void CMainFrame::OnUpdateStatus(WPARAM wParam, LPARAM lParam)
{
    const UpdateStatusCounters counters = m_statusSink.Received(wParam);
    if (!m_updateManager)
        return;
    const WORD stage = UpdateStatusStage(wParam);
    const WORD state = UpdateStatusState(wParam);
    const CUpdateManager& manager = *m_updateManager;
    const int count = static_cast<int>(manager.m_packages.size());
    const int number = static_cast<int>(lParam) + 1;
    switch (stage) {
    case UPDATE_STAGE_DOWNLOAD:
        ShowStageStatus(m_progDownload, m_txtDownloadStatus, IDS_DOWNLOAD_COUNTER, state,
                        Percent(counters.packageReceived, counters.packageSize), number, count);
        break;
    case UPDATE_STAGE_INSTALL:
        ShowStageStatus(m_progInstall, m_txtInstallStatus, IDS_INSTALL_COUNTER, state,
                        Percent(counters.stageDone, counters.stageTotal), number, count);
        break;
    case UPDATE_STAGE_BACKUP:
        ShowStageStatus(m_progInstall, m_txtInstallStatus, IDS_INSTALL_COUNTER, state,
                        Percent(counters.stageDone, counters.stageTotal), number,
                        static_cast<int>(manager.BackupFileCount()));
        break;
    case UPDATE_STAGE_FORMAT:
        // The device cannot be left half-formatted: stop is locked until the format has ended.
        if (state == UPDATE_STATE_BEGIN) {
            SendMessageW(m_progInstall.m_hWnd, PBM_SETRANGE32, 0, 100);
            SendMessageW(m_progInstall.m_hWnd, PBM_SETPOS, 0, 0);
            m_btnStop.Enable(false);
            m_txtInstallStatus.SetText(LoadResourceString(IDS_FORMAT_STATUS));
        } else if (state == UPDATE_STATE_END) {
            SendMessageW(m_progInstall.m_hWnd, PBM_SETPOS, 100, 0);
            m_btnStop.Enable(true);
            m_txtInstallStatus.SetText(LoadResourceString(IDS_FORMAT_STATUS_END));
        }
        break;
    case UPDATE_STAGE_RUN:
        if (state == UPDATE_STATE_BEGIN) {
            ResetBar(m_progOverall);
        } else if (state == UPDATE_STATE_PROGRESS) {
            SetBar(m_progOverall, Percent(counters.runDone, counters.runTotal));
        } else if (state == UPDATE_STATE_END) {
            SetBar(m_progOverall, 100);
            OnUpdateEnded(lParam != UPDATE_RESULT_OK);
        }
        break;
    default:
        break;
    }
}
