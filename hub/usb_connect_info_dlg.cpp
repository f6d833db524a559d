/*
 * Shows the USB connection notice: the constructor reads whether it is off, OnInitDialog places
 * the bitmap OK, close and check controls, and OnOK writes the choice back before closing with
 * IDOK; the close button goes to OnCancel instead.
 */
#include "hub/usb_connect_info_dlg.h"

#include "hub/resource.h"
#include "settings/settings.h"

namespace {
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
}  // namespace

CUsbConnectInfoDlg::CUsbConnectInfoDlg() : CSkinnedDialog(IDB_USB_NOTICE_BACKGROUND)
{
    m_bDisabled = LoadSettings().IsUsbNoticeDisabled() ? 1 : 0;
}

bool CUsbConnectInfoDlg::OnInitDialog()
{
    if (!CSkinnedDialog::OnInitDialog())
        return false;
    m_btnOk.CreateFromBitmap(IDB_DIALOG_OK, kChild, {183, 228, 282, 263}, m_hWnd, IDOK);
    m_btnClose.CreateFromBitmap(IDB_DIALOG_CLOSE, kChild, {442, 4, 460, 22}, m_hWnd, IDC_CLOSE);
    m_chkDontShowAgain.CreateFromBitmap(IDB_DONT_SHOW_AGAIN, kChild, {163, 181, 361, 194}, m_hWnd, IDC_DONT_SHOW_AGAIN);
    return true;
}

void CUsbConnectInfoDlg::OnOK()
{
    // Checking the box can only switch the notice off; left unchecked, m_bDisabled keeps the value
    // read at construction.
    if (m_chkDontShowAgain.GetCheck() == 1)
        m_bDisabled = 1;
    CSettings settings = LoadSettings();
    settings.m_usbNoticeDisabled = m_bDisabled == 1 ? L"TRUE" : L"FALSE";
    SaveUsbNoticeSetting(settings);
    EndDialog(IDOK);
}

bool CUsbConnectInfoDlg::OnCommand(UINT id, UINT notifyCode, HWND control)
{
    if (id == IDC_CLOSE && notifyCode == BN_CLICKED) {
        OnCancel();
        return true;
    }
    return CSkinnedDialog::OnCommand(id, notifyCode, control);
}
