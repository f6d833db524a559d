// Runs a program at the console of its own with keys already typed there, as a user types ahead of
// a prompt: type_on_console <keys> <program> [arguments...], "\n" in keys standing for Enter.
// Started by a test in a new console with its standard output and error on pipes: the program gets
// the console as its standard input and those pipes as its output. Exits with the program's exit
// status, or 255 when the console cannot be typed on or the program not started.
#include <windows.h>

#include <string>
#include <vector>

namespace {

INPUT_RECORD Key(wchar_t c, bool down)
{
    INPUT_RECORD record = {};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = c == L'\r' ? VK_RETURN : LOBYTE(VkKeyScanW(c));
    record.Event.KeyEvent.uChar.UnicodeChar = c;
    return record;
}

std::wstring Quoted(const std::wstring& argument)
{
    return argument.find_first_of(L" \t") == std::wstring::npos ? argument : L"\"" + argument + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 255;
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inheritable, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE)
        return 255;
    std::vector<INPUT_RECORD> keys;
    for (const wchar_t* c = argv[1]; *c != L'\0'; ++c) {
        const wchar_t typed = *c == L'\n' ? L'\r' : *c;
        keys.push_back(Key(typed, true));
        keys.push_back(Key(typed, false));
    }
    DWORD written = 0;
    if (!keys.empty() &&
        (!WriteConsoleInputW(input, keys.data(), static_cast<DWORD>(keys.size()), &written) || written != keys.size()))
        return 255;

    std::wstring commandLine = Quoted(argv[2]);
    for (int i = 3; i < argc; ++i)
        commandLine += L" " + Quoted(argv[i]);
    STARTUPINFOW startup = {sizeof startup};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return 255;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 255;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return static_cast<int>(code);
}
