#pragma once
// Moving the focus through a window's controls in a reading order of its own, for a window that is
// not a dialog and whose child order must stay its creation order: Tab goes forward and Shift+Tab
// back over the controls that are visible and enabled, wrapping at either end. UI thread only.
#include <windows.h>

#include <utility>
#include <vector>

class CTabOrder {
public:
    // controls in reading order; a control may be hidden or disabled at times.
    void SetOrder(std::vector<HWND> controls) { m_controls = std::move(controls); }
    // The control after current (before it when backward) that can take the focus, wrapping; the
    // first (last) one when current is none of them; nullptr when none can.
    HWND Next(HWND current, bool backward) const;
    // Tab or Shift+Tab pressed in one of the controls or the window itself moves the focus; true
    // when the message was such a key and is consumed.
    bool HandleTab(const MSG& message, HWND window) const;

private:
    std::vector<HWND> m_controls;
};
