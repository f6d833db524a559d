#pragma once
// Starting TovaloWatch again at TovaloRefresh's end. TovaloRefresh runs elevated, TovaloWatch
// belongs to the signed-in user (its Run value and settings lie in the user's registry), so it is
// started at the user's own level through the desktop shell, directly only where none answers.
// Called on TovaloRefresh's main thread.
#include <string>

#include "selfupdate/user_level_start.h"

// Starts "TovaloWatch.exe" from moduleFolder (with its trailing backslash) with an empty
// argument; returns the route taken. Throws CSystemException when it cannot be started.
StartRoute RestartWatcher(const std::wstring& moduleFolder);
