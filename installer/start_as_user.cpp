// StartAsUser.exe PROGRAM: the setup's helper (carried inside the setup, never installed) that
// starts PROGRAM at the signed-in user's own level, as TovaloRefresh starts TovaloWatch: the setup
// runs elevated, possibly as another account whose password was typed in, and a TovaloWatch
// started with that token would write its Run value into that account's profile.
// Exit code: 0 started by the desktop shell, 1 started directly (no desktop shell answered),
// 2 not started or no program named.
#include <windows.h>
#include <shellapi.h>

#include "common/errors.h"
#include "selfupdate/user_level_start.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr)
        return 2;
    int exitCode = 2;
    if (count == 2) {
        try {
            exitCode = StartAtUserLevel(arguments[1], L"") == StartRoute::DesktopShell ? 0 : 1;
        } catch (const CException&) {
        }
    }
    LocalFree(arguments);
    return exitCode;
}
