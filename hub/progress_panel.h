#pragma once
// The progress area of TovaloHub's update page: three rows of a counter text above a skinned bar
// (download, install, overall). A bar is repainted only when the value it shows changes, so a fast
// run does not repaint it for nothing. UI thread only; nothing throws.
#include <windows.h>

#include <array>
#include <string>

#include "controls/color_static.h"
#include "controls/progress_ctrl_ex.h"
#include "hub/update_flow_view.h"

class CProgressPanel {
public:
    // The look the texts and bars are created with.
    struct Look {
        HFONT font = nullptr;
        COLORREF text = 0;
        COLORREF back = 0;
    };

    // The rows at their places on parent, texts empty and bars at 0, hidden until shown; false
    // when a control cannot be made.
    bool Create(HWND parent, const Look& look);

    // Shows or hides every text and bar; shown ones are also enabled.
    void Show(bool shown) const;
    void RestartBar(ProgressRow row) const;
    void SetBar(ProgressRow row, int percent) const;
    void SetText(ProgressRow row, const std::wstring& text) const;

    // Read-only, for tests that check what the rows show.
    const CColorStatic& Text(ProgressRow row) const { return RowOf(row).text; }
    const CProgressCtrlEx& Bar(ProgressRow row) const { return RowOf(row).bar; }

private:
    struct Row {
        CColorStatic text;
        CProgressCtrlEx bar;
    };
    const Row& RowOf(ProgressRow row) const { return m_rows[static_cast<size_t>(row)]; }

    std::array<Row, 3> m_rows;
};
