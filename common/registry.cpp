#include "common/registry.h"

#include <windows.h>

#include <vector>

std::wstring ReadRegistryString(const std::wstring& subKey, const std::wstring& valueName,
                                const std::wstring& defaultText)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return defaultText;
    DWORD size = 0;
    LONG status = RegQueryValueExW(key, valueName.c_str(), nullptr, nullptr, nullptr, &size);
    if (status != ERROR_SUCCESS || size == 0) {
        RegCloseKey(key);
        return defaultText;
    }
    std::vector<BYTE> data(size);
    status = RegQueryValueExW(key, valueName.c_str(), nullptr, nullptr, data.data(), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return defaultText;
    const wchar_t* chars = reinterpret_cast<const wchar_t*>(data.data());
    size_t count = 0;
    while (count < size / sizeof(wchar_t) && chars[count] != L'\0')
        ++count;
    return std::wstring(chars, count);
}

void WriteRegistryString(const std::wstring& subKey, const std::wstring& valueName,
                         const std::wstring& text)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegSetValueExW(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                       bytes) == ERROR_SUCCESS)
        RegFlushKey(key);
    RegCloseKey(key);
}
