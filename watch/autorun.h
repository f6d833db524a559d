#pragma once
// The start of TovaloWatch at logon: the value "TovaloPluginUpdate" of the user's Run key
// (HKCU\Software\Microsoft\Windows\CurrentVersion\Run). Neither function throws.
#include <string>

constexpr wchar_t kRunKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kAutoRunValueName[] = L"TovaloPluginUpdate";

// true when the Run value exists, whatever its data; false on any failure.
bool IsAutoRunEnabled();

// true writes the Run value as a string holding the running program's full path in double
// quotes; false deletes it. Failures leave the value as it was, silently.
void SetAutoRun(bool enable);
