#pragma once
// Pixels of a window as painted, captured with BitBlt from the window's client DC (this works under
// Wine's null graphics driver too), or of the screen on a real display; saved as PNG for a reviewer.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace window_helpers {

class CapturedImage {
public:
    CapturedImage() = default;
    CapturedImage(int width, int height) : m_width(width), m_height(height), m_pixels(size_t(width) * height) {}

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool Empty() const { return m_pixels.empty(); }
    // The pixel as a COLORREF; CLR_INVALID outside the image.
    COLORREF At(int x, int y) const;
    void Set(int x, int y, COLORREF colour);
    // Pixels of row y from x to x + width - 1 (clipped to the image) that equal colour.
    int CountInRow(int y, COLORREF colour, int x = 0, int width = -1) const;
    // true when every pixel of the rectangle has this colour.
    bool AllOf(const RECT& area, COLORREF colour) const;

    // Writes a PNG file (8-bit RGB); false when the file cannot be written.
    bool SavePng(const std::wstring& path) const;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<uint32_t> m_pixels;  // 0x00RRGGBB, rows from the top
};

// The client area of window as painted now (pending paints are carried out first).
CapturedImage CaptureWindow(HWND window);

// The screen's pixels in area (screen coordinates), windows of other programs included. This needs
// a real display (Wine's X11 driver); under the null driver the screen is black.
CapturedImage CaptureScreen(const RECT& area);
// The pixels of a bitmap as they are stored.
CapturedImage ImageOfBitmap(HBITMAP bitmap);

// How many pixels of part of expected differ from image's pixels placed with part's top-left
// corner at `at` (pixels outside either image count as different).
int CountDifferentPixels(const CapturedImage& image, POINT at, const CapturedImage& expected, const RECT& part);

}  // namespace window_helpers
