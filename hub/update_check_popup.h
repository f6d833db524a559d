#pragma once
// The update check popup: a modal skinned dialog showing a cable animation while a thread of its
// own compares the device's files with the model's packages. The caller sets m_modelInfo and
// m_device (both must outlive the popup), runs DoModal and, when it returns IDOK, reads
// m_selectedPackages. Closing the popup (its close button or Escape) cancels the check and waits
// for the thread. UI thread, except the check thread, which only reads its inputs, writes
// m_selectedPackages and posts WM_CHECK_DONE.
#include <array>
#include <vector>

#include "common/worker_thread.h"
#include "controls/image_button.h"
#include "controls/image_static.h"
#include "framework/skinned_dialog.h"
#include "protocol/model_information.h"

class CTovaloDisk;
class IDeviceFiles;

class CUpdateCheckPopupDlg : public CSkinnedDialog {
public:
    // files: where the check reads the device's files; nullptr for the real drive.
    explicit CUpdateCheckPopupDlg(IDeviceFiles* files = nullptr);
    // Cancels and waits for a check that is still running.
    ~CUpdateCheckPopupDlg() override;
    // The same while the popup is open, for an owner that is going away: the check's inputs may
    // be freed once this returns.
    void CancelCheck();

    const CModelInformation* m_modelInfo = nullptr;
    const CTovaloDisk* m_device = nullptr;
    std::vector<CPackageInfo> m_selectedPackages;  // the result, in selection order

    static constexpr int kFrameCount = 7;

protected:
    bool OnInitDialog() override;
    // The whole popup drags like a caption.
    LRESULT OnNcHitTest(POINT screenPoint) override { return HTCAPTION; }
    void OnTimer(UINT_PTR timerId) override;
    bool OnCommand(UINT id, UINT notifyCode, HWND control) override;
    // There is no OK: Enter changes nothing. Escape closes like the close button.
    void OnOK() override {}
    void OnCancel() override { Close(); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void StepAnimation();
    void Close();
    void OnCheckDone(WPARAM completed);
    void RunCheck(HWND popup, const CStopSignal& stop);

    IDeviceFiles* m_files;
    CImageButton m_btnClose;
    std::array<CImageStatic, kFrameCount> m_picFrames;
    int m_nFrame = 0;
    int m_bForward = 1;
    // Runs RunCheck. Kept until the popup ends, so the close handler never waits on a freed thread
    // object; last, so it is stopped before anything the check reads goes.
    CWorkerThread m_check;
};
