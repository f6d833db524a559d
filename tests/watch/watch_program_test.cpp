// TovaloWatch.exe run whole on a real display: autorun at the first start and the user's choice
// afterwards, one instance, the menu driven with the mouse and keys, the close request.
#include <gtest/gtest.h>

#include <windows.h>

#include "common/handles.h"
#include "selfupdate/image_headers.h"
#include "tests/watch/tray_probe.h"
#include "tests/watch/watch_program.h"
#include "watch/main_frame.h"

namespace {

using namespace tray_probe;

constexpr DWORD kTimeoutMs = 20000;

int CountWindowsTitled(const wchar_t* title)
{
    int count = 0;
    for (HWND window = FindWindowW(nullptr, title); window != nullptr;
         window = FindWindowExW(nullptr, window, nullptr, title))
        ++count;
    return count;
}

std::vector<std::wstring> WaitForRecordedLines(const std::wstring& exePath, size_t count)
{
    DWORD start = GetTickCount();
    std::vector<std::wstring> lines = testing_support::RecordedCommandLines(exePath);
    while (lines.size() < count && GetTickCount() - start < kTimeoutMs) {
        Sleep(50);
        lines = testing_support::RecordedCommandLines(exePath);
    }
    return lines;
}

// Whether the Run value comes to exist (or to be missing) within the time limit: a menu command
// runs after its menu has closed.
bool RunValueBecomes(bool present)
{
    DWORD start = GetTickCount();
    std::wstring data;
    DWORD type = 0;
    while (ReadRunValue(data, type) != present) {
        if (GetTickCount() - start > kTimeoutMs)
            return false;
        Sleep(20);
    }
    return true;
}

// The subsystem a program file's headers name; 0 when they cannot be read.
WORD SubsystemOf(const std::wstring& path)
{
    CHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS64 nt;
    if (!file.IsValid() || !ReadImageHeaders(file.Get(), dos, nt))
        return 0;
    return nt.OptionalHeader.Subsystem;
}

// Started by TovaloWatch, a console program gets a console window of its own, which lies over the
// notification area and takes the next click meant for the icon (its menu then holds the mouse).
TEST(WatchProgramStandIn, TovaloHubsStandInIsAWindowProgramAsTovaloWatchIs)
{
    WatchProgram program;
    EXPECT_EQ(SubsystemOf(program.ExePath()), IMAGE_SUBSYSTEM_WINDOWS_GUI);
    EXPECT_EQ(SubsystemOf(program.HubPath()), IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

class WatchProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ForgetTovaloWatch();
        ParkCursor();
        m_iconsBefore = TrayIconWindows();
    }
    void TearDown() override { ForgetTovaloWatch(); }

    // Starts the program and waits for its window and its icon in the notification area.
    void StartAndWaitForIcon()
    {
        ASSERT_TRUE(m_program.Start()) << "CreateProcessW failed with error " << GetLastError();
        m_window = m_program.WaitForWindow();
        ASSERT_NE(m_window, nullptr) << "no window \"Tovalo Tray\"";
        m_icon = WaitForNewTrayIcon(m_iconsBefore);
        ASSERT_NE(m_icon, nullptr) << "no icon in the notification area";
    }

    // Right-clicks the icon and answers the menu that opens.
    void UseMenu(const std::vector<UINT>& keys, wchar_t mnemonic = 0)
    {
        // Two clicks within the double-click time make a double click, which opens nothing.
        DWORD sinceLastClick = GetTickCount() - m_lastClick;
        if (sinceLastClick <= GetDoubleClickTime())
            Sleep(GetDoubleClickTime() - sinceLastClick + 50);
        ASSERT_TRUE(ClickWindow(m_icon, MouseAction::RightClick)) << "another window lies over the icon";
        m_lastClick = GetTickCount();
        ParkCursor();
        HWND menu = WaitForPopupMenu(m_program.ProcessId());
        ASSERT_NE(menu, nullptr) << "the menu did not open";
        PressMenuKeys(menu, keys);
        if (mnemonic != 0)
            TypeMenuCharacter(menu, mnemonic);
        DWORD start = GetTickCount();
        while (PopupMenuShown(m_program.ProcessId()) && GetTickCount() - start < kTimeoutMs)
            Sleep(20);
        ASSERT_FALSE(PopupMenuShown(m_program.ProcessId()));
    }

    void ExpectEndedWithoutIcon()
    {
        DWORD exitCode = 1;
        ASSERT_TRUE(m_program.WaitForExit(kTimeoutMs, &exitCode));
        EXPECT_EQ(exitCode, 0u);
        EXPECT_FALSE(ShellHasIcon(m_window, TRAY_ICON_ID));
        EXPECT_EQ(CountWindowsTitled(L"Tovalo Tray"), 0);
    }

    WatchProgram m_program;
    std::vector<HWND> m_iconsBefore;
    HWND m_window = nullptr;
    HWND m_icon = nullptr;
    DWORD m_lastClick = GetTickCount() - 60000;
};

TEST_F(WatchProgramTest, FirstStartSwitchesAutorunOnAndTheCloseRequestEndsIt)
{
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForIcon());
    EXPECT_FALSE(IsWindowVisible(m_window));
    EXPECT_TRUE(ShellHasIcon(m_window, TRAY_ICON_ID));

    std::wstring data;
    DWORD type = 0;
    ASSERT_TRUE(ReadRunValue(data, type));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(data, L"\"" + m_program.ExePath() + L"\"" + std::wstring(1, L'\0'));
    DWORD autoRun = 0;
    ASSERT_TRUE(ReadAutoRunSetting(autoRun));
    EXPECT_EQ(autoRun, 1u);

    // TovaloRefresh's way of ending it.
    PostMessageW(FindWindowW(nullptr, L"Tovalo Tray"), WM_CLOSE, 0, 0);
    ExpectEndedWithoutIcon();
    EXPECT_TRUE(WaitForRecordedLines(m_program.HubPath(), 0).empty());
}

TEST_F(WatchProgramTest, UsersChoiceOfNoAutorunSurvivesARestart)
{
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForIcon());
    std::wstring data;
    DWORD type = 0;
    ASSERT_TRUE(ReadRunValue(data, type));
    ASSERT_NO_FATAL_FAILURE(UseMenu({VK_DOWN, VK_DOWN, VK_RETURN}));
    EXPECT_TRUE(RunValueBecomes(false)) << "the autorun item did not switch the Run value off";
    ASSERT_NO_FATAL_FAILURE(UseMenu({}, L'x'));
    ExpectEndedWithoutIcon();

    m_iconsBefore = TrayIconWindows();
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForIcon());
    EXPECT_FALSE(ReadRunValue(data, type));
    DWORD autoRun = 0;
    ASSERT_TRUE(ReadAutoRunSetting(autoRun));
    EXPECT_EQ(autoRun, 1u);
    // And the user may switch it on again.
    ASSERT_NO_FATAL_FAILURE(UseMenu({VK_DOWN, VK_DOWN, VK_RETURN}));
    EXPECT_TRUE(RunValueBecomes(true));
    PostMessageW(m_window, WM_CLOSE, 0, 0);
    ExpectEndedWithoutIcon();
}

TEST_F(WatchProgramTest, SecondInstanceEndsAtOnceWithoutAnIcon)
{
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForIcon());
    HWND firstWindow = m_window;
    std::vector<HWND> icons = TrayIconWindows();

    WatchProgram second;
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(second.WaitForExit(kTimeoutMs)) << "the second TovaloWatch keeps running";
    EXPECT_EQ(CountWindowsTitled(L"Tovalo Tray"), 1);
    EXPECT_EQ(TrayIconWindows(), icons);
    EXPECT_TRUE(IsWindow(firstWindow));
    EXPECT_TRUE(ShellHasIcon(firstWindow, TRAY_ICON_ID));

    PostMessageW(firstWindow, WM_CLOSE, 0, 0);
    ExpectEndedWithoutIcon();
}

TEST_F(WatchProgramTest, MenuStartsTovaloHubAndExitRemovesTheIcon)
{
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForIcon());
    ASSERT_NO_FATAL_FAILURE(UseMenu({VK_DOWN, VK_RETURN}));
    // The shell starts the stand-in beside TovaloWatch, with no arguments.
    std::vector<std::wstring> lines = WaitForRecordedLines(m_program.HubPath(), 1);
    ASSERT_EQ(lines.size(), 1u);
    std::wstring line = lines[0];
    while (!line.empty() && line.back() == L' ')
        line.pop_back();
    EXPECT_TRUE(line == L"\"" + m_program.HubPath() + L"\"" || line == m_program.HubPath()) << line;

    ASSERT_NO_FATAL_FAILURE(UseMenu({}, L'x'));
    ExpectEndedWithoutIcon();
    EXPECT_EQ(testing_support::RecordedCommandLines(m_program.HubPath()).size(), 1u);
}

}  // namespace
