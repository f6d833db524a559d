/*
 * Builds the progress area's three rows of counter text and skinned bar on a parent window from a
 * fixed table of places, then lets callers restart, move and relabel each row. Create walks m_rows
 * and kPlaces together by index, so the table must follow ProgressRow order and have at least as
 * many entries as m_rows. RestartBar fixes a bar's range at 0 to 100, so SetBar takes a percent as
 * is.
 */
#include "hub/progress_panel.h"

#include "hub/resource.h"

namespace {
// Where one row's text and bar go on the parent, the bar's bitmap and the bar's control id; the
// text always gets id 0.
struct RowPlace {
    RECT text;
    UINT bitmap;
    RECT bar;
    UINT id;
};
// Top to bottom, in ProgressRow order.
constexpr RowPlace kPlaces[] = {
    {{395, 485, 545, 497}, IDB_PROGRESS_ORANGE, {24, 505, 545, 525}, IDC_PROGRESS_DOWNLOAD},
    {{395, 542, 545, 554}, IDB_PROGRESS_ORANGE, {24, 562, 545, 582}, IDC_PROGRESS_INSTALL},
    {{375, 598, 545, 610}, IDB_PROGRESS_BLUE, {24, 618, 545, 638}, IDC_PROGRESS_OVERALL},
};
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

void SetFont(HWND control, HFONT font) { SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE); }
}  // namespace

bool CProgressPanel::Create(HWND parent, const Look& look)
{
    for (size_t i = 0; i < m_rows.size(); ++i) {
        Row& row = m_rows[i];
        const RowPlace& place = kPlaces[i];
        // A failure returns at once, and the rows already made stay on the parent.
        if (!row.text.Create(kChild | SS_RIGHT, place.text, parent, 0))
            return false;
        SetFont(row.text.m_hWnd, look.font);
        row.text.SetTextColour(look.text);
        row.text.SetBackColour(look.back);
        if (!row.bar.CreateFromBitmap(place.bitmap, kChild, place.bar, parent, place.id))
            return false;
        // The same three colours are set on each row's bar, for its text over the empty part, its
        // text over the filled part and its frame.
        row.bar.m_clrTextOnEmpty = RGB(164, 182, 215);
        row.bar.m_clrTextOnFilled = RGB(255, 255, 255);
        row.bar.m_clrFrame = RGB(88, 102, 149);
        SetFont(row.bar.m_hWnd, look.font);
    }
    // Starting values are set only once every control exists, since an early failure returns
    // before this loop.
    for (const Row& row : m_rows) {
        row.text.SetText(L"");
        row.bar.SetPos(0);
    }
    Show(false);
    return true;
}

void CProgressPanel::Show(bool shown) const
{
    for (const Row& row : m_rows) {
        row.text.ShowAndEnable(shown);
        row.bar.ShowAndEnable(shown);
    }
}

void CProgressPanel::RestartBar(ProgressRow row) const
{
    const CProgressCtrlEx& bar = RowOf(row).bar;
    // With the range 0 to 100, SetBar(row, 40) fills 40 of 100 steps.
    bar.SetRange32(0, 100);
    SetBar(row, 0);
}

void CProgressPanel::SetBar(ProgressRow row, int percent) const
{
    const CProgressCtrlEx& bar = RowOf(row).bar;
    if (bar.GetPos() != percent)
        bar.SetPos(percent);
}

void CProgressPanel::SetText(ProgressRow row, const std::wstring& text) const
{
    const CColorStatic& control = RowOf(row).text;
    // Like the bar, the text is written only when it differs from what the control already holds.
    if (control.GetText() != text)
        control.SetText(text);
}
