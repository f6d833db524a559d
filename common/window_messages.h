#pragma once
// Private window message numbers of every program, in one place so that no two collide.
#include <windows.h>

// TovaloHub's main window: the start-up check, posted once by its creation, and the shell's drive
// and media notifications (wParam: two item id lists, lParam: the event).
constexpr UINT WM_STARTUP_CHECK = 9217;
constexpr UINT WM_DEVICE_CHANGE_NOTIFY = 9218;

// TovaloRefresh's main window to itself.
constexpr UINT WM_LIVEUPDATE_CHECK = 9217;     // run the version check and the setup list
constexpr UINT WM_LIVEUPDATE_PROGRESS = 9218;  // wParam: a progress kind, lParam: the file's index
constexpr UINT WM_LIVEUPDATE_REPLACE = 9219;   // put the downloaded files in place

// TovaloWatch's hidden window, from the shell.
constexpr UINT WM_TRAY_NOTIFY = 9216;   // notification icon: wParam the icon's id, lParam the mouse message
constexpr UINT WM_MEDIA_NOTIFY = 9296;  // change notification: wParam the item id list pair, lParam the event

// An update run's status (engine/update_status.h says what it carries).
constexpr UINT WM_UPDATE_STATUS = 9220;

// tovalo.exe: the console asked the running update to stop.
constexpr UINT WM_STOP_REQUESTED = WM_APP + 1;
