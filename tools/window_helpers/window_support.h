#pragma once
// Driving windows from outside, for the window tests and tools/hub_driver: reading controls through
// Win32, clicking them, pumping the calling thread's messages, waiting for a program's windows, and
// watching for dialogs made or shown by this process. The calling thread's; throws nothing.
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tools/window_helpers/window_capture.h"

namespace window_helpers {

std::wstring WindowText(HWND window);
std::wstring ClassName(HWND window);
// The window's rectangle in its parent's client coordinates.
RECT RectInParent(HWND child);
std::string Describe(const RECT& rect);
inline bool SameRect(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }
// The direct children, first to last (their creation order unless restacked).
std::vector<HWND> ChildrenInOrder(HWND parent);
// The first child of parent at exactly this rectangle (parent's client coordinates); nullptr if none.
HWND ChildAt(HWND parent, const RECT& rect);

// Everything a user can see of one child: place, visibility, enabled state and text.
struct ChildState {
    HWND window;
    RECT rect;
    bool visible;
    bool enabled;
    std::wstring text;
    bool operator==(const ChildState& other) const
    {
        return window == other.window && EqualRect(&rect, &other.rect) && visible == other.visible &&
               enabled == other.enabled && text == other.text;
    }
};
std::vector<ChildState> ChildStates(HWND parent);

// The colours a static is given by its parent (WM_CTLCOLORSTATIC) and the brush's colour.
struct StaticColours {
    COLORREF text;
    COLORREF background;
    COLORREF brush;
};
StaticColours AskStaticColours(HWND parent, HWND text);

// A left click in the middle of control, as the mouse gives it (button down, button up).
void Click(HWND control);
// Dispatches the thread's messages for about milliseconds.
void PumpMessages(DWORD milliseconds);
// Dispatches the thread's messages one by one until done() holds after one of them; false when
// timeoutMs passed first. The messages after that one stay queued.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 60000);
// Checks condition every 50 ms without dispatching anything; false when timeoutMs passed first.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = 60000);

// A visible top-level window of the process (of any process for 0) with this class and title
// (nullptr matches any); nullptr when there is none.
HWND FindProcessWindow(DWORD processId, const wchar_t* className, const wchar_t* title);
// The same, looked for until timeoutMs passed.
HWND WaitForProcessWindow(DWORD processId, const wchar_t* className, const wchar_t* title, DWORD timeoutMs = 60000);

// Counts dialog windows (#32770) made on this thread while it lives.
class DialogCreationCounter {
public:
    DialogCreationCounter();
    ~DialogCreationCounter();
    DialogCreationCounter(const DialogCreationCounter&) = delete;
    DialogCreationCounter& operator=(const DialogCreationCounter&) = delete;
    int Count() const;

private:
    HHOOK m_hook;
};

// The first visible dialog (#32770) of this process; nullptr after timeoutMs.
HWND WaitForOwnDialog(DWORD timeoutMs = 10000);

}  // namespace window_helpers
