/*
 * Tests the setup-list functions that need no server. CutSetupListLines splits text into trimmed
 * lines and drops empty ones; IsSafeSetupFileName decides whether a listed name stays inside the
 * install folder; ReadSetupListLines turns lines into SetupListEntry values or a reason;
 * SameDigest compares digest text. The ReadSetupListLines cases show a list as a count line and a
 * note line, then three lines per entry: name, digest and size. Each test is a table, with
 * SCOPED_TRACE naming the input of a failing row.
 */
#include "protocol/setup_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::wstring>;

TEST(CutSetupListLines, LineEndsAndEmptyLines)
{
    // Line feeds alone end lines; a CR before a line feed goes with the blanks trimmed from the
    // line, so a CR in the middle of a line stays in its text.
    struct Case {
        std::wstring text;
        Lines lines;
    } cases[] = {
        {L"", {}},
        {L"\n\n\n", {}},
        {L"0\nfree text", {L"0", L"free text"}},
        {L"0\nfree text\n", {L"0", L"free text"}},
        {L"0\n\n\nfree text\n\n\n", {L"0", L"free text"}},
        // CR LF ends and empty CR LF lines at the end read like bare line feeds.
        {L"1\r\nnote\r\na.exe\r\nd\r\n5\r\n\r\n\r\n", {L"1", L"note", L"a.exe", L"d", L"5"}},
        {L"\r\n0\r\n\r\nx", {L"0", L"x"}},
        // A line of blanks counts, as empty text; blanks around a line go.
        {L"0\n  \t \nx", {L"0", L"", L"x"}},
        {L"  2 \n\t note\t", {L"2", L"note"}},
        {L"0\rx", {L"0\rx"}},  // a carriage return alone is no line end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(CutSetupListLines(c.text), c.lines);
    }
}

TEST(IsSafeSetupFileName, KeepsNamesInsideTheFolder)
{
    // Names are relative paths with either separator. Refused are empty, rooted, UNC and drive
    // forms, a stream colon, . and .. components, trailing dots or blanks, empty components,
    // reserved device names with or without an extension, and wildcard, angle, pipe, quote and
    // control characters. Names that only contain dots pass, as do COM10 and console, which are
    // not reserved names themselves.
    struct Case {
        std::wstring name;
        bool safe;
    } cases[] = {
        {L"TovaloHub.exe", true},
        {L"res\\ko.dll", true},
        {L"res/ko.dll", true},
        {L"..data", true},
        {L"a..b.txt", true},
        {L"COM10.txt", true},
        {L"console.txt", true},
        {L"", false},
        {L"\\Windows\\x.dll", false},
        {L"/etc/x", false},
        {L"\\\\server\\share\\x", false},
        {L"C:x.exe", false},
        {L"C:\\x.exe", false},
        {L"a.exe:stream", false},
        {L"..", false},
        {L"..\\TovaloHub.exe", false},
        {L"res\\..\\..\\x.dll", false},
        {L"res/../x.dll", false},
        {L".", false},
        {L"res\\.\\x.dll", false},
        {L"...", false},
        {L"TovaloHub.exe.", false},  // Windows would write TovaloHub.exe
        {L"TovaloHub.exe ", false},
        {L"res \\x.dll", false},
        {L"res\\\\x.dll", false},
        {L"res\\", false},
        {L"CON", false},
        {L"nul.txt", false},
        {L"res\\Aux.dll", false},
        {L"COM1", false},
        {L"lpt9.log", false},
        {L"CONOUT$", false},
        {L"NUL .txt", false},
        {L"a?.exe", false},
        {L"a*.exe", false},
        {L"a<b", false},
        {L"a|b", false},
        {L"a\"b", false},
        {L"a\tb", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        EXPECT_EQ(IsSafeSetupFileName(c.name), c.safe);
    }
}

TEST(ReadSetupListLines, ReadsEntriesOrRejectsTheList)
{
    // Two 32-digit digests, one lower and one upper case.
    const std::wstring d1 = L"0123456789abcdef0123456789abcdef";
    const std::wstring d2 = L"FEDCBA9876543210FEDCBA9876543210";
    // The count reads only its sign and leading digits, so 2files is 2 and an empty line is 0; a
    // negative count or 2147483647 is refused, and there must be exactly 2 + 3 × count lines.
    // Sizes may be negative, empty (read as 0) or saturate at INT64_MAX. Digests are not checked,
    // so an empty one passes. Names must be unique by case and separator; download, backup or
    // .Part suffixes and the four short-name rows are refused.
    struct Case {
        Lines lines;
        bool valid;
        std::vector<SetupListEntry> entries;
    } cases[] = {
        {{L"0", L"note"}, true, {}},
        {{L"+0", L"anything at all"}, true, {}},
        {{L"", L""}, true, {}},  // no digits read as 0
        {{L"1", L"n", L"TovaloHub.exe", d1, L"1024"}, true, {{L"TovaloHub.exe", d1, 1024}}},
        {{L"2files", L"n", L"a.dll", d1, L"12 bytes", L"res\\b.bmp", d2, L"-7"},
         true,
         {{L"a.dll", d1, 12}, {L"res\\b.bmp", d2, -7}}},
        {{L"1", L"n", L"a.dll", L"", L""}, true, {{L"a.dll", L"", 0}}},
        {{L"1", L"n", L"a.dll", d1, L"99999999999999999999"}, true, {{L"a.dll", d1, INT64_MAX}}},
        {{}, false, {}},
        {{L"0"}, false, {}},
        {{L"0", L"n", L"extra"}, false, {}},
        {{L"1", L"n", L"a.dll", d1}, false, {}},              // one line too few
        {{L"1", L"n", L"a.dll", d1, L"1", L"x"}, false, {}},  // one line too many
        {{L"-1", L"n"}, false, {}},
        {{L"2147483647", L"n"}, false, {}},
        {{L"1", L"n", L"", d1, L"1"}, false, {}},
        {{L"1", L"n", L"..\\evil.exe", d1, L"1"}, false, {}},
        {{L"1", L"n", L"C:\\evil.exe", d1, L"1"}, false, {}},
        {{L"1", L"n", L"TovaloHub.exe.", d1, L"1"}, false, {}},
        {{L"2", L"n", L"a.dll", d1, L"1", L"A.DLL", d1, L"1"}, false, {}},  // one file twice
        {{L"2", L"n", L"res\\a", d1, L"1", L"res/a", d1, L"1"}, false, {}},
        {{L"2", L"n", L"a.exe", d1, L"1", L"a.exe_", d1, L"1"}, false, {}},           // another's download
        {{L"2", L"n", L"a.exe.bak", d1, L"1", L"a.exe", d1, L"1"}, false, {}},        // another's backup
        {{L"1", L"n", L"TovaloRefresh.exe_", d1, L"1"}, false, {}},                   // a pending copy alone
        {{L"1", L"n", L"TovaloSwap.exe.BAK", d1, L"1"}, false, {}},                   // a backup alone
        {{L"1", L"n", L"TovaloSwap.exe_.Part", d1, L"1"}, false, {}},                 // a download in progress
        {{L"2", L"n", L"\u00c4.dat", d1, L"1", L"\u00e4.dat", d1, L"1"}, false, {}},  // letter case beyond ASCII
        {{L"2", L"n", L"\u0416\\a", d1, L"1", L"\u0436/A", d1, L"1"}, false, {}},
        // One-to-many upper cases do not join names for Windows: two files.
        {{L"2", L"n", L"\u00df.dat", d1, L"1", L"SS.dat", d1, L"1"},
         true,
         {{L"\u00df.dat", d1, 1}, {L"SS.dat", d1, 1}}},
        {{L"1", L"n", L"a_b.bakery", d1, L"1"}, true, {{L"a_b.bakery", d1, 1}}},
        // Short names open a file of another name: refused whatever the folder holds.
        {{L"1", L"n", L"TOVALO~1.EXE", d1, L"1"}, false, {}},
        {{L"1", L"n", L"TOVA~IBJ.EXE", d1, L"1"}, false, {}},
        {{L"1", L"n", L"res~1\\a.bmp", d1, L"1"}, false, {}},
        {{L"1", L"n", L"res/PICT~2", d1, L"1"}, false, {}},
        {{L"2", L"n", L"long~name.dat", d1, L"1", L"a~b.data", d1, L"2"},
         true,
         {{L"long~name.dat", d1, 1}, {L"a~b.data", d1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.lines));
        std::wstring reason;
        auto entries = ReadSetupListLines(c.lines, reason);
        // ASSERT ends the whole test on a mismatch, before entries is dereferenced below.
        ASSERT_EQ(entries.has_value(), c.valid) << testing::PrintToString(reason);
        if (!entries) {
            // Every rejection must give a reason.
            EXPECT_FALSE(reason.empty());
            continue;
        }
        ASSERT_EQ(entries->size(), c.entries.size());
        for (size_t i = 0; i < entries->size(); ++i) {
            EXPECT_EQ((*entries)[i].fileName, c.entries[i].fileName);
            EXPECT_EQ((*entries)[i].md5, c.entries[i].md5);
            EXPECT_EQ((*entries)[i].size, c.entries[i].size);
        }
    }
}

TEST(SameDigest, IgnoresLetterCaseOnly)
{
    // Only letter case is ignored; a trailing blank makes digests differ, and two empty digests
    // never match, so an empty digest matches nothing.
    EXPECT_TRUE(SameDigest(L"0a1b", L"0A1B"));
    EXPECT_TRUE(SameDigest(L"abcdef", L"abcdef"));
    EXPECT_FALSE(SameDigest(L"0a1b", L"0a1c"));
    EXPECT_FALSE(SameDigest(L"0a1b", L"0a1b "));
    EXPECT_FALSE(SameDigest(L"", L""));
}

}  // namespace
