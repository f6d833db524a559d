/*
 * Entry point: runs the tray application object with the start arguments.
 */
#include <windows.h>

#include "watch/tray_app.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int showCommand)
{
    CBrenmarkDesktopTrayApp app;
    return RunApplication(app, instance, commandLine, showCommand);
}
