#pragma once
// A progress bar drawn from a bitmap of two halves (filled bar above, empty bar below), each
// stretched over the whole control, with an optional 1-pixel frame and a percentage text whose
// colour changes exactly at the fill edge. Range and position are kept by the standard progress bar
// underneath; colours and switches are set on the members before the first paint. The face is built
// in two off-screen images on every paint. UI thread only.
#include <windows.h>

#include <commctrl.h>

#include "framework/gdi.h"
#include "framework/window.h"

class CProgressCtrlEx : public CWindow {
public:
    ~CProgressCtrlEx() override { DestroyWindow(); }

    // Loads bitmap bitmapId and creates the progress bar with style.
    bool CreateFromBitmap(UINT bitmapId, DWORD style, const RECT& rect, HWND parent, UINT id);

    // position / (upper - lower), or 0 when both bounds are equal. The lower bound is not taken
    // from the position (exact for the 0 to 100 range the windows use).
    // The bar's range and position (the standard progress bar's own, 32-bit).
    void SetRange32(int lower, int upper) const { SendMessageW(m_hWnd, PBM_SETRANGE32, lower, upper); }
    PBRANGE GetRange() const;
    void SetPos(int position) const { SendMessageW(m_hWnd, PBM_SETPOS, static_cast<WPARAM>(position), 0); }
    int GetPos() const { return static_cast<int>(SendMessageW(m_hWnd, PBM_GETPOS, 0, 0)); }

    static double Fraction(int lower, int upper, int position);
    // The width of the filled part and the percentage shown, for a fraction and a width w.
    static int FilledWidth(double fraction, int width) { return static_cast<int>(fraction * width + 0.5); }
    static int Percent(double fraction) { return static_cast<int>(fraction * 100 + 0.5); }

    int m_bDrawFrame = 1;
    int m_bDrawText = 1;
    COLORREF m_clrTextOnEmpty = RGB(255, 255, 255);
    COLORREF m_clrTextOnFilled = RGB(0, 0, 0);
    COLORREF m_clrFrame = RGB(255, 255, 255);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPaint(CPaintDC& dc) override;
    // Nothing to erase: the paint covers the whole face.
    bool OnEraseBackground(HDC dc) override { return true; }

private:
    void DrawLook(HDC dc, int width, int height, int half, COLORREF textColour, int percent) const;

    CBitmap m_bitmap;
    HFONT m_font = nullptr;  // the parent's font; not ours to delete
};
