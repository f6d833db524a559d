// tovalo lint-setuplist run whole under Wine on setup lists written to a folder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

CapturedRun Tovalo(const std::wstring& arguments)
{
    return RunProcessCaptured(L"\"" + ProgramPath(L"cli", L"tovalo.exe") + L"\" " + arguments, 60000);
}

TEST(LintSetupList, PrintsTheFilesOrTheFault)
{
    TempFolder folder;
    // The list's name holds a space, so each command line below puts it in quotes.
    const std::wstring list = folder / L"Velor Setup.txt";
    // One setup list per case. From the cases, the first line gives the file count N, the second
    // is a note, and each file takes three lines: name, md5 and size. A valid list therefore has
    // exactly 3N + 2 lines, not counting empty lines at the end. The first case has N = 2 and 8
    // lines followed by two empty ones, and it is accepted. "one line too many" has N = 0 and 3
    // lines against the 2 it needs.
    struct Case {
        const char* name;
        std::string text;
        bool valid;
        std::vector<std::string> files;
        std::string reason;  // of an invalid list
    } cases[] = {
        {"two files, CR LF, empty lines at the end",
         "2\r\nTovalo Quickport\r\nTovaloHub.exe\r\n0123456789abcdef0123456789abcdef\r\n2048\r\n"
         "res/ko.dll\r\nFEDCBA9876543210FEDCBA9876543210\r\n17\r\n\r\n\r\n",
         true,
         {"TovaloHub.exe", "res/ko.dll"}},
        {"nothing to fetch", "0\nnote\n", true, {}},
        {"one line too many", "0\nnote\nextra\n", false, {}, "the list names 0 files but has 3 lines, not 3N + 2"},
        {"one line only", "0\n", false, {}, "fewer than 2 lines"},
        {"leaves the folder",
         "1\nnote\n..\\x.exe\n0123456789abcdef0123456789abcdef\n1\n",
         false,
         {},
         "file 1 leaves the installation folder: \"..\\x.exe\""},
        {"device name",
         "1\nnote\nCOM1.dll\n0123456789abcdef0123456789abcdef\n1\n",
         false,
         {},
         "file 1 leaves the installation folder: \"COM1.dll\""},
        {"a pending copy's name",
         "1\nnote\nTovaloRefresh.exe_\n0123456789abcdef0123456789abcdef\n1\n",
         false,
         {},
         "file 1 has the name of a pending copy, a backup or a download: \"TovaloRefresh.exe_\""},
        {"the same file twice",
         "2\nnote\nTovaloHub.exe\n0123456789abcdef0123456789abcdef\n1\n"
         "tovalohub.EXE\n0123456789abcdef0123456789abcdef\n1\n",
         false,
         {},
         "file 2 names the same file as file 1: \"tovalohub.EXE\""},
        {"a short (8.3) name, which TovaloRefresh refuses",
         "1\nnote\nTOVALO~1.EXE\n0123456789abcdef0123456789abcdef\n1\n",
         false,
         {},
         "file 1 has the form of a short (8.3) name: \"TOVALO~1.EXE\""},
    };
    // Every case overwrites the same list file, so each run reads only that case's text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(list, c.text);
        CapturedRun run = Tovalo(L"lint-setuplist \"" + list + L"\" --json");
        ASSERT_TRUE(run.finished);
        // A valid list exits with 0 and an invalid one with 1. Output and errors are printed if
        // the code is wrong.
        EXPECT_EQ(run.exitCode, c.valid ? 0u : 1u) << run.output << run.errors;
        // The JSON report comes on standard output for invalid lists too. If that output is not
        // JSON, parse throws and the test fails.
        nlohmann::json doc = nlohmann::json::parse(run.output);
        EXPECT_EQ(doc["valid"], c.valid);
        // An invalid list is judged only by its exact error text. Its "files" are not checked.
        if (!c.valid) {
            EXPECT_EQ(doc["error"], c.reason);
            continue;
        }
        ASSERT_EQ(doc["files"].size(), c.files.size());
        for (size_t i = 0; i < c.files.size(); ++i)
            EXPECT_EQ(doc["files"][i]["fileName"], c.files[i]);
    }
    // The first case is run again without --json. In text mode each file gets a line showing its
    // name, its size in bytes and its md5.
    WriteFileBytes(list, cases[0].text);
    CapturedRun text = Tovalo(L"lint-setuplist \"" + list + L"\"");
    EXPECT_EQ(text.exitCode, 0u);
    EXPECT_NE(text.output.find("TovaloHub.exe  2048 bytes  md5 0123456789abcdef0123456789abcdef"), std::string::npos)
        << text.output;

    // A list file that does not exist exits with 1, like an invalid list. A call with no list at
    // all exits with 2.
    CapturedRun missing = Tovalo(L"lint-setuplist \"" + (folder / L"none.txt") + L"\"");
    EXPECT_EQ(missing.exitCode, 1u);
    EXPECT_EQ(Tovalo(L"lint-setuplist").exitCode, 2u);
}

}  // namespace
