#pragma once
// What screen readers read for a skinned control whose window text must stay as it is: the control
// answers WM_GETOBJECT (OBJID_CLIENT) with the system's standard object for its window, with the
// name, and where given the role and value, replaced. Everything else (place, state, focus,
// children) stays the standard object's. UI thread only; nothing throws.
#include <windows.h>

#include <functional>
#include <string>

struct AccessibleFace {
    std::wstring name;
    LONG role = 0;                        // ROLE_SYSTEM_*; 0 keeps the standard object's
    std::function<std::wstring()> value;  // read when asked; empty keeps the standard object's
};

// The answer to WM_GETOBJECT for window; 0 (the default handling) when the object cannot be made.
LRESULT AnswerAccessibleObject(HWND window, WPARAM wParam, const AccessibleFace& face);

// Tells screen readers that window's name or value changed, so that they speak it again.
void AnnounceNameChange(HWND window);

// Announcements of a value that changes often, such as a progress bar's: at most one per interval,
// the first at once; a change within the interval of the last announcement is not announced.
class CAnnounceThrottle {
public:
    explicit CAnnounceThrottle(ULONGLONG intervalMs = 1000) : m_intervalMs(intervalMs) {}
    // Announces window's change unless the last one went out less than the interval before now
    // (milliseconds, GetTickCount64's clock); true when it did.
    bool Announce(HWND window, ULONGLONG now);
    bool Announce(HWND window) { return Announce(window, GetTickCount64()); }

private:
    ULONGLONG m_intervalMs;
    ULONGLONG m_last = 0;
    bool m_announced = false;
};
