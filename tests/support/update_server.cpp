#include "tests/support/update_server.h"

#include "tests/support/test_support.h"

namespace testing_support {

std::wstring UpdateServerUrl()
{
    std::string text = ReadFileBytes(BuildDir() + L"\\update_server\\url.txt");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return std::wstring(text.begin(), text.end());
}

std::wstring RawReplyBase(const std::string& body)
{
    static const wchar_t kHex[] = L"0123456789abcdef";
    std::wstring hex;
    for (unsigned char byte : body) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0x0F];
    }
    // An empty body still needs a path segment of its own.
    return UpdateServerUrl() + L"/raw/" + (hex.empty() ? L"-" : hex);
}

std::string FaultBody(size_t count)
{
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

}  // namespace testing_support
