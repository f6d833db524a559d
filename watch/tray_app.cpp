/*
 * Sets up the tray application. A named event stops a second instance from starting. The hidden
 * main window is then created and made the main window. Autorun is switched on once, recorded by a
 * profile flag. ExitInstance closes the event, giving up this process's hold on the name.
 */
#include "watch/tray_app.h"

#include <windows.h>
#include <commctrl.h>

#include "common/strings.h"
#include "framework/app_profile.h"
#include "selfupdate/program_names.h"
#include "watch/autorun.h"
#include "watch/main_frame.h"
#include "watch/resource.h"

namespace {

constexpr wchar_t kRegistryKeyName[] = L"Brenmark";
constexpr wchar_t kAutoRunEntry[] = L"AutoRun";

}  // namespace

CBrenmarkDesktopTrayApp::CBrenmarkDesktopTrayApp() = default;
CBrenmarkDesktopTrayApp::~CBrenmarkDesktopTrayApp() = default;

bool CBrenmarkDesktopTrayApp::InitInstance()
{
    // Auto-reset and initially signalled; only its name matters, since it serves as the instance
    // marker.
    m_instanceEvent = CHandle(CreateEventW(nullptr, FALSE, TRUE, kWatchInstanceName));
    // A name held by an object of another kind cannot be taken either.
    if (!m_instanceEvent.IsValid() || GetLastError() == ERROR_ALREADY_EXISTS)
        return false;

    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    const CAppProfile profile(kRegistryKeyName, LoadResourceString(IDS_APP_TITLE));

    m_mainFrame = std::make_unique<CMainFrame>();
    if (!m_mainFrame->Create())
        return false;
    SetMainWindow(m_mainFrame.get());

    // Only the first start switches autorun on; afterwards the user's choice stands.
    if (profile.GetProfileInt(L"", kAutoRunEntry, 0) == 0) {
        // The flag is written before the Run value, so a failed SetAutoRun is not retried at the
        // next start.
        profile.WriteProfileInt(L"", kAutoRunEntry, 1);
        SetAutoRun(true);
    }

    m_mainFrame->ShowWindow(SW_HIDE);
    return true;
}

int CBrenmarkDesktopTrayApp::ExitInstance()
{
    m_instanceEvent.Close();
    return CApplication::ExitInstance();
}
