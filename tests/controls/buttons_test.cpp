#include <gtest/gtest.h>

#include "controls/image_button.h"
#include "controls/image_check_button.h"
#include "tests/controls/control_host.h"
#include "tests/fixtures/skin/skin_bitmaps.h"
#include "tests/support/screenshot.h"
#include "tools/window_helpers/window_capture.h"

namespace {

using window_helpers::CaptureWindow;

constexpr RECT kButtonRect{10, 10, 34, 24};  // twice the 12 x 7 frame
constexpr RECT kButtonClient{0, 0, 24, 14};

TEST(ImageButton, FrameFollowsTheItemState)
{
    struct Case {
        UINT state;
        int frame;
    };
    const Case cases[] = {
        {0, CImageButton::kFrameNormal},
        {ODS_FOCUS, CImageButton::kFrameHighlighted},
        {ODS_SELECTED, CImageButton::kFramePressed},
        {ODS_SELECTED | ODS_FOCUS | ODS_DISABLED, CImageButton::kFramePressed},
        {ODS_DISABLED, CImageButton::kFrameDisabled},
        {ODS_DISABLED | ODS_FOCUS, CImageButton::kFrameDisabled},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CImageButton::FrameForState(c.state), c.frame) << std::hex << c.state;
}

TEST(ImageButton, ShowsTheWholeFrameOfEachStateAndNeverTheRowsLeftOver)
{
    ControlHost host;
    CImageButton button;
    ASSERT_TRUE(button.CreateFromBitmap(IDB_TEST_BUTTON_STRIP, WS_CHILD | WS_VISIBLE, kButtonRect, host.m_hWnd, 21));
    EXPECT_EQ(button.m_nFrameWidth, 12);
    EXPECT_EQ(button.m_nFrameHeight, 7);  // 30 rows / 4, rounded down
    EXPECT_EQ(GetWindowLongW(button.m_hWnd, GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
    EXPECT_EQ(button.GetText(), L"");

    struct Step {
        const char* name;
        void (*apply)(HWND);
        COLORREF colour;
    };
    const Step steps[] = {
        {"normal", [](HWND) {}, kTestButtonStripNormal},
        {"focus", [](HWND b) { SetFocus(b); }, kTestButtonStripHighlighted},
        {"pressed", [](HWND b) { SendMessageW(b, BM_SETSTATE, TRUE, 0); }, kTestButtonStripPressed},
        {"released", [](HWND b) { SendMessageW(b, BM_SETSTATE, FALSE, 0); }, kTestButtonStripHighlighted},
        {"disabled with focus", [](HWND b) { EnableWindow(b, FALSE); }, kTestButtonStripDisabled},
    };
    for (const auto& step : steps) {
        step.apply(button.m_hWnd);
        InvalidateRect(button.m_hWnd, nullptr, FALSE);
        auto image = CaptureWindow(button.m_hWnd);
        EXPECT_TRUE(image.AllOf(kButtonClient, step.colour)) << step.name << " " << std::hex << image.At(0, 0);
        EXPECT_EQ(image.CountInRow(13, kTestButtonStripLeftOver), 0) << step.name;
    }
    testing_support::SaveScreenshot(CaptureWindow(host.m_hWnd), L"controls_image_button");
}

TEST(ImageButton, HoverAndLeaveDrawAtOnceUnlessDisabled)
{
    ControlHost host;
    CImageButton button;
    ASSERT_TRUE(button.CreateFromBitmap(IDB_TEST_BUTTON_STRIP, WS_CHILD | WS_VISIBLE, kButtonRect, host.m_hWnd, 22));
    CaptureWindow(button.m_hWnd);  // the first paint is done

    EXPECT_FALSE(button.m_bTracking);
    SendMessageW(button.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
    EXPECT_TRUE(button.m_bTracking);  // the hover and leave request was accepted

    SendMessageW(button.m_hWnd, WM_MOUSEHOVER, 0, MAKELPARAM(3, 3));
    EXPECT_TRUE(CaptureWindow(button.m_hWnd).AllOf(kButtonClient, kTestButtonStripHighlighted));
    SendMessageW(button.m_hWnd, WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(button.m_bTracking);
    EXPECT_TRUE(CaptureWindow(button.m_hWnd).AllOf(kButtonClient, kTestButtonStripNormal));

    button.Enable(false);
    EXPECT_TRUE(CaptureWindow(button.m_hWnd).AllOf(kButtonClient, kTestButtonStripDisabled));
    for (UINT message : {WM_MOUSEHOVER, WM_MOUSELEAVE}) {
        SendMessageW(button.m_hWnd, message, 0, MAKELPARAM(3, 3));
        EXPECT_TRUE(CaptureWindow(button.m_hWnd).AllOf(kButtonClient, kTestButtonStripDisabled)) << message;
    }
}

TEST(ImageButton, ClickReachesTheParentAsItsCommand)
{
    ControlHost host;
    CImageButton button;
    ASSERT_TRUE(button.CreateFromBitmap(IDB_TEST_BUTTON_STRIP, WS_CHILD | WS_VISIBLE, kButtonRect, host.m_hWnd, 23));
    SendMessageW(button.m_hWnd, BM_CLICK, 0, 0);
    EXPECT_EQ(host.m_commands, (std::vector<std::pair<UINT, UINT>>{{23, BN_CLICKED}}));
}

TEST(ImageCheckButton, EachClickTogglesAndTwoClicksReturnToFrameZero)
{
    ControlHost host;
    CImageCheckButton check;
    ASSERT_TRUE(
        check.CreateFromBitmap(IDB_TEST_CHECK_STRIP, WS_CHILD | WS_VISIBLE, {40, 40, 60, 48}, host.m_hWnd, 8126));
    EXPECT_EQ(check.m_nFrameHeight, 4);
    const RECT client{0, 0, 20, 8};
    struct Expected {
        int state;
        COLORREF colour;
    };
    const Expected afterClicks[] = {
        {0, kTestCheckStripUnchecked},
        {1, kTestCheckStripChecked},
        {0, kTestCheckStripUnchecked},
    };
    for (int clicks = 0; clicks < 3; ++clicks) {
        if (clicks > 0)
            SendMessageW(check.m_hWnd, BM_CLICK, 0, 0);
        EXPECT_EQ(check.GetCheck(), afterClicks[clicks].state) << clicks;
        EXPECT_EQ(SendMessageW(check.m_hWnd, BM_GETCHECK, 0, 0), afterClicks[clicks].state) << clicks;
        // No InvalidateRect here: the toggle repaints by itself.
        EXPECT_TRUE(CaptureWindow(check.m_hWnd).AllOf(client, afterClicks[clicks].colour)) << clicks;
    }
    EXPECT_EQ(host.m_commands.size(), 2u);  // the parent hears every click too
}

TEST(ImageCheckButton, SetCheckShowsAtOnceAndAStrangeStateDrawsAsUnchecked)
{
    ControlHost host;
    CImageCheckButton check;
    ASSERT_TRUE(check.CreateFromBitmap(IDB_TEST_CHECK_STRIP, WS_CHILD | WS_VISIBLE, {40, 40, 50, 44}, host.m_hWnd, 9));
    const RECT client{0, 0, 10, 4};
    check.SetCheck(1);
    EXPECT_TRUE(CaptureWindow(check.m_hWnd).AllOf(client, kTestCheckStripChecked));
    check.SetCheck(7);
    EXPECT_TRUE(CaptureWindow(check.m_hWnd).AllOf(client, kTestCheckStripUnchecked));
    SendMessageW(check.m_hWnd, BM_CLICK, 0, 0);
    EXPECT_EQ(check.GetCheck(), 7);  // only 0 and 1 toggle
}

}  // namespace
