#pragma once
// Starting a program through the shell (ShellExecuteExW), behind an interface: Wine runs the
// "runas" verb without asking for elevation, so tests observe the request through a fake.
// The real launcher is the default; SetShellLauncher installs another one.
#include <windows.h>

#include <string>

class IShellLauncher {
public:
    virtual ~IShellLauncher() = default;
    // Executes file with no parameters, no working folder and normal show; verb nullptr is the
    // default verb. Shows nothing on failure. true when the shell started it.
    virtual bool Execute(HWND owner, const std::wstring& file, const wchar_t* verb) = 0;
};

IShellLauncher& ShellLauncher();
// nullptr restores the real launcher.
void SetShellLauncher(IShellLauncher* launcher);
