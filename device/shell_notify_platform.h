#pragma once
// The shell calls behind the drive and media notifications (drive_notification.h), behind one
// interface so that tests can see the registration and make it fail. The real implementation asks
// the shell; tests install a fake with SetShellNotifyPlatform. UI thread only.
#include <windows.h>
#include <shlobj.h>

class IShellNotifyPlatform {
public:
    virtual ~IShellNotifyPlatform() = default;
    // The desktop folder's item id list (freed with CoTaskMemFree); nullptr when unavailable.
    virtual PIDLIST_ABSOLUTE DesktopFolder(HWND owner) = 0;
    // SHChangeNotifyRegister for one entry; 0 on failure.
    virtual ULONG Register(HWND window, int sources, LONG events, UINT message, const SHChangeNotifyEntry& entry) = 0;
    // SHChangeNotifyDeregister.
    virtual bool Deregister(ULONG id) = 0;
};

IShellNotifyPlatform& ShellNotifyPlatform();
// Installs a replacement (tests); nullptr restores the shell.
void SetShellNotifyPlatform(IShellNotifyPlatform* platform);
