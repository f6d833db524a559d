/*
 * A colour static paints through its parent's reflected WM_CTLCOLORSTATIC. It sets the text
 * colour, then returns either the stock null brush over a transparent background or its own brush
 * in m_clrBack, which SetBackColour keeps in step.
 */
#include "controls/color_static.h"

CColorStatic::CColorStatic() : CColorStatic(false, false) {}

CColorStatic::CColorStatic(bool transparent, bool autoDelete)
    : m_clrText(RGB(0, 0, 0)),
      m_clrBack(GetSysColor(COLOR_BTNFACE)),
      m_bTransparent(transparent),
      m_bAutoDelete(autoDelete),
      m_brBack(CreateSolidBrush(m_clrBack))
{
}

bool CColorStatic::Create(DWORD style, const RECT& rect, HWND parent, UINT id)
{
    return CreateControl(L"STATIC", L"", style, rect, parent, id);
}

void CColorStatic::SetBackColour(COLORREF colour)
{
    m_clrBack = colour;
    // The brush returned for painting must carry the new colour, so a fresh one replaces the old.
    m_brBack.Reset(CreateSolidBrush(colour));
    if (m_hWnd != nullptr)
        Invalidate(true);
}

void CColorStatic::SetTextColour(COLORREF colour)
{
    m_clrText = colour;
    if (m_hWnd != nullptr)
        Invalidate(true);
}

HBRUSH CColorStatic::OnReflectedCtlColor(HDC dc, UINT message)
{
    if (message != WM_CTLCOLORSTATIC)
        return nullptr;
    SetTextColor(dc, m_clrText);
    if (m_bTransparent) {
        SetBkMode(dc, TRANSPARENT);
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    SetBkColor(dc, m_clrBack);
    return m_brBack;
}

void CColorStatic::OnFinalMessage()
{
    if (m_bAutoDelete)
        delete this;
}
