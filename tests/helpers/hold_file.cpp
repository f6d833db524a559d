// Stand-in for a program that keeps a file open: hold_file <path> <milliseconds> <event> [share-read].
// Without "share-read" nobody else may open the file at all; with it, others may read but not
// write (like a running executable). Sets the named event once the file is held. Exits with 2
// when the file cannot be opened.
#include <windows.h>

#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4)
        return 1;
    bool shareRead = argc > 4 && std::wstring(argv[4]) == L"share-read";
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, shareRead ? FILE_SHARE_READ : 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
    if (held != nullptr) {
        SetEvent(held);
        CloseHandle(held);
    }
    Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    CloseHandle(file);
    return 0;
}
