#include "common/registry.h"

#include <windows.h>

#include <vector>

#include "common/handles.h"

std::wstring ReadRegistryString(const std::wstring& subKey, const std::wstring& valueName,
                                const std::wstring& defaultText)
{
    CRegistryKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS)
        return defaultText;
    DWORD size = 0;
    if (RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0)
        return defaultText;
    std::vector<BYTE> data(size);
    if (RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, nullptr, data.data(), &size) != ERROR_SUCCESS)
        return defaultText;
    // Values written without a terminator are read whole; a stored NUL ends the text early.
    const wchar_t* chars = reinterpret_cast<const wchar_t*>(data.data());
    size_t count = 0;
    while (count < size / sizeof(wchar_t) && chars[count] != L'\0')
        ++count;
    return std::wstring(chars, count);
}

void WriteRegistryString(const std::wstring& subKey, const std::wstring& valueName, const std::wstring& text)
{
    CRegistryKey key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, key.Receive(), nullptr) != ERROR_SUCCESS)
        return;
    DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegSetValueExW(key.Get(), valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()), bytes) ==
        ERROR_SUCCESS)
        RegFlushKey(key.Get());
}
