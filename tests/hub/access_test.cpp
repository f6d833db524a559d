// TovaloHub's windows from the keyboard and through a screen reader, in this process: the names
// MSAA clients read for every control of the main window, its update-complete and USB-notice
// dialogs; Tab's reading order and the arrows on the tabs; Enter on the start button; Esc and Enter
// in the dialogs; the focus mark after a key; the state message announced when it changes.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <oleacc.h>
#include <shlobj.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/shell_notify_platform.h"
#include "framework/message_loop.h"
#include "hub/main_frame.h"
#include "hub/update_complete_dlg.h"
#include "hub/usb_connect_info_dlg.h"
#include "settings/settings.h"
#include "tests/support/accessible_reader.h"
#include "tests/support/fake_device_platform.h"
#include "tests/support/test_support.h"
#include "tools/window_helpers/window_capture.h"
#include "tools/window_helpers/window_support.h"

namespace {

using namespace testing_support;
using namespace window_helpers;

constexpr wchar_t kNoDevice[] = L"Tovaloが接続されていません。接続を確認してください。";

// The shell's part: the desktop folder and a registration that succeeds.
class AcceptingShell : public IShellNotifyPlatform {
public:
    ~AcceptingShell() { ILFree(m_desktop); }
    PIDLIST_ABSOLUTE DesktopFolder(HWND) override
    {
        if (m_desktop == nullptr)
            SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &m_desktop);
        return m_desktop;
    }
    ULONG Register(HWND, int, LONG, UINT, const SHChangeNotifyEntry&) override { return 77; }
    bool Deregister(ULONG) override { return true; }

private:
    PIDLIST_ABSOLUTE m_desktop = nullptr;
};

// Dispatches the thread's queued messages through the message filters, as the program's loop
// does, until none is left.
void DispatchQueued()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        ProcessQueuedMessage(message);
}

// A key pressed on the focused control, with Shift held or not, as the keyboard gives it.
void PressKey(WPARAM key, bool shift = false)
{
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(keys);
    HWND focus = GetFocus();
    PostMessageW(focus, WM_KEYDOWN, key, 1);
    PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
    DispatchQueued();
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
}

class HubAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        SetShellNotifyPlatform(&m_shell);
        m_savedSettings = LoadSettings();
        SetUsbNotice(L"TRUE");
    }
    void TearDown() override
    {
        m_frame.reset();
        SetShellNotifyPlatform(nullptr);
        SaveUsbNoticeSetting(m_savedSettings);
        OleUninitialize();
    }

    static void SetUsbNotice(const wchar_t* value)
    {
        CSettings settings;
        settings.m_usbNoticeDisabled = value;
        SaveUsbNoticeSetting(settings);
    }

    // The shown window after its start-up scan (no device), in the look of a device with a new
    // software and database: the marks shown and start enabled.
    CMainFrame& MakeFrameWithUpdates()
    {
        m_frame = std::make_unique<CMainFrame>();
        EXPECT_TRUE(m_frame->Create());
        m_frame->ShowWindow(SW_SHOWNORMAL);
        m_frame->UpdateWindow();
        SetForegroundWindow(m_frame->m_hWnd);
        PumpMessages(100);
        m_frame->SetDeviceState(10002);
        return *m_frame;
    }

    // Runs dialog modally; `user` works on it from this thread, from a timer the dialog's own loop
    // dispatches (the accessible objects are read where the windows live). A dialog still open
    // 10 seconds later is ended with -1.
    INT_PTR RunModal(CDialog& dialog, std::function<void(HWND)> user)
    {
        static std::function<void(HWND)>* s_user = nullptr;
        static CDialog* s_dialog = nullptr;
        s_user = &user;
        s_dialog = &dialog;
        UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
            HWND window = nullptr;
            EnumThreadWindows(
                GetCurrentThreadId(),
                [](HWND candidate, LPARAM found) {
                    if (ClassName(candidate) == L"#32770" && IsWindowVisible(candidate)) {
                        *reinterpret_cast<HWND*>(found) = candidate;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&window));
            if (window == nullptr || s_user == nullptr)
                return;
            KillTimer(nullptr, id);
            auto* user = s_user;
            s_user = nullptr;
            (*user)(window);
        });
        UINT_PTR guard = SetTimer(nullptr, 0, 10000, [](HWND, UINT, UINT_PTR id, DWORD) {
            KillTimer(nullptr, id);
            if (s_dialog != nullptr)
                s_dialog->EndDialog(-1);
        });
        INT_PTR result = dialog.DoModal(m_owner.m_hWnd);
        KillTimer(nullptr, timer);
        KillTimer(nullptr, guard);
        EXPECT_EQ(s_user, nullptr) << "the dialog never came up";
        s_user = nullptr;
        s_dialog = nullptr;
        return result;
    }

    void MakeOwner() { ASSERT_TRUE(m_owner.Create(L"owner", 0, 573, 728, WS_POPUP | WS_VISIBLE)); }

    AcceptingShell m_shell;
    FakeDevicePlatform m_drives;  // no drives
    CSettings m_savedSettings;
    std::unique_ptr<CMainFrame> m_frame;
    CFrameWindow m_owner;
};

struct NameCase {
    const char* what;
    const CWindow* control;
    std::wstring name;
};

void ExpectNames(const std::vector<NameCase>& cases)
{
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.control->m_hWnd, nullptr);
        AccessibleRead read = ReadAccessible(c.control->m_hWnd);
        EXPECT_TRUE(read.found);
        EXPECT_EQ(read.name, c.name);
    }
}

TEST_F(HubAccessTest, EveryControlOfTheMainWindowHasItsNameFromTheStringTable)
{
    CMainFrame& f = MakeFrameWithUpdates();
    const CMainFrameControls& c = f.Controls();
    c.m_txtModel.SetText(L"KX505T");
    ExpectNames({
        {"update tab", &c.m_tabUpdateActive, L"アップデート"},
        {"update tab, dark", &c.m_tabUpdateInactive, L"アップデート"},
        {"golf list tab", &c.m_tabGolfListInactive, L"ゴルフ場サポートリスト"},
        {"golf list tab, lit", &c.m_tabGolfListActive, L"ゴルフ場サポートリスト"},
        {"drive list", &c.m_cmbDrive, L"接続されたTovalo"},
        {"start", &c.m_btnStart, L"アップデートスタート"},
        {"stop", &c.m_btnStop, L"アップデートストップ"},
        {"home", &c.m_btnHome, L"ホームページ"},
        {"help", &c.m_btnHelp, L"ヘルプ"},
        {"minimise", &c.m_btnMinimize, L"最小化"},
        {"close", &c.m_btnClose, L"閉じる"},
        {"software mark", &c.m_picSoftwareNew, L"ソフトウェア: 新しいバージョンがあります"},
        {"database mark", &c.m_picDatabaseNew, L"ゴルフ場のデータベース: 新しいバージョンがあります"},
        // The texts are read as they are shown.
        {"state message", &c.m_txtMessage,
         L"ゴルフ場のデータベース及びソフトウェアアップデートの項目があります。\n\nアップデートスタート・ボタンを押して"
         L"ください。"},
        {"connection", &c.m_txtConnection, L"連結されている"},
        {"model", &c.m_txtModel, L"KX505T"},
    });

    // The bars: progress bars under their row's name, their value the percentage shown.
    const std::pair<ProgressRow, std::wstring> bars[] = {
        {ProgressRow::Download, L"ダウンロード"},
        {ProgressRow::Install, L"インストール"},
        {ProgressRow::Overall, L"全体進行状況"},
    };
    int position = 20;
    for (const auto& [row, name] : bars) {
        const CProgressCtrlEx& bar = c.m_progress.Bar(row);
        SendMessageW(bar.m_hWnd, PBM_SETRANGE32, 0, 100);
        SendMessageW(bar.m_hWnd, PBM_SETPOS, position, 0);
        AccessibleRead read = ReadAccessible(bar.m_hWnd);
        EXPECT_EQ(read.name, name);
        EXPECT_EQ(read.role, ROLE_SYSTEM_PROGRESSBAR) << read.role;
        EXPECT_EQ(read.value, std::to_wstring(position) + L" %");
        EXPECT_EQ(WindowText(bar.m_hWnd), L"");  // nothing painted changes
        position += 20;
    }
}

TEST_F(HubAccessTest, DialogsNameTheirButtonsBoxAndTexts)
{
    MakeOwner();
    CUpdateCompleteDlg complete;
    INT_PTR result = RunModal(complete, [&](HWND window) {
        ExpectNames({
            {"update-complete dialog", &complete, L"アップデート完了"},
            {"OK", &complete.m_btnOk, L"OK"},
            {"close", &complete.m_btnClose, L"閉じる"},
            {"unplug text", &complete.m_picUnplugText,
             L"アップデートが完了しました。Tovaloをパソコンから取り外してください。"},
            {"restart text", &complete.m_picRestartText, L"Tovaloが自動的に再起動してアップデートを完了します。"},
        });
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    EXPECT_EQ(result, IDCANCEL);

    SetUsbNotice(L"FALSE");
    CUsbConnectInfoDlg notice;
    result = RunModal(notice, [&](HWND window) {
        ExpectNames({
            {"notice", &notice, L"お知らせ"},
            {"OK", &notice.m_btnOk, L"OK"},
            {"close", &notice.m_btnClose, L"閉じる"},
            {"don't show again", &notice.m_chkDontShowAgain, L"今後このメッセージを表示しない"},
        });
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(HubAccessTest, TabVisitsTheControlsInReadingOrderAndWrapsAndTheArrowsSwitchTheTabs)
{
    CMainFrame& f = MakeFrameWithUpdates();
    const CMainFrameControls& c = f.Controls();
    SetFocus(c.m_tabUpdateActive.m_hWnd);
    ASSERT_EQ(GetFocus(), c.m_tabUpdateActive.m_hWnd);

    const std::vector<HWND> forward = {c.m_tabGolfListInactive.m_hWnd,
                                       c.m_cmbDrive.m_hWnd,
                                       c.m_btnStart.m_hWnd,
                                       c.m_btnHome.m_hWnd,
                                       c.m_btnHelp.m_hWnd,
                                       c.m_btnMinimize.m_hWnd,
                                       c.m_btnClose.m_hWnd,
                                       c.m_tabUpdateActive.m_hWnd};
    std::vector<HWND> visited;
    for (size_t i = 0; i < forward.size(); ++i) {
        PressKey(VK_TAB);
        visited.push_back(GetFocus());
    }
    EXPECT_EQ(visited, forward);

    // Shift+Tab goes the same way back, wrapping from the first control to the last.
    visited.clear();
    for (size_t i = 0; i < forward.size(); ++i) {
        PressKey(VK_TAB, true);
        visited.push_back(GetFocus());
    }
    std::vector<HWND> backward(forward.rbegin() + 1, forward.rend());
    backward.push_back(forward.back());
    EXPECT_EQ(visited, backward);

    // Right on the update tab opens the golf course page with the focus on its tab; left comes back.
    PressKey(VK_RIGHT);
    EXPECT_EQ(f.CurrentTab(), 2);
    EXPECT_EQ(GetFocus(), c.m_tabGolfListActive.m_hWnd);
    PressKey(VK_TAB);
    EXPECT_EQ(GetFocus(), c.m_btnStart.m_hWnd);  // the drive list is the update page's only
    PressKey(VK_TAB, true);
    PressKey(VK_LEFT);
    EXPECT_EQ(f.CurrentTab(), 1);
    EXPECT_EQ(GetFocus(), c.m_tabUpdateActive.m_hWnd);
}

TEST_F(HubAccessTest, EnterOrSpaceOnTheFocusedStartButtonStartsTheUpdateAsAClickDoes)
{
    struct Case {
        const char* what;
        std::function<void(HWND)> press;
    } const cases[] = {
        {"click", [](HWND start) { Click(start); }},
        {"Enter",
         [](HWND start) {
             SetFocus(start);
             PressKey(VK_RETURN);
         }},
        {"Space",
         [](HWND start) {
             SetFocus(start);
             PressKey(VK_SPACE);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMainFrame& f = MakeFrameWithUpdates();
        HWND start = f.Controls().m_btnStart.m_hWnd;
        ASSERT_TRUE(IsWindowEnabled(start));
        // No device is connected here: the update begins by saying so, and start stays off.
        MessageBoxAnswerer answerer(L"Tovalo Quickport", IDOK);
        c.press(start);
        EXPECT_TRUE(PumpUntil([&] { return answerer.Count() == 1; }, 10000));
        EXPECT_EQ(answerer.LastText(), kNoDevice);
        EXPECT_FALSE(IsWindowEnabled(start));
        m_frame.reset();
    }
}

TEST_F(HubAccessTest, EscClosesTheDialogsAsTheirCloseButtonsDoAndEnterPressesTheFocusedButton)
{
    MakeOwner();
    struct Case {
        const char* what;
        bool notice;
        WPARAM key;
        int focusId;  // the control focused before the key; 0 leaves the dialog's own choice
        INT_PTR result;
        const wchar_t* savedNotice;  // what the notice leaves in the settings
    } const cases[] = {
        {"Esc on the update-complete dialog", false, VK_ESCAPE, 0, IDCANCEL, L"FALSE"},
        {"Esc on the notice", true, VK_ESCAPE, 0, IDCANCEL, L"FALSE"},
        {"Enter on the notice's close button", true, VK_RETURN, 8100, IDCANCEL, L"FALSE"},
        {"Enter on the notice's OK", true, VK_RETURN, IDOK, IDOK, L"FALSE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUsbNotice(L"FALSE");
        CUpdateCompleteDlg complete;
        CUsbConnectInfoDlg notice;
        CDialog& dialog = c.notice ? static_cast<CDialog&>(notice) : complete;
        const INT_PTR result = RunModal(dialog, [&](HWND window) {
            if (c.focusId != 0)
                SetFocus(GetDlgItem(window, c.focusId));
            PostMessageW(GetFocus() != nullptr ? GetFocus() : window, WM_KEYDOWN, c.key, 1);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(LoadSettings().m_usbNoticeDisabled, c.savedNotice);
    }

    // Enter on the focused box ticks it and leaves the notice open; OK then saves it.
    SetUsbNotice(L"FALSE");
    CUsbConnectInfoDlg notice;
    const INT_PTR result = RunModal(notice, [&](HWND window) {
        SetFocus(notice.m_chkDontShowAgain.m_hWnd);
        SendMessageW(notice.m_chkDontShowAgain.m_hWnd, WM_KEYDOWN, VK_RETURN, 1);
        EXPECT_EQ(notice.m_chkDontShowAgain.GetCheck(), 1);
        EXPECT_TRUE(IsWindowVisible(window));
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(LoadSettings().m_usbNoticeDisabled, L"TRUE");
}

TEST_F(HubAccessTest, TheFocusedStartButtonShowsTheFocusMarkOnlyAfterAKey)
{
    CMainFrame& f = MakeFrameWithUpdates();
    const CMainFrameControls& c = f.Controls();
    HWND start = c.m_btnStart.m_hWnd;

    SetFocus(c.m_cmbDrive.m_hWnd);
    const CapturedImage unfocused = CaptureWindow(start);
    SetFocus(start);  // as a click leaves it
    const CapturedImage focusedByMouse = CaptureWindow(start);
    SetFocus(c.m_cmbDrive.m_hWnd);
    EXPECT_EQ(CountDifferentPixels(CaptureWindow(start), {0, 0}, unfocused, {0, 0, 292, 53}), 0);

    PressKey(VK_TAB);
    ASSERT_EQ(GetFocus(), start);
    const CapturedImage focusedByKey = CaptureWindow(start);
    const int marked = CountDifferentPixels(focusedByKey, {0, 0}, focusedByMouse, {0, 0, 292, 53});
    EXPECT_GT(marked, 100);
    // Only the dotted rectangle one pixel inside the edge.
    EXPECT_EQ(CountDifferentPixels(focusedByKey, {2, 2}, focusedByMouse, {2, 2, 290, 51}), 0);
    EXPECT_EQ(CountDifferentPixels(focusedByKey, {0, 0}, focusedByMouse, {0, 0, 292, 1}), 0);

    // Off the button, it looks as before.
    PressKey(VK_TAB);
    EXPECT_EQ(CountDifferentPixels(CaptureWindow(start), {0, 0}, unfocused, {0, 0, 292, 53}), 0);
}

TEST_F(HubAccessTest, AltF4ClosesTheMainWindowAsItsCloseButtonDoes)
{
    for (bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Alt+F4" : "close button");
        CMainFrame& f = MakeFrameWithUpdates();
        SetFocus(f.Controls().m_btnStart.m_hWnd);
        if (byKey) {
            constexpr LPARAM kAltDown = 1 | (1 << 29);
            PostMessageW(GetFocus(), WM_SYSKEYDOWN, VK_F4, kAltDown);
        } else {
            Click(f.Controls().m_btnClose.m_hWnd);
        }
        EXPECT_TRUE(PumpUntil([&] { return f.m_hWnd == nullptr; }, 10000));
        m_frame.reset();
    }
}

TEST_F(HubAccessTest, AChangeOfTheStateMessageIsAnnouncedOnce)
{
    CMainFrame& f = MakeFrameWithUpdates();
    HWND message = f.Controls().m_txtMessage.m_hWnd;
    HWND marker = f.Controls().m_btnHome.m_hWnd;
    NameChangeRecorder recorder;

    f.SetDeviceState(10005);
    ASSERT_TRUE(recorder.Settle(marker));
    EXPECT_EQ(recorder.CountFor(message), 1);
    // The same state again says nothing new.
    f.SetDeviceState(10005);
    ASSERT_TRUE(recorder.Settle(marker));
    EXPECT_EQ(recorder.CountFor(message), 1);
    f.SetDeviceState(10001);
    ASSERT_TRUE(recorder.Settle(marker));
    EXPECT_EQ(recorder.CountFor(message), 2);
}

}  // namespace
