/*
 * Cycles the focus through a fixed list of control handles. Next walks the list from the focused
 * control and skips hidden or disabled ones, and HandleTab uses it for Tab presses aimed at the
 * window or its children.
 */
#include "framework/tab_order.h"

#include <algorithm>

namespace {
bool CanTakeFocus(HWND control) { return IsWindowVisible(control) && IsWindowEnabled(control); }
}  // namespace

HWND CTabOrder::Next(HWND current, bool backward) const
{
    const size_t count = m_controls.size();
    if (count == 0)
        return nullptr;
    auto found = std::find(m_controls.begin(), m_controls.end(), current);
    // From none of them: start before the first (after the last) so the first step lands on it.
    size_t at =
        found != m_controls.end() ? static_cast<size_t>(found - m_controls.begin()) : (backward ? 0 : count - 1);
    for (size_t step = 0; step < count; ++step) {
        // Adding count - 1 instead of subtracting 1 keeps the unsigned index from going below 0;
        // with 4 controls, index 0 stepping backward goes to 3. The loop tries each control at
        // most once, and the current one comes last.
        at = backward ? (at + count - 1) % count : (at + 1) % count;
        if (CanTakeFocus(m_controls[at]))
            return m_controls[at];
    }
    return nullptr;
}

bool CTabOrder::HandleTab(const MSG& message, HWND window) const
{
    if (message.message != WM_KEYDOWN || message.wParam != VK_TAB)
        return false;
    if (message.hwnd != window && !IsChild(window, message.hwnd))
        return false;
    const bool backward = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    HWND next = Next(GetFocus(), backward);
    if (next != nullptr)
        SetFocus(next);
    // The key is consumed even when no control can take the focus.
    return true;
}
