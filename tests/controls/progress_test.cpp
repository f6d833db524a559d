/*
 * Checks the skinned progress bar two ways. Its static helpers turn bounds and position into a
 * fraction, a filled pixel width and a percentage, which are checked against kBars. BarOnHost
 * builds a real control from the two-half test bitmap with the same numbers, so captures can be
 * compared pixel by pixel. Columns left of the filled width must show the filled colour and the
 * rest the empty colour, with frame or text drawn over them. TextMask renders the expected
 * percentage on its own to find which pixels are text.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "controls/progress_ctrl_ex.h"
#include "tests/controls/control_host.h"
#include "tests/fixtures/skin/skin_bitmaps.h"
#include "tests/support/screenshot.h"
#include "tools/window_helpers/window_capture.h"

namespace {

using window_helpers::CapturedImage;
using window_helpers::CaptureWindow;

constexpr int kHeight = 16;

// One bar's input and the results expected from it: filled and text are what the helpers and the
// drawing must produce for this width, range and position.
struct Bar {
    int width;
    int lower;
    int upper;
    int position;
    int filled;  // pixels
    const wchar_t* text;
};

// The widths fit fraction times width plus 0.5, truncated: 300 wide at 1 of 3 gives 100.0 + 0.5,
// so 100. The empty range 0 to 0 at 0 expects fraction 0, so 0 pixels and 0%.
const Bar kBars[] = {
    {200, 0, 100, 50, 100, L"50%"}, {201, 0, 100, 50, 101, L"50%"},  // 100.5 + 0.5 cut to 101: the nearest pixel
    {200, 0, 0, 0, 0, L"0%"},       {521, 0, 100, 1, 5, L"1%"},      // 5.21 + 0.5 cut to 5
    {300, 0, 3, 1, 100, L"33%"},    {120, 0, 100, 100, 120, L"100%"},
};

// Past the table, the range 10 to 20 at position 15 expects 1.5, the position over the span of 10,
// not (15 − 10) / 10 = 0.5.
TEST(ProgressCtrlEx, FractionPercentAndFillFollowTheRule)
{
    for (const auto& bar : kBars) {
        double fraction = CProgressCtrlEx::Fraction(bar.lower, bar.upper, bar.position);
        EXPECT_EQ(CProgressCtrlEx::FilledWidth(fraction, bar.width), bar.filled) << bar.width;
        EXPECT_EQ(std::to_wstring(CProgressCtrlEx::Percent(fraction)) + L"%", bar.text) << bar.width;
    }
    // The lower bound is not taken from the position.
    EXPECT_DOUBLE_EQ(CProgressCtrlEx::Fraction(10, 20, 15), 1.5);
}

class BarOnHost {
public:
    // Members are built in declaration order before this body runs, so the host window and the
    // font already exist when the control is created on the host and given the font. Range and
    // position are sent last, after the draw flags and frame colour are set.
    explicit BarOnHost(const Bar& bar, bool frame, bool text)
    {
        EXPECT_TRUE(m_control.CreateFromBitmap(IDB_TEST_PROGRESS_HALVES, WS_CHILD | WS_VISIBLE,
                                               {10, 10, 10 + bar.width, 10 + kHeight}, m_host.m_hWnd, 1009));
        m_control.m_bDrawFrame = frame ? 1 : 0;
        m_control.m_bDrawText = text ? 1 : 0;
        m_control.m_clrFrame = RGB(54, 65, 94);
        SendMessageW(m_control.m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.Get()), FALSE);
        SendMessageW(m_control.m_hWnd, PBM_SETRANGE32, bar.lower, bar.upper);
        SendMessageW(m_control.m_hWnd, PBM_SETPOS, bar.position, 0);
    }
    CapturedImage Capture() { return CaptureWindow(m_control.m_hWnd); }

    ControlHost m_host;
    CProgressCtrlEx m_control;
    // A non-antialiased font makes each glyph pixel either wholly text or wholly background, which
    // lets the text test demand exact colours.
    CFont m_font{
        CreateFontW(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, NONANTIALIASED_QUALITY, 0, L"Tahoma")};
};

TEST(ProgressCtrlEx, FillsTheLeftPartWithTheUpperHalfAndTheRestWithTheLowerHalf)
{
    for (const auto& bar : kBars) {
        BarOnHost shown(bar, false, false);
        auto image = shown.Capture();
        ASSERT_EQ(image.Width(), bar.width);
        EXPECT_TRUE(image.AllOf({0, 0, bar.filled, kHeight}, kTestProgressHalvesFilled)) << bar.width;
        EXPECT_TRUE(image.AllOf({bar.filled, 0, bar.width, kHeight}, kTestProgressHalvesEmpty)) << bar.width;
    }
}

TEST(ProgressCtrlEx, FrameRunsAlongEveryEdgeOnBothLooks)
{
    BarOnHost shown({200, 0, 100, 50, 100, L"50%"}, true, false);
    auto image = shown.Capture();
    const COLORREF frame = shown.m_control.m_clrFrame;
    // The frame colour must fill the whole top and bottom rows of 200 pixels, and the first and
    // last columns of rows 1 to 14.
    EXPECT_EQ(image.CountInRow(0, frame), 200);
    EXPECT_EQ(image.CountInRow(kHeight - 1, frame), 200);
    for (int y = 1; y < kHeight - 1; ++y) {
        EXPECT_EQ(image.At(0, y), frame);
        EXPECT_EQ(image.At(199, y), frame);
    }
    EXPECT_EQ(image.At(50, 8), kTestProgressHalvesFilled);
    EXPECT_EQ(image.At(150, 8), kTestProgressHalvesEmpty);
}

// The pixels DrawText sets for text in font, centred on a width x height area.
CapturedImage TextMask(const std::wstring& text, HFONT font, int width, int height)
{
    HDC screen = GetDC(nullptr);
    COffscreenImage image(screen, width, height);
    ReleaseDC(nullptr, screen);
    RECT whole{0, 0, width, height};
    FillRect(image, &whole, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SetTextColor(image, RGB(255, 255, 255));
    SetBkMode(image, TRANSPARENT);
    CSelectObject select(image, font);
    DrawTextW(image, text.c_str(), -1, &whole, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    CapturedImage mask(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mask.Set(x, y, GetPixel(image, x, y));
    return mask;
}

TEST(ProgressCtrlEx, PercentageIsWrittenInTheParentsFontAndChangesColourAtTheFillEdge)
{
    for (const auto& bar : kBars) {
        BarOnHost shown(bar, false, true);
        shown.m_control.m_clrTextOnEmpty = RGB(255, 255, 0);
        shown.m_control.m_clrTextOnFilled = RGB(255, 0, 0);
        // The colour fields are set by plain assignment, which sends the window nothing, so the
        // control is invalidated and the capture shows a paint with the new colours.
        InvalidateRect(shown.m_control.m_hWnd, nullptr, FALSE);
        auto image = shown.Capture();
        auto mask = TextMask(bar.text, shown.m_font, bar.width, kHeight);
        int textPixels = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < bar.width; ++x) {
                bool isText = mask.At(x, y) == RGB(255, 255, 255);
                textPixels += isText ? 1 : 0;
                // A background pixel takes the skin half for its column, and a text pixel takes
                // the text colour for its side of the edge. For example, 200 wide at 50 has its
                // edge at 100, so text at column 99 must be red and text at column 100 yellow.
                COLORREF expected = !isText ? (x < bar.filled ? kTestProgressHalvesFilled : kTestProgressHalvesEmpty)
                                    : x < bar.filled ? shown.m_control.m_clrTextOnFilled
                                                     : shown.m_control.m_clrTextOnEmpty;
                ASSERT_EQ(image.At(x, y), expected) << bar.width << " at " << x << "," << y;
            }
        // More than 20 text pixels proves the mask held text at all; with an empty mask the loop
        // would check only the skin.
        EXPECT_GT(textPixels, 20) << bar.width;
        if (bar.width == 200)
            testing_support::SaveScreenshot(image, L"controls_progress_50");
    }
}

TEST(ProgressCtrlEx, RepaintsWhenThePositionMoves)
{
    BarOnHost shown({200, 0, 100, 0, 0, L"0%"}, false, false);
    EXPECT_TRUE(shown.Capture().AllOf({0, 0, 200, kHeight}, kTestProgressHalvesEmpty));
    // Position 25 of 0 to 100 on 200 pixels fills 0.25 × 200 + 0.5, cut to 50 columns, which row 8
    // counts.
    SendMessageW(shown.m_control.m_hWnd, PBM_SETPOS, 25, 0);
    auto image = shown.Capture();
    EXPECT_EQ(image.CountInRow(8, kTestProgressHalvesFilled), 50);
    testing_support::SaveScreenshot(CaptureWindow(shown.m_host.m_hWnd), L"controls_progress_host");
}

}  // namespace
