// The main window's keyboard and screen-reader side: the controls' accessible names, the reading
// order Tab follows, and the arrow keys on the tabs.
#include "common/string_ids.h"
#include "common/strings.h"
#include "framework/keyboard_cues.h"
#include "hub/main_frame.h"
#include "hub/resource.h"

void CMainFrame::NameControls()
{
    CMainFrameControls& c = m_controls;
    const std::pair<CWindow*, UINT> names[] = {
        {&c.m_btnStart, IDS_NAME_START},
        {&c.m_btnStop, IDS_NAME_STOP},
        {&c.m_tabUpdateInactive, IDS_NAME_UPDATE_TAB},
        {&c.m_tabUpdateActive, IDS_NAME_UPDATE_TAB},
        {&c.m_tabGolfListInactive, IDS_NAME_GOLF_LIST_TAB},
        {&c.m_tabGolfListActive, IDS_NAME_GOLF_LIST_TAB},
        {&c.m_btnHome, IDS_NAME_HOME},
        {&c.m_btnHelp, IDS_NAME_HELP},
        {&c.m_btnMinimize, IDS_NAME_MINIMIZE},
        {&c.m_btnClose, IDS_NAME_CLOSE},
        {&c.m_cmbDrive, IDS_NAME_DRIVE_LIST},
        {&c.m_picSoftwareNew, IDS_NAME_SOFTWARE_NEW},
        {&c.m_picDatabaseNew, IDS_NAME_DATABASE_NEW},
    };
    for (const auto& [control, name] : names)
        control->SetAccessibleName(LoadResourceString(name));
}

void CMainFrame::SetTabOrder()
{
    // Reading order; of each tab's pair only the one shown takes the focus.
    const CMainFrameControls& c = m_controls;
    m_tabOrder.SetOrder({c.m_tabUpdateInactive.m_hWnd, c.m_tabUpdateActive.m_hWnd, c.m_tabGolfListInactive.m_hWnd,
                         c.m_tabGolfListActive.m_hWnd, c.m_cmbDrive.m_hWnd, c.m_btnStart.m_hWnd, c.m_btnStop.m_hWnd,
                         c.m_btnHome.m_hWnd, c.m_btnHelp.m_hWnd, c.m_btnMinimize.m_hWnd, c.m_btnClose.m_hWnd});
}

bool CMainFrame::OnNavigationKey(const MSG& message)
{
    if (!IsNavigationKey(message) || (message.hwnd != m_hWnd && !IsChild(m_hWnd, message.hwnd)))
        return false;
    ShowKeyboardCues(m_hWnd);
    if (m_tabOrder.HandleTab(message, m_hWnd))
        return true;

    // Left and right on a tab switch the page as a click on the other tab does; the focus stays
    // on the tabs.
    const CMainFrameControls& c = m_controls;
    const HWND focus = GetFocus();
    const bool onTab = focus == c.m_tabUpdateActive.m_hWnd || focus == c.m_tabUpdateInactive.m_hWnd ||
                       focus == c.m_tabGolfListActive.m_hWnd || focus == c.m_tabGolfListInactive.m_hWnd;
    if (!onTab || (message.wParam != VK_LEFT && message.wParam != VK_RIGHT))
        return false;
    const int page = message.wParam == VK_LEFT ? 1 : 2;
    if (page != m_currentTab) {
        const CImageButton& other = page == 1 ? c.m_tabUpdateInactive : c.m_tabGolfListInactive;
        SendMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(other.m_hWnd), BN_CLICKED),
                     reinterpret_cast<LPARAM>(other.m_hWnd));
    }
    SetFocus(page == 1 ? c.m_tabUpdateActive.m_hWnd : c.m_tabGolfListActive.m_hWnd);
    return true;
}
