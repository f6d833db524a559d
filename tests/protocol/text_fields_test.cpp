/*
 * Tests the text helpers the protocol parsers share. SplitAndTrim cuts at runs of any listed
 * separator and trims Unicode white space from each piece. ReadDecimal64 and ReadDecimal32 read an
 * optional sign and leading digits and clamp to their width.
 */
#include "protocol/text_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Pieces = std::vector<std::wstring>;

TEST(SplitAndTrim, CutsAtRunsOfSeparatorsAndTrimsEachPiece)
{
    // The piece after the last separator is dropped only when nothing follows it: KEY= gives KEY
    // alone, while KEY= with a blank keeps an empty second piece.
    struct Case {
        std::wstring text;
        std::wstring separators;
        Pieces pieces;
    } cases[] = {
        {L"", L"\n", {}},
        {L"\n\n\n", L"\n", {}},
        {L"a\nb", L"\n", {L"a", L"b"}},
        {L"a\r\nb\r\n", L"\n", {L"a", L"b"}},         // CR LF ends vanish
        {L"\n\na\n\n\nb\n\n", L"\n", {L"a", L"b"}},   // runs give no empty lines
        {L"a\n  \t\r\nb", L"\n", {L"a", L"", L"b"}},  // a line of blanks still counts
        {L" KEY = value ", L"=", {L"KEY", L"value"}},
        {L"KEY==value", L"=", {L"KEY", L"value"}},
        {L"KEY=", L"=", {L"KEY"}},
        {L"KEY= ", L"=", {L"KEY", L""}},
        {L"1,,2, ,3,", L",", {L"1", L"2", L"", L"3"}},
        {L"\u3000x\u00a0", L",", {L"x"}},  // Unicode spaces are white space
        {L"\ufeffx", L",", {L"\ufeffx"}},  // a byte-order mark is not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(SplitAndTrim(c.text, c.separators), c.pieces);
    }
}

TEST(ReadDecimal, ReadsSignAndLeadingDigits)
{
    // Overflow saturates in each width: 4294967296 reads fully as 64-bit but clamps to INT32_MAX,
    // and twenty nines clamp to INT64_MAX. No digits, or a lone sign, reads 0.
    struct Case {
        std::wstring text;
        int64_t value64;
        int32_t value32;
    } cases[] = {
        {L"42", 42, 42},
        {L"-7", -7, -7},
        {L"+7", 7, 7},
        {L"12abc", 12, 12},
        {L"abc", 0, 0},
        {L"", 0, 0},
        {L"-", 0, 0},
        {L"4294967296", 4294967296LL, INT32_MAX},
        {L"-4294967296", -4294967296LL, INT32_MIN},
        {L"9223372036854775807", INT64_MAX, INT32_MAX},
        {L"99999999999999999999", INT64_MAX, INT32_MAX},
        {L"-9223372036854775808", INT64_MIN, INT32_MIN},
        {L"-99999999999999999999", INT64_MIN, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(ReadDecimal64(c.text), c.value64);
        EXPECT_EQ(ReadDecimal32(c.text), c.value32);
    }
}

}  // namespace
