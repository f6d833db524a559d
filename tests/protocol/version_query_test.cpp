/*
 * Tests QueryVersion against the local update server and against fixed replies. It posts the
 * version query for an id and model code, then either fills mainVersion and subVersion or throws
 * CAppException. A refusal or unreadable reply throws 12000, an unreachable server 11000, and the
 * detail carries the full query URL, which the cases rebuild from kQuery.
 */
#include "protocol/version_query.h"

#include <gtest/gtest.h>

#include <string>

#include "common/errors.h"
#include "common/strings.h"
#include "common/utf8.h"
#include "tests/support/update_server.h"

using testing_support::RawReplyBase;
using testing_support::UpdateServerUrl;

namespace {

// The query for model XY with an empty id, appended to a base to rebuild the expected details.
const std::wstring kQuery = L"/golf/golf.do?method=golfversion&id=&tkind=XY";

// Only the version server matters; the limit is lowered in the timeout cases so the hang case ends
// quickly.
UpdateServers VersionServerAt(const std::wstring& base, DWORD limitMs = 10000)
{
    return UpdateServers{.versionServer = base, .contentServer = L"http://127.0.0.1:1", .timeLimitMs = limitMs};
}

// The exception QueryVersion throws; code 0 when it succeeds.
CAppException Failure(const UpdateServers& servers, const std::wstring& modelCode, CModelInformation& info)
{
    try {
        QueryVersion(info, L"", modelCode, servers);
    } catch (const CAppException& e) {
        return e;
    }
    return CAppException(0, L"");
}

class VersionQueryTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_server.empty()) << "the update server is not running"; }
    std::wstring m_server = UpdateServerUrl();
};

TEST_F(VersionQueryTest, ReadsTheReleaseOfTheConfiguredModel)
{
    CModelInformation info;
    QueryVersion(info, L"", L"KX505T", VersionServerAt(m_server));
    EXPECT_EQ(info.mainVersion, L"2024A");
    EXPECT_EQ(info.subVersion, L"01");

    CAppException unknown = Failure(VersionServerAt(m_server), L"NOSUCHMODEL", info);
    EXPECT_EQ(unknown.m_nCode, 12000);
    EXPECT_EQ(unknown.m_strMessage, LoadResourceString(12000));
    // A refusal without text has the query URL, " : " and the reply as received as its detail.
    EXPECT_EQ(unknown.m_strDetail, m_server + L"/golf/golf.do?method=golfversion&id=&tkind=NOSUCHMODEL : upgrade=0");
}

TEST_F(VersionQueryTest, PostsAnEmptyBodyToTheEncodedQuery)
{
    CModelInformation info;
    // The echo is no valid reply: the refusal's detail carries it whole.
    CAppException echo = Failure(VersionServerAt(m_server + L"/echo"), L"K X", info);
    // The echo endpoint answers with the request it received, which is no valid reply. Its target
    // shows the model code's blank percent-encoded, no Content-Type header is sent, and the text
    // ends in the two line feeds after the headers.
    EXPECT_EQ(echo.m_nCode, 12000);
    EXPECT_NE(echo.m_strDetail.find(L"method: POST\ntarget: /echo/golf/golf.do?method=golfversion&id=&tkind=K%20X\n"),
              std::wstring::npos)
        << testing::PrintToString(echo.m_strDetail);
    EXPECT_EQ(echo.m_strDetail.find(L"Content-Type"), std::wstring::npos);
    EXPECT_EQ(echo.m_strDetail.substr(echo.m_strDetail.size() - 2), L"\n\n");  // no body
}

TEST_F(VersionQueryTest, RepliesAsTheUserSeesThem)
{
    const std::wstring refusal = L"ただいまメンテナンス中です。  しばらくお待ちください。";
    // A refusal with upmsg text shows that text as both message and detail; every other failure
    // shows text 12000 with the URL and reply as detail.
    struct Case {
        const char* name;
        std::wstring reply;
        int code;
        std::wstring message;  // "" for the string-table text of the code
    } cases[] = {
        {"granted", L"upgrade=1 main_ver=A sub_ver=B", 0, L""},
        {"refused with a text", L"upgrade=0 upmsg=" + refusal, 12000, refusal},
        {"refused without a text", L"upgrade=0", 12000, L""},
        {"sub_ver missing", L"upgrade=1 main_ver=A", 12000, L""},
        {"empty reply", L"", 12000, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reply is served as UTF-8 bytes, and the refusal text must come back unchanged.
        const std::wstring base = RawReplyBase(ToUtf8(c.reply));
        CModelInformation info;
        CAppException e = Failure(VersionServerAt(base), L"XY", info);
        EXPECT_EQ(e.m_nCode, c.code);
        if (c.code == 0) {
            EXPECT_EQ(info.mainVersion, L"A");
            EXPECT_EQ(info.subVersion, L"B");
        } else if (!c.message.empty()) {
            EXPECT_EQ(e.m_strMessage, c.message);
            EXPECT_EQ(e.m_strDetail, c.message);
        } else {
            EXPECT_EQ(e.m_strMessage, LoadResourceString(12000));
            EXPECT_EQ(e.m_strDetail, base + kQuery + L" : " + c.reply);
        }
    }
}

TEST_F(VersionQueryTest, UnreachableServerIsAConnectionFailure)
{
    struct Case {
        const char* name;
        std::wstring base;
    } cases[] = {
        {"refused connection", L"http://127.0.0.1:1"},
        {"status 500", m_server + L"/fault/status/500"},
        {"no answer within the limit", m_server + L"/fault/hang"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CModelInformation info;
        // All three use a 1500 ms limit so the hang case ends by timeout; each gives 11000 with
        // the query URL and the connection-failure suffix.
        CAppException e = Failure(VersionServerAt(c.base, 1500), L"XY", info);
        EXPECT_EQ(e.m_nCode, 11000);
        EXPECT_EQ(e.m_strMessage, LoadResourceString(11000));
        EXPECT_EQ(e.m_strDetail, c.base + kQuery + L"に接続することができません。");
    }
}

}  // namespace
