/*
 * Entry point: builds one CLadrixApp and hands it the start arguments.
 */
#include <windows.h>

#include "hub/ladrix_app.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int showCommand)
{
    CLadrixApp app;
    return RunApplication(app, instance, commandLine, showCommand);
}
