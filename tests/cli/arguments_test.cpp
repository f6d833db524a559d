/*
 * Tests two rules of the command-line code. DriveLetterOf accepts only a single letter, optionally
 * followed by a colon and then one backslash. ParseCommandLine refuses an argument beginning with
 * "--" as a value option's value.
 */
#include <gtest/gtest.h>

#include "cli/arguments.h"

namespace {

TEST(DriveLetterOf, TakesALetterWithAtMostColonAndBackslash)
{
    struct Case {
        const wchar_t* text;
        wchar_t letter;
    };
    // A lowercase letter comes back in upper case; a forward slash, a doubled backslash, anything
    // after the backslash, a digit, a device-path prefix or an accented letter gives 0.
    const Case cases[] = {
        {L"E", L'E'}, {L"e", L'E'},   {L"E:", L'E'},       {L"z:\\", L'Z'}, {L"", 0},
        {L"E:/", 0},  {L"E:\\\\", 0}, {L"E:\\GOLF", 0},    {L"EF", 0},      {L"E\\", 0},
        {L"1:", 0},   {L":", 0},      {L"\\\\?\\E:\\", 0}, {L"É:", 0},      {L"E:.", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DriveLetterOf(c.text), c.letter) << testing::PrintToString(std::wstring(c.text));
}

TEST(ParseCommandLine, AValueOptionNeverTakesTheNextOptionAsItsValue)
{
    struct Case {
        std::vector<std::wstring> args;
        bool good;
        std::wstring from;
    };
    const Case cases[] = {
        {{L"restore", L"E:", L"--from", L"--json"}, false, L""},
        {{L"restore", L"E:", L"--from"}, false, L""},
        {{L"restore", L"E:", L"--from", L"D:\\Backup\\x", L"--json"}, true, L"D:\\Backup\\x"},
        {{L"restore", L"E:", L"--from", L"-x"}, true, L"-x"},
    };
    for (const Case& c : cases) {
        CommandLine line;
        std::wstring error;
        // Here from is the only value option and json a flag; "-x" is taken as a value because
        // only a "--" prefix marks an option.
        EXPECT_EQ(ParseCommandLine(c.args, {L"from"}, {L"json"}, line, error), c.good)
            << testing::PrintToString(c.args);
        if (c.good)
            EXPECT_EQ(line.Option(L"from"), c.from);
        else
            EXPECT_EQ(error, L"option --from needs a value");
    }
}

}  // namespace
