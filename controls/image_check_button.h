#pragma once
// A two-state button drawn from a vertical strip of 2 frames (unchecked, checked), each half the
// bitmap's height. Each click toggles the state; BM_GETCHECK and BM_SETCHECK read and set it too.
// UI thread only.
#include "framework/gdi.h"
#include "framework/window.h"

class CImageCheckButton : public CWindow {
public:
    ~CImageCheckButton() override { DestroyWindow(); }

    // Loads bitmap bitmapId and creates an owner-drawn button with empty text and style, unchecked.
    bool CreateFromBitmap(UINT bitmapId, DWORD style, const RECT& rect, HWND parent, UINT id);

    // state: 0 or 1; stored and shown at once.
    void SetCheck(int state);
    int GetCheck() const { return m_nCheck; }

    int m_nFrameWidth = 0;
    int m_nFrameHeight = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnReflectedDrawItem(const DRAWITEMSTRUCT& item) override;
    // The click toggles the state; the parent still gets the command.
    bool OnReflectedCommand(UINT notifyCode) override;

private:
    void RepaintNow() const;

    CBitmap m_bitmap;
    int m_nCheck = 0;
};
