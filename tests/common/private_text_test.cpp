// The scrubber every text for the support log and the run history passes: profile folders and the
// user part of URLs, in texts of several scripts.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "common/private_text.h"

namespace {

TEST(PrivateText, ProfileFoldersAndUrlUsersAreLeftOut)
{
    const std::vector<std::wstring> profiles = {L"C:\\Users\\Ann", L"D:\\Profiles\\\u5c71\u7530",
                                                L"C:\\Users\\JOHNSM~1"};
    struct Case {
        const wchar_t* text;
        const wchar_t* scrubbed;
    };
    const Case cases[] = {
        {L"cannot write C:\\Users\\Ann\\Documents\\Tovalo\\X.DB",
         L"cannot write %USERPROFILE%\\Documents\\Tovalo\\X.DB"},
        {L"c:\\users\\ann\\AppData", L"%USERPROFILE%\\AppData"},
        {L"C:/Users/Ann/Documents", L"%USERPROFILE%/Documents"},
        {L"\\\\?\\C:\\Users\\Ann\\Documents\\Tovalo\\", L"\\\\?\\%USERPROFILE%\\Documents\\Tovalo\\"},
        {L"file:///C:/Users/Ann/x.txt", L"file:///%USERPROFILE%/x.txt"},
        {L"\"C:\\Users\\Ann\"", L"\"%USERPROFILE%\""},
        {L"C:\\Users\\Ann", L"%USERPROFILE%"},
        // A profile folder outside C:\Users, and the 8.3 short form of one.
        {L"D:\\Profiles\\\u5c71\u7530\\Documents\\\u30b3\u30fc\u30b9.DAT",
         L"%USERPROFILE%\\Documents\\\u30b3\u30fc\u30b9.DAT"},
        {L"C:\\Users\\JOHNSM~1\\AppData\\Local", L"%USERPROFILE%\\AppData\\Local"},
        // Another account's profile names a person too; the shared folders name nobody.
        {L"C:\\Users\\\uae40\uc601\ud76c\\Documents \uc800\uc7a5 \uc2e4\ud328",
         L"%USERPROFILE%\\Documents \uc800\uc7a5 \uc2e4\ud328"},
        {L"E:\\Documents and Settings\\bob\\x", L"%USERPROFILE%\\x"},
        {L"C:\\Users\\Public\\Documents", L"C:\\Users\\Public\\Documents"},
        {L"C:\\Users\\Annabel\\x", L"%USERPROFILE%\\x"},
        {L"\u30d5\u30a1\u30a4\u30eb C:\\Users\\Ann\\a.txt \u3092\u958b\u3051\u307e\u305b\u3093",
         L"\u30d5\u30a1\u30a4\u30eb %USERPROFILE%\\a.txt \u3092\u958b\u3051\u307e\u305b\u3093"},
        // URLs: the user part goes, wherever the URL stands; one without stays as it is.
        {L"GET http://user:secret@host:8080/a/b?c=d: no reply", L"GET http://host:8080/a/b?c=d: no reply"},
        {L"https://user@host/", L"https://host/"},
        {L"http://a@b@host/x", L"http://host/x"},
        {L"two: http://u:p@one/ and ftp://me@two", L"two: http://one/ and ftp://two"},
        {L"\uc11c\ubc84 http://\uc0ac\uc6a9\uc790:\ube44\ubc00@host/ \uc624\ub958",
         L"\uc11c\ubc84 http://host/ \uc624\ub958"},
        {L"http://host/path@not-a-user", L"http://host/path@not-a-user"},
        {L"mail me: ann@example.com", L"mail me: ann@example.com"},
        {L"http://127.0.0.1:8080/2024A/01/KX505T/GOLF/X.DB", L"http://127.0.0.1:8080/2024A/01/KX505T/GOLF/X.DB"},
        {L"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrubPrivateText(c.text, profiles), c.scrubbed) << testing::PrintToString(std::wstring(c.text));
}

// Without folders given, the profile is the one the environment names.
TEST(PrivateText, TheSignedInUsersProfileIsTheEnvironments)
{
    wchar_t profile[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
    ASSERT_GT(length, 3u);
    const std::wstring text = L"cannot open " + std::wstring(profile) + L"\\Documents\\Tovalo\\X.DB";
    EXPECT_EQ(ScrubPrivateText(text), L"cannot open %USERPROFILE%\\Documents\\Tovalo\\X.DB");
}

}  // namespace
