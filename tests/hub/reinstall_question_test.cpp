/*
 * Checks that AskToReinstallEverything shows one box with resource string 2001 and returns true
 * only when that box is answered Yes.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "common/strings.h"
#include "hub/reinstall_question.h"
#include "tests/support/test_support.h"

using testing_support::MessageBoxAnswerer;

namespace {

TEST(ReinstallQuestion, AsksWithText2001AndOnlyYesReinstalls)
{
    struct Case {
        int answer;
        bool reinstall;
    };
    for (const Case& c : {Case{IDYES, true}, Case{IDNO, false}}) {
        // A new answerer for each case, so Count covers only this case's box.
        MessageBoxAnswerer answerer(LoadResourceString(57344), c.answer);
        EXPECT_EQ(AskToReinstallEverything(), c.reinstall) << c.answer;
        EXPECT_EQ(answerer.Count(), 1);
        EXPECT_EQ(answerer.LastText(), LoadResourceString(2001));
    }
}

}  // namespace
