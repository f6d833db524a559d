/*
 * Runs the built tray program as a separate process, from a copy in m_folder, with the program
 * from RecordArgsProgram copied beside it as HubPath. Start creates the process. WaitForWindow
 * then polls for that process's top-level window, and WaitForExit waits for the process to end.
 * The destructor terminates a process that is still running.
 */
#include "tests/watch/watch_program.h"

WatchProgram::WatchProgram() : m_exePath(m_folder / L"TovaloWatch.exe")
{
    CopyFileW(testing_support::ProgramPath(L"watch", L"TovaloWatch.exe").c_str(), m_exePath.c_str(), FALSE);
    CopyFileW(testing_support::RecordArgsProgram().c_str(), HubPath().c_str(), FALSE);
}

WatchProgram::~WatchProgram()
{
    if (m_process.IsValid() && WaitForSingleObject(m_process.Get(), 0) == WAIT_TIMEOUT) {
        TerminateProcess(m_process.Get(), 1);
        WaitForSingleObject(m_process.Get(), 5000);
    }
}

bool WatchProgram::Start()
{
    // The quoted path is followed by one empty quoted argument.
    std::wstring commandLine = L"\"" + m_exePath + L"\" \"\"";
    STARTUPINFOW startup = {sizeof startup};
    PROCESS_INFORMATION process = {};
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    // Only the process handle is kept; the thread handle is closed at once.
    m_process = CHandle(process.hProcess);
    CloseHandle(process.hThread);
    m_processId = process.dwProcessId;
    return true;
}

HWND WatchProgram::WaitForWindow(DWORD timeoutMs) const
{
    DWORD start = GetTickCount();
    for (;;) {
        HWND window = FindWindowW(nullptr, L"Tovalo Tray");
        DWORD owner = 0;
        if (window != nullptr)
            GetWindowThreadProcessId(window, &owner);
        // Idle in its message loop: the start-up, registry writes included, is over.
        if (window != nullptr && owner == m_processId) {
            WaitForInputIdle(m_process.Get(), timeoutMs);
            return window;
        }
        // Gives up on timeout or as soon as the process has ended.
        if (GetTickCount() - start > timeoutMs || WaitForSingleObject(m_process.Get(), 0) != WAIT_TIMEOUT)
            return nullptr;
        Sleep(50);
    }
}

bool WatchProgram::WaitForExit(DWORD timeoutMs, DWORD* exitCode) const
{
    if (WaitForSingleObject(m_process.Get(), timeoutMs) != WAIT_OBJECT_0)
        return false;
    if (exitCode != nullptr)
        GetExitCodeProcess(m_process.Get(), exitCode);
    return true;
}
