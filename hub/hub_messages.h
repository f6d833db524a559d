#pragma once
// TovaloHub's private window messages.
#include <windows.h>

// Posted once by the main window's creation: the start-up check.
constexpr UINT WM_STARTUP_CHECK = 9217;
// The shell's drive and media notifications (wParam: two item id lists, lParam: the event).
constexpr UINT WM_DEVICE_CHANGE_NOTIFY = 9218;
