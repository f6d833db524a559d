#include "watch/main_frame.h"

#include <shlobj.h>

#include "common/strings.h"
#include "common/window_messages.h"
#include "device/detection.h"
#include "device/device_platform.h"
#include "device/drive_notification.h"
#include "selfupdate/process.h"
#include "selfupdate/program_names.h"
#include "watch/autorun.h"
#include "watch/resource.h"
#include "watch/shell_launcher.h"

namespace {

constexpr LONG kMediaEvents = SHCNE_MEDIAINSERTED | SHCNE_DRIVEADD;

}  // namespace

CMainFrame::CMainFrame() : m_notifyIconData{}, m_taskbarCreatedMessage(RegisterWindowMessageW(L"TaskbarCreated")) {}

CMainFrame::~CMainFrame() { DestroyWindow(); }

bool CMainFrame::Create() { return CFrameWindow::Create(kTrayWindowTitle, IDR_MAINFRAME, 0, 0, WS_OVERLAPPEDWINDOW); }

bool CMainFrame::OnCreate(const CREATESTRUCTW& create)
{
    AllowMessagesFromUnelevatedProcesses();
    return AddNotificationIcon() && RegisterMediaNotification();
}

// Run elevated (started so by an administrator's setup or tool), the window would no longer hear
// what processes at the user's lower integrity level send it: the shell's icon callbacks, drive
// notifications and taskbar message, and the close request. Those are let through the window's
// message filter; nothing else is.
void CMainFrame::AllowMessagesFromUnelevatedProcesses()
{
    for (UINT message : {static_cast<UINT>(WM_TRAY_NOTIFY), static_cast<UINT>(WM_MEDIA_NOTIFY),
                         static_cast<UINT>(WM_CLOSE), m_taskbarCreatedMessage}) {
        if (message != 0)
            ChangeWindowMessageFilterEx(m_hWnd, message, MSGFLT_ALLOW, nullptr);
    }
}

bool CMainFrame::AddNotificationIcon()
{
    m_notifyIconData = {};
    m_notifyIconData.cbSize = sizeof m_notifyIconData;
    m_notifyIconData.hWnd = m_hWnd;
    m_notifyIconData.uID = TRAY_ICON_ID;
    m_notifyIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_notifyIconData.uCallbackMessage = WM_TRAY_NOTIFY;
    m_notifyIconData.hIcon =
        static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    lstrcpynW(m_notifyIconData.szTip, LoadResourceString(IDS_TRAY_ICON_TIP).c_str(), ARRAYSIZE(m_notifyIconData.szTip));
    return Shell_NotifyIconW(NIM_ADD, &m_notifyIconData) != FALSE;
}

bool CMainFrame::RegisterMediaNotification()
{
    m_notifyId = RegisterDriveNotification(m_hWnd, kWatchNotifySources, kMediaEvents, WM_MEDIA_NOTIFY).id;
    return m_notifyId != 0;
}

void CMainFrame::OnDestroy()
{
    Shell_NotifyIconW(NIM_DELETE, &m_notifyIconData);
    DeregisterDriveNotification(m_notifyId);
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == m_taskbarCreatedMessage && message != 0) {
        // The new taskbar knows no icons: ours is added again (a failure stays silent).
        AddNotificationIcon();
        return 0;
    }
    switch (message) {
    case WM_TRAY_NOTIFY:
        OnTrayNotify(wParam, lParam);
        return 0;
    case WM_MEDIA_NOTIFY:
        OnMediaNotify(wParam, lParam);
        return 0;
    default:
        return CFrameWindow::WindowProc(message, wParam, lParam);
    }
}

void CMainFrame::OnTrayNotify(WPARAM iconId, LPARAM mouseMessage)
{
    if (iconId == TRAY_ICON_ID && mouseMessage == WM_RBUTTONDOWN)
        ShowTrayMenu();
}

void CMainFrame::ShowTrayMenu()
{
    HMENU menu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
    if (menu == nullptr)
        return;
    if (HMENU popup = GetSubMenu(menu, 0)) {
        CheckMenuItem(popup, ID_TRAY_AUTORUN, MF_BYCOMMAND | (IsAutoRunEnabled() ? MF_CHECKED : MF_UNCHECKED));
        POINT cursor = {};
        GetCursorPos(&cursor);
        SetForegroundWindow(m_hWnd);
        TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, m_hWnd,
                       nullptr);
        // Without it the menu of a hidden window stays open when the user clicks elsewhere.
        PostMessageW(m_hWnd, WM_NULL, 0, 0);
    }
    DestroyMenu(menu);
}

bool CMainFrame::OnCommand(UINT id, UINT notifyCode, HWND control)
{
    switch (id) {
    case ID_TRAY_START:
        StartUpdateManager();
        return true;
    case ID_TRAY_AUTORUN:
        SetAutoRun(!IsAutoRunEnabled());
        return true;
    case ID_APP_EXIT:
        // The framework's exit: close the main window, whose end ends the program.
        SendMessageW(m_hWnd, WM_CLOSE, 0, 0);
        return true;
    default:
        return false;
    }
}

void CMainFrame::StartUpdateManager()
{
    const std::wstring& folder = GetModuleFolder();
    if (folder.empty())
        return;
    const wchar_t* verb = DevicePlatform().WindowsMajorVersion() > 5 ? L"runas" : nullptr;
    ShellLauncher().Execute(m_hWnd, folder + kHubExe, verb);
}

void CMainFrame::OnMediaNotify(WPARAM itemIdLists, LPARAM event)
{
    std::wstring root;
    if (ClassifyDriveNotification(itemIdLists, event, &root) != RemovableDriveChange::kArrived)
        return;
    if (IsDeviceDrive(root))
        StartUpdateManager();
}
