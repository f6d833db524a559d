#pragma once
// The USB connection notice shown at start-up: connecting the device can take about two
// minutes. Its box, confirmed with OK, stops it from showing again. UI thread only.
#include "controls/image_button.h"
#include "controls/image_check_button.h"
#include "framework/skinned_dialog.h"

class CUsbConnectInfoDlg : public CSkinnedDialog {
public:
    // Reads the settings: m_bDisabled is 1 when the notice is switched off.
    CUsbConnectInfoDlg();

    CImageButton m_btnOk;
    CImageButton m_btnClose;
    CImageCheckButton m_chkDontShowAgain;
    int m_bDisabled = 0;

protected:
    bool OnInitDialog() override;
    // Saves "TRUE" when the box is checked (or the notice was already off), else "FALSE".
    void OnOK() override;
    bool OnCommand(UINT id, UINT notifyCode, HWND control) override;
};
