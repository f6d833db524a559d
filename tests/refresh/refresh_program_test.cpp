// TovaloRefresh.exe run whole under Wine from an installation folder with blanks in its path,
// against the local update server, with the real TovaloSwap and stand-ins for TovaloHub,
// TovaloWatch and the tray window.
#include "refresh/file_replacement.h"
#include "settings/settings.h"
#include "tests/refresh/refresh_program_fixture.h"

namespace {

using namespace testing_support;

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

TEST_F(RefreshProgram, TargetThatStaysLockedIsRestored)
{
    ListInstalledFiles();
    WriteFileBytes(Path(L"TovaloSwap.exe"), m_recorderBytes);
    m_release.AddFile(L"TovaloHub.exe", "new hub");
    m_release.WriteList();
    // A download copy that may be written but never renamed: the new copy cannot take its place.
    WriteFileBytes(Path(L"TovaloHub.exe_"), "");
    CHandle held(CreateFileW(Path(L"TovaloHub.exe_").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.IsValid());

    DWORD start = GetTickCount();
    EXPECT_EQ(RunRefresh(m_release.Servers()), 0);
    EXPECT_GE(GetTickCount() - start, 2500u) << "five tries 500 ms apart";
    EXPECT_EQ(m_boxes, 1);
    EXPECT_EQ(m_boxText, L"It is not possible to update the Tovalo Quickport.\nPlease try again later");
    EXPECT_EQ(ReadFileBytes(Path(L"TovaloHub.exe")), m_recorderBytes);
    EXPECT_FALSE(FileExists(Path(L"TovaloHub.exe.bak")));
    Sleep(500);
    EXPECT_TRUE(RecordedCommandLines(Path(L"TovaloSwap.exe")).empty()) << "TovaloSwap started after a failure";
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
    Sleep(500);
    EXPECT_TRUE(RecordedCommandLines(Path(L"TovaloSwap.exe")).empty()) << "TovaloSwap started after a failure";
    ExpectNoLeftovers();
}

TEST_F(RefreshProgram, UnreachableVersionServerEndsTheRunAndRestartsTheTrayWatcher)
{
    WriteFileBytes(Path(L"TovaloSwap.exe"), m_recorderBytes);
    TrayStandIn tray;
    RefreshServers servers = m_release.Servers();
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
    Sleep(500);
    EXPECT_TRUE(RecordedCommandLines(Path(L"TovaloSwap.exe")).empty()) << "TovaloSwap started after a failure";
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
    Sleep(300);
    EXPECT_TRUE(RecordedCommandLines(Path(L"TovaloSwap.exe")).empty());
    EXPECT_TRUE(RecordedCommandLines(Path(L"TovaloWatch.exe")).empty());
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
