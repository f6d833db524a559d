/*
 * Toggle button whose check state lives in m_nCheck. Clicks reflected from the parent flip it,
 * BM_GETCHECK and BM_SETCHECK read and write it, and each owner-draw pass picks frame 1 for
 * checked and frame 0 otherwise.
 */
#include "controls/image_check_button.h"

#include "framework/skin_drawing.h"

bool CImageCheckButton::CreateFromBitmap(UINT bitmapId, DWORD style, const RECT& rect, HWND parent, UINT id)
{
    m_bitmap = LoadBitmapResource(bitmapId);
    SIZE frame = StripFrameSize(GetBitmapSize(m_bitmap), 2);
    m_nFrameWidth = frame.cx;
    m_nFrameHeight = frame.cy;
    m_nCheck = 0;
    return CreateControl(L"BUTTON", L"", style | BS_OWNERDRAW, rect, parent, id);
}

void CImageCheckButton::SetCheck(int state)
{
    m_nCheck = state;
    RepaintNow();
}

void CImageCheckButton::RepaintNow() const
{
    if (m_hWnd != nullptr) {
        // Invalidating without erasing and then updating paints the new frame before the call
        // returns.
        InvalidateRect(m_hWnd, nullptr, FALSE);
        ::UpdateWindow(m_hWnd);
    }
}

LRESULT CImageCheckButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // An owner-drawn button keeps no check state of its own: answer from ours.
    if (message == BM_GETCHECK)
        return m_nCheck == 1 ? BST_CHECKED : BST_UNCHECKED;
    if (message == BM_SETCHECK) {
        // Any wParam other than BST_CHECKED, BST_INDETERMINATE included, clears the state.
        SetCheck(wParam == BST_CHECKED ? 1 : 0);
        return 0;
    }
    return CWindow::WindowProc(message, wParam, lParam);
}

bool CImageCheckButton::OnReflectedDrawItem(const DRAWITEMSTRUCT& item)
{
    int frame = m_nCheck == 1 ? 1 : 0;
    RECT source = StripFrame({m_nFrameWidth, m_nFrameHeight}, frame);
    DrawBitmapPart(item.hDC, item.rcItem, m_bitmap, source, CopyMode::Plain);
    return true;
}

bool CImageCheckButton::OnReflectedCommand(UINT notifyCode)
{
    if (notifyCode == BN_CLICKED) {
        // A state other than 0 or 1 set through SetCheck is left unchanged by a click, and is
        // drawn unchecked.
        if (m_nCheck == 0)
            m_nCheck = 1;
        else if (m_nCheck == 1)
            m_nCheck = 0;
        RepaintNow();
    }
    return false;
}
