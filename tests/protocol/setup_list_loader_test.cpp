// The setup list of the PC software from the local update server: the version query for the PC
// software and the list of the version it names.
#include "protocol/setup_list_loader.h"

#include <gtest/gtest.h>

#include <string>

#include "common/errors.h"
#include "common/strings.h"
#include "common/utf8.h"
#include "net/request_cancel.h"
#include "tests/support/setup_release.h"
#include "tests/support/test_support.h"
#include "tests/support/update_server.h"

namespace {

using testing_support::FailureText;
using testing_support::RawReplyBase;
using testing_support::SetupRelease;
using testing_support::UpdateServerUrl;

// Text of a string-table id, for comparing a failure's text with the expected entry.
std::wstring Text(UINT id) { return LoadResourceString(id); }

TEST(QuerySetupVersion, ReadsMainVerOrFails)
{
    const std::wstring server = UpdateServerUrl();
    ASSERT_FALSE(server.empty()) << "the update server is not running";
    // The NO_CONNECTION text must exist; otherwise comparing a failure against it could pass on
    // two empty strings.
    ASSERT_FALSE(Text(IDS_LIVEUPDATE_NO_CONNECTION).empty());
    // A reply that arrives but yields no usable main_ver fails with NO_VERSION: an empty value, a
    // tab before the =, an empty body, or a line break that ends reading before main_ver. Status
    // 500, a cut-short body and a refused port fail with NO_CONNECTION.
    struct Case {
        std::wstring versionServer;
        std::wstring version;  // "" when failing
        UINT failure;
    } cases[] = {
        {RawReplyBase("upgrade=1 main_ver=2024B sub_ver=01"), L"2024B", 0},
        {RawReplyBase("main_ver=R7"), L"R7", 0},
        {RawReplyBase("upgrade=0 main_ver=R7 upmsg=closed"), L"R7", 0},  // only main_ver counts
        {RawReplyBase("main_ver= sub_ver=01"), L"", IDS_LIVEUPDATE_NO_VERSION},
        {RawReplyBase("main_ver\t=R7"), L"", IDS_LIVEUPDATE_NO_VERSION},
        {RawReplyBase(""), L"", IDS_LIVEUPDATE_NO_VERSION},
        {RawReplyBase("upgrade=1\nmain_ver=R7"), L"", IDS_LIVEUPDATE_NO_VERSION},
        {server + L"/fault/status/500", L"", IDS_LIVEUPDATE_NO_CONNECTION},
        {server + L"/fault/cut-short/100", L"", IDS_LIVEUPDATE_NO_CONNECTION},
        {L"http://127.0.0.1:1", L"", IDS_LIVEUPDATE_NO_CONNECTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(ToUtf8(c.versionServer)));
        // Only the version server varies; the setup list and release servers point at the local
        // server.
        const UpdateServers servers{
            .versionServer = c.versionServer, .setupListServer = server, .releaseServer = server};
        std::wstring version;
        // The expected text is empty when the case succeeds, that is when its failure id is 0.
        std::wstring failure = FailureText([&] { version = QuerySetupVersion(servers); });
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(failure, c.failure == 0 ? L"" : Text(c.failure));
    }
}

TEST(QuerySetupVersion, AsksForThePcSoftware)
{
    // The local server grants tkind TOVALOJP the sample setup version.
    const std::wstring server = UpdateServerUrl();
    // The query must name the PC software kind, for which the local server answers 2024R.
    EXPECT_EQ(QuerySetupVersion({.versionServer = server, .setupListServer = server, .releaseServer = server}),
              L"2024R");
}

TEST(FetchSetupList, ReadsTheListOfTheVersionOrFails)
{
    ASSERT_FALSE(UpdateServerUrl().empty()) << "the update server is not running";
    SetupRelease release;
    release.AddFile(L"TovaloHub.exe", "hub program bytes");
    release.AddFile(L"res\\ko.dll", "resource bytes");
    release.WriteList(release.ListText(true));
    const UpdateServers servers = release.Servers();

    const std::vector<SetupListEntry> entries = FetchSetupList(release.Version(), servers);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].fileName, L"TovaloHub.exe");
    EXPECT_EQ(entries[0].md5.size(), 32u);
    // 17 is the byte length of "hub program bytes".
    EXPECT_EQ(entries[0].size, 17);
    EXPECT_EQ(entries[1].fileName, L"res\\ko.dll");
    // A file's URL is derived from the servers, the version and the name as listed, backslash
    // included, and must equal where the release stored it.
    EXPECT_EQ(ReleaseFileUrl(servers, release.Version(), entries[1].fileName), release.FileUrl(L"res\\ko.dll"));

    // A version with no list on the server is a connection failure; a list that promises one entry
    // but holds only the note fails to parse and reports NO_VERSION.
    EXPECT_EQ(FailureText([&] { FetchSetupList(L"NoSuchVersion", servers); }), Text(IDS_LIVEUPDATE_NO_CONNECTION));
    release.WriteList("1\nnote\n");
    EXPECT_EQ(FailureText([&] { FetchSetupList(release.Version(), servers); }), Text(IDS_LIVEUPDATE_NO_VERSION));

    // A cancelled operation asks nothing more.
    release.WriteList();
    CRequestCancel cancel;
    cancel.Cancel();
    UpdateServers cancelled = servers;
    cancelled.cancel = &cancel;
    // The cancel is set before the call, so the fetch fails with NO_CONNECTION; the same servers
    // without it still read both entries, so only the cancel caused the failure.
    EXPECT_EQ(FailureText([&] { FetchSetupList(release.Version(), cancelled); }), Text(IDS_LIVEUPDATE_NO_CONNECTION));
    EXPECT_EQ(FetchSetupList(release.Version(), servers).size(), 2u);
}

TEST(DecodeSetupList, KeepsToTheSizeCap)
{
    std::wstring reason;
    std::vector<char> list{'0', '\n', 'n', 'o', 't', 'e', '\n'};
    ASSERT_TRUE(DecodeSetupList(list, reason).has_value()) << ToUtf8(reason);
    // Padding the valid list with line feeds to one byte over kMaxSetupListBytes must fail, with a
    // reason that names the 8 MiB cap.
    list.resize(kMaxSetupListBytes + 1, '\n');
    EXPECT_FALSE(DecodeSetupList(list, reason).has_value());
    EXPECT_NE(reason.find(L"8 MiB"), std::wstring::npos) << ToUtf8(reason);
}

}  // namespace
