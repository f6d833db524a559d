#pragma once
// String values below HKEY_LOCAL_MACHINE.
#include <string>

// The value's text; defaultText when the key or value cannot be read or the value is empty.
// The data is taken as UTF-16 up to the first NUL, whatever its registry type. Never throws.
std::wstring ReadRegistryString(const std::wstring& subKey, const std::wstring& valueName,
                                const std::wstring& defaultText);

// Writes text as REG_SZ without a terminator (2 bytes per character). Failures are silent.
void WriteRegistryString(const std::wstring& subKey, const std::wstring& valueName, const std::wstring& text);
