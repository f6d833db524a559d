/*
 * Checks two static controls placed on a ControlHost. The image kind must take its bitmap's size
 * at the requested corner and repaint when its bitmap is swapped. The colour kind must paint its
 * text and background colours, show the host's face when transparent, and delete its own object
 * when its window goes. Captures are read pixel by pixel or by counting a colour.
 */
#include <gtest/gtest.h>

#include "controls/color_static.h"
#include "controls/image_static.h"
#include "tests/controls/control_host.h"
#include "tests/fixtures/skin/skin_bitmaps.h"
#include "tests/support/screenshot.h"
#include "tools/window_helpers/window_capture.h"

namespace {

using window_helpers::CaptureWindow;

// GetWindowRect gives screen coordinates; mapping both corner points to the parent gives the
// control's place in the parent's client area.
RECT PlaceInParent(HWND control)
{
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

TEST(ImageStatic, TakesItsBitmapsSizeAtTheCornerAndChangesBitmap)
{
    ControlHost host;
    CImageStatic picture;
    ASSERT_TRUE(
        picture.CreateFromBitmap(IDB_TEST_PICTURE, WS_CHILD | WS_VISIBLE, {30, 40, 130, 140}, host.m_hWnd, 1002));
    EXPECT_EQ(GetWindowLongW(picture.m_hWnd, GWL_STYLE) & SS_TYPEMASK, SS_BITMAP);
    RECT place = PlaceInParent(picture.m_hWnd);
    EXPECT_EQ(place.left, 30);
    EXPECT_EQ(place.top, 40);
    // The requested 100 × 100 rectangle gives way to the bitmap's size; only its corner is kept.
    EXPECT_EQ(place.right - place.left, kTestPictureSize.cx);
    EXPECT_EQ(place.bottom - place.top, kTestPictureSize.cy);
    EXPECT_TRUE(CaptureWindow(picture.m_hWnd).AllOf({0, 0, 9, 5}, kTestPictureColour));

    picture.ChangeBitmap(IDB_TEST_OTHER_PICTURE);
    auto image = CaptureWindow(picture.m_hWnd);
    EXPECT_TRUE(image.AllOf({0, 0, kTestOtherPictureSize.cx, kTestOtherPictureSize.cy}, kTestOtherPictureColour));
    EXPECT_EQ(image.CountInRow(0, kTestPictureColour), 0);
}

// Pixels of the control's captured face with a colour.
int CountColour(const window_helpers::CapturedImage& image, COLORREF colour)
{
    int count = 0;
    for (int y = 0; y < image.Height(); ++y)
        count += image.CountInRow(y, colour);
    return count;
}

TEST(ColorStatic, DrawsItsTextAndBackgroundColours)
{
    ControlHost host;
    CColorStatic text;
    EXPECT_EQ(text.m_clrText, RGB(0, 0, 0));
    EXPECT_EQ(text.m_clrBack, GetSysColor(COLOR_BTNFACE));
    ASSERT_TRUE(text.Create(WS_CHILD | WS_VISIBLE, {10, 10, 110, 30}, host.m_hWnd, 1007));
    EXPECT_EQ(text.GetText(), L"");
    text.SetText(L"HHHH 88");

    auto first = CaptureWindow(text.m_hWnd);
    // Column 99, row 19 is the bottom-right pixel of the 100 × 20 control, clear of the text.
    EXPECT_EQ(first.At(99, 19), GetSysColor(COLOR_BTNFACE));
    EXPECT_GT(CountColour(first, RGB(0, 0, 0)), 10);

    const COLORREF back = RGB(46, 44, 43), fore = RGB(98, 98, 98);
    text.SetBackColour(back);
    text.SetTextColour(fore);
    auto second = CaptureWindow(text.m_hWnd);
    EXPECT_EQ(second.At(99, 19), back);
    EXPECT_EQ(second.At(0, 0), back);
    EXPECT_GT(CountColour(second, fore), 10);
    EXPECT_EQ(CountColour(second, GetSysColor(COLOR_BTNFACE)), 0);
    testing_support::SaveScreenshot(second, L"controls_color_static");
}

TEST(ColorStatic, TransparentKindShowsTheParentAndTheSelfDeletingKindGoesWithItsWindow)
{
    // The flag is static so the local class's destructor can set it without capturing anything. It
    // keeps its value across repeated runs, which is why it is reset before the window is
    // destroyed.
    static bool deleted = false;
    class Watched : public CColorStatic {
    public:
        Watched() : CColorStatic(true, true) {}
        ~Watched() override { deleted = true; }
    };
    ControlHost host;
    // This object is never deleted here: its lifetime is left to its window, and the destructor's
    // flag confirms it ended.
    auto* caption = new Watched;
    EXPECT_TRUE(caption->m_bTransparent);
    EXPECT_TRUE(caption->m_bAutoDelete);
    ASSERT_TRUE(caption->Create(WS_CHILD | WS_VISIBLE, {10, 40, 110, 60}, host.m_hWnd, 65535));
    caption->SetText(L"HHHH 88");
    const COLORREF fore = RGB(250, 250, 250);
    caption->SetTextColour(fore);
    // The handle is copied out because the object, and its m_hWnd with it, may be gone once the
    // window is destroyed.
    HWND window = caption->m_hWnd;
    // What shows is the host's face, with the text drawn over it.
    auto image = CaptureWindow(host.m_hWnd);
    // The host capture has the control at 10, 40, so the control's bottom-right pixel lands at
    // 109, 59.
    EXPECT_EQ(image.At(10 + 99, 40 + 19), ControlHost::kColour);
    EXPECT_GT(CountColour(image, fore), 10);

    deleted = false;
    DestroyWindow(window);
    EXPECT_TRUE(deleted);
}

}  // namespace
