#pragma once
// The executables of the PC software. They all lie in one installation folder and find each
// other from their own executable's folder (GetModuleFolder), never from the search path.

constexpr const wchar_t* kHubExe = L"TovaloHub.exe";
constexpr const wchar_t* kRefreshExe = L"TovaloRefresh.exe";
constexpr const wchar_t* kSwapExe = L"TovaloSwap.exe";
constexpr const wchar_t* kWatchExe = L"TovaloWatch.exe";

// The argument with which TovaloSwap starts TovaloHub: the normal start-up, no live update.
constexpr const wchar_t* kLiveUpdateDoneMarker = kRefreshExe;
