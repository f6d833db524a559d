/*
 * Builds the update-complete dialog with OK and close buttons and two picture pairs placed at the
 * same spots. It opens with the unplug pair shown and OK disabled. SwitchToRestartLook hides that
 * pair, shows the restart pair and enables OK.
 */
#include "hub/update_complete_dlg.h"

#include "hub/resource.h"

namespace {
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// Pictures take their bitmap's size at this corner.
RECT At(int left, int top) { return {left, top, left, top}; }

}  // namespace

CUpdateCompleteDlg::CUpdateCompleteDlg() : CSkinnedDialog(IDB_COMPLETE_BACKGROUND) {}

bool CUpdateCompleteDlg::OnInitDialog()
{
    // If the base init fails, this returns false before any control is made.
    if (!CSkinnedDialog::OnInitDialog())
        return false;
    m_btnOk.CreateFromBitmap(IDB_DIALOG_OK, kChild | WS_TABSTOP, {183, 228, 282, 263}, m_hWnd, IDOK);
    m_btnClose.CreateFromBitmap(IDB_DIALOG_CLOSE, kChild | WS_TABSTOP, {442, 4, 460, 22}, m_hWnd, IDCANCEL);
    // The unplug and restart pictures share the corners (111, 55) and (208, 111), so only one pair
    // may be shown at a time.
    m_picUnplugText.CreateFromBitmap(IDB_UNPLUG_TEXT, kChild, At(111, 55), m_hWnd, 0);
    m_picUnplug.CreateFromBitmap(IDB_UNPLUG, kChild, At(208, 111), m_hWnd, 0);
    m_picRestartText.CreateFromBitmap(IDB_RESTART_TEXT, kChild, At(111, 55), m_hWnd, 0);
    m_picRestart.CreateFromBitmap(IDB_RESTART, kChild, At(208, 111), m_hWnd, 0);

    // OK stays disabled until SwitchToRestartLook; the close button, with id IDCANCEL, works from
    // the start.
    m_btnOk.Enable(false);
    m_picRestartText.ShowAndEnable(false);
    m_picRestart.ShowAndEnable(false);
    m_picUnplugText.ShowAndEnable(true);
    m_picUnplug.ShowAndEnable(true);
    return true;
}

void CUpdateCompleteDlg::SwitchToRestartLook()
{
    m_btnOk.Enable(true);
    m_picUnplugText.ShowAndEnable(false);
    m_picUnplug.ShowAndEnable(false);
    m_picRestartText.ShowAndEnable(true);
    m_picRestart.ShowAndEnable(true);
}
