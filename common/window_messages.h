#pragma once
// Private window message numbers of every program, in one place so that no two collide.
#include <windows.h>

// An update run's status (engine/update_status.h says what it carries).
constexpr UINT WM_UPDATE_STATUS = 9220;

// tovalo.exe: the console asked the running update to stop.
constexpr UINT WM_STOP_REQUESTED = WM_APP + 1;
