#pragma once
// The shell's notifications of drives and media coming and going, as TovaloHub and TovaloWatch
// hear them: registered for a window on the desktop folder, recursively, from the interrupt and
// shell levels with recursive interrupt, in the classic delivery form (wParam points to the
// event's two item id lists, lParam is the event); and the filter both apply to what arrives.
// The registration goes through IShellNotifyPlatform (shell_notify_platform.h). The window's
// thread; nothing throws.
#include <windows.h>

#include <shlobj.h>

#include <string>

// The sources each program passes: TovaloHub the value it has always registered with, TovaloWatch
// the documented interrupt, recursive interrupt and shell levels. Both ask for the same reports.
constexpr int kHubNotifySources = 0x2381F;
constexpr int kWatchNotifySources = SHCNRF_InterruptLevel | SHCNRF_RecursiveInterrupt | SHCNRF_ShellLevel;

struct DriveNotifyRegistration {
    bool desktopFound = false;  // false: the shell gave no desktop folder, nothing was registered
    ULONG id = 0;               // 0 when the registration failed
};

// Registers window for events from sources, delivered as message, and lets message through the window's
// message filter: an elevated program would otherwise drop what the shell sends from the user's
// lower integrity level.
DriveNotifyRegistration RegisterDriveNotification(HWND window, int sources, LONG events, UINT message);
// Ends a registration and sets id to 0; an id of 0 is left alone.
void DeregisterDriveNotification(ULONG& id);

enum class RemovableDriveChange {
    kNone,     // nothing a removable drive did, or nothing to act on
    kArrived,  // a medium was inserted in, or a drive added as, a removable drive
    kGone,     // a medium or a drive went (its type can no longer be asked)
};

// What event tells about the drive at path ("" when the notification named none).
RemovableDriveChange ClassifyDriveEvent(LONG event, const std::wstring& path);
// The same for a notification as the window receives it; path (when given) receives the path it
// names.
RemovableDriveChange ClassifyDriveNotification(WPARAM itemIdLists, LPARAM event, std::wstring* path = nullptr);
