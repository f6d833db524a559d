// The start-up check of the main window, run once from the message posted at creation.
#include "hub/main_frame.h"
#include "hub/usb_connect_info_dlg.h"

void CMainFrame::OnStartupCheck()
{
    CUsbConnectInfoDlg notice;
    if (notice.m_bDisabled == 0)
        notice.DoModal(m_hWnd);
    m_flow.RefreshDeviceList();
}
