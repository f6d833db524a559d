// The update list against the local update server: the setup list compared with the files of an
// installation folder.
#include "refresh/update_list.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "common/errors.h"
#include "common/strings.h"
#include "common/utf8.h"
#include "tests/support/setup_release.h"
#include "tests/support/test_support.h"
#include "tests/support/update_server.h"

namespace {

using namespace testing_support;

// The listed contents of the two release files. Their lengths differ, so a size check can tell
// them apart; sizeof minus one is the byte count without the terminating null, for example 35 for
// kSwap.
constexpr char kHub[] = "hub program bytes";
constexpr char kSwap[] = "swap program bytes, a little longer";

// Loads a string resource by id, so failures are compared with the text the update code reports.
std::wstring Text(UINT id) { return LoadResourceString(id); }

// Each test starts with a release of two files on the local update server and an empty
// installation folder; each test writes the list itself with WriteList before it reads.
class SetupListTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Without the server every read would fail with a connection error, so the test stops here
        // with one clear message.
        ASSERT_FALSE(UpdateServerUrl().empty()) << "the update server is not running";
        m_release.AddFile(L"TovaloHub.exe", kHub);
        m_release.AddFile(L"TovaloSwap.exe", kSwap);
    }

    // The names in the update list for the current installation folder; "!" + the failure text
    // when the list cannot be made.
    std::vector<std::wstring> Fetched()
    {
        std::vector<std::wstring> names;
        // FailureText runs the read and hands back its failure as text; an empty text means the
        // list was read.
        std::wstring failure = FailureText([&] {
            CUpdateList list;
            // The folder is given with its trailing backslash; the target and download paths of
            // the files are the folder followed directly by each name.
            ReadSetupList(m_release.Version(), m_install.Path() + L"\\", m_release.Servers(), list);
            for (const CSetupFileInfo& file : list.files)
                names.push_back(file.fileName);
        });
        // The "!" keeps a failure apart from a list of names, so a single EXPECT_EQ checks both
        // outcomes.
        if (!failure.empty())
            return {L"!" + failure};
        return names;
    }

    SetupRelease m_release;
    // A fresh temporary installation folder for each test, starting with no files.
    TempFolder m_install{L"tovalo install "};
};

TEST_F(SetupListTest, FetchesWhatDiffersFromTheInstallation)
{
    using Names = std::vector<std::wstring>;
    m_release.WriteList();
    EXPECT_EQ(Fetched(), (Names{L"TovaloHub.exe", L"TovaloSwap.exe"}));  // both missing

    // Hub now matches its listed bytes and Swap has other bytes, so only Swap is fetched.
    WriteFileBytes(m_install / L"TovaloHub.exe", kHub);
    WriteFileBytes(m_install / L"TovaloSwap.exe", "old swap");
    EXPECT_EQ(Fetched(), (Names{L"TovaloSwap.exe"}));

    WriteFileBytes(m_install / L"TovaloSwap.exe", kSwap);
    // Every local file now matches both digest and size, so the list comes back empty rather than
    // failing.
    EXPECT_EQ(Fetched(), Names{});

    // CR LF line ends and empty lines at the end read the same.
    m_release.WriteList(m_release.ListText(true) + "\r\n\r\n");
    EXPECT_EQ(Fetched(), Names{});

    // Digests in upper case never equal the computed ones: fetched on every run.
    std::string upper = m_release.ListText();
    // Upper-casing the whole text also changes the file names, which come back in upper case:
    // names are taken exactly as listed.
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    m_release.WriteList(upper);
    EXPECT_EQ(Fetched(), (Names{L"TOVALOHUB.EXE", L"TOVALOSWAP.EXE"}));

    // The right digest with another listed size.
    std::string list = m_release.ListText();
    // The last occurrence of Swap's byte count, its own size line near the end of the list,
    // becomes 9999 while its digest stays right. A size mismatch alone is enough to fetch the
    // file.
    list.replace(list.rfind(std::to_string(sizeof kSwap - 1)), std::to_string(sizeof kSwap - 1).size(), "9999");
    m_release.WriteList(list);
    EXPECT_EQ(Fetched(), (Names{L"TovaloSwap.exe"}));

    // A local file that cannot be read is fetched, whatever the list says.
    {
        // With share mode 0 no other handle can open the file, so its digest cannot be computed
        // while this one is held.
        HANDLE held = CreateFileW((m_install / L"TovaloHub.exe").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        // The list is correct again, so the unreadable file is the only reason Hub is fetched.
        m_release.WriteList();
        EXPECT_EQ(Fetched(), (Names{L"TovaloHub.exe"}));
        CloseHandle(held);
    }
}

// Each entry carries its file name, its target path, and a download path (the target path plus
// "_"). It also carries its server address, listed size and a 32-character digest.
TEST_F(SetupListTest, FilesCarryTheirPathsAndAddress)
{
    m_release.WriteList();
    CUpdateList list;
    const std::wstring folder = m_install.Path() + L"\\";
    ReadSetupList(m_release.Version(), folder, m_release.Servers(), list);
    ASSERT_EQ(list.files.size(), 2u);
    // Entries keep list order: Swap was added second, so it is the second entry.
    const CSetupFileInfo& swap = list.files[1];
    EXPECT_EQ(swap.fileName, L"TovaloSwap.exe");
    EXPECT_EQ(swap.targetPath, folder + L"TovaloSwap.exe");
    EXPECT_EQ(swap.downloadPath, folder + L"TovaloSwap.exe_");
    EXPECT_EQ(swap.url, m_release.FileUrl(L"TovaloSwap.exe"));
    EXPECT_EQ(swap.size, static_cast<int64_t>(sizeof kSwap - 1));
    EXPECT_EQ(swap.md5.size(), 32u);

    // Unlike ReadSetupList, which is given the version, CreateUpdateList finds the setup version
    // itself and reads the same two files.
    std::unique_ptr<CUpdateList> created = CreateUpdateList(folder, m_release.Servers());
    EXPECT_EQ(created->setupVersion, m_release.Version());
    EXPECT_EQ(created->files.size(), 2u);
}

// A list is a count line and one free line, followed by three lines (name, digest, size) for each
// file. A line count that does not match, or a name that is unsafe or duplicated, makes the list
// malformed.
TEST_F(SetupListTest, MalformedOrMissingListsFail)
{
    // Every malformed list gives the same no-version text, prefixed with "!" as Fetched does.
    const std::wstring malformed = L"!" + Text(IDS_LIVEUPDATE_NO_VERSION);
    // Thirty-two hex digits make a well-formed digest, so each case fails only for the reason it
    // is named after.
    const std::string digest = "0123456789abcdef0123456789abcdef";
    const std::string good = m_release.ListText();
    struct Case {
        const char* name;
        std::string list;
        std::wstring result;  // "" for an empty update list
    } cases[] = {
        {"N = 0 with two lines", "0\nnothing to fetch\n", L""},
        {"empty", "", malformed},
        {"one line", "0\n", malformed},
        {"one line too many", good + "extra\n", malformed},
        {"one line too few", good.substr(0, good.rfind('\n', good.size() - 2) + 1), malformed},
        {"a line of blanks counts", good + "   \n", malformed},
        {"leaves the folder", "1\nx\n..\\TovaloHub.exe\n" + digest + "\n1\n", malformed},
        {"absolute", "1\nx\nC:\\Windows\\evil.dll\n" + digest + "\n1\n", malformed},
        {"rooted", "1\nx\n\\evil.dll\n" + digest + "\n1\n", malformed},
        {"device name", "1\nx\nNUL\n" + digest + "\n1\n", malformed},
        {"trailing dot", "1\nx\nTovaloHub.exe.\n" + digest + "\n1\n", malformed},
        {"twice", "2\nx\na.dll\n" + digest + "\n1\nA.dll\n" + digest + "\n1\n", malformed},
    };
    // Trace of "one line too few": rfind('\n', size - 2) finds the newline before the last line,
    // and keeping everything up to it drops Swap's size line. Trailing blanks count as a line,
    // although empty lines at the end do not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_release.WriteList(c.list);
        std::vector<std::wstring> fetched = Fetched();
        // An empty result means the list was read with nothing to fetch; otherwise the first
        // element is a "!" failure, which must equal the expected text.
        EXPECT_EQ(fetched.empty() ? L"" : fetched[0], c.result);
    }

    UpdateServers servers = m_release.Servers();
    CUpdateList list;
    // For a version the server has no list for, the failure is the no-connection text, not the
    // malformed one.
    EXPECT_EQ(FailureText([&] { ReadSetupList(L"NoSuchVersion", m_install.Path() + L"\\", servers, list); }),
              Text(IDS_LIVEUPDATE_NO_CONNECTION));
}

// Names decide nothing: a list naming an installed file under another of its names (an 8.3 short
// name, a link), a pending copy, backup or download of a listed file, one file twice in any
// alphabet's letter case, or a folder is refused; the running program is told by its identity.
TEST_F(SetupListTest, FilesUnderAnotherNameAreRefused)
{
    const std::wstring malformed = L"!" + Text(IDS_LIVEUPDATE_NO_VERSION);
    const std::string digest = "0123456789abcdef0123456789abcdef";
    WriteFileBytes(m_install / L"TovaloRefresh.exe", "installed refresh");
    WriteFileBytes(m_install / L"TovaloSwap.exe", "installed swap");
    ASSERT_TRUE(CreateDirectoryW((m_install / L"res").c_str(), nullptr));
    // Asks the file system for the 8.3 name of an installed file and keeps only its last
    // component.
    auto shortName = [&](const wchar_t* name) {
        wchar_t buffer[MAX_PATH] = {};
        GetShortPathNameW((m_install / name).c_str(), buffer, MAX_PATH);
        std::wstring path = buffer;
        return path.substr(path.find_last_of(L'\\') + 1);
    };
    const std::wstring refreshShort = shortName(L"TovaloRefresh.exe");
    const std::wstring swapShort = shortName(L"TovaloSwap.exe");
    // If the volume gave no distinct short names, the short-name cases would prove nothing, so the
    // test stops.
    ASSERT_FALSE(refreshShort.empty());
    ASSERT_NE(refreshShort, L"TovaloRefresh.exe");
    ASSERT_NE(swapShort, L"TovaloSwap.exe");
    // Builds a list of the given names, each with the fixed digest and a size of 1, behind a count
    // line and a note line.
    auto entries = [&](std::vector<std::wstring> names) {
        std::string list = std::to_string(names.size()) + "\nnames\n";
        for (const std::wstring& name : names)
            list += ToUtf8(name) + "\n" + digest + "\n1\n";
        return list;
    };
    using Names = std::vector<std::wstring>;
    struct Case {
        std::string name;
        std::string list;
        Names result;
    } cases[] = {
        {"TovaloRefresh.exe by its short name", entries({refreshShort}), {malformed}},
        {"TovaloSwap.exe by its short name", entries({L"TovaloHub.exe", swapShort}), {malformed}},
        {"a short name that no installed file has yet", entries({L"TOVALO~1.EXE"}), {malformed}},
        {"a pending copy", entries({L"TovaloRefresh.exe_"}), {malformed}},
        {"a backup", entries({L"TovaloSwap.exe.BAK"}), {malformed}},
        {"a download in progress", entries({L"TovaloSwap.exe_.part"}), {malformed}},
        {"one file in two letter cases", entries({L"\u00c4.dat", L"\u00e4.dat"}), {malformed}},
        {"Greek letter case", entries({L"\u03a3\u03c9.dat", L"\u03c3\u03a9.dat"}), {malformed}},
        {"a folder", entries({L"res"}), {malformed}},
        {"long names in another letter case",
         entries({L"tovaloswap.exe", L"TOVALOREFRESH.EXE"}),
         {L"tovaloswap.exe", L"TOVALOREFRESH.EXE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_release.WriteList(c.list);
        EXPECT_EQ(Fetched(), c.result);
    }

    // The running program (this test) is known by its identity, under its own name only.
    std::wstring self(32768, L'\0');
    // GetModuleFileNameW returns the number of characters written, which trims the 32768-character
    // buffer to the path.
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    const std::wstring selfFolder = self.substr(0, self.find_last_of(L'\\') + 1);
    const std::wstring selfName = self.substr(selfFolder.size());
    // Lists one name and returns "own" or "other" from isOwnExecutable when the read keeps one
    // file; otherwise it returns the failure text.
    auto read = [&](const std::wstring& folder, const std::wstring& name) {
        m_release.WriteList(entries({name}));
        CUpdateList list;
        std::wstring failure =
            FailureText([&] { ReadSetupList(m_release.Version(), folder, m_release.Servers(), list); });
        return failure.empty() && list.files.size() == 1 ? (list.files[0].isOwnExecutable ? L"own" : L"other")
                                                         : failure;
    };
    EXPECT_EQ(read(selfFolder, selfName), L"own");
    EXPECT_EQ(read(m_install.Path() + L"\\", L"TovaloSwap.exe"), L"other");
    wchar_t selfShort[MAX_PATH] = {};
    GetShortPathNameW(self.c_str(), selfShort, MAX_PATH);
    const std::wstring selfShortName = std::wstring(selfShort).substr(std::wstring(selfShort).find_last_of(L'\\') + 1);
    // Checked only when the test program has a short name that differs from its long name; where
    // they are equal, the short-name case is skipped.
    if (selfShortName != selfName) {
        EXPECT_EQ(read(selfFolder, selfShortName), Text(IDS_LIVEUPDATE_NO_VERSION));
    }
    // A second name of the running program, beside it (one drive: Wine numbers drives apart).
    const std::wstring link = selfFolder + L"Tovalo link " + m_release.Version() + L".exe";
    // A hard link is a second name for the running program's own file; a list that names it is
    // refused.
    ASSERT_TRUE(CreateHardLinkW(link.c_str(), self.c_str(), nullptr));
    EXPECT_EQ(read(selfFolder, link.substr(selfFolder.size())), Text(IDS_LIVEUPDATE_NO_VERSION));
    // Removed so that the test's own folder keeps no extra program.
    DeleteFileW(link.c_str());
}

// tovalo lint-setuplist reads a list exactly as TovaloRefresh does, with the same size cap: on
// every list of the table both accept it with the same files, or both refuse it.
TEST_F(SetupListTest, LintAndTovaloRefreshAgree)
{
    TempFolder lintFolder;
    const std::wstring lintFile = lintFolder / L"VelorSetup.txt";
    const std::string digest = "0123456789abcdef0123456789abcdef";
    const std::string entry = "TovaloHub.exe\n" + digest + "\n1024\n";
    // Builds a one-file list of exactly total bytes: "1\n", a note line of 'r's, its newline, then
    // the 52-byte entry. For 8 << 20 = 8388608 the note holds 8388608 - 2 - 1 - 52 = 8388553
    // characters.
    auto padded = [&](size_t total) {
        std::string head = "1\n";
        return head + std::string(total - head.size() - 1 - entry.size(), 'r') + "\n" + entry;
    };
    // A list of count entries named F0.dat, F1.dat and so on, for testing the cap of 10000 files.
    auto many = [&](size_t count) {
        std::string list = std::to_string(count) + "\nmany\n";
        for (size_t i = 0; i < count; ++i)
            list.append("F").append(std::to_string(i)).append(".dat\n").append(digest).append("\n1\n");
        return list;
    };
    struct Case {
        const char* name;
        std::string list;
        bool valid;
    } cases[] = {
        {"two files, CR LF", "2\r\nx\r\n" + entry + "res/ko.dll\r\n" + digest + "\r\n7\r\n\r\n", true},
        {"nothing to fetch", "0\nnote\n", true},
        {"exactly at the size cap", padded(8 << 20), true},
        {"a byte above the size cap", padded((8 << 20) + 1), false},
        {"the most files a list may name", many(10000), true},
        {"one file more", many(10001), false},
        {"one line too many", "0\nnote\nextra\n", false},
        {"one file in two letter cases", "2\nx\n\xc3\x84.dat\n" + digest + "\n1\n\xc3\xa4.dat\n" + digest + "\n1\n",
         false},
        {"a pending copy", "1\nx\nTovaloRefresh.exe_\n" + digest + "\n1\n", false},
        {"leaves the folder", "1\nx\n..\\x.exe\n" + digest + "\n1\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_release.WriteList(c.list);
        CUpdateList list;
        const std::wstring failure = FailureText(
            [&] { ReadSetupList(m_release.Version(), m_install.Path() + L"\\", m_release.Servers(), list); });
        // The update code must accept exactly the lists that the lint marks valid.
        EXPECT_EQ(failure.empty(), c.valid) << ToUtf8(failure);

        WriteFileBytes(lintFile, c.list);
        // The command-line tool checks the same bytes from a file and reports JSON; if it does not
        // finish within 60 s, the case fails.
        CapturedRun lint = RunProcessCaptured(
            L"\"" + ProgramPath(L"cli", L"tovalo.exe") + L"\" lint-setuplist \"" + lintFile + L"\" --json", 60000);
        ASSERT_TRUE(lint.finished);
        // Parsing without exceptions yields a discarded value on bad output, which the next line
        // reports with the output's start.
        const nlohmann::json doc = nlohmann::json::parse(lint.output, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << lint.output.substr(0, 200);
        EXPECT_EQ(doc["valid"], c.valid) << lint.output.substr(0, 200);
        // File names are compared in order only when both sides accepted the list.
        if (c.valid && failure.empty()) {
            // Nothing is installed: TovaloRefresh fetches every listed file.
            ASSERT_EQ(doc["files"].size(), list.files.size());
            for (size_t i = 0; i < list.files.size(); ++i)
                EXPECT_EQ(doc["files"][i]["fileName"].get<std::string>(), ToUtf8(list.files[i].fileName));
        }
    }
}

}  // namespace
