/*
 * Skinned progress bar: the common progress class keeps range and position. Each paint composes
 * the face off-screen from the bitmap's two halves, laying the filled look over the empty one up
 * to the fill width, then copies it to the window in one BitBlt. Font messages are answered here
 * so the percentage text uses the parent's font.
 */
#include "controls/progress_ctrl_ex.h"

#include <commctrl.h>

#include "common/strings.h"
#include "framework/skin_drawing.h"

namespace {
constexpr int kFilledHalf = 0;
constexpr int kEmptyHalf = 1;
}  // namespace

bool CProgressCtrlEx::CreateFromBitmap(UINT bitmapId, DWORD style, const RECT& rect, HWND parent, UINT id)
{
    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&classes);
    m_bitmap = LoadBitmapResource(bitmapId);
    return CreateControl(PROGRESS_CLASSW, L"", style, rect, parent, id);
}

double CProgressCtrlEx::Fraction(int lower, int upper, int position)
{
    if (upper == lower)
        return 0.0;
    // Range 0 to 200 at position 50 gives 0.25: a quarter of the width is filled and 25% is shown.
    return static_cast<double>(position) / (upper - lower);
}

LRESULT CProgressCtrlEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Not every progress bar keeps the font its parent gives it: keep it here.
    if (message == WM_SETFONT) {
        m_font = reinterpret_cast<HFONT>(wParam);
        // LOWORD(lParam) is WM_SETFONT's redraw flag.
        if (LOWORD(lParam) != 0)
            Invalidate();
        return 0;
    }
    if (message == WM_GETFONT)
        return reinterpret_cast<LRESULT>(m_font);
    return CWindow::WindowProc(message, wParam, lParam);
}

void CProgressCtrlEx::DrawLook(HDC dc, int width, int height, int half, COLORREF textColour, int percent) const
{
    RECT whole{0, 0, width, height};
    SIZE halfSize = StripFrameSize(GetBitmapSize(m_bitmap), 2);
    DrawBitmapPart(dc, whole, m_bitmap, StripFrame(halfSize, half), CopyMode::Plain);

    if (m_bDrawFrame) {
        CPen pen(CreatePen(PS_SOLID, 1, m_clrFrame));
        CSelectObject selectPen(dc, pen);
        // The lines end at width - 1 and height - 1, so the frame sits on the outermost pixel row
        // and column.
        MoveToEx(dc, 0, 0, nullptr);
        LineTo(dc, width - 1, 0);
        LineTo(dc, width - 1, height - 1);
        LineTo(dc, 0, height - 1);
        LineTo(dc, 0, 0);
    }
    if (m_bDrawText) {
        COLORREF previousColour = SetTextColor(dc, textColour);
        int previousMode = SetBkMode(dc, TRANSPARENT);
        CSelectObject selectFont(dc, m_font);
        std::wstring text = FormatText(L"%d%%", percent);
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &whole, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SetBkMode(dc, previousMode);
        SetTextColor(dc, previousColour);
    }
}

PBRANGE CProgressCtrlEx::GetRange() const
{
    PBRANGE range{};
    SendMessageW(m_hWnd, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    return range;
}

void CProgressCtrlEx::OnPaint(CPaintDC& dc)
{
    RECT client = ClientRect();
    int width = client.right;
    int height = client.bottom;
    PBRANGE range = GetRange();
    int position = GetPos();
    double fraction = Fraction(range.iLow, range.iHigh, position);
    int percent = Percent(fraction);

    // One image, put on the screen at once: the empty look whole, the filled look over its filled part.
    COffscreenImage image(dc, width, height);
    // If the off-screen image cannot be made, nothing is painted this time.
    if (!image.IsValid())
        return;
    DrawLook(image, width, height, kEmptyHalf, m_clrTextOnEmpty, percent);
    // Rounded to nearest: 0.5 on a 151-pixel bar gives 75.5 + 0.5, cut to 76 pixels.
    const int filledWidth = FilledWidth(fraction, width);
    if (filledWidth > 0) {
        const int saved = SaveDC(image);
        // The clip makes the filled look and its text colour replace the empty look only left of
        // the edge; RestoreDC then lifts the clip.
        IntersectClipRect(image, 0, 0, filledWidth, height);
        DrawLook(image, width, height, kFilledHalf, m_clrTextOnFilled, percent);
        RestoreDC(image, saved);
    }
    BitBlt(dc, 0, 0, width, height, image, 0, 0, SRCCOPY);
}
