/*
 * Routes the shell's notification calls through a replaceable IShellNotifyPlatform, which defaults
 * to a static implementation that calls the shell directly.
 */
#include "device/shell_notify_platform.h"

namespace {
class CShellNotifyPlatform : public IShellNotifyPlatform {
public:
    PIDLIST_ABSOLUTE DesktopFolder(HWND owner) override
    {
        PIDLIST_ABSOLUTE desktop = nullptr;
        // A failed lookup gives nullptr, which RegisterDriveNotification reads as no desktop.
        if (FAILED(SHGetSpecialFolderLocation(owner, CSIDL_DESKTOP, &desktop)))
            return nullptr;
        return desktop;
    }
    ULONG Register(HWND window, int sources, LONG events, UINT message, const SHChangeNotifyEntry& entry) override
    {
        return SHChangeNotifyRegister(window, sources, events, message, 1, &entry);
    }
    bool Deregister(ULONG id) override { return SHChangeNotifyDeregister(id) != FALSE; }
};

CShellNotifyPlatform g_shellPlatform;
// Not owned; while it is non-null it replaces g_shellPlatform for every caller.
IShellNotifyPlatform* g_installedPlatform = nullptr;
}  // namespace

IShellNotifyPlatform& ShellNotifyPlatform()
{
    return g_installedPlatform != nullptr ? *g_installedPlatform : g_shellPlatform;
}

void SetShellNotifyPlatform(IShellNotifyPlatform* platform) { g_installedPlatform = platform; }
