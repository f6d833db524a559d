#pragma once
// Percent-encoding of request parameters. Portable: no Windows API.
#include <string>

// The UTF-8 bytes of text with ASCII letters and digits kept and every other byte, space included,
// written as "%" and two lower-case hexadecimal digits.
std::wstring PercentEncode(const std::wstring& text);
