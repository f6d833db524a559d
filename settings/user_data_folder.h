#pragma once
// Where this user's own Tovalo Quickport files live (the run history and the support log):
// "%LOCALAPPDATA%\Tovalo Quickport\", a folder of the user's profile that is not roamed.
// Never throws; "" when the system names no such folder. Any thread.
#include <string>

// Ends with "\"; the folder itself may not exist yet.
std::wstring UserDataFolder();

// Opens the support log (common/support_log.h) in the folder's logs\ under programName; leaves it
// off when there is no such folder.
void OpenUserSupportLog(const wchar_t* programName);
