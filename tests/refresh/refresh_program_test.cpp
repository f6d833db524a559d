// TovaloRefresh.exe run whole under Wine from an installation folder with blanks in its path,
// against the local update server, with the real TovaloSwap and stand-ins for TovaloHub,
// TovaloWatch and the tray window.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/server_settings.h"
#include "framework/handles.h"
#include "framework/strings.h"
#include "net/percent_encoding.h"
#include "refresh/file_replacement.h"
#include "refresh/update_list.h"
#include "tests/refresh/setup_release.h"
#include "tests/support/test_support.h"
#include "tests/support/update_server.h"

namespace {

using namespace testing_support;

constexpr wchar_t kTitle[] = L"Tovalo Live Update";
constexpr DWORD kTimeoutMs = 60000;

// The three server values of the installation, put back as they were at the end.
class ServerOverrides {
public:
    explicit ServerOverrides(const RefreshServers& servers)
    {
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kProductKey) + L"\\Servers").c_str(), 0, nullptr, 0,
                        KEY_READ | KEY_WRITE, nullptr, m_key.Receive(), nullptr);
        Set(L"VersionServer", servers.versionServer);
        Set(L"SetupListServer", servers.setupListServer);
        Set(L"ReleaseServer", servers.releaseServer);
    }
    ~ServerOverrides()
    {
        for (const Saved& saved : m_saved) {
            if (saved.existed)
                RegSetValueExW(m_key.Get(), saved.name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(saved.value.c_str()),
                               static_cast<DWORD>((saved.value.size() + 1) * sizeof(wchar_t)));
            else
                RegDeleteValueW(m_key.Get(), saved.name.c_str());
        }
    }

private:
    struct Saved {
        std::wstring name;
        bool existed;
        std::wstring value;
    };
    void Set(const wchar_t* name, const std::wstring& value)
    {
        wchar_t old[1024] = {};
        DWORD size = sizeof old - sizeof(wchar_t);
        bool existed = RegQueryValueExW(m_key.Get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS;
        m_saved.push_back({name, existed, old});
        RegSetValueExW(m_key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    CRegistryKey m_key;
    std::vector<Saved> m_saved;
};

// A hidden top-level window titled like TovaloWatch's, on a thread of its own; notes a close.
class TrayStandIn {
public:
    TrayStandIn()
    {
        m_thread = std::thread([this] {
            WNDCLASSW windowClass = {};
            windowClass.lpfnWndProc = Procedure;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.lpszClassName = L"TovaloTrayStandIn";
            RegisterClassW(&windowClass);
            HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"Tovalo Tray", WS_POPUP, 0, 0, 10, 10, nullptr,
                                          nullptr, windowClass.hInstance, nullptr);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            m_window = window;
            MSG message;
            while (!m_closed && GetMessageW(&message, nullptr, 0, 0) > 0)
                DispatchMessageW(&message);
            DestroyWindow(window);
        });
        while (m_window == nullptr)
            Sleep(10);
    }
    ~TrayStandIn()
    {
        m_closed = true;
        PostMessageW(m_window, WM_NULL, 0, 0);
        m_thread.join();
    }
    bool CloseAsked() const { return m_closeAsked; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_CLOSE) {
            auto* self = reinterpret_cast<TrayStandIn*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            self->m_closeAsked = true;
            self->m_closed = true;
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    std::thread m_thread;
    std::atomic<HWND> m_window{nullptr};
    std::atomic<bool> m_closeAsked{false};
    std::atomic<bool> m_closed{false};
};

std::vector<std::wstring> WaitForRecordedLines(const std::wstring& exePath, size_t count, DWORD timeoutMs = 20000)
{
    DWORD start = GetTickCount();
    std::vector<std::wstring> lines = RecordedCommandLines(exePath);
    while (lines.size() < count && GetTickCount() - start < timeoutMs) {
        Sleep(50);
        lines = RecordedCommandLines(exePath);
    }
    return lines;
}

// A top-level window of the title that belongs to process; nullptr after timeoutMs.
HWND WaitForWindowOf(DWORD processId, const wchar_t* title, DWORD timeoutMs = kTimeoutMs)
{
    DWORD start = GetTickCount();
    do {
        HWND window = nullptr;
        while ((window = FindWindowExW(nullptr, window, nullptr, title)) != nullptr) {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if ((processId == 0 || owner == processId) && IsWindowVisible(window))
                return window;
        }
        Sleep(50);
    } while (GetTickCount() - start < timeoutMs);
    return nullptr;
}

class RefreshProgram : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(UpdateServerUrl().empty()) << "the update server is not running";
        m_refreshBytes = ReadFileBytes(ProgramPath(L"refresh", L"TovaloRefresh.exe"));
        m_swapBytes = ReadFileBytes(ProgramPath(L"swap", L"TovaloSwap.exe"));
        m_recorderBytes = ReadFileBytes(RecordArgsProgram());
        ASSERT_FALSE(m_refreshBytes.empty());
        WriteFileBytes(Path(L"TovaloRefresh.exe"), m_refreshBytes);
        WriteFileBytes(Path(L"TovaloSwap.exe"), m_swapBytes);
        WriteFileBytes(Path(L"TovaloHub.exe"), m_recorderBytes);
        WriteFileBytes(Path(L"TovaloWatch.exe"), m_recorderBytes);
        WriteFileBytes(Path(L"Tovalo data.txt"), "old data");
    }

    std::wstring Path(const std::wstring& name) const { return m_install / name; }

    // The release as installed, TovaloRefresh.exe and the data file listed.
    void ListInstalledFiles()
    {
        m_release.AddFile(L"TovaloRefresh.exe", m_refreshBytes);
        m_release.AddFile(L"Tovalo data.txt", "old data");
    }

    // Runs TovaloRefresh.exe and waits for its end; message boxes are answered with OK.
    long RunRefresh(const RefreshServers& servers)
    {
        ServerOverrides overrides(servers);
        MessageBoxAnswerer answerer(kTitle, IDOK);
        ProcessResult result = RunProcess(L"\"" + Path(L"TovaloRefresh.exe") + L"\" \"\"", kTimeoutMs);
        m_boxes = answerer.Count();
        m_boxText = answerer.LastText();
        return result.finished ? static_cast<long>(result.exitCode) : -1;
    }

    // No file of the installation carries the download or backup ending.
    void ExpectNoLeftovers() const
    {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((m_install.Path() + L"\\*").c_str(), &data);
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        do {
            std::wstring name = data.cFileName;
            EXPECT_FALSE(name.ends_with(L"_") || name.ends_with(L".bak")) << ToUtf8(name);
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }

    std::wstring HubStartedWithMarker() const { return L"\"" + Path(L"TovaloHub.exe") + L"\" TovaloRefresh.exe"; }

    TempFolder m_install{L"tovalo refresh install "};
    SetupRelease m_release;
    std::string m_refreshBytes, m_swapBytes, m_recorderBytes;
    int m_boxes = 0;
    std::wstring m_boxText;
};

TEST_F(RefreshProgram, NothingToFetchHandsOverToTovaloSwap)
{
    ListInstalledFiles();
    m_release.WriteList();
    EXPECT_EQ(RunRefresh(m_release.Servers()), 0);
    EXPECT_EQ(m_boxes, 0) << ToUtf8(m_boxText);
    // The real TovaloSwap ran (nothing pending) and started TovaloHub with the marker.
    EXPECT_EQ(WaitForRecordedLines(Path(L"TovaloHub.exe"), 1), std::vector<std::wstring>{HubStartedWithMarker()});
    EXPECT_TRUE(RecordedCommandLines(Path(L"TovaloWatch.exe")).empty()) << "no tray window was closed";
    EXPECT_EQ(ReadFileBytes(Path(L"TovaloRefresh.exe")), m_refreshBytes);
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
    STARTUPINFOW startup = {sizeof startup};
    PROCESS_INFORMATION process = {};
    std::wstring line = L"\"" + Path(L"TovaloRefresh.exe") + L"\" \"\"";
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    CHandle processHandle(process.hProcess), threadHandle(process.hThread);
    HWND window = WaitForWindowOf(process.dwProcessId, kTitle);
    ASSERT_NE(window, nullptr);
    for (DWORD waited = 0; answerer.Count() == 0 && waited < kTimeoutMs; waited += 50)
        Sleep(50);
    EXPECT_EQ(answerer.LastText(), L"It is not possible to download the update file.\nPlease try again later");
    Sleep(300);
    // Stalled at step 2: the window stays until the user closes it.
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(FileExists(Path(L"TovaloHub.exe_")));
    EXPECT_EQ(ReadFileBytes(Path(L"TovaloHub.exe")), m_recorderBytes);
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, kTimeoutMs), static_cast<DWORD>(WAIT_OBJECT_0));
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
    EXPECT_EQ(WaitForRecordedLines(Path(L"TovaloWatch.exe"), 1),
              std::vector<std::wstring>{L"\"" + Path(L"TovaloWatch.exe") + L"\" "});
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
    const std::wstring hubTitle = L"Tovalo Quickport";
    WriteFileBytes(Path(L"TovaloHub.exe"), ReadFileBytes(ProgramPath(L"hub", L"TovaloHub.exe")));
    m_release.AddFile(L"TovaloRefresh.exe", m_refreshBytes + std::string("\0chain", 6));
    m_release.AddFile(L"Tovalo data.txt", "chain data");
    m_release.WriteList();
    ServerOverrides overrides(m_release.Servers());
    MessageBoxAnswerer answerer(kTitle, IDOK);

    ProcessResult hub = RunProcess(L"\"" + Path(L"TovaloHub.exe") + L"\"", kTimeoutMs);
    ASSERT_TRUE(hub.finished);
    // TovaloHub handed over and ended; TovaloRefresh, TovaloSwap and TovaloHub with the marker follow.
    HWND main = WaitForWindowOf(0, hubTitle.c_str());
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
