// The USB connection notice and the update-complete dialog run modally over a main-window-sized
// owner; a helper thread reads them through Win32 and answers them as a user would.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <thread>

#include "framework/frame_window.h"
#include "hub/update_complete_dlg.h"
#include "hub/usb_connect_info_dlg.h"
#include "settings/settings.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_support.h"
#include "tools/window_helpers/window_support.h"

namespace {

using namespace testing_support;
using namespace window_helpers;

// Written as the notice setting before each run, so a run that saves nothing leaves this value,
// which cannot be mistaken for "TRUE" or "FALSE".
constexpr wchar_t kUntouched[] = L"untouched";

// Each test gets a visible 573 by 728 popup as owner, the size the main window has in the main
// window tests. The notice setting is written back after every test.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loaded before anything can fail, because googletest still runs TearDown after a fatal
        // failure in SetUp, and TearDown writes m_saved back.
        m_saved = LoadSettings();
        ASSERT_TRUE(m_owner.Create(L"owner", 0, 573, 728, WS_POPUP | WS_VISIBLE));
        // Create is given only the size. SetWindowPos moves the owner to (100, 20) without
        // changing the z-order, so a dialog centred on the screen instead of on the owner fails
        // ExpectCentredOverOwner.
        SetWindowPos(m_owner.m_hWnd, nullptr, 100, 20, 573, 728, SWP_NOZORDER);
    }
    // Only the notice setting is written back, so a test may change that one value freely.
    void TearDown() override { SaveUsbNoticeSetting(m_saved); }

    // The value is stored as given, without checks, so a test can store spellings such as "true",
    // "1" or an empty string and see how the dialog reads them.
    static void SetUsbNotice(const wchar_t* value)
    {
        CSettings settings;
        settings.m_usbNoticeDisabled = value;
        SaveUsbNoticeSetting(settings);
    }

    // Runs dialog modally while `user` works on it from another thread; returns DoModal's result.
    INT_PTR RunModal(CDialog& dialog, const std::function<void(HWND)>& user)
    {
        // The helper captures by reference, which holds only because the join below runs before
        // RunModal returns. The user callback must end the dialog, or DoModal on this thread never
        // returns and the join is never reached.
        std::thread helper([&] {
            HWND window = WaitForOwnDialog();
            if (window == nullptr) {
                // ADD_FAILURE records the failure and the lambda returns, since a fatal assertion
                // in a helper thread would only leave the lambda anyway.
                ADD_FAILURE() << "no dialog appeared";
                return;
            }
            user(window);
        });
        // DoModal runs the dialog's modal loop on the test thread, and that loop handles the
        // clicks and keys the helper sends or posts.
        INT_PTR result = dialog.DoModal(m_owner.m_hWnd);
        // By the time DoModal returns, the helper has done its last step, usually the click or
        // posted key that ended the dialog.
        helper.join();
        return result;
    }

    // Compares sums of opposite edges rather than halves, so no division is needed, and a
    // difference of 1 allows for an odd leftover. If a 464 by 281 dialog is centred by integer
    // halving over the owner at (100, 20, 673, 748), left is 100 + 109/2 = 154 and right is 618, a
    // sum of 772 against 773. Top is 20 + 447/2 = 243 and bottom is 524, a sum of 767 against 768.
    // Both sums differ by 1 and pass.
    void ExpectCentredOverOwner(HWND dialog, SIZE size)
    {
        RECT rect, owner;
        GetWindowRect(dialog, &rect);
        GetWindowRect(m_owner.m_hWnd, &owner);
        EXPECT_EQ(rect.right - rect.left, size.cx);
        EXPECT_EQ(rect.bottom - rect.top, size.cy);
        EXPECT_LE(std::abs((rect.left + rect.right) - (owner.left + owner.right)), 1);
        EXPECT_LE(std::abs((rect.top + rect.bottom) - (owner.top + owner.bottom)), 1);
    }

    CSettings m_saved;
    CFrameWindow m_owner;
};

// Reads the WS_VISIBLE bit of the window itself, so the answer does not depend on whether its
// parents are shown.
bool Visible(HWND window) { return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

// The constructor reads the setting. Only the exact string "TRUE" disables the notice; lower case,
// "1" and an empty value all leave it enabled. No window exists yet, so the flag can only come
// from the settings.
TEST_F(DialogTest, NoticeReadsItsSettingWhenMade)
{
    const std::pair<const wchar_t*, int> cases[] = {{L"TRUE", 1}, {L"FALSE", 0}, {L"true", 0}, {L"1", 0}, {L"", 0}};
    for (const auto& [value, disabled] : cases) {
        SetUsbNotice(value);
        CUsbConnectInfoDlg notice;
        EXPECT_EQ(notice.m_bDisabled, disabled) << value;
        EXPECT_EQ(notice.m_hWnd, nullptr);
    }
}

// Two OK paths save the box state as "TRUE" or "FALSE", and two cancel paths save nothing. Two
// clicks toggle the box back, so that case saves "FALSE".
TEST_F(DialogTest, NoticeSavesTheBoxOnlyThroughOk)
{
    enum class Finish { OkButton, EnterKey, CloseButton, EscapeKey };
    struct Case {
        const char* what;
        int boxClicks;
        Finish finish;
        INT_PTR result;
        const wchar_t* saved;
    };
    const Case cases[] = {
        {"OK, box unchecked", 0, Finish::OkButton, IDOK, L"FALSE"},
        {"OK, box checked", 1, Finish::OkButton, IDOK, L"TRUE"},
        {"OK, box checked and unchecked", 2, Finish::OkButton, IDOK, L"FALSE"},
        {"Enter, box checked", 1, Finish::EnterKey, IDOK, L"TRUE"},
        {"close, box checked", 1, Finish::CloseButton, IDCANCEL, kUntouched},
        {"Escape, box checked", 1, Finish::EscapeKey, IDCANCEL, kUntouched},
    };
    for (const Case& c : cases) {
        // Reset in each case so that a value saved by the previous case cannot make a cancel case
        // pass.
        SetUsbNotice(kUntouched);
        CUsbConnectInfoDlg notice;
        INT_PTR result = RunModal(notice, [&](HWND dialog) {
            // The clicks come from the helper thread, and their count decides the box state by its
            // parity.
            for (int i = 0; i < c.boxClicks; ++i)
                Click(notice.m_chkDontShowAgain.m_hWnd);
            switch (c.finish) {
            case Finish::OkButton:
                Click(notice.m_btnOk.m_hWnd);
                break;
            case Finish::CloseButton:
                Click(notice.m_btnClose.m_hWnd);
                break;
            case Finish::EnterKey:
                // Posted to the dialog window itself. The expected result is IDOK, the same as for
                // the OK button.
                PostMessageW(dialog, WM_KEYDOWN, VK_RETURN, 0);
                break;
            case Finish::EscapeKey:
                PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
                break;
            }
        });
        EXPECT_EQ(result, c.result) << c.what;
        // Read back from storage after the dialog has ended, so it shows what the dialog saved
        // rather than its in-memory flag.
        EXPECT_EQ(LoadSettings().m_usbNoticeDisabled, c.saved) << c.what;
    }
}

// Checks the notice's size, the places, ids and states of its three controls, and that the box
// starts unchecked. Screenshots are saved before and after checking the box. Escape ends the
// dialog, and its result is not checked.
TEST_F(DialogTest, NoticeLooksAsDrawn)
{
    CUsbConnectInfoDlg notice;
    RunModal(notice, [&](HWND dialog) {
        ExpectCentredOverOwner(dialog, {464, 281});
        // The expected rectangles are in the dialog's client coordinates, as RectInParent returns
        // them.
        const std::pair<HWND, RECT> places[] = {
            {notice.m_btnOk.m_hWnd, {183, 228, 282, 263}},
            {notice.m_btnClose.m_hWnd, {442, 4, 460, 22}},
            {notice.m_chkDontShowAgain.m_hWnd, {163, 181, 361, 194}},
        };
        for (const auto& [control, rect] : places) {
            RECT placed = RectInParent(control);
            EXPECT_TRUE(EqualRect(&placed, &rect)) << Describe(placed);
            EXPECT_TRUE(Visible(control));
            EXPECT_TRUE(IsWindowEnabled(control));
        }
        EXPECT_EQ(GetDlgCtrlID(notice.m_btnOk.m_hWnd), IDOK);
        EXPECT_EQ(GetDlgCtrlID(notice.m_btnClose.m_hWnd), 8100);
        EXPECT_EQ(GetDlgCtrlID(notice.m_chkDontShowAgain.m_hWnd), 8126);
        EXPECT_EQ(notice.m_chkDontShowAgain.GetCheck(), 0);

        // Paints pending updates before the capture, so the screenshot shows the current state.
        UpdateWindow(dialog);
        SaveScreenshot(CaptureWindow(dialog), L"usb connection notice");
        Click(notice.m_chkDontShowAgain.m_hWnd);
        EXPECT_EQ(notice.m_chkDontShowAgain.GetCheck(), 1);
        UpdateWindow(dialog);
        SaveScreenshot(CaptureWindow(dialog), L"usb connection notice checked");
        // Ends the modal loop so DoModal returns and the helper can be joined.
        PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
    });
}

// The dialog opens in the unplug look with OK disabled, so neither a click nor Enter ends it.
// SwitchToRestartLook shows the other pair of pictures and enables OK, after which a click ends
// the dialog with IDOK.
TEST_F(DialogTest, UpdateCompleteWaitsForTheUnplugThenOffersOk)
{
    CUpdateCompleteDlg complete;
    INT_PTR result = RunModal(complete, [&](HWND dialog) {
        ExpectCentredOverOwner(dialog, {464, 281});
        struct Picture {
            CWindow* control;
            RECT rect;
        };
        // Both pairs share the same two rectangles, so only visibility and enabled state tell the
        // two looks apart.
        const Picture unplug[] = {{&complete.m_picUnplugText, {111, 55, 394, 85}},
                                  {&complete.m_picUnplug, {208, 111, 254, 207}}};
        const Picture restart[] = {{&complete.m_picRestartText, {111, 55, 394, 85}},
                                   {&complete.m_picRestart, {208, 111, 254, 207}}};
        // Each picture of a pair must lie at its place. It must be both visible and enabled when
        // shown, and both hidden and disabled when not.
        auto expectPair = [](const Picture(&pair)[2], bool shown, const char* what) {
            for (const Picture& picture : pair) {
                RECT placed = RectInParent(picture.control->m_hWnd);
                EXPECT_TRUE(EqualRect(&placed, &picture.rect)) << what << " " << Describe(placed);
                EXPECT_EQ(Visible(picture.control->m_hWnd), shown) << what;
                // != FALSE turns the BOOL into a bool so it can be compared with shown.
                EXPECT_EQ(IsWindowEnabled(picture.control->m_hWnd) != FALSE, shown) << what;
            }
        };
        RECT ok = RectInParent(complete.m_btnOk.m_hWnd);
        RECT close = RectInParent(complete.m_btnClose.m_hWnd);
        EXPECT_TRUE(SameRect(ok, {183, 228, 282, 263})) << Describe(ok);
        EXPECT_TRUE(SameRect(close, {442, 4, 460, 22})) << Describe(close);
        // This close button carries IDCANCEL, unlike the notice's close button, which has id 8100.
        EXPECT_EQ(GetDlgCtrlID(complete.m_btnClose.m_hWnd), IDCANCEL);

        // Unplug look: OK can be neither clicked nor reached by Enter.
        expectPair(unplug, true, "unplug look");
        expectPair(restart, false, "unplug look");
        EXPECT_FALSE(IsWindowEnabled(complete.m_btnOk.m_hWnd));
        UpdateWindow(dialog);
        SaveScreenshot(CaptureWindow(dialog), L"update complete unplug");
        // The click on the disabled button and the posted Enter must both be ignored. The 300 ms
        // pause gives the dialog's thread time to handle them before the window is checked.
        Click(complete.m_btnOk.m_hWnd);
        PostMessageW(dialog, WM_KEYDOWN, VK_RETURN, 0);
        Sleep(300);
        EXPECT_TRUE(IsWindow(dialog));

        // Called twice to show that a second switch leaves the restart look as it is.
        for (int i = 0; i < 2; ++i) {
            complete.SwitchToRestartLook();
            expectPair(unplug, false, "restart look");
            expectPair(restart, true, "restart look");
            EXPECT_TRUE(IsWindowEnabled(complete.m_btnOk.m_hWnd));
        }
        UpdateWindow(dialog);
        SaveScreenshot(CaptureWindow(dialog), L"update complete restart");
        // OK is now enabled, so clicking it ends DoModal with IDOK.
        Click(complete.m_btnOk.m_hWnd);
    });
    EXPECT_EQ(result, IDOK);
}

// The close button ends the dialog with IDCANCEL even in the unplug look, where OK is still
// disabled.
TEST_F(DialogTest, UpdateCompleteClosesInTheUnplugLook)
{
    CUpdateCompleteDlg complete;
    INT_PTR result = RunModal(complete, [&](HWND) { Click(complete.m_btnClose.m_hWnd); });
    EXPECT_EQ(result, IDCANCEL);
}

}  // namespace
