// TovaloSwap's entry point. Its arguments are ignored.
#include <windows.h>

#include "swap/swapcore_app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    // Every failure is silent: nothing may escape to the user as a crash dialog.
    try {
        CSwapcoreApp app;
        app.InitInstance();
    } catch (...) {
    }
    return 0;
}
