/*
 * Launches the hub program as a child process and drives it from outside through its windows.
 * Start and StartCommandLine record the process handle and id, and the window searches keep only
 * top-level windows owned by that id. WaitForMainWindow stores the main frame, and Control,
 * Message, Connection, the buttons and BarPosition all read from it, so it (directly or through
 * OpenAndWaitForCheck) must run before them. The free helpers load texts from this program's own
 * string table, write a drive's mounted-device registry value, and read a message box's text.
 */
#include "tools/window_helpers/hub_process.h"

#include <commctrl.h>

#include "common/string_ids.h"

namespace window_helpers {

namespace {
// Window class of the hub's main frame; 12 is the standard dialog class used for the notice and
// popups.
constexpr wchar_t kMainClass[] = L"TovaloHubMainFrame";
constexpr wchar_t kDialogClass[] = L"#32770";
}  // namespace

std::wstring StringTableText(UINT id)
{
    wchar_t* text = nullptr;
    // With a buffer size of 0, LoadStringW stores a read-only pointer into the resource itself,
    // and that text is not null-terminated, so the string is built from the returned length; a
    // nullptr module means this executable's resources.
    int length = LoadStringW(nullptr, id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 ? std::wstring(text, static_cast<size_t>(length)) : L"";
}

bool SetDriveIdentity(const std::wstring& drive, const std::wstring& identity)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\MountedDevices", 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return false;
    // For drive "E:" the value name is \DosDevices\E:; the identity is stored as raw UTF-16 bytes,
    // so "abc" becomes 6 bytes.
    const std::wstring name = L"\\DosDevices\\" + drive;
    // UTF-16 text without a terminator.
    if (identity.empty())
        RegDeleteValueW(key, name.c_str());
    else
        RegSetValueExW(key, name.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(identity.data()),
                       static_cast<DWORD>(identity.size() * sizeof(wchar_t)));
    RegCloseKey(key);
    return true;
}

std::wstring MessageBoxText(HWND box)
{
    std::wstring text;
    // Children are walked in Z order, so the last non-empty Static wins and a text-less static
    // such as an icon is passed over.
    for (HWND child : ChildrenInOrder(box))
        if (ClassName(child) == L"Static" && !WindowText(child).empty())
            text = WindowText(child);
    return text;
}

HubProcess::~HubProcess()
{
    // A zero-timeout wait only tests whether the process is still running; it is then ended with
    // exit code 1 and given up to 10 s to finish.
    if (m_process.IsValid() && WaitForSingleObject(m_process.Get(), 0) == WAIT_TIMEOUT) {
        TerminateProcess(m_process.Get(), 1);
        WaitForSingleObject(m_process.Get(), 10000);
    }
}

bool HubProcess::Start(const std::wstring& exePath)
{
    // The path is quoted so spaces survive, and the marker argument follows it.
    return StartCommandLine(L"\"" + exePath + L"\" TovaloRefresh.exe");
}

// Taken by value because CreateProcessW may write into the command-line buffer.
bool HubProcess::StartCommandLine(std::wstring commandLine)
{
    STARTUPINFOW startup = {sizeof startup};
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    m_process = CHandle(process.hProcess);
    // Only the process handle is kept; m_main is cleared because any earlier main window belonged
    // to the old process.
    CloseHandle(process.hThread);
    m_processId = process.dwProcessId;
    m_main = nullptr;
    return true;
}

HWND HubProcess::FindWindowOfClass(const wchar_t* className, const wchar_t* title) const
{
    return FindProcessWindow(m_processId, className, title);
}

HWND HubProcess::WaitForWindowOfClass(const wchar_t* className, DWORD timeoutMs, const wchar_t* title) const
{
    return WaitForProcessWindow(m_processId, className, title, timeoutMs);
}

long HubProcess::WaitForExit(DWORD timeoutMs) const
{
    // Both a time-out and a failed wait give -1.
    if (WaitForSingleObject(m_process.Get(), timeoutMs) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(m_process.Get(), &code);
    return static_cast<long>(code);
}

HWND HubProcess::WaitForMainWindow(DWORD timeoutMs)
{
    m_main = WaitForWindowOfClass(kMainClass, timeoutMs);
    return m_main;
}

std::wstring HubProcess::Message() const { return WindowText(Control({25, 420, 546, 480})); }
std::wstring HubProcess::Connection() const { return WindowText(Control({358, 159, 506, 171})); }

int HubProcess::BarPosition(int id) const
{
    // Returns 0 when m_main is still nullptr, since there is then no control to send to.
    return static_cast<int>(SendMessageW(GetDlgItem(m_main, id), PBM_GETPOS, 0, 0));
}

bool HubProcess::OpenAndWaitForCheck(const std::wstring& exePath, DWORD timeoutMs)
{
    if (!Start(exePath))
        return false;
    HWND notice = WaitForWindowOfClass(kDialogClass, timeoutMs);
    if (notice == nullptr)
        return false;
    // Posted rather than sent, so this caller does not block on the other process's dialog.
    PostMessageW(notice, WM_COMMAND, IDOK, 0);
    if (WaitForMainWindow(timeoutMs) == nullptr)
        return false;
    // The no-device text is looked up in this program's string table, so the caller must link the
    // same strings. Each of the three waits gets the full timeoutMs, so the whole call can take
    // about three times that.
    const std::wstring noDevice = StringTableText(IDS_CONNECT_DEVICE);
    return WaitFor([&] { return Message() != noDevice && FindWindowOfClass(kDialogClass) == nullptr; }, timeoutMs);
}

bool HubProcess::Close(DWORD timeoutMs)
{
    PostMessageW(m_main, WM_CLOSE, 0, 0);
    return WaitForSingleObject(m_process.Get(), timeoutMs) == WAIT_OBJECT_0;
}

}  // namespace window_helpers
