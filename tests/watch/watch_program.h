#pragma once
// TovaloWatch.exe run whole from a folder of its own with blanks in its path, with record_args.exe
// standing in for TovaloHub.exe beside it.
#include <windows.h>

#include <string>
#include <vector>

#include "common/handles.h"
#include "tests/support/test_support.h"

class WatchProgram {
public:
    WatchProgram();
    ~WatchProgram();  // ends a still running program

    const std::wstring& ExePath() const { return m_exePath; }
    std::wstring HubPath() const { return m_folder / L"TovaloHub.exe"; }

    // Starts one more TovaloWatch from the folder, with an argument as TovaloRefresh gives it.
    // false when it could not be started.
    bool Start();
    DWORD ProcessId() const { return m_processId; }
    // Its window "Tovalo Tray" once the program waits in its message loop, waiting up to
    // timeoutMs; nullptr when none came.
    HWND WaitForWindow(DWORD timeoutMs = 20000) const;
    // Waits for the last started process to end; false when it still runs after timeoutMs.
    bool WaitForExit(DWORD timeoutMs, DWORD* exitCode = nullptr) const;

private:
    testing_support::TempFolder m_folder{L"tovalo watch "};
    std::wstring m_exePath;
    CHandle m_process;
    DWORD m_processId = 0;
};
