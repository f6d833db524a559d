/*
 * Owner-drawn push button: each owner-draw pass picks a frame from the item state and copies that
 * slice of the strip bitmap over the button. Mouse tracking adds hover and leave redraws, drawn
 * directly on a client DC.
 */
#include "controls/image_button.h"

#include "framework/skin_drawing.h"

bool CImageButton::CreateFromBitmap(UINT bitmapId, DWORD style, const RECT& rect, HWND parent, UINT id)
{
    m_bitmap = LoadBitmapResource(bitmapId);
    SIZE frame = StripFrameSize(GetBitmapSize(m_bitmap), kFrameCount);
    m_nFrameWidth = frame.cx;
    m_nFrameHeight = frame.cy;
    return CreateControl(L"BUTTON", L"", style | BS_OWNERDRAW, rect, parent, id);
}

int CImageButton::FrameForState(UINT itemState)
{
    // The order sets priority: a button both pressed and focused shows the pressed frame, and a
    // disabled one never shows the focus highlight.
    if (itemState & ODS_SELECTED)
        return kFramePressed;
    if (itemState & ODS_DISABLED)
        return kFrameDisabled;
    if (itemState & ODS_FOCUS)
        return kFrameHighlighted;
    return kFrameNormal;
}

void CImageButton::DrawFrame(HDC dc, const RECT& rect, int frame) const
{
    RECT source = StripFrame({m_nFrameWidth, m_nFrameHeight}, frame);
    DrawBitmapPart(dc, rect, m_bitmap, source, CopyMode::Plain);
}

bool CImageButton::OnReflectedDrawItem(const DRAWITEMSTRUCT& item)
{
    DrawFrame(item.hDC, item.rcItem, FrameForState(item.itemState));
    return true;
}

void CImageButton::OnMouseMove(UINT keys, POINT point)
{
    // Tracking is requested once per entry, and OnMouseLeave clears the flag so the next move asks
    // again. A hover time of 1 ms puts up the highlight almost at once.
    if (!m_bTracking) {
        TRACKMOUSEEVENT track = {sizeof track};
        track.dwFlags = TME_LEAVE | TME_HOVER;
        track.hwndTrack = m_hWnd;
        track.dwHoverTime = 1;
        m_bTracking = TrackMouseEvent(&track) != FALSE;
    }
    CWindow::OnMouseMove(keys, point);
}

void CImageButton::OnMouseHover(UINT keys, POINT point)
{
    CWindow::OnMouseHover(keys, point);
    if (IsWindowEnabled(m_hWnd)) {
        CClientDC dc(m_hWnd);
        DrawFrame(dc, ClientRect(), kFrameHighlighted);
    }
}

void CImageButton::OnMouseLeave()
{
    CWindow::OnMouseLeave();
    m_bTracking = false;
    if (IsWindowEnabled(m_hWnd)) {
        CClientDC dc(m_hWnd);
        DrawFrame(dc, ClientRect(), kFrameNormal);
    }
}
