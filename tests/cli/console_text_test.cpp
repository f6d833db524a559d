#include <gtest/gtest.h>

#include "cli/console.h"

namespace {

// Text from a server reaches the console only with its control characters escaped.
TEST(ConsoleText, ControlCharactersAreEscaped)
{
    struct Case {
        std::wstring text;
        std::wstring shown;
    };
    // The \x9b literal is closed before 31m because a \x escape would otherwise swallow the 3 and
    // the 1 as more hex digits.
    const Case cases[] = {
        {L"plain ASCII and 日本語", L"plain ASCII and 日本語"},
        {L"line\nand\ttab stay", L"line\nand\ttab stay"},
        {L"\x1b[2J\x1b]0;title\x07", L"\\u001b[2J\\u001b]0;title\\u0007"},
        {L"over\rwrite\b", L"over\\u000dwrite\\u0008"},
        {std::wstring(L"nul\0end", 7), L"nul\\u0000end"},
        {L"del\x7f c1\x9b"
         L"31m",
         L"del\\u007f c1\\u009b31m"},
        {L"\xa0 after C1 stays", L"\xa0 after C1 stays"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeControlCharacters(c.text), c.shown);
}

}  // namespace
