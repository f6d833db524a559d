#pragma once
// Texts of the running program's string table and printf-style formatting.
#include <windows.h>

#include <string>

// The string-table text with this number; "" when there is none.
std::wstring LoadResourceString(UINT id);

// printf-style formatting with the platform's wide conventions (%s is a wide string, %I64u).
std::wstring FormatText(const wchar_t* format, ...);
std::wstring FormatTextV(const wchar_t* format, va_list args);

// The string-table text with this number with its placeholders filled from the arguments.
std::wstring LoadFormattedString(UINT id, ...);
