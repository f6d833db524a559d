/*
 * Reads and writes the current user's logon Run value. IsAutoRunEnabled only checks that the value
 * exists. SetAutoRun deletes it, or stores the running program's quoted path as supplied by
 * OwnProgramPath.
 */
#include "watch/autorun.h"

#include <windows.h>

#include "common/handles.h"

namespace {

// The running program's full path; "" when it does not fit the classic path length.
std::wstring OwnProgramPath()
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut short, so a partial path is never stored.
    if (length == 0 || length >= MAX_PATH)
        return {};
    return std::wstring(path, length);
}

}  // namespace

bool IsAutoRunEnabled()
{
    CRegistryKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS)
        return false;
    return RegQueryValueExW(key.Get(), kAutoRunValueName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void SetAutoRun(bool enable)
{
    CRegistryKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, KEY_ALL_ACCESS, key.Receive()) != ERROR_SUCCESS)
        return;
    if (!enable) {
        RegDeleteValueW(key.Get(), kAutoRunValueName);
        return;
    }
    std::wstring path = OwnProgramPath();
    if (path.empty())
        return;
    // The quotes keep a path containing spaces from being split when it is run at logon.
    std::wstring quoted = L"\"" + path + L"\"";
    // The byte count includes the terminating null: a 10-character path becomes 12 characters
    // quoted and is written as 26 bytes.
    RegSetValueExW(key.Get(), kAutoRunValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(quoted.c_str()),
                   static_cast<DWORD>((quoted.size() + 1) * sizeof(wchar_t)));
}
