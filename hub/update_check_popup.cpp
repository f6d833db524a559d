/*
 * Runs the modal check popup. On init it builds a close button and kFrameCount stacked frames,
 * starts a timer that steps the frames back and forth, and starts a worker running RunCheck. The
 * worker posts WM_CHECK_DONE with 1 for a completed check and 0 otherwise. WindowProc routes that
 * message to OnCheckDone, which stops the worker, kills the timer and ends the dialog with IDOK or
 * IDCANCEL. Close does the same, always ending with IDCANCEL.
 */
#include "hub/update_check_popup.h"

#include "check/device_files.h"
#include "check/package_selection.h"
#include "common/window_messages.h"
#include "device/update_target.h"
#include "engine/unfinished_run.h"
#include "hub/resource.h"

namespace {
constexpr RECT kCloseButtonRect{442, 4, 460, 22};
constexpr RECT kFrameRect{95, 113, 356, 230};
// Each frame shows for 200 ms. With 7 frames, the run 0 to 6 and back to 1 takes 12 steps, 2.4 s a
// cycle.
constexpr UINT kAnimationPeriodMs = 200;
}  // namespace

CUpdateCheckPopupDlg::CUpdateCheckPopupDlg(IDeviceFiles* files) : CSkinnedDialog(IDB_CHECK_BACKGROUND), m_files(files)
{
}

CUpdateCheckPopupDlg::~CUpdateCheckPopupDlg() { CancelCheck(); }

void CUpdateCheckPopupDlg::CancelCheck() { m_check.Stop(); }

bool CUpdateCheckPopupDlg::OnInitDialog()
{
    CSkinnedDialog::OnInitDialog();
    m_btnClose.CreateFromBitmap(IDB_DIALOG_CLOSE, WS_CHILD | WS_VISIBLE, kCloseButtonRect, m_hWnd, IDC_CLOSE);
    // The frames share one rectangle and take bitmap ids counting up from IDB_CABLE_FRAME_1, so
    // those resource ids must be consecutive.
    for (int i = 0; i < kFrameCount; ++i)
        m_picFrames[i].CreateFromBitmap(IDB_CABLE_FRAME_1 + i, WS_CHILD | WS_VISIBLE, kFrameRect, m_hWnd, 0);

    m_bForward = 1;
    m_nFrame = 0;
    // Shows the first frame now rather than after the first tick.
    StepAnimation();
    SetTimer(m_hWnd, TIMER_ANIMATION, kAnimationPeriodMs, nullptr);

    // Cleared before the worker starts, so a result from an earlier check cannot be read.
    m_selectedPackages.clear();
    // The handle is captured by value, and the worker checks IsWindow before posting to it.
    HWND popup = m_hWnd;
    m_check.Start([this, popup](const CStopSignal& stop) { RunCheck(popup, stop); });
    return true;
}

void CUpdateCheckPopupDlg::StepAnimation()
{
    for (int i = 0; i < kFrameCount; ++i) {
        // Exactly one frame is enabled and visible after each step.
        m_picFrames[i].Enable(i == m_nFrame);
        m_picFrames[i].ShowWindow(i == m_nFrame ? SW_SHOW : SW_HIDE);
    }
    if (m_nFrame == kFrameCount - 1)
        m_bForward = 0;
    if (m_nFrame == 0)
        m_bForward = 1;
    // The direction flips at either end: frames go 0, 1, …, 6, then 5, …, 1, 0, then 1 again.
    m_nFrame += m_bForward ? 1 : -1;
}

void CUpdateCheckPopupDlg::OnTimer(UINT_PTR timerId)
{
    if (timerId == TIMER_ANIMATION)
        StepAnimation();
    else
        CSkinnedDialog::OnTimer(timerId);
}

bool CUpdateCheckPopupDlg::OnCommand(UINT id, UINT notifyCode, HWND control)
{
    if (id == IDC_CLOSE) {
        Close();
        return true;
    }
    return CSkinnedDialog::OnCommand(id, notifyCode, control);
}

LRESULT CUpdateCheckPopupDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CHECK_DONE) {
        OnCheckDone(wParam);
        return 0;
    }
    return CSkinnedDialog::WindowProc(message, wParam, lParam);
}

void CUpdateCheckPopupDlg::Close()
{
    // Stops the worker before ending the dialog, so the thread has finished by the time DoModal
    // returns.
    m_check.Stop();
    KillTimer(m_hWnd, TIMER_ANIMATION);
    EndDialog(IDCANCEL);
}

void CUpdateCheckPopupDlg::OnCheckDone(WPARAM completed)
{
    // Posting is the thread's last act, so this wait is short.
    m_check.Stop();
    KillTimer(m_hWnd, TIMER_ANIMATION);
    // Only wParam 1 gives IDOK; any other value gives IDCANCEL.
    EndDialog(completed == 1 ? IDOK : IDCANCEL);
}

void CUpdateCheckPopupDlg::RunCheck(HWND popup, const CStopSignal& stop)
{
    CDeviceFiles realFiles;
    // realFiles is used only when no IDeviceFiles was given at construction.
    IDeviceFiles& files = m_files != nullptr ? *m_files : realFiles;
    PackageSelection selection;
    try {
        // A run that began writing and never ended well leaves the device untrusted: every
        // package is due again, whatever its files look like.
        if (HasUnfinishedRun(*m_device)) {
            selection.packages = m_modelInfo->packages;
            selection.completed = true;
        } else {
            selection = SelectPackagesToUpdate(*m_modelInfo, m_device->GetRootPath(), m_device->GetFirmwareCode(),
                                               files, [&stop] { return stop.IsRequested(); });
        }
    } catch (...) {
        // The check reports nothing but completed or stopped; a failure to read counts as stopped.
        selection.completed = false;
    }
    // An incomplete check posts 0 whether or not a stop was asked for.
    if (!selection.completed) {
        if (IsWindow(popup))
            PostMessageW(popup, WM_CHECK_DONE, 0, 0);
        return;
    }
    // The result is stored before 1 is posted, so it is in place when OnCheckDone ends the dialog.
    m_selectedPackages = std::move(selection.packages);
    // After a stop request nothing is posted, because the code that stopped the worker ends the
    // dialog itself.
    if (!stop.IsRequested() && IsWindow(popup))
        PostMessageW(popup, WM_CHECK_DONE, 1, 0);
}
