// TovaloWatch's hidden window inside the test process, on a real display: the notification icon,
// the tray menu read through its menu handle, the commands, and drive notifications delivered
// by the shell (Wine delivers SHChangeNotify only within the announcing process).
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "common/window_messages.h"
#include "device/device_platform.h"
#include "selfupdate/process.h"
#include "tests/support/fake_device_platform.h"
#include "tests/support/test_support.h"
#include "tests/watch/tray_probe.h"
#include "watch/autorun.h"
#include "watch/main_frame.h"
#include "watch/resource.h"
#include "watch/shell_launcher.h"

namespace {

using namespace tray_probe;

struct ShellCall {
    HWND owner;
    std::wstring file;
    std::wstring verb;  // "" for the default verb
};

// Installs itself through SetShellLauncher for its lifetime and removes itself on destruction.
// Each Execute call is recorded instead of starting anything, and Execute always reports success.
class FakeShellLauncher : public IShellLauncher {
public:
    FakeShellLauncher() { SetShellLauncher(this); }
    ~FakeShellLauncher() override { SetShellLauncher(nullptr); }
    bool Execute(HWND owner, const std::wstring& file, const wchar_t* verb) override
    {
        // A null verb is stored as the empty string, so tests can compare verbs as strings.
        calls.push_back({owner, file, verb != nullptr ? verb : L""});
        return true;
    }
    std::vector<ShellCall> calls;
};

// Every tray menu this process shows is seen, read and answered by a thread of its own, so the
// test thread may block in the menu's loop.
class MenuAnswerer {
public:
    using Answer = std::function<void(HWND menuWindow)>;
    // The default answer dismisses the menu with Escape, so no item is chosen.
    explicit MenuAnswerer(Answer answer = [](HWND menu) { PressMenuKeys(menu, {VK_ESCAPE}); })
        : m_answer(std::move(answer)), m_thread([this] { Run(); })
    {
    }
    ~MenuAnswerer()
    {
        // Run checks m_stop after each 50 ms menu search and while waiting for a shown menu to
        // close, so the join below returns once those waits see it.
        m_stop = true;
        m_thread.join();
    }
    // Read without the lock because the counter is atomic. It is raised only after the items and
    // rectangle are stored, so a test that sees a count also sees that menu's data.
    int Count() const { return m_count; }
    std::vector<MenuItem> LastItems()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_items;
    }
    RECT LastRect()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_rect;
    }

private:
    void Run()
    {
        while (!m_stop) {
            // The short timeout keeps the loop responsive to m_stop; nullptr only means there is
            // no menu yet.
            HWND menu = WaitForPopupMenu(GetCurrentProcessId(), 50);
            if (menu == nullptr)
                continue;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                // Read from this thread, which works because the menu belongs to the same process.
                m_items = ReadShownMenu(menu);
                GetWindowRect(menu, &m_rect);
            }
            ++m_count;
            m_answer(menu);
            // Waiting until the answered menu is gone keeps one menu from being found, counted and
            // answered twice.
            while (!m_stop && IsWindow(menu) && IsWindowVisible(menu))
                Sleep(10);
        }
    }

    Answer m_answer;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_count{0};
    std::mutex m_lock;
    std::vector<MenuItem> m_items;
    RECT m_rect{};
    // Declared last: members are initialised in declaration order, so the thread running Run
    // starts only after the answer, flags, lock and stored data exist.
    std::thread m_thread;
};

// The tray callbacks that reach this thread's windows. Wine's notification area sends them
// rather than posting them, so a hook on the window procedure calls sees them all.
class TrayMessageLog {
public:
    TrayMessageLog()
    {
        // A hook procedure gets no context pointer, so the log is reached through the static
        // s_log; only one log can be active at a time.
        s_log = this;
        // Hooks this thread only, so no module handle is needed; it sees calls to any window of
        // the thread before the window procedure runs.
        m_hook = SetWindowsHookExW(WH_CALLWNDPROC, Hook, nullptr, GetCurrentThreadId());
    }
    ~TrayMessageLog()
    {
        UnhookWindowsHookEx(m_hook);
        s_log = nullptr;
    }
    // Counts the callbacks whose lParam, which carries the mouse message, equals mouseMessage;
    // callbacks for any icon id are counted.
    int Count(LPARAM mouseMessage) const
    {
        int count = 0;
        for (LPARAM seen : m_mouseMessages)
            count += seen == mouseMessage;
        return count;
    }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
        // Only the tray callback message is kept, and every call is passed on to the next hook.
        if (code == HC_ACTION && call->message == WM_TRAY_NOTIFY && s_log != nullptr)
            s_log->m_mouseMessages.push_back(call->lParam);
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static inline TrayMessageLog* s_log = nullptr;
    HHOOK m_hook = nullptr;
    std::vector<LPARAM> m_mouseMessages;
};

std::wstring OwnFolder() { return GetModuleFolder(); }

class TrayWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts as a user who never ran the program. The cursor is parked so no icon
        // gets stray moves, and the icons are listed before Create so the new one can be told
        // apart.
        ForgetTovaloWatch();
        ParkCursor();
        m_iconsBefore = TrayIconWindows();
        ASSERT_TRUE(m_frame.Create());
    }
    void TearDown() override
    {
        m_frame.DestroyWindow();
        // Cleared again so values a test wrote do not reach the next test.
        ForgetTovaloWatch();
    }

    // The shell's message for a mouse event on the icon, handled before this returns.
    void SendTrayMessage(WPARAM iconId, LPARAM mouseMessage)
    {
        // SendMessageW returns only after the handler has run. A right-button-down that opens the
        // menu therefore blocks here until a MenuAnswerer closes it, so the answerer must exist
        // before this call.
        SendMessageW(m_frame.m_hWnd, WM_TRAY_NOTIFY, iconId, mouseMessage);
    }

    // Announces a drive as the shell does for a newly mounted volume.
    void AnnounceDrive(LONG event, const std::wstring& root)
    {
        // SHCNF_FLUSH waits until the notification has been delivered; the pump that follows lets
        // this thread handle the message it produced for the window.
        SHChangeNotify(event, SHCNF_PATHW | SHCNF_FLUSH, root.c_str(), nullptr);
        // The check never succeeds, so this always pumps for the full 100 ms.
        PumpMessagesUntil([] { return false; }, 100);
    }

    CMainFrame m_frame;
    FakeShellLauncher m_launcher;
    std::vector<HWND> m_iconsBefore;
};

TEST_F(TrayWindowTest, HiddenWindowCarriesIconAndDriveRegistration)
{
    HWND window = m_frame.m_hWnd;
    wchar_t title[64] = L"";
    GetWindowTextW(window, title, 64);
    EXPECT_STREQ(title, L"Tovalo Tray");
    EXPECT_EQ(FindWindowW(nullptr, L"Tovalo Tray"), window);
    // A hidden top-level window whose class has no styles.
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & WS_CHILD, 0);
    EXPECT_EQ(GetClassLongPtrW(window, GCL_STYLE), 0u);
    EXPECT_STREQ(m_frame.m_notifyIconData.szTip, L"Tovalo Quickport");

    // The shell knows exactly the one id the window registered.
    EXPECT_TRUE(ShellHasIcon(window, TRAY_ICON_ID));
    EXPECT_FALSE(ShellHasIcon(window, TRAY_ICON_ID + 1));
    EXPECT_NE(WaitForNewTrayIcon(m_iconsBefore), nullptr) << "no icon in the notification area";
    // m_notifyId holds the drive-notification registration that is deregistered below.
    ASSERT_NE(m_frame.m_notifyId, 0u);

    // The end releases both: a registration cancelled once cannot be cancelled again. (Wine may
    // drop the icon of a destroyed window by itself; the program tests see a kept one.)
    ULONG registration = m_frame.m_notifyId;
    ASSERT_TRUE(m_frame.DestroyWindow());
    EXPECT_FALSE(ShellHasIcon(window, TRAY_ICON_ID));
    EXPECT_EQ(m_frame.m_notifyId, 0u);
    // Deregistering the saved id fails, which shows that the window already released it.
    EXPECT_FALSE(SHChangeNotifyDeregister(registration));
}

TEST_F(TrayWindowTest, RightClickOnTheIconOpensTheMenu)
{
    HWND icon = WaitForNewTrayIcon(m_iconsBefore);
    ASSERT_NE(icon, nullptr);
    // Written into the build folder and deleted first, so the FileExists check below proves this
    // run made the file.
    std::wstring screenshot = testing_support::BuildDir() + L"\\tovalo-watch-menu.png";
    DeleteFileW(screenshot.c_str());
    MenuAnswerer answerer([&](HWND menu) {
        RECT area;
        GetWindowRect(menu, &area);
        RECT iconArea;
        GetWindowRect(icon, &iconArea);
        UnionRect(&area, &area, &iconArea);
        InflateRect(&area, 8, 8);
        // Example: a menu at (200,300)-(400,380) and an icon at (390,400)-(414,424) give
        // (200,300)-(414,424), inflated to (192,292)-(422,432); the clamp keeps the top-left
        // corner on screen.
        area.left = std::max(area.left, 0L);
        area.top = std::max(area.top, 0L);
        SaveScreenPng(area, screenshot);
        PressMenuKeys(menu, {VK_ESCAPE});
    });
    // Created after the answerer and before the click, so the hook is in place when the shell's
    // callbacks arrive.
    TrayMessageLog log;
    ASSERT_TRUE(ClickWindow(icon, MouseAction::RightClick)) << "another window lies over the icon";
    // The button-up callback follows the button-down that opens the menu, so once it has arrived
    // the menu has been shown and answered.
    ASSERT_TRUE(PumpMessagesUntil([&] { return log.Count(WM_RBUTTONUP) == 1; }));
    // Moved away again so the icon gets no further mouse moves.
    ParkCursor();

    EXPECT_EQ(answerer.Count(), 1);
    std::vector<MenuItem> items = answerer.LastItems();
    ASSERT_EQ(items.size(), 4u);
    const MenuItem expected[] = {
        {ID_TRAY_START, L"Running Tovalo Quickport", false, false},
        {ID_TRAY_AUTORUN, L"Running automatically when Windows starts", false, false},
        {0, L"", true, false},
        {ID_APP_EXIT, L"Exit(&X)", false, false},
    };
    // Separators are compared only as separators; their id and text are not checked.
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].separator, expected[i].separator);
        if (!expected[i].separator) {
            EXPECT_EQ(items[i].id, expected[i].id);
            EXPECT_EQ(items[i].text, expected[i].text);
        }
    }
    // Opened at the cursor over the icon, its bottom towards the cursor.
    RECT menuRect = answerer.LastRect();
    RECT iconRect;
    GetWindowRect(icon, &iconRect);
    // Only the left edge is checked: it must lie at or left of the icon's middle, with one pixel
    // of slack for rounding.
    EXPECT_LE(menuRect.left, (iconRect.left + iconRect.right) / 2 + 1);
    EXPECT_TRUE(testing_support::FileExists(screenshot));
}

TEST_F(TrayWindowTest, LeftClicksOnTheIconDoNothing)
{
    HWND icon = WaitForNewTrayIcon(m_iconsBefore);
    ASSERT_NE(icon, nullptr);
    MenuAnswerer answerer;
    TrayMessageLog log;
    ASSERT_TRUE(ClickWindow(icon, MouseAction::LeftClick)) << "another window lies over the icon";
    // The double click adds two button-ups to the single click's one, which is why three are
    // awaited below.
    ASSERT_TRUE(ClickWindow(icon, MouseAction::LeftDoubleClick)) << "another window lies over the icon";
    // A menu opened by any of these clicks would block this thread until the answerer closed it.
    ASSERT_TRUE(PumpMessagesUntil([&] { return log.Count(WM_LBUTTONUP) == 3; }));
    ParkCursor();
    EXPECT_EQ(answerer.Count(), 0);
    EXPECT_TRUE(m_launcher.calls.empty());
}

TEST_F(TrayWindowTest, OnlyTheRightButtonGoingDownOnOurIconOpensTheMenu)
{
    struct Case {
        WPARAM iconId;
        LPARAM mouseMessage;
        int menus;
    };
    // Each case gets its own answerer, and because the message is sent, the menu count is final
    // when SendTrayMessage returns. Only the right button going down on the icon's own id opens a
    // menu.
    const Case cases[] = {
        {TRAY_ICON_ID, WM_RBUTTONDOWN, 1},     {TRAY_ICON_ID, WM_RBUTTONUP, 0}, {TRAY_ICON_ID, WM_RBUTTONDBLCLK, 0},
        {TRAY_ICON_ID, WM_LBUTTONDOWN, 0},     {TRAY_ICON_ID, WM_LBUTTONUP, 0}, {TRAY_ICON_ID, WM_LBUTTONDBLCLK, 0},
        {TRAY_ICON_ID, WM_MBUTTONDOWN, 0},     {TRAY_ICON_ID, WM_MOUSEMOVE, 0}, {TRAY_ICON_ID, WM_CONTEXTMENU, 0},
        {TRAY_ICON_ID + 1, WM_RBUTTONDOWN, 0}, {0, WM_RBUTTONDOWN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "icon " << c.iconId << " mouse message " << c.mouseMessage);
        MenuAnswerer answerer;
        SendTrayMessage(c.iconId, c.mouseMessage);
        EXPECT_EQ(answerer.Count(), c.menus);
    }
}

TEST_F(TrayWindowTest, CheckMarkFollowsTheRunValueWhateverAutoRunHolds)
{
    struct Case {
        bool runValue;
        int autoRun;  // -1: no setting
    };
    // Every combination of the Run value being present or absent with AutoRun set to 1, set to 0
    // or missing.
    const Case cases[] = {{true, 1}, {true, 0}, {true, -1}, {false, 1}, {false, 0}, {false, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "run value " << c.runValue << " AutoRun " << c.autoRun);
        ForgetTovaloWatch();
        if (c.runValue)
            WriteRunValue(L"\"C:\\elsewhere\\TovaloWatch.exe\"");
        if (c.autoRun >= 0)
            WriteAutoRunSetting(static_cast<DWORD>(c.autoRun));
        MenuAnswerer answerer;
        SendTrayMessage(TRAY_ICON_ID, WM_RBUTTONDOWN);
        ASSERT_EQ(answerer.Count(), 1);
        std::vector<MenuItem> items = answerer.LastItems();
        ASSERT_EQ(items.size(), 4u);
        EXPECT_EQ(items[1].checked, c.runValue);
        EXPECT_FALSE(items[0].checked);
        EXPECT_FALSE(items[3].checked);
    }
}

TEST_F(TrayWindowTest, AutorunItemSwitchesTheRunValue)
{
    std::wstring data;
    DWORD type = 0;
    const std::wstring own = OwnFolder();
    // On, off, on: each pass chooses the autorun item once more, so the data and type left after
    // the loop come from an on state.
    for (bool expectOn : {true, false, true}) {
        SCOPED_TRACE(expectOn);
        // From no selection, the first Down selects the first item and the second selects the
        // autorun item.
        MenuAnswerer answerer([](HWND menu) { PressMenuKeys(menu, {VK_DOWN, VK_DOWN, VK_RETURN}); });
        SendTrayMessage(TRAY_ICON_ID, WM_RBUTTONDOWN);
        ASSERT_EQ(answerer.Count(), 1);
        // A short pump lets the chosen command be handled before the registry is read.
        PumpMessagesUntil([] { return false; }, 50);
        EXPECT_EQ(IsAutoRunEnabled(), expectOn);
        EXPECT_EQ(ReadRunValue(data, type), expectOn);
    }
    // Switched on, the data names the running program in quotes, its null included.
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The module path in quotes, followed by the stored terminator that ReadRunValue keeps.
    EXPECT_EQ(data, L"\"" + std::wstring(self, length) + L"\"" + std::wstring(1, L'\0'));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_TRUE(m_launcher.calls.empty());
    DWORD autoRun = 0;
    EXPECT_FALSE(ReadAutoRunSetting(autoRun)) << "the menu never touches the AutoRun setting";
}

TEST_F(TrayWindowTest, StartItemStartsTovaloHubBesideTheProgram)
{
    // One Down selects the first item, the start entry.
    MenuAnswerer answerer([](HWND menu) { PressMenuKeys(menu, {VK_DOWN, VK_RETURN}); });
    SendTrayMessage(TRAY_ICON_ID, WM_RBUTTONDOWN);
    PumpMessagesUntil([&] { return !m_launcher.calls.empty(); }, 5000);
    ASSERT_EQ(m_launcher.calls.size(), 1u);
    EXPECT_EQ(m_launcher.calls[0].file, OwnFolder() + L"TovaloHub.exe");
    EXPECT_EQ(m_launcher.calls[0].owner, m_frame.m_hWnd);
    // Starting the hub leaves autorun off, as SetUp left it.
    EXPECT_FALSE(IsAutoRunEnabled());
}

TEST_F(TrayWindowTest, ElevationIsAskedAboveWindowsVersion5)
{
    struct Case {
        DWORD major;
        const wchar_t* verb;
    };
    // Major versions up to 5 get the default verb; 6 and above ask for elevation with runas.
    const Case cases[] = {{4, L""}, {5, L""}, {6, L"runas"}, {10, L"runas"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.major);
        // A fresh fake for each case, with only the major version set.
        FakeDevicePlatform platform;
        platform.majorVersion = c.major;
        m_launcher.calls.clear();
        // Called directly rather than through the menu, so exactly one launcher call is expected
        // per case.
        m_frame.StartUpdateManager();
        ASSERT_EQ(m_launcher.calls.size(), 1u);
        EXPECT_EQ(m_launcher.calls[0].verb, c.verb);
    }
}

TEST_F(TrayWindowTest, ExitItemEndsTheWindowAndRemovesTheIcon)
{
    HWND window = m_frame.m_hWnd;
    // x is the mnemonic in the exit item's text.
    MenuAnswerer answerer([](HWND menu) { TypeMenuCharacter(menu, L'x'); });
    SendTrayMessage(TRAY_ICON_ID, WM_RBUTTONDOWN);
    ASSERT_EQ(answerer.Count(), 1);
    PumpMessagesUntil([&] { return !IsWindow(window); }, 5000);
    EXPECT_FALSE(IsWindow(window));
    // The frame's own handle is cleared as well.
    EXPECT_EQ(m_frame.m_hWnd, nullptr);
    EXPECT_FALSE(ShellHasIcon(window, TRAY_ICON_ID));
    EXPECT_TRUE(m_launcher.calls.empty());
}

TEST_F(TrayWindowTest, CloseRequestEndsTheWindow)
{
    HWND window = m_frame.m_hWnd;
    // Posted, so the close is handled only once the pump below dispatches it.
    PostMessageW(window, WM_CLOSE, 0, 0);
    PumpMessagesUntil([&] { return !IsWindow(window); }, 5000);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(ShellHasIcon(window, TRAY_ICON_ID));
}

TEST_F(TrayWindowTest, IconComesBackWhenTheTaskbarIsRecreated)
{
    HWND window = m_frame.m_hWnd;
    ASSERT_NE(WaitForNewTrayIcon(m_iconsBefore), nullptr);
    // A restarted shell knows no icons, then announces its taskbar to every top-level window.
    NOTIFYICONDATAW lost = {sizeof lost};
    lost.hWnd = window;
    lost.uID = TRAY_ICON_ID;
    // Deleting the icon by hand leaves the shell without it, as after a restart. The 200 ms pump
    // gives its icon window time to go before the list without it is taken.
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &lost));
    ASSERT_FALSE(ShellHasIcon(window, TRAY_ICON_ID));
    PumpMessagesUntil([] { return false; }, 200);
    const std::vector<HWND> iconsWithoutOurs = TrayIconWindows();

    // Sent, so the handler has run when this returns and the shell can be asked right away.
    SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(ShellHasIcon(window, TRAY_ICON_ID));
    HWND icon = WaitForNewTrayIcon(iconsWithoutOurs);
    ASSERT_NE(icon, nullptr) << "no icon in the notification area";

    // The whole icon again, callback and all: a right click on it opens the menu.
    MenuAnswerer answerer;
    TrayMessageLog log;
    // A working click on the new icon shows that the callback was registered again, not just the
    // image.
    ASSERT_TRUE(ClickWindow(icon, MouseAction::RightClick)) << "another window lies over the icon";
    ASSERT_TRUE(PumpMessagesUntil([&] { return log.Count(WM_RBUTTONUP) == 1; }));
    ParkCursor();
    EXPECT_EQ(answerer.Count(), 1);
}

// Drives made by the test's fixture with tools/make-tovalo-drive.sh.
std::wstring DriveFromEnvironment(const wchar_t* variable)
{
    // Example: a variable holding E gives E:\; an unset variable gives an empty string, which the
    // test treats as a setup failure.
    const wchar_t* letter = _wgetenv(variable);
    return letter != nullptr ? std::wstring(letter) + L":\\" : std::wstring();
}

TEST_F(TrayWindowTest, AnnouncedTovaloDriveStartsTovaloHubOthersDoNot)
{
    const std::wstring tovalo = DriveFromEnvironment(L"TOVALO_TEST_DEVICE_DRIVE");
    const std::wstring plain = DriveFromEnvironment(L"TOVALO_TEST_PLAIN_DRIVE");
    const std::wstring cd = DriveFromEnvironment(L"TOVALO_TEST_CD_DRIVE");
    ASSERT_FALSE(tovalo.empty() || plain.empty() || cd.empty()) << "the simulated drives are not named";
    // Drive types are checked first, so a wrongly prepared environment fails before any case runs.
    ASSERT_EQ(GetDriveTypeW(tovalo.c_str()), static_cast<UINT>(DRIVE_REMOVABLE));
    ASSERT_EQ(GetDriveTypeW(plain.c_str()), static_cast<UINT>(DRIVE_REMOVABLE));
    ASSERT_EQ(GetDriveTypeW(cd.c_str()), static_cast<UINT>(DRIVE_CDROM));

    struct Case {
        LONG event;
        std::wstring root;
        bool starts;
    };
    // Only adding the prepared device drive or inserting media into it starts the hub. Removals,
    // directory updates, the other removable drive, the CD drive and C: do not.
    const Case cases[] = {
        {SHCNE_DRIVEADD, tovalo, true},      {SHCNE_MEDIAINSERTED, tovalo, true}, {SHCNE_DRIVEADD, plain, false},
        {SHCNE_MEDIAINSERTED, plain, false}, {SHCNE_DRIVEADD, cd, false},         {SHCNE_MEDIAINSERTED, cd, false},
        {SHCNE_DRIVEADD, L"C:\\", false},    {SHCNE_DRIVEREMOVED, tovalo, false}, {SHCNE_MEDIAREMOVED, tovalo, false},
        {SHCNE_UPDATEDIR, tovalo, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "event " << c.event << " on " << testing::PrintToString(c.root));
        // Cleared for each case, so each count belongs to one announcement.
        m_launcher.calls.clear();
        AnnounceDrive(c.event, c.root);
        ASSERT_EQ(m_launcher.calls.size(), c.starts ? 1u : 0u);
        if (c.starts) {
            EXPECT_EQ(m_launcher.calls[0].file, OwnFolder() + L"TovaloHub.exe");
        }
    }
}

TEST_F(TrayWindowTest, MediaMessageActsOnlyOnItsTwoEvents)
{
    // The registration lets only two events through; the handler still checks the event.
    const std::wstring tovalo = DriveFromEnvironment(L"TOVALO_TEST_DEVICE_DRIVE");
    ASSERT_FALSE(tovalo.empty());
    PIDLIST_ABSOLUTE list = ILCreateFromPathW(tovalo.c_str());
    ASSERT_NE(list, nullptr);
    // The message's wParam points at this pair of item lists, and lParam carries the event.
    PCIDLIST_ABSOLUTE pair[2] = {list, nullptr};
    struct Case {
        LPARAM event;
        bool starts;
    };
    // SHCNE_ALLEVENTS contains the add and insert bits yet must start nothing, so the handler
    // cannot be accepting events bit by bit.
    const Case cases[] = {{SHCNE_DRIVEADD, true},      {SHCNE_MEDIAINSERTED, true}, {SHCNE_DRIVEREMOVED, false},
                          {SHCNE_MEDIAREMOVED, false}, {SHCNE_RENAMEFOLDER, false}, {SHCNE_ALLEVENTS, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        m_launcher.calls.clear();
        SendMessageW(m_frame.m_hWnd, WM_MEDIA_NOTIFY, reinterpret_cast<WPARAM>(pair), c.event);
        EXPECT_EQ(m_launcher.calls.size(), c.starts ? 1u : 0u);
    }
    // A list without a file system path stops the handler.
    PIDLIST_ABSOLUTE desktop = nullptr;
    // The Control Panel is a virtual folder with no file system path.
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_CONTROLS, &desktop), S_OK);
    PCIDLIST_ABSOLUTE virtualPair[2] = {desktop, nullptr};
    m_launcher.calls.clear();
    SendMessageW(m_frame.m_hWnd, WM_MEDIA_NOTIFY, reinterpret_cast<WPARAM>(virtualPair), SHCNE_DRIVEADD);
    EXPECT_TRUE(m_launcher.calls.empty());
    // Each list is freed by its matching function after the last send.
    CoTaskMemFree(desktop);
    ILFree(list);
}

}  // namespace
