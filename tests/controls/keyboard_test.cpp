// The skinned controls from the keyboard and in a high-contrast theme: Enter and Space press a
// button as a click does, the focus mark shows over the skin only once keyboard cues are shown,
// and texts over the skin take the system's colours while high contrast is on.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "controls/color_static.h"
#include "controls/image_button.h"
#include "controls/image_check_button.h"
#include "framework/high_contrast.h"
#include "framework/keyboard_cues.h"
#include "tests/controls/control_host.h"
#include "tests/fixtures/skin/skin_bitmaps.h"
#include "tools/window_helpers/window_capture.h"
#include "tools/window_helpers/window_support.h"

namespace {

using window_helpers::CapturedImage;
using window_helpers::CaptureWindow;

constexpr RECT kButtonRect{10, 10, 34, 24};  // twice the 12 x 7 frame
using Commands = std::vector<std::pair<UINT, UINT>>;

void Press(HWND control, WPARAM key)
{
    SendMessageW(control, WM_KEYDOWN, key, 0);
    SendMessageW(control, WM_KEYUP, key, 0xC0000000);
}

TEST(ButtonKeys, EnterAndSpacePressAnEnabledButtonAsAClickDoes)
{
    ControlHost host;
    CImageButton button;
    ASSERT_TRUE(button.CreateFromBitmap(IDB_TEST_BUTTON_STRIP, WS_CHILD | WS_VISIBLE, kButtonRect, host.m_hWnd, 31));
    SendMessageW(button.m_hWnd, BM_CLICK, 0, 0);
    const Commands click = host.m_commands;
    ASSERT_EQ(click, (Commands{{31, BN_CLICKED}}));

    for (WPARAM key : {VK_RETURN, VK_SPACE}) {
        host.m_commands.clear();
        SetFocus(button.m_hWnd);
        Press(button.m_hWnd, key);
        EXPECT_EQ(host.m_commands, click) << key;
    }
    // Other keys press nothing; neither does Enter on a disabled button.
    host.m_commands.clear();
    Press(button.m_hWnd, 'A');
    button.Enable(false);
    Press(button.m_hWnd, VK_RETURN);
    EXPECT_TRUE(host.m_commands.empty());

    // A dialog's manager leaves Enter to the button, and nothing else.
    MSG enter = {button.m_hWnd, WM_KEYDOWN, VK_RETURN, 0};
    MSG tab = {button.m_hWnd, WM_KEYDOWN, VK_TAB, 0};
    EXPECT_TRUE(SendMessageW(button.m_hWnd, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter)) &
                DLGC_WANTMESSAGE);
    EXPECT_FALSE(SendMessageW(button.m_hWnd, WM_GETDLGCODE, VK_TAB, reinterpret_cast<LPARAM>(&tab)) & DLGC_WANTMESSAGE);
}

TEST(ButtonKeys, EnterTogglesACheckBoxAsAClickDoes)
{
    ControlHost host;
    CImageCheckButton check;
    ASSERT_TRUE(
        check.CreateFromBitmap(IDB_TEST_CHECK_STRIP, WS_CHILD | WS_VISIBLE, {40, 40, 60, 48}, host.m_hWnd, 8126));
    SetFocus(check.m_hWnd);
    Press(check.m_hWnd, VK_RETURN);
    EXPECT_EQ(check.GetCheck(), 1);
    Press(check.m_hWnd, VK_SPACE);
    EXPECT_EQ(check.GetCheck(), 0);
    EXPECT_EQ(host.m_commands, (Commands{{8126, BN_CLICKED}, {8126, BN_CLICKED}}));
}

// The pixels where two captures of one size differ; -1 when the sizes differ.
std::vector<POINT> Differences(const CapturedImage& a, const CapturedImage& b)
{
    std::vector<POINT> points;
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return {{-1, -1}};
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.At(x, y) != b.At(x, y))
                points.push_back({x, y});
    return points;
}

// On the rectangle one pixel inside the edge of a control of width x height.
bool OnMarkRing(POINT p, int width, int height)
{
    const bool inside = p.x >= 1 && p.y >= 1 && p.x <= width - 2 && p.y <= height - 2;
    return inside && (p.x == 1 || p.y == 1 || p.x == width - 2 || p.y == height - 2);
}

TEST(ButtonKeys, FocusMarkShowsOverTheSkinOnlyOnceKeyboardCuesAreShown)
{
    ControlHost host;
    CImageButton button, other;
    ASSERT_TRUE(button.CreateFromBitmap(IDB_TEST_BUTTON_STRIP, WS_CHILD | WS_VISIBLE, kButtonRect, host.m_hWnd, 32));
    ASSERT_TRUE(
        other.CreateFromBitmap(IDB_TEST_BUTTON_STRIP, WS_CHILD | WS_VISIBLE, {50, 10, 74, 24}, host.m_hWnd, 33));
    const RECT client{0, 0, 24, 14};

    SetFocus(other.m_hWnd);
    const CapturedImage unfocused = CaptureWindow(button.m_hWnd);
    SetFocus(button.m_hWnd);
    const CapturedImage focusedByMouse = CaptureWindow(button.m_hWnd);
    // As before for a mouse user: the highlighted frame, nothing over it.
    EXPECT_TRUE(focusedByMouse.AllOf(client, kTestButtonStripHighlighted));
    EXPECT_TRUE(unfocused.AllOf(client, kTestButtonStripNormal));

    ShowKeyboardCues(button.m_hWnd);
    const CapturedImage focusedByKeyboard = CaptureWindow(button.m_hWnd);
    const std::vector<POINT> marked = Differences(focusedByMouse, focusedByKeyboard);
    EXPECT_GT(marked.size(), 20u);
    for (POINT p : marked)
        EXPECT_TRUE(OnMarkRing(p, 24, 14)) << p.x << "," << p.y;

    // The mark follows the focus; hiding the cues again takes it away.
    SetFocus(other.m_hWnd);
    EXPECT_TRUE(Differences(unfocused, CaptureWindow(button.m_hWnd)).empty());
    EXPECT_FALSE(Differences(focusedByMouse, CaptureWindow(other.m_hWnd)).empty());
    SendMessageW(other.m_hWnd, WM_UPDATEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
    EXPECT_TRUE(Differences(focusedByMouse, CaptureWindow(other.m_hWnd)).empty());
}

TEST(HighContrast, TextsOverTheSkinTakeTheSystemsColours)
{
    ControlHost host;
    CColorStatic opaque;
    CColorStatic transparent(true, false);
    ASSERT_TRUE(opaque.Create(WS_CHILD | WS_VISIBLE, {10, 10, 100, 22}, host.m_hWnd, 0));
    ASSERT_TRUE(transparent.Create(WS_CHILD | WS_VISIBLE, {10, 30, 100, 42}, host.m_hWnd, 0));
    for (CColorStatic* text : {&opaque, &transparent}) {
        text->SetTextColour(RGB(180, 180, 180));
        text->SetBackColour(RGB(46, 44, 43));
    }
    struct Case {
        bool on;
        COLORREF text;
        COLORREF back;
    } const cases[] = {
        {false, RGB(180, 180, 180), RGB(46, 44, 43)},
        {true, GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_WINDOW)},
    };
    for (const Case& c : cases) {
        OverrideHighContrast(c.on);
        const window_helpers::StaticColours answered = window_helpers::AskStaticColours(host.m_hWnd, opaque.m_hWnd);
        EXPECT_EQ(answered.text, c.text) << c.on;
        EXPECT_EQ(answered.background, c.back) << c.on;
        EXPECT_EQ(answered.brush, c.back) << c.on;
        EXPECT_EQ(window_helpers::AskStaticColours(host.m_hWnd, transparent.m_hWnd).text, c.text) << c.on;
    }
    OverrideHighContrast(std::nullopt);
}

}  // namespace
