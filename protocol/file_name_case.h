#pragma once
// Letter case in file names as Windows sees it: two names are one file when they are equal after
// every UTF-16 code unit is upper-cased by its simple mapping, in every alphabet ("Ä.dat" and
// "ä.dat", "Σ" and "σ"). Portable: no Windows API; any thread.
#include <string>

// c upper-cased, or c itself when it has no single upper-case code unit.
wchar_t FileNameUpper(wchar_t c);

// name with every code unit upper-cased and "/" read as "\": equal keys name one file.
std::wstring FileNameKey(const std::wstring& name);

// name ends in suffix, letter case aside.
bool EndsWithIgnoringCase(const std::wstring& name, const std::wstring& suffix);
