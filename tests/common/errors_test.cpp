/*
 * Tests how each exception type fills m_strMessage and m_strDetail: from string-table text by
 * code, from text the caller gives, or from a wrapped cause. It also tests how download and format
 * errors derive their codes and detail. Further cases cut a message to the caller's buffer and
 * look up system error text, including network numbers.
 */
#include <gtest/gtest.h>

#include "common/errors.h"

namespace {

TEST(AppException, CodeFormTakesStringTableTextAsMessageAndDetail)
{
    // A code alone takes its message from the string table and uses the same text as the detail.
    CAppException e(20000);
    EXPECT_EQ(e.GetErrorCode(), 20000);
    EXPECT_EQ(e.m_strMessage, L"現在アップデート中です。");
    EXPECT_EQ(e.m_strDetail, e.m_strMessage);
}

TEST(AppException, ServerRefusalTextIsShownInsteadOfTableText)
{
    // Text given with the code replaces the table text in both message and detail.
    CAppException e(12000, L"only for members");
    EXPECT_EQ(e.ErrorMessage(), L"only for members");
    EXPECT_EQ(e.m_strDetail, L"only for members");
}

TEST(AppException, DetailFormKeepsTableMessage)
{
    // WithDetail keeps the table message and sets only the detail.
    CAppException e = CAppException::WithDetail(11000, L"http://x/に接続することができません。");
    EXPECT_EQ(e.m_strMessage.substr(0, 6), L"アップデート");
    EXPECT_EQ(e.m_strDetail, L"http://x/に接続することができません。");
}

TEST(AppException, WrappedCauseBecomesDetail)
{
    CRuntimeException cause(std::wstring(L"disk gone"));
    // The cause's message becomes the detail, and the given text stays the message.
    CAppException e(25000, L"install failed", cause);
    EXPECT_EQ(e.m_strMessage, L"install failed");
    EXPECT_EQ(e.m_strDetail, L"disk gone");

    CAbortException silent;  // gives no message: the detail stays the message
    CAppException f(25000, nullptr, silent);
    EXPECT_EQ(f.m_strDetail, f.m_strMessage);
}

TEST(DownloadException, ReasonsPickTheirTextsAndCodes)
{
    struct Case {
        int reason;
        const wchar_t* prefix;
        int code;
    };
    // The code is 23000 plus the reason, so reason 2 gives 23002. Reasons 903 and 7 share one
    // text. The detail is "[Error Code = N]" followed by the message.
    const Case cases[] = {
        {2, L"ファイルへのアクセスエラーでcourse.dat", 23002},
        {3, L"ディスクの空き領域が不足していてcourse.dat", 23003},
        {903, L"ネットワーク接続が不安定でcourse.dat", 23903},
        {7, L"ネットワーク接続が不安定でcourse.dat", 23007},
    };
    for (const auto& c : cases) {
        CDownloadException e(c.reason, L"course.dat");
        EXPECT_EQ(e.GetErrorCode(), c.code);
        EXPECT_EQ(e.m_strMessage.rfind(c.prefix, 0), 0u) << c.reason;
        EXPECT_EQ(e.m_strDetail, L"[Error Code = " + std::to_wstring(c.reason) + L"]" + e.m_strMessage);
    }
}

TEST(DownloadException, WithoutNameKeepsText23000)
{
    // With no file name the message is the general download text. The detail keeps its code
    // prefix.
    CDownloadException e(3, nullptr);
    EXPECT_EQ(e.m_strMessage, L"データダウンロード中にエラーが発生しました。");
    EXPECT_EQ(e.m_strDetail, L"[Error Code = 3]データダウンロード中にエラーが発生しました。");
}

TEST(DownloadException, CauseFormIsReason903WithCauseAsDetail)
{
    // The cause form always takes reason 903, so the code is 23903. The cause's text becomes the
    // detail, and the file name appears in the message.
    CDownloadException e(L"a.bin", CRuntimeException(std::wstring(L"reset by peer")));
    EXPECT_EQ(e.GetErrorCode(), 23903);
    EXPECT_EQ(e.m_strDetail, L"reset by peer");
    EXPECT_NE(e.m_strMessage.find(L"a.bin"), std::wstring::npos);
}

TEST(FormatException, DetailNamesDriveAndCause)
{
    // The detail is the drive followed by a fixed sentence. A cause's message is appended after
    // one space.
    CFormatException noCause(L"E:\\", nullptr);
    EXPECT_EQ(noCause.m_strDetail, L"E:\\ 드라이브를 포맷할 수 없습니다.");
    CRuntimeException cause(std::wstring(L"boom"));
    CFormatException e(L"E:\\", &cause);
    EXPECT_EQ(e.m_strDetail, L"E:\\ 드라이브를 포맷할 수 없습니다. boom");
    EXPECT_EQ(e.GetErrorCode(), 22000);
    // A first argument of 1 gives 22001 instead of 22000. The given text is appended like a cause,
    // and the message comes from the string table.
    CFormatException incomplete(1, L"E:\\", L"포맷이 완료되지 않았습니다.");
    EXPECT_EQ(incomplete.GetErrorCode(), 22001);
    EXPECT_EQ(incomplete.m_strDetail, L"E:\\ 드라이브를 포맷할 수 없습니다. 포맷이 완료되지 않았습니다.");
    EXPECT_EQ(incomplete.m_strMessage, L"Tovalo フォーマット中にエラーが発生しました。");
}

TEST(ErrorMessage, IsCutToTheCallersBuffer)
{
    // 600 characters into a buffer of 512 give 511 characters plus the terminator. The call still
    // returns true when it cuts.
    CRuntimeException e(std::wstring(600, L'x'));
    wchar_t buffer[512];
    ASSERT_TRUE(e.GetErrorMessage(buffer, 512));
    EXPECT_EQ(std::wstring(buffer), std::wstring(511, L'x'));
    wchar_t tiny[4];
    CAppException app(1, L"abcdef");
    ASSERT_TRUE(app.GetErrorMessage(tiny, 4));
    // With a buffer of 4, only 3 characters fit: "abc".
    EXPECT_STREQ(tiny, L"abc");
}

TEST(SystemErrorText, KnownUnknownAndNetworkTable)
{
    EXPECT_FALSE(SystemErrorText(ERROR_FILE_NOT_FOUND).empty());
    // WinInet's numbers: time-out, unrecognized scheme, name not resolved, cannot connect.
    for (DWORD error : {12002u, 12006u, 12007u, 12029u})
        EXPECT_FALSE(SystemErrorText(error).empty()) << error;
    // An unknown number is kept as given and yields an empty message.
    CSystemException unknown(0x3FFFFFF0);
    EXPECT_EQ(unknown.m_dwError, 0x3FFFFFF0u);
    EXPECT_EQ(unknown.ErrorMessage(), L"");
}

}  // namespace
