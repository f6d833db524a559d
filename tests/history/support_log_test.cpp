// The support log: its lines, its daily files and what it keeps out.
#include <gtest/gtest.h>

#include <windows.h>

#include "common/support_log.h"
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

}  // namespace
