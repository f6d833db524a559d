/*
 * Small Win32 helpers for tests that drive windows. They read a window's text, class and rectangle
 * in its parent, list children in Z order, find a child by its rectangle, ask a parent for a
 * static control's colours, and simulate a click. They also poll or pump messages until a
 * condition holds and find visible top-level windows by process, class and title.
 * DialogCreationCounter installs a CBT hook on the current thread that raises a shared atomic
 * count each time a dialog-class window is created; WaitForOwnDialog polls for a visible dialog of
 * the current process.
 */
#include "tools/window_helpers/window_support.h"

#include <sstream>

namespace window_helpers {

std::wstring WindowText(HWND window)
{
    int length = GetWindowTextLengthW(window);
    // The buffer has room for the terminator; it is then shrunk to the count actually copied,
    // which can be smaller than the reported length.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(copied));
    return text;
}

std::wstring ClassName(HWND window)
{
    wchar_t name[256] = {};
    // A name longer than 255 characters is truncated; if the call fails, the zeroed buffer gives
    // "".
    GetClassNameW(window, name, 256);
    return name;
}

RECT RectInParent(HWND child)
{
    RECT rect;
    GetWindowRect(child, &rect);
    // The RECT is mapped as two POINTs from screen to the parent's client coordinates.
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

std::string Describe(const RECT& rect)
{
    std::ostringstream text;
    text << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom;
    return text.str();
}

std::vector<HWND> ChildrenInOrder(HWND parent)
{
    std::vector<HWND> children;
    // Only direct children are listed, from the top of the Z order down.
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

std::vector<ChildState> ChildStates(HWND parent)
{
    std::vector<ChildState> states;
    for (HWND child : ChildrenInOrder(parent))
        states.push_back({child, RectInParent(child), (GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) != 0,
                          IsWindowEnabled(child) != FALSE, WindowText(child)});
    return states;
}

HWND ChildAt(HWND parent, const RECT& rect)
{
    for (HWND child : ChildrenInOrder(parent))
        if (SameRect(RectInParent(child), rect))
            return child;
    return nullptr;
}

StaticColours AskStaticColours(HWND parent, HWND text)
{
    HDC dc = CreateCompatibleDC(nullptr);
    // The parent's WM_CTLCOLORSTATIC handler sets the text and background colours on the memory DC
    // and returns a brush, and these are then read back from the DC.
    auto brush = reinterpret_cast<HBRUSH>(
        SendMessageW(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(text)));
    StaticColours colours = {GetTextColor(dc), GetBkColor(dc), CLR_INVALID};
    LOGBRUSH logBrush = {};
    if (brush != nullptr && GetObjectW(brush, sizeof logBrush, &logBrush) == sizeof logBrush)
        colours.brush = logBrush.lbColor;
    DeleteDC(dc);
    return colours;
}

void Click(HWND control)
{
    RECT client;
    GetClientRect(control, &client);
    // Client coordinates of the centre: an 80×24 button is clicked at (40, 12). Both messages are
    // sent directly, so no real mouse input is involved.
    LPARAM point = MAKELPARAM(client.right / 2, client.bottom / 2);
    SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, point);
    SendMessageW(control, WM_LBUTTONUP, 0, point);
}

void PumpMessages(DWORD milliseconds)
{
    DWORD start = GetTickCount();
    // The loop runs at least once, and the unsigned subtraction keeps the elapsed time correct
    // across a tick-count wrap.
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    } while (GetTickCount() - start < milliseconds);
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    // One message is dispatched between checks of done, and the thread sleeps only when the queue
    // is empty; if done is already true, the call returns at once.
    while (!done()) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        MSG message;
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            Sleep(10);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    // Polls every 50 ms without dispatching messages, so windows of the calling thread are not
    // serviced while it waits.
    while (!condition()) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(50);
    }
    return true;
}

HWND FindProcessWindow(DWORD processId, const wchar_t* className, const wchar_t* title)
{
    HWND window = nullptr;
    // A nullptr parent makes FindWindowExW walk top-level windows; processId 0 accepts any
    // process, and the first visible match is returned.
    while ((window = FindWindowExW(nullptr, window, className, title)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if ((processId == 0 || owner == processId) && IsWindowVisible(window))
            return window;
    }
    return nullptr;
}

HWND WaitForProcessWindow(DWORD processId, const wchar_t* className, const wchar_t* title, DWORD timeoutMs)
{
    HWND found = nullptr;
    // found is set inside the condition, so it stays nullptr on a time-out.
    WaitFor([&] { return (found = FindProcessWindow(processId, className, title)) != nullptr; }, timeoutMs);
    return found;
}

namespace {
// Shared by every DialogCreationCounter: constructing one resets the count, so counters alive at
// the same time share and reset one value.
std::atomic<int> g_dialogsMade{0};

LRESULT CALLBACK CountDialogs(int code, WPARAM wParam, LPARAM lParam)
{
    // For HCBT_CREATEWND, wParam is the window being created, and its class is already known at
    // that point.
    if (code == HCBT_CREATEWND && ClassName(reinterpret_cast<HWND>(wParam)) == L"#32770")
        ++g_dialogsMade;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool IsOwnVisibleDialog(HWND window)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process == GetCurrentProcessId() && IsWindowVisible(window) && ClassName(window) == L"#32770";
}

HWND FindOwnDialog()
{
    HWND found = nullptr;
    EnumWindows(
        [](HWND window, LPARAM result) -> BOOL {
            if (!IsOwnVisibleDialog(window))
                return TRUE;
            *reinterpret_cast<HWND*>(result) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}
}  // namespace

DialogCreationCounter::DialogCreationCounter()
{
    g_dialogsMade = 0;
    // A CBT hook on this thread only, so only dialogs created by this thread are counted.
    m_hook = SetWindowsHookExW(WH_CBT, CountDialogs, nullptr, GetCurrentThreadId());
}

DialogCreationCounter::~DialogCreationCounter() { UnhookWindowsHookEx(m_hook); }

int DialogCreationCounter::Count() const { return g_dialogsMade; }

HWND WaitForOwnDialog(DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    // Checks at least once even when timeoutMs is 0, then polls every 20 ms without dispatching
    // messages.
    do {
        if (HWND dialog = FindOwnDialog())
            return dialog;
        Sleep(20);
    } while (GetTickCount() - start < timeoutMs);
    return nullptr;
}

}  // namespace window_helpers
