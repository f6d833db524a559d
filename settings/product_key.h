#pragma once
// The registry key below HKEY_LOCAL_MACHINE that holds the installation's settings.

inline constexpr wchar_t kProductKey[] = L"Software\\Brenmark\\TovaloQuickport";
