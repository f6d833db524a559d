// String-table texts and their printf-style filling (the test links TovaloHub's string table).
#include <gtest/gtest.h>

#include "common/strings.h"

namespace {

TEST(LoadFormattedString, FillsPlaceholdersOfTheTableText)
{
    EXPECT_EQ(LoadFormattedString(3025, L"http://golfver.example:8196"),
              L"http://golfver.example:8196に接続することができません。");
    EXPECT_EQ(LoadFormattedString(3002, 3, 12), L"03 / 12");
    std::wstring space = LoadFormattedString(3015, L"C:\\", L"C:\\", 1200);
    EXPECT_EQ(space.rfind(L"Tovaloデータは"
                          L"C:\\"
                          L"ドライブに",
                          0),
              0u);
    EXPECT_NE(space.find(L"C:\\ドライブにも1200MB以上"), std::wstring::npos);
}

TEST(LoadFormattedString, MissingTextGivesEmptyText)
{
    EXPECT_EQ(LoadFormattedString(4711, L"unused"), L"");
    EXPECT_EQ(LoadResourceString(4711), L"");
}

TEST(LoadFormattedString, LongArgumentsAreNeverCut)
{
    std::wstring name(5000, L'x');
    std::wstring text = LoadFormattedString(3023, name.c_str());
    EXPECT_EQ(text, L"ファイルへのアクセスエラーで" + name + L"データをダウンロードすることができません。");
}

TEST(FormatText, UsesTheWideConventionsOfThePlatform)
{
    EXPECT_EQ(FormatText(L"%s=%I64u", L"size", 5000000000ULL), L"size=5000000000");
    EXPECT_EQ(FormatText(L"%d%%", 50), L"50%");
    EXPECT_EQ(FormatText(L""), L"");
}

}  // namespace
