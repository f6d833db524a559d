// Stand-in for a program that keeps a file open: hold_file <path> <milliseconds> [share-read].
// Without "share-read" nobody else may open the file at all; with it, others may read but not
// write (like a running executable). Exits with 2 when the file cannot be opened.
#include <windows.h>

#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 1;
    bool shareRead = argc > 3 && std::wstring(argv[3]) == L"share-read";
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, shareRead ? FILE_SHARE_READ : 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    CloseHandle(file);
    return 0;
}
