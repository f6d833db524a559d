// TovaloSwap's entry point. Its arguments are ignored.
#include <windows.h>

#include "swap/swapcore_app.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int showCommand)
{
    // Every failure is silent: nothing may escape to the user as a crash dialog.
    try {
        CSwapcoreApp app;
        return RunApplication(app, instance, commandLine, showCommand);
    } catch (...) {
        return 0;
    }
}
