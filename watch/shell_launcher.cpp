/*
 * Holds the process-wide launcher. ShellLauncher returns the installed launcher when one is set,
 * otherwise the ShellExecuteExW one. SetShellLauncher replaces it atomically.
 */
#include "watch/shell_launcher.h"

#include <shellapi.h>

#include <atomic>

namespace {

class CShellExecuteLauncher : public IShellLauncher {
public:
    bool Execute(HWND owner, const std::wstring& file, const wchar_t* verb) override
    {
        SHELLEXECUTEINFOW info = {sizeof info};
        // No error box of the shell's own: every failure of TovaloWatch is silent.
        info.fMask = SEE_MASK_FLAG_NO_UI;
        info.hwnd = owner;
        info.lpVerb = verb;
        info.lpFile = file.c_str();
        info.nShow = SW_SHOWNORMAL;
        return ShellExecuteExW(&info) != FALSE;
    }
};

CShellExecuteLauncher g_shellExecuteLauncher;
// Atomic, so a fake can be installed or cleared on one thread while another launches. It is never
// deleted here, so the caller must keep it alive while it is installed.
std::atomic<IShellLauncher*> g_installedLauncher{nullptr};

}  // namespace

IShellLauncher& ShellLauncher()
{
    IShellLauncher* installed = g_installedLauncher.load();
    return installed != nullptr ? *installed : g_shellExecuteLauncher;
}

void SetShellLauncher(IShellLauncher* launcher) { g_installedLauncher.store(launcher); }
