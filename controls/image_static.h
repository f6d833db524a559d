#pragma once
// A picture: a static control showing a bitmap resource at the bitmap's own size, placed at its
// rectangle's top-left corner. UI thread only.
#include "framework/gdi.h"
#include "framework/window.h"

class CImageStatic : public CWindow {
public:
    ~CImageStatic() override { DestroyWindow(); }

    // Loads bitmap bitmapId, creates a bitmap static with empty text and style, and hands it the
    // bitmap.
    bool CreateFromBitmap(UINT bitmapId, DWORD style, const RECT& rect, HWND parent, UINT id);
    // Shows bitmap bitmapId instead of the one held, which is freed; repaints the control.
    void ChangeBitmap(UINT bitmapId);

private:
    CBitmap m_bitmap;
};
