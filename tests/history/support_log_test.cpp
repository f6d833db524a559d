// The support log: its lines, its daily files and what it keeps out.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/support_log.h"
#include "common/utf8.h"
#include "tests/support/test_support.h"

using testing_support::FileExists;
using testing_support::ReadFileBytes;
using testing_support::TempFolder;
using testing_support::WriteFileBytes;

namespace {

std::wstring DayName(int daysAgo)
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    FILETIME time;
    SystemTimeToFileTime(&now, &time);
    ULARGE_INTEGER value = {{time.dwLowDateTime, time.dwHighDateTime}};
    value.QuadPart -= static_cast<ULONGLONG>(daysAgo) * 86400ULL * 10000000ULL;
    time = {value.LowPart, value.HighPart};
    SYSTEMTIME day;
    FileTimeToSystemTime(&time, &day);
    wchar_t name[32];
    swprintf(name, 32, L"%04u-%02u-%02u.log", day.wYear, day.wMonth, day.wDay);
    return name;
}

TEST(SupportLog, LinesGoToTodaysFileAndOldDaysGo)
{
    // The log takes its day from the clock as this test does: should the UTC day turn while it
    // runs, the days it named are no longer the log's, and it runs once more in a new folder
    // (which cannot cross another midnight).
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::wstring day = DayName(0);
        TempFolder folder;
        const std::wstring logs = folder / L"data\\logs\\";
        SupportLog(L"before the log is open: nowhere");
        CreateDirectoryW((folder / L"data").c_str(), nullptr);
        CreateDirectoryW(logs.c_str(), nullptr);
        for (int daysAgo : {6, 7, 30})
            WriteFileBytes(logs + DayName(daysAgo), "old\r\n");
        WriteFileBytes(logs + L"notes.log", "the user's own");

        OpenSupportLog(logs, L"tovalo");
        SupportLog(L"first\nsecond line");
        SupportLog(L"エラー 23903");
        CloseSupportLog();
        SupportLog(L"after the close: nowhere");
        if (DayName(0) != day && attempt == 0)
            continue;

        const std::string today = ReadFileBytes(logs + day);
        EXPECT_NE(today.find("Z tovalo[" + std::to_string(GetCurrentProcessId()) + "] first\\nsecond line\r\n"),
                  std::string::npos)
            << today;
        EXPECT_NE(today.find("] \xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC 23903\r\n"), std::string::npos) << today;
        EXPECT_EQ(today.find("nowhere"), std::string::npos);
        EXPECT_TRUE(FileExists(logs + DayName(6))) << "seven days are kept: today and six before";
        EXPECT_FALSE(FileExists(logs + DayName(7)));
        EXPECT_FALSE(FileExists(logs + DayName(30)));
        EXPECT_TRUE(FileExists(logs + L"notes.log"));
        return;
    }
}

TEST(SupportLog, AnUnwritableFolderIsSkipped)
{
    TempFolder folder;
    WriteFileBytes(folder / L"file", "");
    OpenSupportLog(folder / L"file\\logs\\", L"tovalo");
    SupportLog(L"goes nowhere, fails nothing");
    CloseSupportLog();
    EXPECT_EQ(ReadFileBytes(folder / L"file"), "");
}

TEST(SupportLog, UrlsLoseTheirUserPart)
{
    struct Case {
        const wchar_t* url;
        const wchar_t* logged;
    };
    const Case cases[] = {
        {L"http://user:secret@host:8080/a/b?c=d", L"http://host:8080/a/b?c=d"},
        {L"https://user@host/", L"https://host/"},
        {L"http://a@b@host/x", L"http://host/x"},
        {L"http://host/path@not-a-user", L"http://host/path@not-a-user"},
        {L"http://host?q=a@b", L"http://host?q=a@b"},
        {L"http://host", L"http://host"},
        {L"user:pw@host/x", L"host/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlForLog(c.url), c.logged) << testing::PrintToString(std::wstring(c.url));
}

// Real lines read back from the day's file: each starts with the full UTC date and time of its
// writing, and an error's detail reaches the file without the user's profile folder or a URL's
// user part.
TEST(SupportLog, ALineReadBackHasItsDateAndTimeAndNamesNobody)
{
    TempFolder folder;
    const std::wstring logs = folder / L"logs\\";
    wchar_t profile[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH), 3u);
    SYSTEMTIME before;
    GetSystemTime(&before);
    OpenSupportLog(logs, L"tovalo");
    CAppException error(23002, L"The file cannot be written.");
    error.m_strDetail = std::wstring(profile) + L"\\Documents\\Tovalo\\X.DB: access denied";
    SupportLogError(error);
    SupportLog(L"GET http://ann:secret@127.0.0.1:8080/x: no reply, error 12029");
    CloseSupportLog();
    SYSTEMTIME after;
    GetSystemTime(&after);

    const std::string text = ReadFileBytes(logs + DayName(0));
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    ASSERT_EQ(lines.size(), 2u) << text;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
        char zone = 0;
        ASSERT_EQ(sscanf(line.c_str(), "%4u-%2u-%2uT%2u:%2u:%2u.%3u%c", &year, &month, &day, &hour, &minute, &second,
                         &millisecond, &zone),
                  8);
        EXPECT_EQ(zone, 'Z');
        EXPECT_EQ(line.substr(0, 10), ToUtf8(DayName(0).substr(0, 10)));
        const unsigned written = (hour * 60 + minute) * 60 + second;
        EXPECT_GE(written + 1, (before.wHour * 60u + before.wMinute) * 60u + before.wSecond);
        EXPECT_LE(written, (after.wHour * 60u + after.wMinute) * 60u + after.wSecond + 1);
    }
    EXPECT_NE(lines[0].find("detail: %USERPROFILE%\\Documents\\Tovalo\\X.DB: access denied"), std::string::npos);
    EXPECT_EQ(lines[1].substr(lines[1].find("] ")), "] GET http://127.0.0.1:8080/x: no reply, error 12029");
    EXPECT_EQ(text.find("secret"), std::string::npos);
}

}  // namespace
