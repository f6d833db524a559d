/*
 * Keeps integer settings as DWORD registry values under HKEY_CURRENT_USER, at the path
 * SectionKeyPath builds from the two names given at construction and a section. Each call opens or
 * creates its key and closes it on return, so nothing is held between calls.
 */
#include "framework/app_profile.h"

#include <utility>

#include "common/handles.h"

CAppProfile::CAppProfile(std::wstring registryKeyName, std::wstring applicationName)
    : m_registryKeyName(std::move(registryKeyName)), m_applicationName(std::move(applicationName))
{
}

std::wstring CAppProfile::SectionKeyPath(const std::wstring& section) const
{
    // With names Maker and App, section Window gives Software\Maker\App\Window; an empty section
    // stops at Software\Maker\App.
    std::wstring path = L"Software\\" + m_registryKeyName + L"\\" + m_applicationName;
    if (!section.empty())
        path += L"\\" + section;
    return path;
}

UINT CAppProfile::GetProfileInt(const std::wstring& section, const std::wstring& entry, int defaultValue) const
{
    CRegistryKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SectionKeyPath(section).c_str(), 0, KEY_QUERY_VALUE, key.Receive()) !=
        ERROR_SUCCESS)
        return static_cast<UINT>(defaultValue);
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    // A value of another type or size falls back just like a missing one; the cast turns a
    // defaultValue of -1 into 4294967295.
    if (RegQueryValueExW(key.Get(), entry.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return static_cast<UINT>(defaultValue);
    return value;
}

bool CAppProfile::WriteProfileInt(const std::wstring& section, const std::wstring& entry, int value) const
{
    CRegistryKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, SectionKeyPath(section).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        key.Receive(), nullptr) != ERROR_SUCCESS)
        return false;
    DWORD data = static_cast<DWORD>(value);
    return RegSetValueExW(key.Get(), entry.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data) ==
           ERROR_SUCCESS;
}
