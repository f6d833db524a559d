// TovaloRefresh.exe run whole under Wine from an installation folder with blanks in its path,
// against the local update server, with the real TovaloSwap and stand-ins for TovaloHub,
// TovaloWatch and the tray window.
#include "common/folder_utils.h"
#include "refresh/file_replacement.h"
#include "settings/settings.h"
#include "tests/refresh/refresh_program_fixture.h"
#include "tests/support/signer_cases.h"

namespace {

using namespace testing_support;
using namespace window_helpers;

TEST_F(RefreshProgram, NothingToFetchHandsOverToTovaloSwap)
{
    ListInstalledFiles();
    m_release.WriteList();
    // Left by a run killed halfway through its download: never to be swapped in.
    WriteFileBytes(Path(L"TovaloRefresh.exe_"), m_refreshBytes.substr(0, 1000));
    EXPECT_EQ(RunRefresh(m_release.Servers()), 0);
    EXPECT_EQ(m_boxes, 0) << ToUtf8(m_boxText);
    // The real TovaloSwap ran (nothing pending) and started TovaloHub with the marker.
    EXPECT_EQ(WaitForRecordedLines(Path(L"TovaloHub.exe"), 1), std::vector<std::wstring>{HubStartedWithMarker()});
    EXPECT_TRUE(RecordedCommandLines(Path(L"TovaloWatch.exe")).empty()) << "no tray window was closed";
    EXPECT_EQ(ReadFileBytes(Path(L"TovaloRefresh.exe")), m_refreshBytes);
    ExpectNoLeftovers();
}

TEST_F(RefreshProgram, ChangedFilesAllEndUpInPlace)
{
    // Installed: a recorder as TovaloSwap, which must not be the one started, and an old hub.
    WriteFileBytes(Path(L"TovaloSwap.exe"), m_recorderBytes);
    WriteFileBytes(Path(L"TovaloHub.exe"), "old hub");
    SetFileAttributesW(Path(L"Tovalo data.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    // An executable still runs with bytes appended.
    const std::string newRefresh = m_refreshBytes + std::string("\0new release", 12);
    m_release.AddFile(L"TovaloHub.exe", m_recorderBytes);
    m_release.AddFile(L"TovaloSwap.exe", m_swapBytes);
    m_release.AddFile(L"Tovalo data.txt", "new data, longer");
    m_release.AddFile(L"TovaloRefresh.exe", newRefresh);
    m_release.WriteList(m_release.ListText(true));

    EXPECT_EQ(RunRefresh(m_release.Servers()), 0);
    EXPECT_EQ(m_boxes, 0) << ToUtf8(m_boxText);
    EXPECT_EQ(WaitForRecordedLines(Path(L"TovaloHub.exe"), 1), std::vector<std::wstring>{HubStartedWithMarker()});
    EXPECT_TRUE(RecordedCommandLines(Path(L"TovaloSwap.exe")).empty()) << "the old TovaloSwap was started";
    EXPECT_EQ(ReadFileBytes(Path(L"TovaloSwap.exe")), m_swapBytes);
    EXPECT_EQ(ReadFileBytes(Path(L"Tovalo data.txt")), "new data, longer");
    // TovaloSwap put TovaloRefresh's own new copy in place once it had ended.
    EXPECT_EQ(ReadFileBytes(Path(L"TovaloRefresh.exe")), newRefresh);
    ExpectNoLeftovers();
}

// All or nothing: a replace that fails at the first, a middle or the last file, or at the pending
// copy of TovaloRefresh itself, leaves every file old, no pending copy, no backup, one message.
TEST_F(RefreshProgram, FailedReplaceLeavesEveryFileOld)
{
    struct Case {
        const char* name;
        const wchar_t* held;
        bool fiveTries;  // a held new copy is tried five times; a held target fails at once
    } cases[] = {
        {"first file's target held", L"TovaloHub.exe", false},
        {"middle file's target held", L"Tovalo data.txt", false},
        {"last file's new copy cannot move", L"TovaloSwap.exe_.part", true},
        {"TovaloRefresh's pending copy cannot be made", L"TovaloRefresh.exe_.part", true},
    };
    const std::string oldHub = m_recorderBytes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        WriteFileBytes(Path(L"TovaloSwap.exe"), m_recorderBytes);
        SetupRelease release;
        release.AddFile(L"TovaloHub.exe", m_recorderBytes + std::string("\0new hub", 8));
        release.AddFile(L"Tovalo data.txt", "new data");
        release.AddFile(L"TovaloSwap.exe", m_swapBytes);
        release.AddFile(L"TovaloRefresh.exe", m_refreshBytes + std::string("\0new refresh", 12));
        release.WriteList();
        if (!std::wstring(c.held).ends_with(L".exe") && !std::wstring(c.held).ends_with(L".txt"))
            WriteFileBytes(Path(c.held), "");
        // Readers and writers may share it, but nobody may rename it.
        CHandle held(CreateFileW(Path(c.held).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held.IsValid());

        const DWORD start = GetTickCount();
        EXPECT_EQ(RunRefresh(release.Servers()), 0);
        if (c.fiveTries) {
            EXPECT_GE(GetTickCount() - start, 2500u) << "five tries 500 ms apart";
        }
        held.Close();
        EXPECT_EQ(m_boxes, 1);
        EXPECT_EQ(m_boxText, L"It is not possible to update the Tovalo Quickport.\nPlease try again later");
        // Compared without printing: the programs are megabytes.
        EXPECT_TRUE(ReadFileBytes(Path(L"TovaloHub.exe")) == oldHub);
        EXPECT_EQ(ReadFileBytes(Path(L"Tovalo data.txt")), "old data");
        EXPECT_TRUE(ReadFileBytes(Path(L"TovaloSwap.exe")) == m_recorderBytes);
        EXPECT_TRUE(ReadFileBytes(Path(L"TovaloRefresh.exe")) == m_refreshBytes);
        ExpectNoLeftovers(!c.fiveTries);  // the held copy itself stays
        ExpectNoHandOver();
        DeleteFileW(Path(c.held).c_str());
    }
}

// Closing the window or killing TovaloRefresh while a file comes in leaves no pending copy that
// TovaloSwap or TovaloHub's repair could put in place.
TEST_F(RefreshProgram, CloseOrKillDuringADownloadLeavesNoPendingCopy)
{
    for (bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "killed" : "closed");
        SetUp();
        WriteFileBytes(Path(L"TovaloSwap.exe"), m_recorderBytes);
        SetupRelease release;
        // One chunk of the engine and a little more arrives and is written, then nothing: the
        // download stands halfway until the read's time limit.
        const size_t half = (1 << 20) + 1000;
        release.AddFile(L"TovaloRefresh.exe", FaultBody(2 * half + 1));
        release.WriteList();
        UpdateServers servers = release.Servers();
        servers.releaseServer = UpdateServerUrl() + L"/fault/stall-after/" + std::to_wstring(half);
        ServerOverrides overrides(servers);
        MessageBoxAnswerer answerer(kTitle, IDOK);
        DWORD processId = 0;
        CHandle process = StartRefresh(processId);
        ASSERT_TRUE(process.IsValid());
        HWND window = WaitForProcessWindow(processId, nullptr, kTitle);
        ASSERT_NE(window, nullptr);
        // Some bytes have arrived, under whichever name.
        auto arrived = [&] {
            return GetFileLength(Path(L"TovaloRefresh.exe_")) + GetFileLength(Path(L"TovaloRefresh.exe_.part")) > 0;
        };
        for (DWORD waited = 0; !arrived() && waited < kTimeoutMs; waited += 50)
            Sleep(50);
        ASSERT_TRUE(arrived());
        if (kill)
            TerminateProcess(process.Get(), 1);
        else
            PostMessageW(window, WM_CLOSE, 0, 0);
        ASSERT_EQ(WaitForSingleObject(process.Get(), kTimeoutMs), static_cast<DWORD>(WAIT_OBJECT_0));
        EXPECT_EQ(answerer.Count(), 0) << ToUtf8(answerer.LastText());
        EXPECT_TRUE(ReadFileBytes(Path(L"TovaloRefresh.exe")) == m_refreshBytes);
        // A kill leaves the partial copy under its own name, which nothing takes for a pending copy.
        ExpectNoLeftovers(!kill);
        ExpectNoHandOver();
    }
}

// A pending copy of TovaloRefresh from an earlier run that cannot be removed would be swapped in
// by TovaloSwap after this run: the run fails instead.
TEST_F(RefreshProgram, StalePendingCopyThatCannotGoFailsTheRun)
{
    WriteFileBytes(Path(L"TovaloSwap.exe"), m_recorderBytes);
    m_release.AddFile(L"TovaloRefresh.exe", m_refreshBytes);
    m_release.AddFile(L"Tovalo data.txt", "new data");
    m_release.WriteList();
    WriteFileBytes(Path(L"TovaloRefresh.exe_"), m_recorderBytes);
    CHandle held(CreateFileW(Path(L"TovaloRefresh.exe_").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             0, nullptr));
    ASSERT_TRUE(held.IsValid());
    EXPECT_EQ(RunRefresh(m_release.Servers()), 0);
    EXPECT_EQ(m_boxes, 1);
    EXPECT_EQ(m_boxText, L"It is not possible to update the Tovalo Quickport.\nPlease try again later");
    EXPECT_EQ(ReadFileBytes(Path(L"Tovalo data.txt")), "old data");
    ExpectNoHandOver();
}

TEST_F(RefreshProgram, CorruptedDownloadIsNeverPutInPlace)
{
    ListInstalledFiles();
    WriteFileBytes(Path(L"TovaloSwap.exe"), m_recorderBytes);
    m_release.AddFile(L"TovaloHub.exe", "the release's own hub");
    m_release.WriteList();
    // Same length, other bytes: only the digest tells.
    m_release.ReplaceServedBytes(L"TovaloHub.exe", "a tampered-with hub!!");

    ServerOverrides overrides(m_release.Servers());
    MessageBoxAnswerer answerer(kTitle, IDOK);
    DWORD processId = 0;
    CHandle process = StartRefresh(processId);
    ASSERT_TRUE(process.IsValid());
    HWND window = WaitForProcessWindow(processId, nullptr, kTitle);
    ASSERT_NE(window, nullptr);
    for (DWORD waited = 0; answerer.Count() == 0 && waited < kTimeoutMs; waited += 50)
        Sleep(50);
    EXPECT_EQ(answerer.LastText(), L"It is not possible to download the update file.\nPlease try again later");
    Sleep(300);
    // Stalled at step 2: the window stays until the user closes it.
    EXPECT_EQ(WaitForSingleObject(process.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(FileExists(Path(L"TovaloHub.exe_")));
    EXPECT_EQ(ReadFileBytes(Path(L"TovaloHub.exe")), m_recorderBytes);
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process.Get(), kTimeoutMs), static_cast<DWORD>(WAIT_OBJECT_0));
    ExpectNoHandOver();
    ExpectNoLeftovers();
}

// Downloads are bounded: a list claiming a petabyte is refused before anything is written, and a
// server that never stops sending is read no further than the listed size.
TEST_F(RefreshProgram, EndlessServerWritesNothing)
{
    const unsigned long long petabyte = 1ULL << 50;
    struct Case {
        const char* name;
        unsigned long long listed;
        std::wstring route;
    } cases[] = {
        {"a petabyte claimed and sent without end", petabyte, L"/fault/endless/" + std::to_wstring(petabyte)},
        {"a listed size, sent without end", 65536, L"/fault/endless/65536"},
        {"a listed size, sent without end or length", 65536, L"/fault/endless/0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        WriteFileBytes(Path(L"TovaloSwap.exe"), m_recorderBytes);
        SetupRelease release;
        release.WriteList("1\nendless\nTovalo data.txt\n0123456789abcdef0123456789abcdef\n" + std::to_string(c.listed) +
                          "\n");
        UpdateServers servers = release.Servers();
        servers.releaseServer = UpdateServerUrl() + c.route;
        ASSERT_TRUE(RunRefreshToFailure(servers)) << "no message within the time limit";
        EXPECT_EQ(m_boxText, L"It is not possible to download the update file.\nPlease try again later");
        EXPECT_EQ(ReadFileBytes(Path(L"Tovalo data.txt")), "old data");
        ExpectNoLeftovers();
        ExpectNoHandOver();
    }
}

// A listed digest proves the bytes, not that they are a program: a program file that is no
// loadable program of the product is never put in place.
TEST_F(RefreshProgram, ProgramThatIsNoProgramIsNeverPutInPlace)
{
    struct Case {
        const char* name;
        const wchar_t* file;
        std::string bytes;
    } cases[] = {
        {"text as TovaloSwap", L"TovaloSwap.exe", "these bytes match the list"},
        {"a cut TovaloHub", L"TovaloHub.exe", m_recorderBytes.substr(0, m_recorderBytes.size() / 2)},
        {"another maker's program as TovaloHub", L"TovaloHub.exe",
         ReadFileBytes(ProgramPath(L"tests", L"hold_file.exe"))},
        {"text as TovaloRefresh", L"TovaloRefresh.exe", "not a program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        WriteFileBytes(Path(L"TovaloSwap.exe"), m_recorderBytes);
        const std::string installed = ReadFileBytes(Path(c.file));
        SetupRelease release;
        release.AddFile(c.file, c.bytes);
        release.AddFile(L"Tovalo data.txt", "new data");
        release.WriteList();
        ASSERT_TRUE(RunRefreshToFailure(release.Servers()));
        EXPECT_EQ(m_boxes, 1);
        EXPECT_EQ(m_boxText, L"It is not possible to download the update file.\nPlease try again later");
        EXPECT_TRUE(ReadFileBytes(Path(c.file)) == installed);  // not printed: megabytes
        EXPECT_EQ(ReadFileBytes(Path(L"Tovalo data.txt")), "old data");
        ExpectNoLeftovers();
        ExpectNoHandOver();
    }
}

// Installed signed, TovaloRefresh takes its publisher's programs and nothing else: an unsigned,
// foreign or changed program, or a script, fails the download with its own text (40007), nothing
// is replaced, no hand-over.
TEST_F(RefreshProgram, SignedInstallationTakesOnlyItsPublishersPrograms)
{
    struct Case {
        std::string name;
        std::wstring file;
        std::string bytes;
        bool taken;
    };
    std::vector<Case> cases;
    for (const SignerCase& c : SignerCases())
        cases.push_back({std::string(c.name) + " as TovaloHub", L"TovaloHub.exe", c.bytes, c.taken});
    cases.push_back({"another maker's TovaloRefresh", L"TovaloRefresh.exe",
                     ReadFileBytes(SignedProgram(L"foreign", L"TovaloRefresh.exe")), false});
    cases.push_back({"a batch file", L"update.bat", "@echo off\r\nstart TovaloHub.exe\r\n", false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        WriteFileBytes(Path(L"TovaloRefresh.exe"), ReadFileBytes(SignedInstallationProgram()));
        WriteFileBytes(Path(L"TovaloSwap.exe"), m_recorderBytes);
        WriteFileBytes(Path(L"TovaloHub.exe"), "old hub");  // differs from every listed copy
        DeleteFileW((Path(L"TovaloSwap.exe") + L".log").c_str());
        const std::string installed = ReadFileBytes(Path(c.file));
        SetupRelease release;
        release.AddFile(c.file, c.bytes);
        release.AddFile(L"Tovalo data.txt", "new data");
        release.WriteList();
        if (c.taken) {
            EXPECT_EQ(RunRefresh(release.Servers()), 0);
            EXPECT_EQ(m_boxes, 0) << ToUtf8(m_boxText);
            EXPECT_TRUE(ReadFileBytes(Path(c.file)) == c.bytes);
            EXPECT_EQ(ReadFileBytes(Path(L"Tovalo data.txt")), "new data");
            EXPECT_EQ(WaitForRecordedLines(Path(L"TovaloSwap.exe"), 1).size(), 1u);
            ExpectNoLeftovers();
            continue;
        }
        ASSERT_TRUE(RunRefreshToFailure(release.Servers()));
        EXPECT_EQ(m_boxes, 1);
        EXPECT_EQ(m_boxText,
                  L"The publisher of the downloaded program does not match the publisher of the installed "
                  L"Tovalo Quickport.\nThe update was not installed.");
        EXPECT_TRUE(ReadFileBytes(Path(c.file)) == installed);  // not printed: megabytes
        EXPECT_EQ(ReadFileBytes(Path(L"Tovalo data.txt")), "old data");
        ExpectNoLeftovers();
        ExpectNoHandOver();
    }
}

TEST_F(RefreshProgram, UnreachableVersionServerEndsTheRunAndRestartsTheTrayWatcher)
{
    WriteFileBytes(Path(L"TovaloSwap.exe"), m_recorderBytes);
    TrayStandIn tray;
    UpdateServers servers = m_release.Servers();
    servers.versionServer = L"http://127.0.0.1:1";
    EXPECT_EQ(RunRefresh(servers), 0);
    EXPECT_EQ(m_boxes, 1);
    EXPECT_EQ(m_boxText, L"It is not possible to connect to the update server.");
    EXPECT_TRUE(tray.CloseAsked());
    // By the desktop's shell, so at the user's own level: the command line is the shell's own.
    std::vector<std::wstring> watchLines = WaitForRecordedLines(Path(L"TovaloWatch.exe"), 1);
    ASSERT_EQ(watchLines.size(), 1u);
    EXPECT_EQ(watchLines[0].rfind(L"\"" + Path(L"TovaloWatch.exe") + L"\"", 0), 0u) << ToUtf8(watchLines[0]);
    EXPECT_EQ(RecordedParent(Path(L"TovaloWatch.exe")), L"explorer.exe");
    ExpectNoHandOver();
}

TEST_F(RefreshProgram, SecondInstanceEndsSilently)
{
    WriteFileBytes(Path(L"TovaloSwap.exe"), m_recorderBytes);
    CHandle held(CreateMutexW(nullptr, TRUE, L"TovaloRefresh.exe"));
    ASSERT_TRUE(held.IsValid());
    TrayStandIn tray;
    EXPECT_EQ(RunRefresh(m_release.Servers()), 0);
    EXPECT_EQ(m_boxes, 0);
    EXPECT_FALSE(tray.CloseAsked());
    // TovaloRefresh has ended: anything it started runs still or has recorded itself.
    for (const wchar_t* partner : {L"TovaloSwap.exe", L"TovaloWatch.exe"}) {
        EXPECT_EQ(CountProcessesOf(Path(partner)), 0u) << ToUtf8(partner);
        EXPECT_TRUE(RecordedCommandLines(Path(partner)).empty()) << ToUtf8(partner);
    }
}

TEST_F(RefreshProgram, OrdinaryStartOfTovaloHubRunsTheWholeChain)
{
    const std::wstring hubTitle = L"Tovalo";
    WriteFileBytes(Path(L"TovaloHub.exe"), ReadFileBytes(ProgramPath(L"hub", L"TovaloHub.exe")));
    m_release.AddFile(L"TovaloRefresh.exe", m_refreshBytes + std::string("\0chain", 6));
    m_release.AddFile(L"Tovalo data.txt", "chain data");
    m_release.WriteList();
    ServerOverrides overrides(m_release.Servers());
    MessageBoxAnswerer answerer(kTitle, IDOK);
    // TovaloHub's USB notice would stand modal over its window at the end of the chain.
    const CSettings saved = LoadSettings();
    CSettings noNotice = saved;
    noNotice.m_usbNoticeDisabled = L"TRUE";
    SaveUsbNoticeSetting(noNotice);
    struct RestoreNotice {
        const CSettings& settings;
        ~RestoreNotice() { SaveUsbNoticeSetting(settings); }
    } restore{saved};

    ProcessResult hub = RunProcess(L"\"" + Path(L"TovaloHub.exe") + L"\"", kTimeoutMs);
    ASSERT_TRUE(hub.finished);
    // TovaloHub handed over and ended; TovaloRefresh, TovaloSwap and TovaloHub with the marker follow.
    HWND main = WaitForProcessWindow(0, nullptr, hubTitle.c_str());
    ASSERT_NE(main, nullptr) << "TovaloHub's main window did not open at the end of the chain";
    EXPECT_EQ(answerer.Count(), 0) << ToUtf8(answerer.LastText());
    EXPECT_EQ(ReadFileBytes(Path(L"Tovalo data.txt")), "chain data");
    EXPECT_EQ(ReadFileBytes(Path(L"TovaloRefresh.exe")), m_refreshBytes + std::string("\0chain", 6));
    ExpectNoLeftovers();

    DWORD hubProcess = 0;
    GetWindowThreadProcessId(main, &hubProcess);
    CHandle running(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, hubProcess));
    wchar_t image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    ASSERT_TRUE(QueryFullProcessImageNameW(running.Get(), 0, image, &size));
    EXPECT_TRUE(IsSamePath(image, Path(L"TovaloHub.exe"))) << ToUtf8(image);
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(running.Get(), kTimeoutMs), static_cast<DWORD>(WAIT_OBJECT_0));
}

}  // namespace
