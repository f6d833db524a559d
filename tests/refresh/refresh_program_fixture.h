#pragma once
// What the whole-program tests of TovaloRefresh share: an installation folder with blanks in its
// path holding TovaloRefresh and TovaloSwap with stand-ins for TovaloHub and TovaloWatch, a
// release of its own on the local update server, the server settings pointed at it, and a
// stand-in for TovaloWatch's tray window.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/handles.h"
#include "common/utf8.h"
#include "refresh/update_list.h"
#include "settings/product_key.h"
#include "tests/support/setup_release.h"
#include "tests/support/test_support.h"
#include "tests/support/update_server.h"
#include "tools/window_helpers/window_support.h"

namespace testing_support {

constexpr wchar_t kTitle[] = L"Tovalo Live Update";
constexpr DWORD kTimeoutMs = 60000;

// The three server values of the installation, put back as they were at the end.
class ServerOverrides {
public:
    explicit ServerOverrides(const UpdateServers& servers)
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
                RegSetValueExW(m_key.Get(), saved.name.c_str(), 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(saved.value.c_str()),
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
        bool existed =
            RegQueryValueExW(m_key.Get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS;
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

    // Starts TovaloRefresh.exe from the installation without waiting for it; the installation
    // folder's end ends it at the latest.
    CHandle StartRefresh(DWORD& processId) const
    {
        STARTUPINFOW startup = {sizeof startup};
        PROCESS_INFORMATION process = {};
        std::wstring line = L"\"" + Path(L"TovaloRefresh.exe") + L"\" \"\"";
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
            return CHandle();
        CloseHandle(process.hThread);
        processId = process.dwProcessId;
        return CHandle(process.hProcess);
    }

    // Runs TovaloRefresh.exe and waits for its end; message boxes are answered with OK.
    long RunRefresh(const UpdateServers& servers)
    {
        ServerOverrides overrides(servers);
        MessageBoxAnswerer answerer(kTitle, IDOK);
        ProcessResult result = RunProcess(L"\"" + Path(L"TovaloRefresh.exe") + L"\" \"\"", kTimeoutMs);
        m_boxes = answerer.Count();
        m_boxText = answerer.LastText();
        return result.finished ? static_cast<long>(result.exitCode) : -1;
    }

    // Runs TovaloRefresh.exe until its first message box, answers it, closes the stalled window
    // (a failed download leaves it open for the user) and waits for the end. True when all that
    // happened within the time limit; the box's text is m_boxText.
    bool RunRefreshToFailure(const UpdateServers& servers)
    {
        ServerOverrides overrides(servers);
        MessageBoxAnswerer answerer(kTitle, IDOK);
        DWORD processId = 0;
        CHandle process = StartRefresh(processId);
        if (!process.IsValid())
            return false;
        HWND window = window_helpers::WaitForProcessWindow(processId, nullptr, kTitle);
        for (DWORD waited = 0; answerer.Count() == 0 && waited < kTimeoutMs; waited += 50)
            Sleep(50);
        if (window != nullptr)
            PostMessageW(window, WM_CLOSE, 0, 0);
        const bool ended = WaitForSingleObject(process.Get(), kTimeoutMs) == WAIT_OBJECT_0;
        if (!ended) {
            TerminateProcess(process.Get(), 1);
            WaitForSingleObject(process.Get(), kTimeoutMs);
        }
        // Counted once the program has ended: a second box would have come by then.
        m_boxes = answerer.Count();
        m_boxText = answerer.LastText();
        return ended && m_boxes > 0;
    }

    // No file of the installation carries the pending copy's or the backup's ending, nor (when
    // asked) that of a download in progress.
    void ExpectNoLeftovers(bool partialsToo = true) const
    {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((m_install.Path() + L"\\*").c_str(), &data);
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        do {
            std::wstring name = data.cFileName;
            EXPECT_FALSE(name.ends_with(L"_") || name.ends_with(L".bak")) << ToUtf8(name);
            if (partialsToo) {
                EXPECT_FALSE(name.ends_with(L".part")) << ToUtf8(name);
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }

    // TovaloSwap (a recorder in these runs) was not started: the run failed. Called once
    // TovaloRefresh has ended, when a TovaloSwap it started either runs or has recorded itself.
    void ExpectNoHandOver() const
    {
        EXPECT_EQ(CountProcessesOf(Path(L"TovaloSwap.exe")), 0u) << "TovaloSwap started after a failure";
        EXPECT_TRUE(RecordedCommandLines(Path(L"TovaloSwap.exe")).empty()) << "TovaloSwap started after a failure";
    }

    std::wstring HubStartedWithMarker() const { return L"\"" + Path(L"TovaloHub.exe") + L"\" TovaloRefresh.exe"; }

    TempFolder m_install{L"tovalo refresh install "};
    SetupRelease m_release;
    std::string m_refreshBytes, m_swapBytes, m_recorderBytes;
    int m_boxes = 0;
    std::wstring m_boxText;
};

}  // namespace testing_support
