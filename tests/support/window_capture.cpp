/*
 * Captures a window's client area into a CapturedImage, a row-major buffer of 0x00RRGGBB pixels,
 * lets tests read and count colours in it, and saves it as PNG without an image library. EncodePng
 * writes the PNG signature and the IHDR, IDAT and IEND chunks, each with its CRC-32. The pixel
 * rows go into a zlib stream of stored blocks, so the file is uncompressed but still valid.
 */
#include "tests/support/window_capture.h"

#include <algorithm>

#include "tests/support/test_support.h"

namespace testing_support {

COLORREF CapturedImage::At(int x, int y) const
{
    // Outside the image this returns CLR_INVALID, which no RGB colour equals, so comparisons made
    // through At fail there.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return CLR_INVALID;
    uint32_t p = m_pixels[size_t(y) * m_width + x];
    // Pixels are stored as 0x00RRGGBB; RGB turns them back into COLORREF's red-in-low-byte order.
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

void CapturedImage::Set(int x, int y, COLORREF colour)
{
    // Writes outside the image are ignored.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    m_pixels[size_t(y) * m_width + x] = (uint32_t(GetRValue(colour)) << 16) | (uint32_t(GetGValue(colour)) << 8) |
                                        GetBValue(colour);
}

int CapturedImage::CountInRow(int y, COLORREF colour, int x, int width) const
{
    // A negative width means up to the end of the row. x=-5 with width 10 counts only columns 0 to
    // 4, and a row outside the image counts 0.
    int end = width < 0 ? m_width : std::min(m_width, x + width);
    int count = 0;
    for (int i = std::max(0, x); i < end; ++i)
        if (At(i, y) == colour)
            ++count;
    return count;
}

// An empty area gives true; any part outside the image gives false, because At returns CLR_INVALID
// there.
bool CapturedImage::AllOf(const RECT& area, COLORREF colour) const
{
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (At(x, y) != colour)
                return false;
    return true;
}

bool CapturedImage::SavePng(const std::wstring& path) const
{
    std::string bytes = EncodePng(m_width, m_height, m_pixels);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
    // Success requires every byte to be written.
    return ok && written == bytes.size();
}

CapturedImage CaptureWindow(HWND window)
{
    // Forces pending painting, children included, so the copy shows the window's current state.
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT client{};
    GetClientRect(window, &client);
    int width = client.right, height = client.bottom;
    // A minimized or zero-size window gives an empty image.
    if (width <= 0 || height <= 0)
        return {};

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC windowDc = GetDC(window);
    // Rows of a 32-bit BI_RGB DIB need no padding, so pixel (x, y) sits at y*width+x in bits.
    HBITMAP dib = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(windowDc);
    HGDIOBJ previous = SelectObject(memory, dib);
    BitBlt(memory, 0, 0, width, height, windowDc, 0, 0, SRCCOPY);
    // Makes sure the BitBlt has finished writing bits before they are read.
    GdiFlush();

    CapturedImage image(width, height);
    const auto* source = static_cast<const uint32_t*>(bits);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t p = source[size_t(y) * width + x];  // 0x00RRGGBB in a 32-bit DIB
            image.Set(x, y, RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
        }
    // Puts the DC's original bitmap back before deleting the DC and the DIB.
    SelectObject(memory, previous);
    DeleteDC(memory);
    DeleteObject(dib);
    ReleaseDC(window, windowDc);
    return image;
}

std::wstring SaveScreenshot(const CapturedImage& image, const std::wstring& name)
{
    // Creates the screenshots folder if needed; returns the saved path, or "" when writing failed.
    std::wstring folder = BuildDir() + L"\\screenshots";
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring path = folder + L"\\" + name + L".png";
    return image.SavePng(path) ? path : std::wstring();
}

namespace {

// Table-driven CRC-32 as PNG chunks carry it, over bytes from offset from to the end; the table is
// built once, on first use.
uint32_t Crc32(const std::string& bytes, size_t from)
{
    static const auto table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < bytes.size(); ++i)
        crc = table[(crc ^ uint8_t(bytes[i])) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void AppendBigEndian(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((value >> shift) & 0xFF);
}

void AppendChunk(std::string& out, const char* type, const std::string& data)
{
    AppendBigEndian(out, uint32_t(data.size()));
    // The length field excludes type and CRC, while the CRC covers type and data, so start is
    // taken after the length is appended.
    size_t start = out.size();
    out += type;
    out += data;
    AppendBigEndian(out, Crc32(out, start));
}

// A zlib stream of stored (uncompressed) blocks.
std::string ZlibStored(const std::string& data)
{
    std::string out("\x78\x01", 2);
    size_t offset = 0;
    do {
        // Each stored block holds at most 65535 bytes, the most a 16-bit length allows, followed
        // by that length and its ones' complement in little-endian order. The final block has the
        // low bit of its header byte set, and the do-while makes empty data still produce one
        // empty final block.
        size_t length = std::min<size_t>(65535, data.size() - offset);
        bool last = offset + length == data.size();
        out += char(last ? 1 : 0);
        out += char(length & 0xFF);
        out += char(length >> 8);
        out += char(~length & 0xFF);
        out += char((~length >> 8) & 0xFF);
        out.append(data, offset, length);
        offset += length;
    } while (offset < data.size());
    // The Adler-32 of the uncompressed data closes the stream, big-endian.
    uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    AppendBigEndian(out, (b << 16) | a);
    return out;
}

}  // namespace

std::string EncodePng(int width, int height, const std::vector<uint32_t>& pixels)
{
    std::string raw;
    // Each row is one filter byte followed by three bytes per pixel, so width 2 and height 1 give
    // 7 bytes.
    raw.reserve(size_t(height) * (1 + size_t(width) * 3));
    for (int y = 0; y < height; ++y) {
        raw += '\0';  // filter: none
        for (int x = 0; x < width; ++x) {
            uint32_t p = pixels[size_t(y) * width + x];
            raw += char((p >> 16) & 0xFF);
            raw += char((p >> 8) & 0xFF);
            raw += char(p & 0xFF);
        }
    }
    std::string header;
    AppendBigEndian(header, uint32_t(width));
    AppendBigEndian(header, uint32_t(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, deflate, no filter choice, no interlace

    std::string png("\x89PNG\r\n\x1a\n", 8);
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", ZlibStored(raw));
    // IEND carries no data; its chunk is only length 0, the type and the CRC.
    AppendChunk(png, "IEND", "");
    return png;
}

}  // namespace testing_support
