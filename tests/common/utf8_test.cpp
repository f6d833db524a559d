#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::wstring kUnpairedHigh(1, static_cast<wchar_t>(0xD800));

TEST(Utf8, WideTextRoundTripsThroughUtf8)
{
    struct Case {
        std::wstring text;
        std::string bytes;
    };
    const Case cases[] = {
        {L"", ""},
        {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
        {L"\u00e9", "\xC3\xA9"},
        {L"\u30B4\u30EB\u30D5", "\xE3\x82\xB4\xE3\x83\xAB\xE3\x83\x95"},
        {L"\U00020BB7", "\xF0\xA0\xAE\xB7"},
        {L"\uFEFFx", "\xEF\xBB\xBFx"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToUtf8(c.text), c.bytes);
        EXPECT_EQ(FromUtf8(c.bytes), c.text);
    }
}

TEST(Utf8, UnpairedSurrogatesBecomeTheReplacementCharacter)
{
    EXPECT_EQ(ToUtf8(kUnpairedHigh + L"a"),
              "\xEF\xBF\xBD"
              "a");
    EXPECT_EQ(ToUtf8(L"a" + kUnpairedHigh), "a\xEF\xBF\xBD");
}

TEST(Utf8, EveryIllFormedSequenceBecomesOneReplacementEach)
{
    struct Case {
        std::string bytes;
        std::wstring text;
    };
    const Case cases[] = {
        {"a\xFF"
         "b",
         L"a\uFFFDb"},
        {"\x80", L"\uFFFD"},
        {"\xC0\xAF", L"\uFFFD\uFFFD"},                      // overlong "/"
        {"\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},            // overlong, three bytes
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xE3\x82"
         "x",
         L"\uFFFDx"},                 // cut short by an ASCII byte
        {"\xF0\xA0\xAE", L"\uFFFD"},  // cut short by the end
        {"\xE3\x82\xB4\xE3", L"\u30B4\uFFFD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FromUtf8(c.bytes), c.text) << testing::PrintToString(c.bytes);
}

}  // namespace
