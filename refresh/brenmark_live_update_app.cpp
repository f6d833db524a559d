/*
 * Runs TovaloRefresh as a single instance. InitInstance takes a named mutex, closes the tray
 * window if one exists, and then shows the main frame with the Alt+F4 filter. ExitInstance tears
 * these down and then starts TovaloSwap and TovaloWatch according to the two flags.
 */
#include "refresh/brenmark_live_update_app.h"

#include <windows.h>
#include <commctrl.h>

#include <clocale>

#include "common/errors.h"
#include "refresh/main_frame.h"
#include "refresh/watcher_restart.h"
#include "selfupdate/process.h"
#include "selfupdate/program_names.h"
#include "settings/user_data_folder.h"

CBrenmarkLiveUpdateApp::CBrenmarkLiveUpdateApp() = default;
CBrenmarkLiveUpdateApp::~CBrenmarkLiveUpdateApp() = default;

bool CBrenmarkLiveUpdateApp::InitInstance()
{
    // The mutex is requested owned; ERROR_ALREADY_EXISTS means another instance runs, and this one
    // stops before any log or window.
    m_hMutex = CHandle(CreateMutexW(nullptr, TRUE, kRefreshMutexName));
    if (!m_hMutex.IsValid() || GetLastError() == ERROR_ALREADY_EXISTS)
        return false;

    OpenUserSupportLog(L"TovaloRefresh");
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    setlocale(LC_ALL, "Korean");

    // The flag is set only when a tray window was found, so TovaloWatch is restarted only if this
    // run closed it.
    if (HWND tray = FindWindowW(nullptr, kTrayWindowTitle)) {
        PostMessageW(tray, WM_CLOSE, 0, 0);
        m_restartWatcher = true;
    }

    m_mainFrame = std::make_unique<CMainFrame>();
    if (!m_mainFrame->Create(GetModuleFolder()))
        return false;
    SetMainWindow(m_mainFrame.get());
    AddMessageFilter(this);
    m_mainFrame->ShowWindow(SW_SHOW);
    m_mainFrame->UpdateWindow();
    return true;
}

bool CBrenmarkLiveUpdateApp::PreTranslateMessage(MSG& message)
{
    // Swallowed before it can become a close command: the run ends by itself.
    return message.message == WM_SYSKEYDOWN && message.wParam == VK_F4;
}

int CBrenmarkLiveUpdateApp::ExitInstance()
{
    RemoveMessageFilter(this);
    m_mainFrame.reset();
    // Each start below swallows its CException, so the exit code always comes from
    // CApplication::ExitInstance.
    m_hMutex.Close();
    const std::wstring& folder = GetModuleFolder();
    if (m_startSwapper) {
        try {
            StartProcess(folder + kSwapExe, kLiveUpdateDoneMarker, ArgumentForm::Bare);
        } catch (const CException&) {
        }
    }
    if (m_restartWatcher) {
        try {
            RestartWatcher(folder);
        } catch (const CException&) {
        }
    }
    return CApplication::ExitInstance();
}
