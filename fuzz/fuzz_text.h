#pragma once
// Turns a fuzzer's bytes into the wide text the parsers read, as the programs decode a reply.
#include <cstddef>
#include <cstdint>
#include <string>

// UTF-8 to wide text; a byte that starts no valid sequence becomes U+FFFD.
inline std::wstring DecodeFuzzInput(const uint8_t* data, size_t size)
{
    std::wstring text;
    size_t i = 0;
    while (i < size) {
        uint8_t lead = data[i];
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length != 0 && i + length <= size;
        for (size_t k = 1; valid && k < length; ++k) {
            valid = (data[i + k] & 0xC0) == 0x80;
            code = (code << 6) | (data[i + k] & 0x3F);
        }
        if (!valid || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            text += static_cast<wchar_t>(0xFFFD);
            ++i;
            continue;
        }
        text += static_cast<wchar_t>(code);
        i += length;
    }
    return text;
}
