#pragma once
// Splitting and number reading of the update servers' text formats. Portable: no Windows API.
#include <cstdint>
#include <string>
#include <vector>

// White space as the text formats trim it: ASCII blanks and line ends and the Unicode spaces.
// A byte-order mark is not white space.
bool IsWhiteSpace(wchar_t c);
std::wstring TrimWhiteSpace(const std::wstring& text);

// The text cut at every run of separator characters, each piece trimmed of white space. Leading
// and trailing runs of separators give no pieces; a piece of only blanks gives an empty piece.
std::vector<std::wstring> SplitAndTrim(const std::wstring& text, const std::wstring& separators);

// A decimal number: an optional sign and digits; reading stops at the first other character, no
// digits gives 0, and a value beyond the type's range is clamped to it.
int32_t ReadDecimal32(const std::wstring& text);
int64_t ReadDecimal64(const std::wstring& text);
