/*
 * A bitmap static that keeps the bitmap it hands the control with STM_SETIMAGE, so the handle
 * lives as long as the control shows it.
 */
#include "controls/image_static.h"

#include "framework/skin_drawing.h"

bool CImageStatic::CreateFromBitmap(UINT bitmapId, DWORD style, const RECT& rect, HWND parent, UINT id)
{
    m_bitmap = LoadBitmapResource(bitmapId);
    // If creation fails, the loaded bitmap stays in m_bitmap and nothing is shown.
    if (!CreateControl(L"STATIC", L"", style | SS_BITMAP, rect, parent, id))
        return false;
    SendMessageW(m_hWnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_bitmap.Get()));
    return true;
}

void CImageStatic::ChangeBitmap(UINT bitmapId)
{
    CBitmap next = LoadBitmapResource(bitmapId);
    if (m_hWnd != nullptr) {
        SendMessageW(m_hWnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(next.Get()));
        Invalidate();
        UpdateWindow();
    }
    m_bitmap = std::move(next);  // the old bitmap goes once the static no longer shows it
}
