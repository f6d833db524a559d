#pragma once
// A text static with its own text and background colours. The transparent kind sets only the
// text colour and lets the parent's picture show through; the self-deleting kind, made with new,
// deletes itself when its window is destroyed. UI thread only.
#include "framework/gdi.h"
#include "framework/window.h"

class CColorStatic : public CWindow {
public:
    // Black text on the system's button-face colour.
    CColorStatic();
    // The same with the two switches set as given: m_bTransparent, m_bAutoDelete.
    CColorStatic(bool transparent, bool autoDelete);
    ~CColorStatic() override { DestroyWindow(); }

    // Creates a static with empty text and style.
    bool Create(DWORD style, const RECT& rect, HWND parent, UINT id);

    // Store the colour and repaint with erasing; the background also gets a new brush.
    void SetBackColour(COLORREF colour);
    void SetTextColour(COLORREF colour);

    COLORREF m_clrText;
    COLORREF m_clrBack;
    bool m_bTransparent = false;
    bool m_bAutoDelete = false;

protected:
    HBRUSH OnReflectedCtlColor(HDC dc, UINT message) override;
    void OnFinalMessage() override;

private:
    CBrush m_brBack;
};
