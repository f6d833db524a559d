#pragma once
// Percent-encoding of request parameters. Portable: no Windows API.
#include <string>

// The text as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(const std::wstring& text);

// The UTF-8 bytes of text with ASCII letters and digits kept and every other byte, space included,
// written as "%" and two lower-case hexadecimal digits.
std::wstring PercentEncode(const std::wstring& text);
