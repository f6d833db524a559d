/*
 * Loads the background bitmap when the dialog initialises and sizes the window to it. Paints the
 * bitmap over the client area and lets m_rcDragStrip act as a caption.
 */
#include "framework/skinned_dialog.h"

#include "framework/skin_drawing.h"

bool CSkinnedDialog::OnInitDialog()
{
    m_bmpBackground = LoadBitmapResource(m_backgroundId);
    SIZE size = GetBitmapSize(m_bmpBackground);
    // Without a usable bitmap, the dialog keeps its template size.
    if (size.cx > 0 && size.cy > 0)
        SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return CDialog::OnInitDialog();
}

void CSkinnedDialog::OnPaint(CPaintDC& dc)
{
    SIZE size = GetBitmapSize(m_bmpBackground);
    DrawBitmapPart(dc, ClientRect(), m_bmpBackground, {0, 0, size.cx, size.cy}, CopyMode::LeaveOutMagenta);
}

LRESULT CSkinnedDialog::OnNcHitTest(POINT screenPoint)
{
    POINT client = screenPoint;
    ScreenToClient(m_hWnd, &client);
    // m_rcDragStrip is in client coordinates, hence the conversion above.
    if (PtInRect(&m_rcDragStrip, client))
        return HTCAPTION;
    return Default();
}
