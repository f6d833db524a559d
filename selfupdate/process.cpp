#include "selfupdate/process.h"

#include <windows.h>

#include <vector>

#include "common/errors.h"
#include "common/handles.h"

namespace {
// Double quotes around argument such that the started program reads it back unchanged, even
// when it holds quotes or ends in backslashes (the usual command-line parsing rules).
std::wstring QuoteArgument(const std::wstring& argument)
{
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            quoted.append(backslashes * 2 + 1, L'\\');
        else
            quoted.append(backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}
}  // namespace

std::wstring FolderOfPath(const std::wstring& path)
{
    size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

namespace {
std::wstring FindModuleFolder()
{
    // Grows past MAX_PATH rather than cutting a long installation path.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::wstring();
        if (length < buffer.size())
            return FolderOfPath(std::wstring(buffer.data(), length));
        buffer.resize(buffer.size() * 2);
    }
}
}  // namespace

const std::wstring& GetModuleFolder()
{
    static const std::wstring folder = FindModuleFolder();
    return folder;
}

std::wstring MakeCommandLine(const std::wstring& path, const std::wstring& argument, ArgumentForm form)
{
    return L"\"" + path + L"\" " + (form == ArgumentForm::Quoted ? QuoteArgument(argument) : argument);
}

void StartProcess(const std::wstring& path, const std::wstring& argument, ArgumentForm form)
{
    std::wstring commandLine = MakeCommandLine(path, argument, form);
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // The program is named explicitly, so nothing in the argument can change what is started.
    if (!CreateProcessW(path.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        throw CSystemException(GetLastError());
    CProcessHandles started(info);  // not waited for: closed at once
}
