#include "hub/update_complete_dlg.h"

#include "hub/resource.h"

namespace {
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// Pictures take their bitmap's size at this corner.
RECT At(int left, int top) { return {left, top, left, top}; }

void Show(CWindow& control, bool show)
{
    control.Enable(show);
    control.ShowWindow(show ? SW_SHOW : SW_HIDE);
}
}  // namespace

CUpdateCompleteDlg::CUpdateCompleteDlg() : CSkinnedDialog(IDB_COMPLETE_BACKGROUND) {}

bool CUpdateCompleteDlg::OnInitDialog()
{
    if (!CSkinnedDialog::OnInitDialog())
        return false;
    m_btnOk.CreateFromBitmap(IDB_DIALOG_OK, kChild | WS_TABSTOP, {183, 228, 282, 263}, m_hWnd, IDOK);
    m_btnClose.CreateFromBitmap(IDB_DIALOG_CLOSE, kChild | WS_TABSTOP, {442, 4, 460, 22}, m_hWnd, IDCANCEL);
    m_picUnplugText.CreateFromBitmap(IDB_UNPLUG_TEXT, kChild, At(111, 55), m_hWnd, 0);
    m_picUnplug.CreateFromBitmap(IDB_UNPLUG, kChild, At(208, 111), m_hWnd, 0);
    m_picRestartText.CreateFromBitmap(IDB_RESTART_TEXT, kChild, At(111, 55), m_hWnd, 0);
    m_picRestart.CreateFromBitmap(IDB_RESTART, kChild, At(208, 111), m_hWnd, 0);

    m_btnOk.Enable(false);
    Show(m_picRestartText, false);
    Show(m_picRestart, false);
    Show(m_picUnplugText, true);
    Show(m_picUnplug, true);
    return true;
}

void CUpdateCompleteDlg::SwitchToRestartLook()
{
    m_btnOk.Enable(true);
    Show(m_picUnplugText, false);
    Show(m_picUnplug, false);
    Show(m_picRestartText, true);
    Show(m_picRestart, true);
}
