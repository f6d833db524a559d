// TovaloRefresh's entry point. Its arguments are ignored.
#include <windows.h>

#include "refresh/brenmark_live_update_app.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int showCommand)
{
    CBrenmarkLiveUpdateApp app;
    return RunApplication(app, instance, commandLine, showCommand);
}
