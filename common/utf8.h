#pragma once
// Conversion between wide text and UTF-8 bytes. Portable: no Windows API. wchar_t holds UTF-16 on
// Windows and UTF-32 elsewhere; both are read and written.
#include <string>
#include <string_view>

// The text as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::wstring_view text);

// The bytes as text, zero bytes included; every ill-formed sequence (its longest valid start, or
// one byte) becomes U+FFFD.
std::wstring FromUtf8(std::string_view bytes);
