#pragma once
// Drawing of skinned windows from bitmap resources: loading a bitmap, cutting a vertical strip into
// frames, and copying a part stretched onto a rectangle, plainly or with magenta left out; and the
// font of their texts.
#include <windows.h>

#include "framework/gdi.h"

// The colour that lets the background show through a skin bitmap.
constexpr COLORREF kSkinTransparentColour = RGB(255, 0, 255);

// The bitmap resource id of the running program; empty when there is none.
CBitmap LoadBitmapResource(UINT id);
// Width and height in pixels; 0 x 0 for no bitmap.
SIZE GetBitmapSize(HBITMAP bitmap);

// The frame size of a vertical strip of frameCount frames: as wide as the bitmap and bitmap height /
// frameCount high (rounded down); rows below the last frame are never used.
SIZE StripFrameSize(SIZE bitmapSize, int frameCount);
// Frame index (from 0) of a vertical strip of frames of frameSize.
RECT StripFrame(SIZE frameSize, int index);

enum class CopyMode {
    Plain,            // every pixel
    LeaveOutMagenta,  // pixels of kSkinTransparentColour are not copied
};

// Copies the source part of bitmap stretched onto destination in dc. false when nothing was drawn.
bool DrawBitmapPart(HDC dc, const RECT& destination, HBITMAP bitmap, const RECT& source,
                    CopyMode mode = CopyMode::Plain);

// The font of the skinned windows' texts: "굴림", 12 pixels high, normal weight.
CFont CreateSkinFont();
