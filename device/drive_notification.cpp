/*
 * Registers a window for shell change notifications on the desktop folder, ends that registration,
 * and sorts received notifications into removable-drive arrivals, departures or nothing. A
 * notification's first item id list becomes a path, and the event then classifies that path.
 */
#include "device/drive_notification.h"

#include <shlobj.h>

#include "device/device_platform.h"
#include "device/shell_notify_platform.h"

DriveNotifyRegistration RegisterDriveNotification(HWND window, int sources, LONG events, UINT message)
{
    DriveNotifyRegistration registration;
    PIDLIST_ABSOLUTE desktop = ShellNotifyPlatform().DesktopFolder(window);
    if (desktop == nullptr)
        return registration;
    registration.desktopFound = true;
    ChangeWindowMessageFilterEx(window, message, MSGFLT_ALLOW, nullptr);
    SHChangeNotifyEntry entry = {desktop, TRUE};
    registration.id = ShellNotifyPlatform().Register(window, sources, events, message, entry);
    // Freed only after Register, which reads the list through entry; registration.id stays 0 when
    // Register fails.
    CoTaskMemFree(desktop);
    return registration;
}

void DeregisterDriveNotification(ULONG& id)
{
    if (id == 0)
        return;
    ShellNotifyPlatform().Deregister(id);
    id = 0;
}

RemovableDriveChange ClassifyDriveEvent(LONG event, const std::wstring& path)
{
    if (path.empty())
        return RemovableDriveChange::kNone;
    switch (event) {
    case SHCNE_MEDIAINSERTED:
    case SHCNE_DRIVEADD:
        // Only arrivals ask for the drive type, so a fixed or network drive being added yields
        // kNone.
        return DevicePlatform().DriveType(path) == DRIVE_REMOVABLE ? RemovableDriveChange::kArrived
                                                                   : RemovableDriveChange::kNone;
    case SHCNE_MEDIAREMOVED:
    case SHCNE_DRIVEREMOVED:
        return RemovableDriveChange::kGone;
    default:
        return RemovableDriveChange::kNone;
    }
}

RemovableDriveChange ClassifyDriveNotification(WPARAM itemIdLists, LPARAM event, std::wstring* path)
{
    const auto* lists = reinterpret_cast<const PCIDLIST_ABSOLUTE*>(itemIdLists);
    wchar_t named[MAX_PATH] = L"";
    // A missing list or an item with no file system path leaves the path empty, which classifies
    // as kNone.
    if (lists == nullptr || lists[0] == nullptr || !SHGetPathFromIDListW(lists[0], named))
        named[0] = L'\0';
    if (path != nullptr)
        *path = named;
    return ClassifyDriveEvent(static_cast<LONG>(event), named);
}
