#include <gtest/gtest.h>

#include "cli/arguments.h"

namespace {

TEST(DriveLetterOf, TakesALetterWithAtMostColonAndBackslash)
{
    struct Case {
        const wchar_t* text;
        wchar_t letter;
    };
    const Case cases[] = {
        {L"E", L'E'}, {L"e", L'E'},   {L"E:", L'E'},       {L"z:\\", L'Z'}, {L"", 0},
        {L"E:/", 0},  {L"E:\\\\", 0}, {L"E:\\GOLF", 0},    {L"EF", 0},      {L"E\\", 0},
        {L"1:", 0},   {L":", 0},      {L"\\\\?\\E:\\", 0}, {L"É:", 0},      {L"E:.", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DriveLetterOf(c.text), c.letter) << testing::PrintToString(std::wstring(c.text));
}

}  // namespace
