/*
 * Encodes text for a request parameter: its UTF-8 bytes, with ASCII letters and digits kept and
 * each other byte written as a percent sign and two lower-case hex digits.
 */
#include "net/percent_encoding.h"

#include "common/utf8.h"

namespace {
bool IsLetterOrDigit(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
}  // namespace

std::wstring PercentEncode(const std::wstring& text)
{
    static const char kHexDigits[] = "0123456789abcdef";
    std::wstring encoded;
    for (unsigned char byte : ToUtf8(text)) {
        if (IsLetterOrDigit(byte)) {
            encoded += static_cast<wchar_t>(byte);
        } else {
            // High nibble first, then low: a space (0x20) becomes "%20".
            encoded += L'%';
            encoded += static_cast<wchar_t>(kHexDigits[byte >> 4]);
            encoded += static_cast<wchar_t>(kHexDigits[byte & 0x0F]);
        }
    }
    return encoded;
}
