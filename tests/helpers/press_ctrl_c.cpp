// Presses Ctrl+C in the console of another process, as a user at that console would:
// press_ctrl_c <process id>. A process of its own, because ignoring Ctrl+C while raising it is
// inherited by every program the caller starts later. Exits with 1 when the console cannot be
// joined or the event not raised.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 1;
    FreeConsole();
    if (!AttachConsole(static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10))))
        return 1;
    SetConsoleCtrlHandler(nullptr, TRUE);
    return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) ? 0 : 1;
}
