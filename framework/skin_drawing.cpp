/*
 * Loads skin bitmaps from the program's own module, measures them, cuts a vertical strip into
 * equal frames, and copies any part of a bitmap, stretched, onto a device context, either whole or
 * with kSkinTransparentColour pixels left out. Callers combine GetBitmapSize, StripFrameSize and
 * StripFrame to get the source rectangle they pass to DrawBitmapPart.
 */
#include "framework/skin_drawing.h"

CBitmap LoadBitmapResource(UINT id)
{
    return CBitmap(static_cast<HBITMAP>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
}

SIZE GetBitmapSize(HBITMAP bitmap)
{
    BITMAP info{};
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof info, &info) == 0)
        return {0, 0};
    // A negative height is made positive, so a height of -40 gives 40.
    return {info.bmWidth, info.bmHeight < 0 ? -info.bmHeight : info.bmHeight};
}

SIZE StripFrameSize(SIZE bitmapSize, int frameCount)
{
    // Example: a 64 x 100 strip of 3 frames gives 64 x 33. With 0 frames the height is 0, and
    // DrawBitmapPart then refuses such a source.
    return {bitmapSize.cx, frameCount > 0 ? bitmapSize.cy / frameCount : 0};
}

RECT StripFrame(SIZE frameSize, int index)
{
    // Frame 2 of 64 x 33 frames is {0, 66, 64, 99}.
    return {0, index * frameSize.cy, frameSize.cx, (index + 1) * frameSize.cy};
}

bool DrawBitmapPart(HDC dc, const RECT& destination, HBITMAP bitmap, const RECT& source, CopyMode mode)
{
    int width = destination.right - destination.left;
    int height = destination.bottom - destination.top;
    int sourceWidth = source.right - source.left;
    int sourceHeight = source.bottom - source.top;
    if (bitmap == nullptr || width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return false;
    CMemoryDC memory(dc);
    CSelectObject select(memory, bitmap);
    if (mode == CopyMode::LeaveOutMagenta)
        return GdiTransparentBlt(dc, destination.left, destination.top, width, height, memory, source.left, source.top,
                                 sourceWidth, sourceHeight, kSkinTransparentColour) != FALSE;
    // COLORONCOLOR drops rows and columns instead of blending them, and the caller's stretch mode
    // is put back afterwards.
    int previousMode = SetStretchBltMode(dc, COLORONCOLOR);
    BOOL drawn = StretchBlt(dc, destination.left, destination.top, width, height, memory, source.left, source.top,
                            sourceWidth, sourceHeight, SRCCOPY);
    SetStretchBltMode(dc, previousMode);
    return drawn != FALSE;
}

CFont CreateSkinFont()
{
    return CFont(CreateFontW(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                             CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"굴림"));
}
