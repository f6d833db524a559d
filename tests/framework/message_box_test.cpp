/*
 * Tests AppMessageBox's icon choice and text. WithDefaultIcon adds an exclamation to OK and
 * OK/Cancel, a question mark to the Yes/No sets and nothing to Retry/Cancel, and it keeps any icon
 * already named. The second test answers boxes by the application title, once for literal text and
 * once for a string resource id.
 */
#include <gtest/gtest.h>

#include "framework/message_box.h"
#include "tests/support/test_support.h"

namespace {

TEST(AppMessageBox, IconFollowsTheButtonsUnlessOneIsNamed)
{
    struct Case {
        UINT type;
        UINT expected;
    };
    const Case cases[] = {
        {MB_OK, MB_OK | MB_ICONEXCLAMATION},
        {MB_OKCANCEL, MB_OKCANCEL | MB_ICONEXCLAMATION},
        {MB_YESNO, MB_YESNO | MB_ICONQUESTION},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, MB_YESNOCANCEL | MB_DEFBUTTON2 | MB_ICONQUESTION},
        {MB_RETRYCANCEL, MB_RETRYCANCEL},
        {MB_YESNO | MB_ICONSTOP, MB_YESNO | MB_ICONSTOP},
        {MB_OK | MB_ICONINFORMATION, MB_OK | MB_ICONINFORMATION},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithDefaultIcon(c.type), c.expected) << std::hex << c.type;
}

TEST(AppMessageBox, CarriesTheApplicationTitleAndReturnsTheAnswer)
{
    testing_support::MessageBoxAnswerer answerer(L"Tovalo Quickport", IDCANCEL);
    EXPECT_EQ(AppMessageBox(L"first text", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(answerer.LastText(), L"first text");

    EXPECT_EQ(AppMessageBox(1031, MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(answerer.LastText(),
              L"ライブアップデートを実行することができません。\nTovalo Quickportをもう一度インストールしてください。");
    EXPECT_EQ(answerer.Count(), 2);
}

}  // namespace
