// The main window's side of the update flow: the messages and commands it hands to CUpdateFlow, and
// the view the flow shows itself through.
#include <windows.h>
#include <commctrl.h>

#include "common/errors.h"
#include "common/strings.h"
#include "common/window_messages.h"
#include "device/drive_notification.h"
#include "engine/update_manager.h"
#include "framework/error_report.h"
#include "framework/message_box.h"
#include "hub/main_frame.h"
#include "hub/reinstall_question.h"
#include "hub/resource.h"
#include "hub/update_check_popup.h"
#include "hub/update_complete_dlg.h"
#include "settings/settings.h"

namespace {
// The elapsed clock's period: four ticks a second while StartClock's timer runs.
constexpr UINT kElapsedPeriodMs = 250;
}  // namespace

// true when the command belonged to the update flow; OnCommand then goes no further.
bool CMainFrame::OnUpdateFlowCommand(UINT id, UINT notifyCode)
{
    if (id == IDC_START_UPDATE && notifyCode == BN_CLICKED) {
        m_flow.StartUpdate();
        return true;
    }
    if (id == IDC_STOP_UPDATE && notifyCode == BN_CLICKED) {
        m_flow.StopUpdate();
        return true;
    }
    if (id == IDC_DRIVE_LIST && notifyCode == CBN_SELCHANGE) {
        // CB_ERR, when nothing is selected, reaches the flow as -1.
        const LRESULT index = SendMessageW(m_controls.m_cmbDrive.m_hWnd, CB_GETCURSEL, 0, 0);
        m_flow.OnDeviceSelected(index == CB_ERR ? -1 : static_cast<int>(index));
        return true;
    }
    return false;
}

// Runs from the message loop before dispatch, once OnCreate has added the frame as a filter; true
// swallows the key.
bool CMainFrame::PreTranslateMessage(MSG& message)
{
    if (message.message != WM_KEYDOWN || message.wParam != VK_F5)
        return false;
    // Keys aimed at windows outside this frame are left alone.
    if (message.hwnd != m_hWnd && !IsChild(m_hWnd, message.hwnd))
        return false;
    // On the golf course page F5 is the browser's: it reloads the page.
    if (!UpdatePageShown())
        return false;
    // The same rescan a shell drive notification triggers.
    m_flow.OnDrivesChanged();
    return true;
}

void CMainFrame::OnTimer(UINT_PTR timerId)
{
    // The base class sees every timer, TIMER_ELAPSED included.
    if (timerId == TIMER_ELAPSED)
        m_flow.OnClockTick();
    CFrameWindow::OnTimer(timerId);
}

void CMainFrame::OnDeviceChangeNotify(WPARAM wParam, LPARAM lParam)
{
    // Events that ClassifyDriveNotification does not see as a removable drive change are ignored.
    if (ClassifyDriveNotification(wParam, lParam) != RemovableDriveChange::kNone)
        m_flow.OnDrivesChanged();
}

void CMainFrame::ShowDevices(const std::vector<std::wstring>& names, int selected)
{
    const HWND list = m_controls.m_cmbDrive.m_hWnd;
    // The list is rebuilt from scratch each time; a selected index of -1 leaves nothing selected.
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    for (const std::wstring& name : names)
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

void CMainFrame::ShowModelName(const std::wstring& name) { m_controls.m_txtModel.SetText(name); }

void CMainFrame::ShowVersions(const std::wstring& software, const std::wstring& database)
{
    m_controls.m_txtSoftwareVersion.SetText(software);
    m_controls.m_txtDatabaseVersion.SetText(database);
}

void CMainFrame::ShowRunButton(RunButton button)
{
    // Start is only hidden and keeps its enabled state for when it comes back, while Stop is
    // disabled as it is hidden.
    if (button == RunButton::Stop) {
        m_controls.m_btnStart.ShowWindow(SW_HIDE);
        m_controls.m_btnStop.ShowAndEnable(true);
    } else {
        m_controls.m_btnStop.ShowAndEnable(false);
        m_controls.m_btnStart.ShowWindow(SW_SHOW);
    }
}

void CMainFrame::EnableRunButton(RunButton button, bool enabled)
{
    (button == RunButton::Stop ? m_controls.m_btnStop : m_controls.m_btnStart).Enable(enabled);
}

void CMainFrame::ShowProgressArea(bool shown)
{
    // The flag is kept even while page 2 is current, so ShowTab(1) can show the panel later;
    // hiding goes through HideProgressArea, which also enables the drive list again.
    m_progressShown = shown;
    if (!shown)
        HideProgressArea();
    else if (UpdatePageShown())
        m_controls.m_progress.Show(true);
}

void CMainFrame::RestartBar(ProgressRow row) { m_controls.m_progress.RestartBar(row); }

void CMainFrame::ShowBar(ProgressRow row, int percent) { m_controls.m_progress.SetBar(row, percent); }

void CMainFrame::ShowProgressText(ProgressRow row, const std::wstring& text)
{
    m_controls.m_progress.SetText(row, text);
}

// SetTimer with an id already in use replaces that timer, so a second StartClock does not add
// another.
void CMainFrame::StartClock() { SetTimer(m_hWnd, TIMER_ELAPSED, kElapsedPeriodMs, nullptr); }

void CMainFrame::StopClock() { KillTimer(m_hWnd, TIMER_ELAPSED); }

bool CMainFrame::RunCheck(const CModelInformation& model, const CTovaloDisk& device,
                          std::vector<CPackageInfo>& packages)
{
    // m_checkPopup points at this stack object only while DoModal runs, so OnDestroy can cancel
    // the check before the popup goes.
    CUpdateCheckPopupDlg popup(m_checkFiles);
    popup.m_modelInfo = &model;
    popup.m_device = &device;
    m_checkPopup = &popup;
    const INT_PTR result = popup.DoModal(m_hWnd);
    m_checkPopup = nullptr;
    // Any result other than IDOK leaves packages untouched.
    if (result != IDOK)
        return false;
    packages = std::move(popup.m_selectedPackages);
    return true;
}

bool CMainFrame::AskToReinstall() { return AskToReinstallEverything(); }

bool CMainFrame::AskToEraseUnsaved(const std::wstring& text)
{
    // No is the default button, so Enter alone does not erase.
    return AppMessageBox(text, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

bool CMainFrame::AskToRestoreFiles(const std::wstring& question)
{
    return AppMessageBox(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void CMainFrame::ShowError(const CException& error) { ReportError(error); }

void CMainFrame::ShowMessage(const std::wstring& text, UINT type) { AppMessageBox(text, type); }

void CMainFrame::ShowUpdateComplete()
{
    CUpdateCompleteDlg complete;
    // Valid only while the dialog is modal; ShowRestartLook does nothing at other times.
    m_completeDlg = &complete;
    complete.DoModal(m_hWnd);
    m_completeDlg = nullptr;
}

void CMainFrame::ShowRestartLook()
{
    if (m_completeDlg != nullptr)
        m_completeDlg->SwitchToRestartLook();
}

std::unique_ptr<CUpdateManager> CMainFrame::CreateRun(const CModelInformation& model, CTovaloDisk& device,
                                                      RunFormat format, IUpdateStatusSink* sink)
{
    // The settings are read again for each run, so the download path is the current one.
    const CSettings settings = LoadSettings();
    std::unique_ptr<CUpdateManager> run =
        CUpdateManager::Create(settings.m_downloadPath, sink, &model, &device, format);
    run->m_hFormatOwner = m_hWnd;
    return run;
}

BOOL CMainFrame::StartRun(CUpdateManager& run) { return run.Start(); }
