/*
 * Checks PercentEncode case by case. ASCII letters and digits pass through, and every other
 * character, even -._~ and NUL, becomes UTF-8 with each byte written as % and two lower-case hex
 * digits. An unpaired surrogate becomes U+FFFD.
 */
#include "net/percent_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PercentEncode, KeepsLettersAndDigitsAndEncodesEveryOtherUtf8Byte)
{
    struct Case {
        std::wstring text;
        std::wstring encoded;
    } cases[] = {
        {L"", L""},
        {L"azAZ09", L"azAZ09"},
        {L"x y", L"x%20y"},
        {L"&=%+", L"%26%3d%25%2b"},
        {L"-._~/?", L"%2d%2e%5f%7e%2f%3f"},
        {L"\u00e9", L"%c3%a9"},
        {L"\u65e5\u672c", L"%e6%97%a5%e6%9c%ac"},
        {L"\U0001F600", L"%f0%9f%98%80"},  // a surrogate pair on Windows, one unit elsewhere
        {std::wstring(1, static_cast<wchar_t>(0xD800)) + L"a", L"%ef%bf%bda"},  // unpaired: U+FFFD
        {std::wstring(1, L'\0'), L"%00"},
    };
    for (const Case& c : cases) {
        // Traces the expected text, since some inputs are unprintable.
        SCOPED_TRACE(testing::PrintToString(c.encoded));
        EXPECT_EQ(PercentEncode(c.text), c.encoded);
    }
}

}  // namespace
