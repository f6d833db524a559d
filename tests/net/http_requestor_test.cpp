/*
 * Exercises CHttpRequestor against a local test server: how parameters are percent-encoded into a
 * GET query or a POST form body, which replies count as success and what bytes come back, the
 * error text a request leaves, how time limits end hanging or endless replies, and that no
 * credentials are sent. Most tests go through Fetch, which builds a fresh requestor per request,
 * and read what the server received by parsing its /echo replies into an Echo. The fixture stops
 * each test at once when UpdateServerUrl returns an empty string.
 */
#include "net/http_requestor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/update_server.h"

using testing_support::RawReplyBase;
using testing_support::UpdateServerUrl;

namespace {

// The timing tests accept an end from 100 ms before this limit to 5 s after it, or 1 s after it
// for endless bodies.
constexpr DWORD kShortLimitMs = 1500;

struct Outcome {
    bool ok = false;
    std::string body;
};

// Runs one request without parameters, using the requestor's own limit unless limitMs is given. It
// returns the result together with whatever bytes the output vector holds afterwards.
Outcome Fetch(const std::wstring& url, bool post, DWORD limitMs = CHttpRequestor::kTimeLimitMs)
{
    CHttpRequestor requestor(limitMs, post);
    // If a request appended instead of replacing, "xxx" would be left in front of the body, and a
    // failure that left the buffer alone would return "xxx".
    std::vector<char> out(3, 'x');  // must be emptied
    Outcome outcome;
    outcome.ok = requestor.Request(url, out);
    // The bytes are copied as they are, so a reply containing NUL or CR LF bytes comes back whole.
    outcome.body.assign(out.begin(), out.end());
    return outcome;
}

// The request as the server's /echo saw it: its header lines and, after an empty line, its body.
struct Echo {
    std::string head;
    std::string body;
    // The appended newline anchors the match at the end of a line, so "Content-Length: 11" does
    // not match a line reading "Content-Length: 110".
    bool Has(const std::string& line) const { return head.find(line + "\n") != std::string::npos; }
};

Echo Parse(const std::string& echo)
{
    // Splits at the first blank line. The head keeps its last newline so Has can match the final
    // header, and the body starts after both newlines; for "a: 1\n\nxy", split is 4, head is "a:
    // 1\n" and body is "xy".
    size_t split = echo.find("\n\n");
    if (split == std::string::npos)
        return {echo, ""};
    return {echo.substr(0, split + 1), echo.substr(split + 2)};
}

class HttpRequestorTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_server.empty()) << "the update server is not running"; }
    std::wstring m_server = UpdateServerUrl();
};

// Duplicate names keep their order and numbers are written in decimal, with the minus sign itself
// encoded as %2d. The largest 32- and 64-bit unsigned values come through whole, names are encoded
// like values, and an empty value still gets its =.
TEST(HttpRequestorParameters, EncodesEachPairInOrder)
{
    CHttpRequestor requestor(1000, false);
    EXPECT_EQ(requestor.ParameterText(), L"");
    requestor.AddParam(L"a", 1);
    requestor.AddParam(L"b", L"x y");
    requestor.AddParam(L"a", L"&=%+");
    requestor.AddParam(L"n", -5);
    requestor.AddParam(L"u", 4294967295u);
    requestor.AddParam(L"big", 18446744073709551615ull);
    requestor.AddParam(L"caf\u00e9 \u65e5", L"");
    EXPECT_EQ(requestor.ParameterText(),
              L"a=1&b=x%20y&a=%26%3d%25%2b&n=%2d5&u=4294967295&big=18446744073709551615&caf%c3%a9%20%e6%97%a5=");
}

TEST_F(HttpRequestorTest, GetAddsTheQueryOnlyWhenThereAreParameters)
{
    // Without parameters no ? is added: Has needs the target line to end right after the path.
    Outcome plain = Fetch(m_server + L"/echo/get", false);
    ASSERT_TRUE(plain.ok);
    EXPECT_TRUE(Parse(plain.body).Has("target: /echo/get")) << plain.body;

    CHttpRequestor requestor(CHttpRequestor::kTimeLimitMs, false);
    requestor.AddParam(L"a", 1);
    requestor.AddParam(L"b", L"x y");
    std::vector<char> out;
    ASSERT_TRUE(requestor.Request(m_server + L"/echo/get", out));
    Echo echo = Parse(std::string(out.begin(), out.end()));
    EXPECT_TRUE(echo.Has("method: GET"));
    EXPECT_TRUE(echo.Has("target: /echo/get?a=1&b=x%20y")) << echo.head;
    EXPECT_TRUE(echo.Has("User-Agent: BrenmarkQuickport")) << echo.head;
    // A GET carries its parameters only in the query, never as a body.
    EXPECT_EQ(echo.body, "");
}

TEST_F(HttpRequestorTest, PostSendsTheParametersAsAFormBody)
{
    CHttpRequestor requestor(CHttpRequestor::kTimeLimitMs, true);
    requestor.AddParam(L"a", 1);
    requestor.AddParam(L"b", L"x y");
    std::vector<char> out;
    // The URL's own query stays as written and the parameters go only into the body; 11 is the
    // length of a=1&b=x%20y.
    ASSERT_TRUE(requestor.Request(m_server + L"/echo/post?keep=1", out));
    Echo echo = Parse(std::string(out.begin(), out.end()));
    EXPECT_TRUE(echo.Has("method: POST"));
    EXPECT_TRUE(echo.Has("target: /echo/post?keep=1")) << echo.head;
    EXPECT_TRUE(echo.Has("Content-Type: application/x-www-form-urlencoded")) << echo.head;
    EXPECT_TRUE(echo.Has("Content-Length: 11")) << echo.head;
    EXPECT_EQ(echo.body, "a=1&b=x%20y");

    Outcome empty = Fetch(m_server + L"/echo/post", true);
    ASSERT_TRUE(empty.ok);
    Echo bare = Parse(empty.body);
    // With no parameters, a POST sends no Content-Type and an empty body.
    EXPECT_EQ(bare.head.find("Content-Type"), std::string::npos) << bare.head;
    EXPECT_EQ(bare.body, "");
}

// How each kind of reply comes out, in both modes.
TEST_F(HttpRequestorTest, ReplyRules)
{
    // The explicit length keeps the NUL and the bytes after it; the CR LF checks that the body is
    // not split into text lines.
    const std::string binary("A\0B\r\nC", 6);
    struct Case {
        const char* name;
        std::wstring path;
        bool ok;
        std::string body;
    } cases[] = {
        {"status 200 with a body", RawReplyBase(binary).substr(m_server.size()) + L"/x", true, binary},
        {"status 404 with a body", L"/fault/status/404", false, ""},
        {"status 500 with a body", L"/fault/status/500", false, ""},
        {"Content-Length 0", L"/fault/length-zero", true, ""},
        {"no Content-Length", L"/fault/no-length", true, ""},
        {"body cut short", L"/fault/cut-short/1000", false, ""},
        {"Content-Length beyond the cap", L"/fault/wrong-length/107374182400/10", false, ""},
        {"slow body within the limit", L"/fault/slow/3000/100", true, testing_support::FaultBody(3000)},
    };
    // Each case must give the same outcome as GET and as POST, and every failing case leaves the
    // body empty.
    for (bool post : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (post ? " (POST)" : " (GET)"));
            Outcome outcome = Fetch(m_server + c.path, post);
            EXPECT_EQ(outcome.ok, c.ok);
            EXPECT_EQ(outcome.body, c.body);
        }
    }
}

// One requestor is reused to show that LastError holds only the latest request's message and that
// a success empties it.
TEST_F(HttpRequestorTest, FailuresCarryTheirReason)
{
    CHttpRequestor post(CHttpRequestor::kTimeLimitMs, true);
    std::vector<char> out;
    EXPECT_FALSE(post.Request(L"https://127.0.0.1/golf", out));
    EXPECT_EQ(post.LastError(), L"올바른 URL형식이 아닙니다.");
    EXPECT_FALSE(post.Request(m_server + L"/fault/status/500", out));
    EXPECT_EQ(post.LastError(), L"서버에서 응답이 없습니다.");
    EXPECT_TRUE(post.Request(m_server + L"/fault/length-zero", out));
    EXPECT_EQ(post.LastError(), L"");

    CHttpRequestor get(CHttpRequestor::kTimeLimitMs, false);
    EXPECT_FALSE(get.Request(L"ftp://127.0.0.1/file", out));
    // An unsupported scheme and a refused connection both fail; their messages are not checked.
    EXPECT_FALSE(get.Request(L"http://127.0.0.1:1/refused", out));
}

// The limit holds for the whole request: a hanging open, a stalled body, and a body that keeps
// coming but too slowly.
TEST_F(HttpRequestorTest, ShortLimitEndsHangingRequests)
{
    for (const wchar_t* path : {L"/fault/hang", L"/fault/stall-after/100", L"/fault/slow/40960/100"}) {
        for (bool post : {false, true}) {
            SCOPED_TRACE(std::string(path, path + wcslen(path)) + (post ? " (POST)" : " (GET)"));
            ULONGLONG start = GetTickCount64();
            EXPECT_FALSE(Fetch(m_server + path, post, kShortLimitMs).ok);
            ULONGLONG elapsed = GetTickCount64() - start;
            EXPECT_GE(elapsed, kShortLimitMs - 100);
            EXPECT_LT(elapsed, kShortLimitMs + 5000);
        }
    }
}

// A server that never stops sending: whatever the request makes of the reply, it gives up within
// its limit (plus a second) instead of reading the endless rest away.
TEST_F(HttpRequestorTest, EndlessBodiesEndWithinTheLimit)
{
    struct Case {
        const wchar_t* path;
        bool ok;
        size_t bodySize;
    } cases[] = {
        {L"/fault/endless/0", true, 0},              // chunked: no Content-Length, an empty reply
        {L"/fault/endless/107374182400", false, 0},  // a length beyond the cap
        {L"/fault/endless/1000", true, 1000},        // the claimed length, then more without end
    };
    // The cases state what a GET gets, while the time bound applies to both methods. A declared
    // length of 1000 must yield exactly 1000 bytes, with the endless rest left unread.
    for (const Case& c : cases) {
        for (bool post : {false, true}) {
            SCOPED_TRACE(std::string(c.path, c.path + wcslen(c.path)) + (post ? " (POST)" : " (GET)"));
            ULONGLONG start = GetTickCount64();
            Outcome outcome = Fetch(m_server + c.path, post, kShortLimitMs);
            // A POST may meet the endless reply before its body is sent, which the server may cut.
            if (!post) {
                EXPECT_EQ(outcome.ok, c.ok);
                EXPECT_EQ(outcome.body.size(), c.bodySize);
            }
            EXPECT_LT(GetTickCount64() - start, kShortLimitMs + 1000);
        }
    }
}

// No request carries credentials: an address with user information is refused before anything is
// sent, and a 401 is a failure, not a reason to retry with an Authorization header.
TEST_F(HttpRequestorTest, NoCredentialsAreEverSent)
{
    std::wstring host = m_server.substr(std::wstring(L"http://").size());
    for (bool post : {false, true}) {
        SCOPED_TRACE(post ? "POST" : "GET");
        // A user with a password, a user alone and a password alone must each fail.
        for (const std::wstring& userInfo :
             {std::wstring(L"user:secret@"), std::wstring(L"user@"), std::wstring(L":secret@")})
            EXPECT_FALSE(Fetch(L"http://" + userInfo + host + L"/echo/credentials", post).ok);
        Outcome challenged = Fetch(m_server + L"/fault/auth", post);
        EXPECT_FALSE(challenged.ok);
        EXPECT_EQ(challenged.body, "");
        Outcome echo = Fetch(m_server + L"/echo/plain", post);
        ASSERT_TRUE(echo.ok);
        EXPECT_EQ(echo.body.find("Authorization"), std::string::npos) << echo.body;
    }
}

TEST_F(HttpRequestorTest, RealLimitEndsAHangingServerAfterTenSeconds)
{
    ULONGLONG start = GetTickCount64();
    // Uses POST with the default kTimeLimitMs and the same bounds as the short-limit test.
    EXPECT_FALSE(Fetch(m_server + L"/fault/hang", true).ok);
    ULONGLONG elapsed = GetTickCount64() - start;
    EXPECT_GE(elapsed, CHttpRequestor::kTimeLimitMs - 100);
    EXPECT_LT(elapsed, CHttpRequestor::kTimeLimitMs + 5000);
}

}  // namespace
