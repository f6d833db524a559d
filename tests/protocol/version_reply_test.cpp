/*
 * Tests the reply functions behind the version queries without a server. VersionQueryUrl builds
 * the query URL; ParseVersionReply splits a reply into key and value pairs; ReadVersionReply
 * decides grant or refusal and fills the versions; ReadSetupVersionReply takes only main_ver.
 */
#include "protocol/version_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VersionQueryUrl, EncodesIdAndKind)
{
    // id and tkind are percent-encoded, a blank as %20 and & as %26, so neither can break the
    // query.
    EXPECT_EQ(VersionQueryUrl(L"http://v:8196", L"", L"KX505T"),
              L"http://v:8196/golf/golf.do?method=golfversion&id=&tkind=KX505T");
    EXPECT_EQ(VersionQueryUrl(L"http://v", L"a b", L"K&X"),
              L"http://v/golf/golf.do?method=golfversion&id=a%20b&tkind=K%26X");
}

TEST(ParseVersionReply, ReadsPairsUntilAnEmptyToken)
{
    // Tokens split at blanks and are trimmed. An empty token, such as a lone line break between
    // blanks, stops reading; a later key overwrites an earlier one; the value runs from the first
    // = on.
    struct Case {
        std::wstring reply;
        VersionReplyMap pairs;
    } cases[] = {
        {L"", {}},
        {L"upgrade=1 main_ver=A sub_ver=B", {{L"upgrade", L"1"}, {L"main_ver", L"A"}, {L"sub_ver", L"B"}}},
        {L"   sub_ver=B    main_ver=A upgrade=1  ", {{L"upgrade", L"1"}, {L"main_ver", L"A"}, {L"sub_ver", L"B"}}},
        {L"upgrade=1 \n main_ver=A", {{L"upgrade", L"1"}}},                          // a lone line break ends it
        {L"upgrade=1\r\n main_ver=A\n", {{L"upgrade", L"1"}, {L"main_ver", L"A"}}},  // glued ones are trimmed
        {L"a=1 junk b=2", {{L"a", L"1"}, {L"b", L"2"}}},                             // no "=": skipped
        {L"a=1 a=2", {{L"a", L"2"}}},
        {L"k=v=w", {{L"k", L"v=w"}}},
        {L"upmsg=hello world", {{L"upmsg", L"hello"}}},
        {L"\tk\t=\tv\t", {{L"k", L"v"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.reply));
        EXPECT_EQ(ParseVersionReply(c.reply), c.pairs);
    }
}

TEST(ReadVersionReply, GrantsOrRefuses)
{
    const std::wstring url = L"http://v/golf/golf.do?method=golfversion&id=&tkind=XY";
    struct Case {
        std::wstring reply;
        bool granted;
        // A grant needs upgrade exactly 1 and non-empty main_ver and sub_ver, keys in exact case.
        // The refusal message is everything after the first upmsg=, blanks and later pairs
        // included, unless it is all blank.
        std::wstring message;  // the refusal text shown instead of text 12000
    } cases[] = {
        {L"upgrade=1 main_ver=A sub_ver=B", true, L""},
        {L"sub_ver=B upgrade=1   main_ver=A", true, L""},
        {L"main_ver=A sub_ver=B", false, L""},            // no "upgrade": refused
        {L"Upgrade=1 main_ver=A sub_ver=B", false, L""},  // keys are case-sensitive
        {L"upgrade=2 main_ver=A sub_ver=B", false, L""},
        {L"upgrade=1 main_ver=A", false, L""},
        {L"upgrade=1 main_ver= sub_ver=B", false, L""},
        {L"", false, L""},
        {L"upgrade=0 upmsg=Please  wait until\nMonday. ", false, L"Please  wait until\nMonday. "},
        {L"upmsg=first upmsg=second", false, L"first upmsg=second"},
        {L"upgrade=0 upmsg=   ", false, L""},  // a blank refusal shows text 12000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.reply));
        CModelInformation info;
        auto error = ReadVersionReply(url, c.reply, info);
        if (c.granted) {
            EXPECT_FALSE(error.has_value());
            EXPECT_EQ(info.mainVersion, L"A");
            EXPECT_EQ(info.subVersion, L"B");
            continue;
        }
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, 12000);
        // A refusal has no string-table detail id; its detail is the message, or the URL, " : "
        // and the reply.
        EXPECT_EQ(error->detailId, 0);
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(error->detailText, c.message.empty() ? url + L" : " + c.reply : c.message);
        // A refused reply leaves mainVersion empty even when main_ver=A was present.
        EXPECT_EQ(info.mainVersion, L"");
    }
}

TEST(ReadSetupVersionReply, TakesMainVerAsItStands)
{
    struct Case {
        // Pieces split at spaces and are trimmed once. The key must be exactly main_ver with the =
        // right after it, and the value is kept as it stands, tabs and further = signs included.
        std::wstring reply;
        std::wstring version;  // "" is reported as 40001
    } cases[] = {
        {L"main_ver=2024A", L"2024A"},
        {L"main_ver=2024A upgrade=0 sub_ver=x", L"2024A"},  // no other key matters
        {L"upgrade=1   main_ver=7 main_ver=8", L"8"},
        {L"  main_ver=A\r\n", L"A"},
        {L"main_ver=", L""},
        {L"main_ver= A", L""},
        {L"", L""},
        {L"Main_ver=A", L""},
        {L"main_ver\t=A", L""},     // the key is not trimmed again
        {L"main_ver=\tA", L"\tA"},  // nor the value
        {L"main_ver=a=b", L"a=b"},
        {L"main_ver=A\nsub_ver=B", L"A\nsub_ver=B"},  // pairs on lines are one piece
        {L"upgrade=1 \n main_ver=A", L""},            // reading ends at a lone line break
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.reply));
        EXPECT_EQ(ReadSetupVersionReply(c.reply), c.version);
    }
}

}  // namespace
