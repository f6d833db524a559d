/*
 * Starts the watcher program from the module folder at user level.
 */
#include "refresh/watcher_restart.h"

#include "selfupdate/program_names.h"

StartRoute RestartWatcher(const std::wstring& moduleFolder) { return StartAtUserLevel(moduleFolder + kWatchExe, L""); }
