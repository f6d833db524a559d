#pragma once
// Private window message numbers of every program, in one place so that no two collide.
#include <windows.h>

// TovaloHub's main window: the start-up check, posted once by its creation, and the shell's drive
// and media notifications (wParam: two item id lists, lParam: the event).
constexpr UINT WM_STARTUP_CHECK = 9217;
constexpr UINT WM_DEVICE_CHANGE_NOTIFY = 9218;
// Its timer of the elapsed time while an update runs (every 250 ms).
constexpr UINT_PTR TIMER_ELAPSED = 9219;

// TovaloHub's update check popup: its check thread has ended (wParam 1 completed, 0 stopped), and
// the timer of its animation (every 200 ms).
constexpr UINT WM_CHECK_DONE = 18736;
constexpr UINT_PTR TIMER_ANIMATION = 1025;

// TovaloRefresh's main window to itself.
constexpr UINT WM_LIVEUPDATE_CHECK = 9217;     // run the version check and the setup list
constexpr UINT WM_LIVEUPDATE_PROGRESS = 9218;  // wParam: a progress kind, lParam: the file's index
constexpr UINT WM_LIVEUPDATE_REPLACE = 9219;   // put the downloaded files in place

// TovaloWatch's hidden window, from the shell.
constexpr UINT WM_TRAY_NOTIFY = 9216;   // notification icon: wParam the icon's id, lParam the mouse message
constexpr UINT WM_MEDIA_NOTIFY = 9296;  // change notification: wParam the item id list pair, lParam the event

// An update run's status, as TovaloHub's window hears it (engine/update_status.h says what it carries).
constexpr UINT WM_UPDATE_STATUS = 9220;
