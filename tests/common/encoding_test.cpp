/*
 * Tests CUTF8Encoding and DecodeAnsi. UTF-8 decoding must keep every given byte's meaning,
 * including a BOM, zeros and supplementary characters. Encoding must add one terminating zero.
 * ANSI decoding of UTF-8 Japanese must change the text while ASCII stays intact.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "common/encoding.h"

namespace {

std::wstring DecodeUtf8(const std::string& bytes)
{
    // The target starts out non-empty, so each case also shows that Decode replaces the text
    // rather than appending to it.
    std::wstring text = L"left over";
    CUTF8Encoding().Decode(bytes.data(), bytes.size(), text);
    return text;
}

TEST(Utf8Encoding, DecodesExactlyTheGivenBytesWithoutStrippingAnything)
{
    struct Case {
        std::string bytes;
        std::wstring text;
    };
    // A BOM comes through as U+FEFF, an embedded zero is kept and 0xFF becomes U+FFFD. The literal
    // "a\xFF" "b" is split so the hex escape does not take in the b.
    const Case cases[] = {
        {"", L""},
        {std::string("ab\0cd", 5), std::wstring(L"ab\0cd", 5)},
        {"\xEF\xBB\xBFversion=3\r\n", L"\uFEFFversion=3\r\n"},
        {"\xE3\x82\xB4\xE3\x83\xAB\xE3\x83\x95", L"ゴルフ"},
        {"\xF0\xA0\xAE\xB7", L"\U00020BB7"},
        {"a\xFF"
         "b",
         L"a\uFFFDb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeUtf8(c.bytes), c.text) << c.bytes;

    std::wstring text;
    // Only the given count of 3 bytes is decoded.
    CUTF8Encoding().Decode("abcdef", 3, text);
    EXPECT_EQ(text, L"abc");
}

TEST(Utf8Encoding, EncodeAppendsOneZeroByte)
{
    struct Case {
        std::wstring text;
        std::string bytes;
    };
    const Case cases[] = {
        {L"", std::string("\0", 1)},
        {L"id=KX505", std::string("id=KX505\0", 9)},
        {L"ゴ", std::string("\xE3\x82\xB4\0", 4)},
        {L"\U00020BB7", std::string("\xF0\xA0\xAE\xB7\0", 5)},
    };
    for (const auto& c : cases) {
        // The vector starts with "old", so each case shows that Encode replaces the contents and
        // adds exactly one zero byte.
        std::vector<char> bytes = {'o', 'l', 'd'};
        CUTF8Encoding().Encode(c.text, bytes);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
    }
}

TEST(AnsiDecoding, Utf8JapaneseChangesWhileAsciiKeysSurvive)
{
    // With a UTF-8 code page, DecodeAnsi would give the Japanese back, and the test's claim would
    // not hold.
    if (GetACP() == CP_UTF8)
        GTEST_SKIP() << "the ANSI code page is UTF-8 here";
    const std::string line = "NAME=\xE3\x82\xB4\xE3\x83\xAB\xE3\x83\x95\r\n";
    std::wstring text = DecodeAnsi(line.data(), line.size());
    EXPECT_EQ(text.substr(0, 5), L"NAME=");
    EXPECT_EQ(text.substr(text.size() - 2), L"\r\n");
    // Only the middle part is compared: ASCII key and CR LF survive, while the UTF-8 bytes come
    // out as other characters.
    EXPECT_NE(text.substr(5, text.size() - 7), L"ゴルフ");

    EXPECT_EQ(DecodeAnsi("", 0), L"");
}

}  // namespace
