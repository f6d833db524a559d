#pragma once
// The names by which the PC programs find each other: their executables (all in one installation
// folder, found from the own executable's folder with GetModuleFolder, never from the search path),
// their single-instance objects and TovaloWatch's window.

constexpr const wchar_t* kHubExe = L"TovaloHub.exe";
constexpr const wchar_t* kRefreshExe = L"TovaloRefresh.exe";
constexpr const wchar_t* kSwapExe = L"TovaloSwap.exe";
constexpr const wchar_t* kWatchExe = L"TovaloWatch.exe";

// The single-instance mutexes, named after the executables. TovaloHub holds all three while it
// runs; TovaloRefresh holds its own.
constexpr const wchar_t* kHubMutexName = kHubExe;
constexpr const wchar_t* kRefreshMutexName = kRefreshExe;
constexpr const wchar_t* kSwapMutexName = kSwapExe;

// TovaloWatch's single-instance object, an event.
constexpr const wchar_t* kWatchInstanceName = L"TovaloWatch";

// The title of TovaloWatch's hidden window, to which TovaloRefresh posts its close request.
constexpr const wchar_t* kTrayWindowTitle = L"Tovalo Tray";

// The argument with which TovaloSwap starts TovaloHub: the normal start-up, no live update.
constexpr const wchar_t* kLiveUpdateDoneMarker = kRefreshExe;
