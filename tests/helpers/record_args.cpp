// Stand-in for a partner program in whole-program tests. Appends its full command line, as
// UTF-8, as one line to "<its own path>.log", writes the file name of the process that started it
// to "<its own path>.parent" and exits with 0 (1 when it cannot log).
#include <windows.h>
#include <tlhelp32.h>

#include <string>

namespace {

// The executable file name of the process that started this one, "" when it has ended.
std::wstring ParentName()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return L"";
    DWORD parent = 0;
    PROCESSENTRY32W entry = {sizeof entry};
    for (BOOL found = Process32FirstW(snapshot, &entry); found; found = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId())
            parent = entry.th32ParentProcessID;
    }
    std::wstring name;
    entry = {sizeof entry};
    for (BOOL found = Process32FirstW(snapshot, &entry); found; found = Process32NextW(snapshot, &entry)) {
        if (parent != 0 && entry.th32ProcessID == parent)
            name = entry.szExeFile;
    }
    CloseHandle(snapshot);
    return name;
}

bool WriteUtf8(const std::wstring& path, const std::wstring& text, DWORD access, DWORD disposition)
{
    int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr, nullptr);
    HANDLE file =
        CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL wrote = WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(file);
    return wrote != FALSE;
}

}  // namespace

int wmain()
{
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring selfPath(self, length);
    // The parent first: once the command line is logged, a test may go on and end the parent.
    WriteUtf8(selfPath + L".parent", ParentName(), GENERIC_WRITE, CREATE_ALWAYS);
    return WriteUtf8(selfPath + L".log", std::wstring(GetCommandLineW()) + L"\n", FILE_APPEND_DATA, OPEN_ALWAYS) ? 0
                                                                                                                 : 1;
}
