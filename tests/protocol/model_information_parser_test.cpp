/*
 * Checks ReadModelInformation on model information files split at line feeds by SplitAndTrim, and
 * IsSafeRelativePath on the names packages may use. File builds a valid eight-line file (start
 * tag, three header keys, two package lines, end tag, domain line) with chosen lines swapped.
 * Outcome reduces each result to 0, a detail number under code 13000, or kPackageText. Release
 * supplies the version and model fields that appear in every package URL, and the failure cases
 * also check that a failed read leaves packages and domain empty.
 */
#include "protocol/model_information_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/relative_path.h"
#include "protocol/text_fields.h"

namespace {

// Outcome returns this for a package fault, whose reason is text with detail number 0; the other
// results are 0 or a detail number from 1025 to 1030.
constexpr int kPackageText = -1;  // a package fault: code 13000 with a text of its own

CModelInformation Release()
{
    CModelInformation info;
    info.mainVersion = L"A";
    info.subVersion = L"B";
    info.modelCode = L"XY";
    return info;
}

// A well-formed file with two packages; `lines` replaces lines by number (from 1).
std::wstring File(std::vector<std::pair<int, std::wstring>> replacements = {}, const std::wstring& end = L"\n")
{
    std::vector<std::wstring> lines = {
        L"TOVALO_MODEL_INFORMATION_START",
        L"FIRMWAREVERSION=123",
        L"DBVERSION=20240501",
        L"PKG_COUNT=2",
        L"0,1,FW.BIN,0123456789abcdef0123456789abcdef,SYSTEM/,100",
        L"1,0,course.dat,fedcba9876543210fedcba9876543210,DATA/,2048",
        L"TOVALO_MODEL_INFORMATION_END",
        L"DOMAIN=http://d.example",
    };
    // Numbers count from 1, so {2, text} replaces the FIRMWAREVERSION line.
    for (auto& [number, text] : replacements)
        lines[static_cast<size_t>(number - 1)] = text;
    std::wstring file;
    // Every line, the last one included, is followed by end.
    for (const auto& line : lines)
        file += line + end;
    return file;
}

// 0 when the file reads; else the detail number, or kPackageText.
int Outcome(const std::wstring& file, CModelInformation& info)
{
    auto error = ReadModelInformation(SplitAndTrim(file, L"\n"), info);
    if (!error)
        return 0;
    EXPECT_EQ(error->code, 13000);
    // Detail number 0 marks a package fault, whose reason must then be in detailText.
    if (error->detailId == 0) {
        EXPECT_FALSE(error->detailText.empty());
        return kPackageText;
    }
    return error->detailId;
}

TEST(ReadModelInformation, FillsTheHeaderAndThePackages)
{
    CModelInformation info = Release();
    ASSERT_EQ(Outcome(File(), info), 0);
    EXPECT_EQ(info.firmwareVersion, L"123");
    EXPECT_EQ(info.databaseVersion, L"20240501");
    EXPECT_EQ(info.domain, L"http://d.example");
    ASSERT_EQ(info.packages.size(), 2u);
    const CPackageInfo& course = info.packages[1];
    EXPECT_EQ(course.kind, 1);
    EXPECT_EQ(course.group, 0);
    EXPECT_EQ(course.fileName, L"course.dat");
    EXPECT_EQ(course.md5, L"fedcba9876543210fedcba9876543210");
    EXPECT_EQ(course.directory, L"DATA/");
    EXPECT_EQ(course.size, 2048);
    // The URL joins the domain, then mainVersion, subVersion and modelCode from Release, each
    // followed by a slash, then the directory and the file name.
    EXPECT_EQ(course.url, L"http://d.example/A/B/XY/DATA/course.dat");
    EXPECT_EQ(info.packages[0].url, L"http://d.example/A/B/XY/SYSTEM/FW.BIN");
}

TEST(ReadModelInformation, LineEndsBlankLinesAndBlanksDoNotMatter)
{
    CModelInformation expected = Release();
    ASSERT_EQ(Outcome(File(), expected), 0);
    // Each variant must read like the plain file. Line ends, surrounding blanks, a doubled = or
    // comma, text after the count and fields beyond six are all ignored. The line after the
    // packages, where the end tag stands, is not checked either.
    struct Case {
        const char* name;
        std::wstring file;
    } cases[] = {
        {"CR LF", File({}, L"\r\n")},
        {"empty lines and several line feeds at the end", L"\n\n" + File({}, L"\n\n\n")},
        {"blanks around = and at line ends",
         File({{2, L"  FIRMWAREVERSION =  123 \t"}, {8, L"DOMAIN = http://d.example "}})},
        {"two = together", File({{2, L"FIRMWAREVERSION==123"}})},
        {"line N + 5 is never read", File({{7, L"  "}})},
        {"count followed by other characters", File({{4, L"PKG_COUNT=2 packages"}})},
        {"blanks around fields",
         File({{6, L" 1 , 0 , course.dat , fedcba9876543210fedcba9876543210 , DATA/ , 2048 "}})},
        {"seven fields", File({{6, L"1,0,course.dat,fedcba9876543210fedcba9876543210,DATA/,2048,extra,more"}})},
        {"two commas act as one", File({{6, L"1,0,,course.dat,,fedcba9876543210fedcba9876543210,DATA/,2048"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CModelInformation info = Release();
        ASSERT_EQ(Outcome(c.file, info), 0);
        EXPECT_EQ(info.firmwareVersion, expected.firmwareVersion);
        EXPECT_EQ(info.domain, expected.domain);
        ASSERT_EQ(info.packages.size(), 2u);
        EXPECT_EQ(info.packages[1].fileName, L"course.dat");
        EXPECT_EQ(info.packages[1].directory, L"DATA/");
        EXPECT_EQ(info.packages[1].size, 2048);
        EXPECT_EQ(info.packages[1].url, expected.packages[1].url);
    }
}

TEST(ReadModelInformation, ReportsTheFirstFault)
{
    const std::wstring bom = L"\u00ef\u00bb\u00bf";  // a UTF-8 byte-order mark read as ANSI
    // Detail numbers: 1025 for the empty and five-line files, and 1026 when the start tag is not
    // exact, which includes letter case and a leading byte-order mark. 1027 is a bad header key or
    // value, and 1028 is PKG_COUNT without =. 1029 is a count that is zero, negative, not a
    // number, too large, or needs more lines than exist: count 3 needs 4 + 3 + 1 + 1 = 9 lines,
    // but the file has 8. 1030 is a missing DOMAIN line or one with a query.
    struct Case {
        const char* name;
        std::wstring file;
        int outcome;
    } cases[] = {
        {"empty", L"", 1025},
        {"five lines", L"TOVALO_MODEL_INFORMATION_START\nFIRMWAREVERSION=1\nDBVERSION=2\nPKG_COUNT=1\nx\n", 1025},
        {"start tag in lower case", File({{1, L"tovalo_model_information_start"}}), 1026},
        {"byte-order mark before the tag", bom + File(), 1026},
        {"nothing after =", File({{2, L"FIRMWAREVERSION="}}), 1027},
        {"second = after the value", File({{2, L"FIRMWAREVERSION=1=2"}}), 1027},
        {"key in lower case", File({{2, L"firmwareversion=123"}}), 1027},
        {"DBVERSION line wrong", File({{3, L"DB_VERSION=20240501"}}), 1027},
        {"PKG_COUNT without =", File({{4, L"PKG_COUNT 2"}}), 1028},
        {"count 0", File({{4, L"PKG_COUNT=0"}}), 1029},
        {"count not a number", File({{4, L"PKG_COUNT=two"}}), 1029},
        {"negative count", File({{4, L"PKG_COUNT=-2"}}), 1029},
        {"huge count", File({{4, L"PKG_COUNT=99999999999"}}), 1029},
        {"count 3 with 8 lines", File({{4, L"PKG_COUNT=3"}}), 1029},
        {"DOMAIN missing", File({{8, L"URL=http://d.example"}}), 1030},
        {"DOMAIN with a query", File({{8, L"DOMAIN=http://d.example/?a=b"}}), 1030},
        {"DOMAIN fault before a package fault", File({{5, L"x"}, {8, L"DOMAIN"}}), 1030},
        {"package with five fields", File({{5, L"0,1,FW.BIN,0123,100"}}), kPackageText},
        {"blank line counts as a package line", File({{5, L"   "}}), kPackageText},
        {"absolute directory", File({{6, L"1,0,course.dat,md5,/DATA/,2048"}}), kPackageText},
        {"backslash directory", File({{6, L"1,0,course.dat,md5,\\Windows\\,2048"}}), kPackageText},
        {"drive letter", File({{6, L"1,0,course.dat,md5,C:\\DATA\\,2048"}}), kPackageText},
        {"file name climbs out", File({{6, L"1,0,..\\..\\evil.dat,md5,DATA/,2048"}}), kPackageText},
        {"directory climbs out", File({{6, L"1,0,course.dat,md5,DATA/../../,2048"}}), kPackageText},
        {"dots and blanks Windows reads as ..", File({{6, L"1,0,course.dat,md5,DATA/. . ./,2048"}}), kPackageText},
        {"blank file name", File({{6, L"1,0,   ,md5,DATA/,2048"}}), kPackageText},
        {"file name Windows trims", File({{6, L"1,0,course.dat.,md5,DATA/,2048"}}), kPackageText},
        {"empty directory with a file name Windows trims", File({{6, L"1,0,DATA.,md5,,2048"}}), kPackageText},
        {"DOS device as file name", File({{6, L"1,0,com9.db,md5,DATA/,2048"}}), kPackageText},
        {"DOS device as directory", File({{6, L"1,0,course.dat,md5,NUL/,2048"}}), kPackageText},
        {"negative size", File({{6, L"1,0,course.dat,md5,DATA/,-2"}}), kPackageText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CModelInformation info = Release();
        EXPECT_EQ(Outcome(c.file, info), c.outcome);
        EXPECT_TRUE(info.packages.empty());  // a failed read leaves nothing behind
        EXPECT_EQ(info.domain, L"");
    }
}

// Accepted: empty names, doubled separators, and names that only contain dots or look like devices
// (COM10, COMX, CONSOLE.DB, a device name as extension). Rejected: rooted or drive paths, any
// colon, components that are or reduce to .., components ending in a dot or blank, and device
// names in any case, in any component and with any extension. CONIN$, CONOUT$ and COM with a
// superscript digit are rejected too.
TEST(IsSafeRelativePath, AcceptsOnlyNamesThatStayBelowTheRootAsWritten)
{
    for (const wchar_t* path : {L"", L"DATA/", L"DATA\\SUB\\", L"course.dat", L"a..b/", L"..a/", L"v1.2.dat", L"a//b",
                                L"CONSOLE.DB", L"COM10", L"LPT", L"NULL/", L"AUXILIARY.dat", L"COMX.db", L"x.CON"})
        EXPECT_TRUE(IsSafeRelativePath(path)) << testing::PrintToString(std::wstring(path));
    for (const wchar_t* path : {L"/", L"\\x", L"C:x", L"x:y", L"..", L"../", L"a/../b", L"a\\..", L"...", L" .. /",
                                // names Windows trims
                                L"./x", L"MASTER.DB.", L"DATA /x", L"DATA/ /x", L"x ",
                                // DOS devices, any case, with or without an extension
                                L"COM1", L"com9.db", L"LPT1", L"AUX", L"PRN", L"NUL", L"CON", L"con.txt", L"Nul .db",
                                L"DATA/LPT3/x", L"CONIN$", L"conout$.x", L"COM\u00b9"})
        EXPECT_FALSE(IsSafeRelativePath(path)) << testing::PrintToString(std::wstring(path));
}

}  // namespace
