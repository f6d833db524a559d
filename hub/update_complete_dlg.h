#pragma once
// The update-complete dialog: asks the user to unplug the device, and once the device has gone
// shows that it restarts by itself and lets OK end the dialog. UI thread only.
#include "controls/image_button.h"
#include "controls/image_static.h"
#include "framework/skinned_dialog.h"

class CUpdateCompleteDlg : public CSkinnedDialog {
public:
    CUpdateCompleteDlg();

    // Enables OK and swaps the unplug pair for the restart pair; later calls change nothing.
    void SwitchToRestartLook();

    CImageButton m_btnOk;
    CImageButton m_btnClose;
    CImageStatic m_picUnplugText;
    CImageStatic m_picUnplug;
    CImageStatic m_picRestartText;
    CImageStatic m_picRestart;

protected:
    bool OnInitDialog() override;
};
