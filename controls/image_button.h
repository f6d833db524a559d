#pragma once
// A push button drawn from a vertical strip of 4 frames (normal, highlighted, pressed, disabled),
// each as wide as the bitmap and a quarter of its height (rounded down). Hovering draws the
// highlighted frame and leaving the normal one at once, outside the owner-draw cycle; a disabled
// button ignores both. UI thread only.
#include "framework/gdi.h"
#include "framework/window.h"

class CImageButton : public CWindow {
public:
    enum { kFrameNormal = 0, kFrameHighlighted = 1, kFramePressed = 2, kFrameDisabled = 3, kFrameCount = 4 };

    ~CImageButton() override { DestroyWindow(); }

    // Loads bitmap bitmapId and creates an owner-drawn button with empty text and style.
    bool CreateFromBitmap(UINT bitmapId, DWORD style, const RECT& rect, HWND parent, UINT id);

    // The frame an owner-draw pass shows for these item states (ODS_*).
    static int FrameForState(UINT itemState);

    int m_nFrameWidth = 0;
    int m_nFrameHeight = 0;
    bool m_bTracking = false;  // a mouse-leave and hover notification is requested

protected:
    bool OnReflectedDrawItem(const DRAWITEMSTRUCT& item) override;
    void OnMouseMove(UINT keys, POINT point) override;
    void OnMouseHover(UINT keys, POINT point) override;
    void OnMouseLeave() override;

private:
    void DrawFrame(HDC dc, const RECT& rect, int frame) const;

    CBitmap m_bitmap;
};
