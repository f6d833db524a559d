// Showing an error: the message box with the error's whole message, the answer, the support log.
#include <gtest/gtest.h>

#include <functional>

#include "common/errors.h"
#include "common/support_log.h"
#include "framework/error_report.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::MessageBoxAnswerer;

// An error of the base class with a message of its own.
class NamedError : public CException {
public:
    // Only a fixed text is given, so ReportError must fetch this class's message through
    // GetErrorMessage.
    BOOL GetErrorMessage(LPWSTR buffer, UINT maxChars) const override
    {
        wcsncpy_s(buffer, maxChars, L"a named failure", _TRUNCATE);
        return TRUE;
    }
};

TEST(ReportError, ShowsTheWholeMessageAndReturnsTheAnswer)
{
    // Longer than the 512 characters of GetErrorMessage's buffer: a server's refusal text can be.
    const std::wstring longText = std::wstring(600, L'x') + L"end";
    struct Case {
        std::function<void()> thrower;
        std::wstring shown;
    };
    // Long texts from CAppException and CRuntimeException must be shown whole. CAppException with
    // only code 20000 shows the text held for that code, and CAbortException still shows one box,
    // with empty text.
    const Case cases[] = {
        {[&] { throw CAppException(12000, longText.c_str()); }, longText},
        {[&] { throw CRuntimeException(longText); }, longText},
        {[] { throw CAppException(20000); }, L"現在アップデート中です。"},
        {[] { throw NamedError(); }, L"a named failure"},
        {[] { throw CAbortException(); }, L""},
    };
    for (const auto& c : cases) {
        // ReportError returns the answer unchanged, so the IDNO given here comes back.
        MessageBoxAnswerer answerer(L"Tovalo Quickport", IDNO);
        try {
            c.thrower();
        } catch (const CException& e) {
            EXPECT_EQ(ReportError(e, MB_YESNO), IDNO);
        }
        EXPECT_EQ(answerer.Count(), 1);
        EXPECT_EQ(answerer.LastText(), c.shown);
    }
}

TEST(ReportError, WritesTheErrorWithItsCodeAndDetailToTheSupportLog)
{
    testing_support::TempFolder folder;
    const std::wstring logs = folder.Path() + L"\\";
    // The log file's name is not predicted; it is found below by searching the folder for *.log.
    OpenSupportLog(logs, L"test");
    {
        MessageBoxAnswerer answerer(L"Tovalo Quickport", IDOK);
        // The nested exception's message is written after "detail:" on the same line.
        ReportError(CAppException(25000, L"install failed", CRuntimeException(std::wstring(L"disk gone"))));
        ReportError(CRuntimeException(std::wstring(L"plain failure")));
        EXPECT_EQ(answerer.Count(), 2);
    }
    CloseSupportLog();

    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((logs + L"*.log").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    const std::string log = testing_support::ReadFileBytes(logs + found.cFileName);
    // Each entry follows a closing "]" and ends with CRLF; a code gives "error 25000:", and no
    // code gives "error:".
    EXPECT_NE(log.find("] error 25000: install failed; detail: disk gone\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] error: plain failure\r\n"), std::string::npos) << log;
}

}  // namespace
