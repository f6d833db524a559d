#include "net/inet_session.h"

#include <gtest/gtest.h>
#include <wininet.h>

#include <string>
#include <thread>

#include "common/errors.h"
#include "tests/support/update_server.h"

using testing_support::UpdateServerUrl;

namespace {

constexpr DWORD kShortLimitMs = 1500;

DWORD ElapsedSince(DWORD start) { return GetTickCount() - start; }

// The error number the call throws as CSystemException; 0 when it does not throw.
template <class Call>
DWORD SystemErrorOf(Call call)
{
    try {
        call();
    } catch (const CSystemException& e) {
        return e.m_dwError;
    }
    return 0;
}

std::string ReadAll(CInetRequest& request, DWORD timeoutMs)
{
    std::string body;
    char buffer[4096];
    while (DWORD count = request.Read(buffer, sizeof buffer, timeoutMs))
        body.append(buffer, count);
    return body;
}

class InetSessionTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_server.empty()) << "the update server is not running"; }
    std::wstring m_server = UpdateServerUrl();
    CInetSession m_session{L"BrenmarkQuickport"};
};

TEST_F(InetSessionTest, OpensAReplyAndReadsItsBody)
{
    auto request = m_session.OpenUrl(m_server + L"/raw/68656c6c6f/x", 10000);  // "hello"
    EXPECT_EQ(request->StatusCode(), 200u);
    ULONGLONG length = 0;
    ASSERT_TRUE(request->ContentLength(length));
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(ReadAll(*request, 10000), "hello");
}

TEST_F(InetSessionTest, ReportsStatusAndMissingLength)
{
    EXPECT_EQ(m_session.OpenUrl(m_server + L"/fault/status/404", 10000)->StatusCode(), 404u);
    auto noLength = m_session.OpenUrl(m_server + L"/fault/no-length", 10000);
    ULONGLONG length = 0;
    EXPECT_FALSE(noLength->ContentLength(length));
    EXPECT_EQ(ReadAll(*noLength, 10000), "a body without Content-Length\n");
}

TEST_F(InetSessionTest, PostSendsHeadersAndBody)
{
    auto request = m_session.Post(m_server + L"/echo/post?q=1", L"Content-Type: application/x-www-form-urlencoded\r\n",
                                  "a=1&b=x%20y", 10000, L"bad url");
    std::string echo = ReadAll(*request, 10000);
    EXPECT_NE(echo.find("method: POST\ntarget: /echo/post?q=1\n"), std::string::npos) << echo;
    EXPECT_NE(echo.find("Content-Type: application/x-www-form-urlencoded\n"), std::string::npos) << echo;
    EXPECT_NE(echo.find("Content-Length: 11\n"), std::string::npos) << echo;
    EXPECT_NE(echo.find("User-Agent: BrenmarkQuickport\n"), std::string::npos) << echo;
    EXPECT_EQ(echo.substr(echo.size() - 11), "a=1&b=x%20y");
}

TEST_F(InetSessionTest, RejectsUrlsThatAreNotHttp)
{
    EXPECT_NE(SystemErrorOf([&] { m_session.OpenUrl(L"ftp://127.0.0.1/file", 1000); }), 0u);
    EXPECT_NE(SystemErrorOf([&] { m_session.OpenUrl(L"not a url", 1000); }), 0u);
    try {
        m_session.Post(L"https://127.0.0.1/x", L"", "", 1000, L"bad url");
        FAIL() << "no exception";
    } catch (const CRuntimeException& e) {
        EXPECT_EQ(e.m_strMessage, L"bad url");
    }
}

// The server accepts the request and never answers: the open gives up at the limit.
TEST_F(InetSessionTest, OpenOfAHangingServerEndsAtTheLimit)
{
    DWORD start = GetTickCount();
    EXPECT_EQ(SystemErrorOf([&] { m_session.OpenUrl(m_server + L"/fault/hang", kShortLimitMs); }),
              static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    DWORD elapsed = ElapsedSince(start);
    EXPECT_GE(elapsed, kShortLimitMs - 100);
    EXPECT_LT(elapsed, kShortLimitMs + 5000);

    // The session stays usable for the next request.
    EXPECT_EQ(m_session.OpenUrl(m_server + L"/fault/length-zero", 10000)->StatusCode(), 200u);
}

TEST_F(InetSessionTest, PostToAHangingServerEndsAtTheLimit)
{
    EXPECT_EQ(SystemErrorOf([&] { m_session.Post(m_server + L"/fault/hang", L"", "", kShortLimitMs, L"bad url"); }),
              static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
}

// The body stops after 100 of 201 bytes: a read gives up at the limit and the request is closed.
TEST_F(InetSessionTest, ReadOfAStalledBodyEndsAtTheLimit)
{
    auto request = m_session.OpenUrl(m_server + L"/fault/stall-after/100", 10000);
    ASSERT_EQ(request->StatusCode(), 200u);
    std::string body;
    DWORD start = GetTickCount();
    DWORD error = SystemErrorOf([&] {
        char buffer[64];
        for (;;)
            body.append(buffer, request->Read(buffer, sizeof buffer, kShortLimitMs));
    });
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    EXPECT_LT(ElapsedSince(start), kShortLimitMs + 5000);
    EXPECT_LE(body.size(), 100u);
    EXPECT_EQ(body, testing_support::FaultBody(body.size()));
    char buffer[8];
    EXPECT_NE(SystemErrorOf([&] { request->Read(buffer, sizeof buffer, 10000); }), 0u);  // closed now
}

// Closing the session from another thread ends a pending open at once.
TEST_F(InetSessionTest, CloseEndsAPendingOpen)
{
    DWORD start = GetTickCount();
    std::thread closer([&] {
        Sleep(500);
        m_session.Close();
    });
    DWORD error = SystemErrorOf([&] { m_session.OpenUrl(m_server + L"/fault/hang", 60000); });
    closer.join();
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
    EXPECT_LT(ElapsedSince(start), 10000u);
    EXPECT_FALSE(m_session.IsOpen());
    EXPECT_EQ(SystemErrorOf([&] { m_session.OpenUrl(m_server + L"/fault/length-zero", 1000); }),
              static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
}

// Requests whose sessions end right after them, one after another as the requestor makes them:
// the platform hands the numbers of closed handles to new ones at once, so a handle closed late
// would end a newer request (seen as ERROR_INVALID_HANDLE or a status of 0 within milliseconds).
TEST_F(InetSessionTest, SessionsEndingOneAfterAnotherLeaveNewerRequestsAlone)
{
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        CInetSession session(L"BrenmarkQuickport");
        std::unique_ptr<CInetRequest> request;
        ASSERT_EQ(SystemErrorOf([&] {
                      request = round % 2 == 0 ? session.Post(m_server + L"/echo/post", L"", "a=1", 10000, L"bad url")
                                               : session.OpenUrl(m_server + L"/raw/68656c6c6f/x", 10000);
                  }),
                  0u);
        ASSERT_EQ(request->StatusCode(), 200u);
        std::string body;
        ASSERT_EQ(SystemErrorOf([&] { body = ReadAll(*request, 10000); }), 0u);
        EXPECT_NE(body.find(round % 2 == 0 ? "\n\na=1" : "hello"), std::string::npos) << body;
    }
}

}  // namespace
