#pragma once
// The application's own settings in the registry: numbers below
// HKEY_CURRENT_USER\Software\<registry key name>\<application name>\<section>. An empty section
// names the application's key itself. Nothing is cached; every call opens the key afresh.
#include <windows.h>

#include <string>

class CAppProfile {
public:
    // registryKeyName: the maker's key below "Software"; applicationName: the program's own key.
    CAppProfile(std::wstring registryKeyName, std::wstring applicationName);

    // The DWORD value, or defaultValue when the key or value is missing or of another type.
    UINT GetProfileInt(const std::wstring& section, const std::wstring& entry, int defaultValue) const;
    // Writes a DWORD value, creating the keys; false when that fails.
    bool WriteProfileInt(const std::wstring& section, const std::wstring& entry, int value) const;

    // "Software\<registry key name>\<application name>[\<section>]".
    std::wstring SectionKeyPath(const std::wstring& section) const;

private:
    std::wstring m_registryKeyName;
    std::wstring m_applicationName;
};
