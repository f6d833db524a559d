/*
 * Checks that CurrentExceptionFailure turns any thrown value into an exit status and console text.
 * Each case's lambda throws one kind of value, FailureOf catches and converts it, and the loop
 * compares the status and the text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "cli/commands.h"
#include "cli/error_text.h"
#include "common/errors.h"

namespace {

// CurrentExceptionFailure is called inside catch (...), while the thrown value is still being
// handled. When nothing is thrown, a nonfatal failure is recorded and an empty CommandFailure is
// returned, so the remaining cases still run.
CommandFailure FailureOf(const std::function<void()>& thrower)
{
    try {
        thrower();
    } catch (...) {
        return CurrentExceptionFailure();
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

TEST(CommandFailure, EveryExceptionEndsWithAStatusAndAMessage)
{
    struct Case {
        const char* what;
        std::function<void()> thrower;
        int status;
        const wchar_t* text;
    };
    const Case cases[] = {
        {"application error with a detail",
         [] {
             CAppException e(13000, L"release unreadable");
             // Each detail line is expected indented by two spaces under the message, and the
             // trailing newline adds no empty line.
             e.m_strDetail = L"first line\nsecond line\n";
             throw e;
         },
         EXIT_FAILED, L"release unreadable\n  first line\n  second line\n"},
        {"detail equal to the message", [] { throw CAppException(25000, L"copy failed"); }, EXIT_FAILED,
         L"copy failed\n"},
        {"runtime error", [] { throw CRuntimeException(std::wstring(L"There is no Tovalo on drive Q:.")); },
         EXIT_FAILED, L"There is no Tovalo on drive Q:.\n"},
        {"cancellation", [] { throw CAbortException(); }, EXIT_STOPPED, L"Stopped.\n"},
        {"standard exception", [] { throw std::runtime_error("disk on fire"); }, EXIT_FAILED,
         L"Unexpected error: disk on fire\n"},
        {"anything else", [] { throw 42; }, EXIT_FAILED, L"Unexpected error of an unknown kind.\n"},
    };
    for (const Case& c : cases) {
        CommandFailure failure = FailureOf(c.thrower);
        EXPECT_EQ(failure.status, c.status) << c.what;
        EXPECT_EQ(failure.text, c.text) << c.what;
    }
}

}  // namespace
