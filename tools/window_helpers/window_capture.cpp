/*
 * Captures pixels from a window's client area, a screen rectangle or a bitmap into CapturedImage,
 * which stores them as 0x00RRGGBB words in top-down rows. It also offers per-pixel queries,
 * comparisons between images and PNG export through WritePng. CaptureWindow and CaptureScreen both
 * copy through CaptureFromDc, which blits into a 32-bit DIB section and converts each word with
 * Set. Out-of-range reads give CLR_INVALID, and the counting and comparing helpers rely on this.
 */
#include "tools/window_helpers/window_capture.h"

#include <algorithm>

#include "tools/window_helpers/png_file.h"

namespace window_helpers {

COLORREF CapturedImage::At(int x, int y) const
{
    // CLR_INVALID is 0xFFFFFFFF and no RGB value reaches it, so an outside read never matches a
    // real colour.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return CLR_INVALID;
    uint32_t p = m_pixels[size_t(y) * m_width + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

void CapturedImage::Set(int x, int y, COLORREF colour)
{
    // Writes outside the image are ignored.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    m_pixels[size_t(y) * m_width + x] =
        (uint32_t(GetRValue(colour)) << 16) | (uint32_t(GetGValue(colour)) << 8) | GetBValue(colour);
}

int CapturedImage::CountInRow(int y, COLORREF colour, int x, int width) const
{
    // A negative width means up to the row's end, and x is clipped at 0: x = -5, width = 10 tests
    // columns 0 to 4.
    int end = width < 0 ? m_width : std::min(m_width, x + width);
    int count = 0;
    for (int i = std::max(0, x); i < end; ++i)
        if (At(i, y) == colour)
            ++count;
    return count;
}

bool CapturedImage::AllOf(const RECT& area, COLORREF colour) const
{
    // An empty rectangle gives true; a rectangle reaching outside the image gives false for any
    // real colour, because At returns CLR_INVALID there.
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (At(x, y) != colour)
                return false;
    return true;
}

bool CapturedImage::SavePng(const std::wstring& path) const
{
    std::vector<uint8_t> rgb;
    rgb.reserve(m_pixels.size() * 3);
    for (uint32_t p : m_pixels) {
        rgb.push_back(uint8_t(p >> 16));
        rgb.push_back(uint8_t(p >> 8));
        rgb.push_back(uint8_t(p));
    }
    return WritePng(path, m_width, m_height, rgb);
}

namespace {

// The pixels of source's area (in source's coordinates) through a 32-bit DIB.
CapturedImage CaptureFromDc(HDC source, int left, int top, int width, int height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so row 0 of bits is the top row, matching
    // CapturedImage.
    info.bmiHeader.biHeight = -height;  // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib == nullptr)
        return {};
    HDC memory = CreateCompatibleDC(source);
    HGDIOBJ previous = SelectObject(memory, dib);
    BitBlt(memory, 0, 0, width, height, source, left, top, SRCCOPY);
    // GDI may batch the blit, so it is flushed before the DIB's memory is read directly.
    GdiFlush();

    CapturedImage image(width, height);
    const auto* pixels = static_cast<const uint32_t*>(bits);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t p = pixels[size_t(y) * width + x];  // 0x00RRGGBB in a 32-bit DIB
            image.Set(x, y, RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
        }
    // The original bitmap is selected back before the DC and the DIB are deleted, because a bitmap
    // still selected into a DC cannot be deleted.
    SelectObject(memory, previous);
    DeleteDC(memory);
    DeleteObject(dib);
    return image;
}

}  // namespace

CapturedImage CaptureWindow(HWND window)
{
    // Pending paints, including those of child windows, run now, so the capture shows the current
    // state.
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT client{};
    GetClientRect(window, &client);
    // A window with an empty client area, such as a minimised one, gives an empty image.
    if (client.right <= 0 || client.bottom <= 0)
        return {};
    HDC windowDc = GetDC(window);
    // A client DC has its origin at the client's top-left, so the copy starts at 0,0.
    CapturedImage image = CaptureFromDc(windowDc, 0, 0, client.right, client.bottom);
    ReleaseDC(window, windowDc);
    return image;
}

CapturedImage CaptureScreen(const RECT& area)
{
    if (area.right <= area.left || area.bottom <= area.top)
        return {};
    HDC screen = GetDC(nullptr);
    CapturedImage image = CaptureFromDc(screen, area.left, area.top, area.right - area.left, area.bottom - area.top);
    ReleaseDC(nullptr, screen);
    return image;
}

CapturedImage ImageOfBitmap(HBITMAP bitmap)
{
    BITMAP info = {};
    if (GetObjectW(bitmap, sizeof info, &info) != sizeof info)
        return {};
    BITMAPINFO header = {};
    header.bmiHeader.biSize = sizeof header.bmiHeader;
    header.bmiHeader.biWidth = info.bmWidth;
    header.bmiHeader.biHeight = -info.bmHeight;  // rows from the top
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    std::vector<uint32_t> pixels(static_cast<size_t>(info.bmWidth) * info.bmHeight);
    HDC screen = GetDC(nullptr);
    // GetDIBits converts the stored bitmap to the requested 32-bit top-down format and needs a DC
    // to do so; if fewer rows than the height are copied, the result is an empty image.
    int rows = GetDIBits(screen, bitmap, 0, info.bmHeight, pixels.data(), &header, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (rows != info.bmHeight)
        return {};
    CapturedImage image(info.bmWidth, info.bmHeight);
    for (int y = 0; y < info.bmHeight; ++y)
        for (int x = 0; x < info.bmWidth; ++x) {
            uint32_t pixel = pixels[static_cast<size_t>(y) * info.bmWidth + x];
            image.Set(x, y, RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF));
        }
    return image;
}

int CountDifferentPixels(const CapturedImage& image, POINT at, const CapturedImage& expected, const RECT& part)
{
    int different = 0;
    for (int y = part.top; y < part.bottom; ++y)
        for (int x = part.left; x < part.right; ++x)
            different += image.At(at.x + x - part.left, at.y + y - part.top) != expected.At(x, y) ? 1 : 0;
    return different;
}

}  // namespace window_helpers
