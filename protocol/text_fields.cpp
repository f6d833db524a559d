/*
 * Holds the text helpers for the update servers' formats. IsWhiteSpace defines the blanks that
 * TrimWhiteSpace strips from both ends, and SplitAndTrim uses that trimming on every piece.
 * ReadDecimal64 reads a signed decimal with clamping, and ReadDecimal32 narrows its result.
 */
#include "protocol/text_fields.h"

#include <algorithm>
#include <limits>

bool IsWhiteSpace(wchar_t c)
{
    switch (static_cast<char32_t>(c)) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        // The default covers U+2000 through U+200A; U+200B, the zero width space, lies outside and
        // is kept.
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::wstring TrimWhiteSpace(const std::wstring& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsWhiteSpace(text[begin]))
        ++begin;
    while (end > begin && IsWhiteSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::vector<std::wstring> SplitAndTrim(const std::wstring& text, const std::wstring& separators)
{
    std::vector<std::wstring> pieces;
    size_t position = 0;
    for (;;) {
        // Skipping separator runs here is what drops empty pieces: ",a,,b," cut at "," gives only
        // a and b.
        position = text.find_first_not_of(separators, position);
        if (position == std::wstring::npos)
            break;
        size_t end = text.find_first_of(separators, position);
        // When end is npos, end - position wraps to a huge count and substr takes the rest of the
        // text.
        pieces.push_back(TrimWhiteSpace(text.substr(position, end - position)));
        if (end == std::wstring::npos)
            break;
        position = end;
    }
    return pieces;
}

int64_t ReadDecimal64(const std::wstring& text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    // Accumulate towards the sign's limit so that INT64_MIN itself is reachable.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        int digit = text[i] - L'0';
        if (negative) {
            // Negative values are built downward because INT64_MIN has no positive counterpart:
            // for "-9223372036854775808" the last step passes the check at value
            // -922337203685477580 and lands exactly on kMin.
            if (value < (kMin + digit) / 10)
                return kMin;
            value = value * 10 - digit;
        } else {
            // For "9223372036854775808" the last digit 8 meets value 922337203685477580, which
            // exceeds (kMax - 8) / 10, so kMax returns before overflowing.
            if (value > (kMax - digit) / 10)
                return kMax;
            value = value * 10 + digit;
        }
    }
    // "12ab" gives 12; "" and "+" give 0.
    return value;
}

int32_t ReadDecimal32(const std::wstring& text)
{
    int64_t value = ReadDecimal64(text);
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
