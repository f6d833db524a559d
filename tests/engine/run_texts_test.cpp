/*
 * Checks the text helpers of an update run: elapsed-time text, whole-number percentages, the
 * summary message id chosen by package kinds, and version strings.
 */
#include <gtest/gtest.h>

#include "engine/run_texts.h"

namespace {

TEST(RunTexts, ElapsedTimeShowsMinutesWheneverThereAreHours)
{
    struct Case {
        ULONGLONG ms;
        const wchar_t* text;
    };
    // 5999 ms shows 5 seconds, so partial seconds are dropped. 3605000 ms still shows 0 minutes
    // between the 1 hour and the 5 seconds.
    const Case cases[] = {
        {0, L"進行時間 : 0秒 "},
        {5999, L"進行時間 : 5秒 "},
        {60000, L"進行時間 : 1分 0秒 "},
        {3605000, L"進行時間 : 1時間 0分 5秒 "},
        {7322000, L"進行時間 : 2時間 2分 2秒 "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ElapsedTimeText(c.ms), c.text) << c.ms;
}

TEST(RunTexts, PercentCutsTowardZeroAndTreatsAnEmptyTotalAsZero)
{
    EXPECT_EQ(Percent(1, 3), 33);
    EXPECT_EQ(Percent(2, 3), 66);
    // An empty total yields 0 instead of a division by zero.
    EXPECT_EQ(Percent(5, 0), 0);
    EXPECT_EQ(Percent(1ULL << 40, 1ULL << 40), 100);
}

TEST(RunTexts, SummaryMessageByKind)
{
    CPackageInfo software, database;
    database.kind = 2;
    EXPECT_EQ(UpdateSummaryMessage({software, database}), 10002u);
    EXPECT_EQ(UpdateSummaryMessage({software}), 10003u);
    EXPECT_EQ(UpdateSummaryMessage({database}), 10004u);
    EXPECT_EQ(UpdateSummaryMessage({}), 10005u);
}

TEST(RunTexts, VersionTexts)
{
    EXPECT_EQ(SoftwareVersionText(L"345"), L"v 3.4.5");
    EXPECT_EQ(DatabaseVersionText(L"20240501"), L"24.05.01");
}

}  // namespace
