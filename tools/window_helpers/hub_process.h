#pragma once
// TovaloHub.exe run as a process of its own and driven from outside, as a user drives it: its
// windows found by class, its controls by their place, its texts read from the string table that
// the caller links (hub_strings). Used by the whole-program tests, the demo and the benchmark.
#include <windows.h>

#include <string>

#include "common/handles.h"
#include "tools/window_helpers/window_support.h"

namespace window_helpers {

// A text of the string table linked into this program ("" when missing).
std::wstring StringTableText(UINT id);

// Writes the drive's USB storage identity ("E:") as Windows records it; "" removes it.
// false when the key cannot be opened.
bool SetDriveIdentity(const std::wstring& drive, const std::wstring& identity);

// The text of a message box: its last static with a text.
std::wstring MessageBoxText(HWND box);

class HubProcess {
public:
    HubProcess() = default;
    HubProcess(const HubProcess&) = delete;
    HubProcess& operator=(const HubProcess&) = delete;
    ~HubProcess();  // ends the program if it still runs

    // Starts exePath with the marker argument, as TovaloSwap starts it; false when it cannot start.
    bool Start(const std::wstring& exePath);
    // Starts the program of a whole command line (its path quoted by the caller).
    bool StartCommandLine(std::wstring commandLine);
    HANDLE Handle() const { return m_process.Get(); }
    DWORD Id() const { return m_processId; }

    // The program's first visible top-level window of this class (nullptr: any) and title
    // (nullptr: any): the main window, or a dialog (#32770); nullptr when there is none (after
    // timeoutMs for the waiting form).
    HWND FindWindowOfClass(const wchar_t* className, const wchar_t* title = nullptr) const;
    HWND WaitForWindowOfClass(const wchar_t* className, DWORD timeoutMs, const wchar_t* title = nullptr) const;
    // The exit code; -1 when the program did not end within timeoutMs.
    long WaitForExit(DWORD timeoutMs) const;
    // The main window once found by WaitForMainWindow.
    HWND WaitForMainWindow(DWORD timeoutMs);
    HWND Main() const { return m_main; }

    // Controls of the main window's update page, found by their place.
    HWND Control(const RECT& rect) const { return ChildAt(m_main, rect); }
    std::wstring Message() const;
    std::wstring Connection() const;
    HWND StartButton() const { return GetDlgItem(m_main, 8106); }
    HWND StopButton() const { return GetDlgItem(m_main, 8107); }
    int BarPosition(int id) const;  // 8111 download, 8112 install, 8113 overall

    // Answers the USB notice, then waits for the main window and for the check popup to come and
    // go, until the message is no longer the no-device text. false on a time-out.
    bool OpenAndWaitForCheck(const std::wstring& exePath, DWORD timeoutMs);
    // Closes the main window and waits for the program to end. false on a time-out.
    bool Close(DWORD timeoutMs);

private:
    CHandle m_process;
    DWORD m_processId = 0;
    HWND m_main = nullptr;
};

}  // namespace window_helpers
