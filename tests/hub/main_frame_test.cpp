// TovaloHub's main window made in this process: its controls read back through Win32 after
// creation and after each operation, driven by clicks, with the shell registration seen through
// a fake, its face and tabs checked on captured pixels and saved as screenshots.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "check/package_selection.h"
#include "common/handles.h"
#include "common/string_ids.h"
#include "device/shell_notify_platform.h"
#include "engine/update_status.h"
#include "framework/message_loop.h"
#include "framework/skin_drawing.h"
#include "hub/main_frame.h"
#include "hub/resource.h"
#include "settings/server_settings.h"
#include "settings/settings.h"
#include "tests/support/browser_stand_in.h"
#include "tests/support/fake_device_platform.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_support.h"
#include "tests/support/update_server.h"
#include "tools/window_helpers/hub_process.h"
#include "tools/window_helpers/window_support.h"

namespace {

using namespace testing_support;
using namespace window_helpers;

// The connection texts are compared literally with m_txtConnection.
constexpr wchar_t kNotConnected[] = L"連結されていない";
constexpr wchar_t kConnected[] = L"連結されている";
// The caption the frame's message boxes carry; answerers match on it.
constexpr wchar_t kBoxCaption[] = L"Tovalo Quickport";

// Records the registration and can refuse either step.
class FakeShell : public IShellNotifyPlatform {
public:
    // Makes DesktopFolder return nullptr, after which the frame is expected to create no window.
    bool m_noDesktop = false;
    // Makes Register return 0, which the frame is expected to keep as m_notifyId 0.
    bool m_refuse = false;

    // The arguments of the last Register call, kept so tests can read them after the frame has
    // registered.
    struct Registration {
        HWND window = nullptr;
        int sources = 0;
        LONG events = 0;
        UINT message = 0;
        BOOL recursive = FALSE;
        bool desktopGiven = false;
    } m_registration;
    // Counts Register calls. A count of 0 shows the frame never got as far as registering.
    int m_registrations = 0;
    // Every id passed to Deregister, in order, so a test can see that deregistration happened and
    // that it happened only once.
    std::vector<ULONG> m_deregistered;

    // Fetches the real desktop item id list and keeps the pointer, so Register can tell whether
    // the frame passed this same list.
    PIDLIST_ABSOLUTE DesktopFolder(HWND) override
    {
        if (m_noDesktop)
            return nullptr;
        SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &m_desktop);
        return m_desktop;
    }
    ULONG Register(HWND window, int sources, LONG events, UINT message, const SHChangeNotifyEntry& entry) override
    {
        ++m_registrations;
        // desktopGiven compares pointers. It is true only when the frame passed the exact list
        // DesktopFolder returned, not an equal copy.
        m_registration = {window, sources, events, message, entry.fRecursive, entry.pidl == m_desktop};
        // 77 is the id the frame must keep in m_notifyId and later hand to Deregister.
        return m_refuse ? 0 : 77;
    }
    bool Deregister(ULONG id) override
    {
        // Always succeeds and does nothing but record the id.
        m_deregistered.push_back(id);
        return true;
    }

private:
    PIDLIST_ABSOLUTE m_desktop = nullptr;
};

// Every test gets OLE initialised and the fake shell installed before any frame is built, with the
// notice switched off.
class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        // Installs the fake for registration. Passing nullptr later makes the frame use the real
        // shell again.
        SetShellNotifyPlatform(&m_shell);
        // The notice stays away unless a test asks for it.
        m_savedNotice = LoadSettings();
        SetUsbNotice(L"TRUE");
    }
    void TearDown() override
    {
        // The frame is destroyed first, while the fake is still installed and OLE is still
        // initialised, so its deregistration reaches the fake.
        m_frame.reset();
        SetShellNotifyPlatform(nullptr);
        SaveUsbNoticeSetting(m_savedNotice);
        OleUninitialize();
    }

    static void SetUsbNotice(const wchar_t* value)
    {
        CSettings settings;
        settings.m_usbNoticeDisabled = value;
        SaveUsbNoticeSetting(settings);
    }

    // Replacing m_frame destroys any earlier frame first. EXPECT rather than ASSERT lets a test
    // that expects Create to fail go on with the half-made window.
    CMainFrame& MakeShownFrame()
    {
        m_frame = std::make_unique<CMainFrame>();
        EXPECT_TRUE(m_frame->Create());
        m_frame->ShowWindow(SW_SHOWNORMAL);
        m_frame->UpdateWindow();
        return *m_frame;
    }

    // Declared before m_frame, so it outlives the frame even without the reset in TearDown.
    FakeShell m_shell;
    FakeDevicePlatform m_drives;  // no drives: the start-up scan finds no device
    CSettings m_savedNotice;
    std::unique_ptr<CMainFrame> m_frame;
};

// What a control shows through Win32.
struct ControlLook {
    // The expected rectangle in the parent's client coordinates, whether the control's own
    // WS_VISIBLE bit is set, and whether it is enabled.
    const char* name;
    const CWindow* control;
    RECT rect;
    bool visible;
    bool enabled;
};

// The ASSERT returns only from this helper, so later looks are still checked.
void ExpectLook(const ControlLook& look)
{
    HWND window = look.control->m_hWnd;
    ASSERT_NE(window, nullptr) << look.name;
    RECT rect = RectInParent(window);
    EXPECT_TRUE(EqualRect(&rect, &look.rect)) << look.name << " at " << Describe(rect);
    EXPECT_EQ((GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0, look.visible) << look.name;
    EXPECT_EQ(IsWindowEnabled(window) != FALSE, look.enabled) << look.name;
}

// Reads the text through Win32, so it shows what the control holds, not what the frame stored.
std::wstring Text(const CWindow& control) { return WindowText(control.m_hWnd); }

// ShownAndEnabled and HiddenAndDisabled are not opposites. A control that is shown but disabled
// fails both, so tests use them to demand the exact pair.
bool ShownAndEnabled(const CWindow& control)
{
    return (GetWindowLongW(control.m_hWnd, GWL_STYLE) & WS_VISIBLE) != 0 && IsWindowEnabled(control.m_hWnd);
}
bool HiddenAndDisabled(const CWindow& control)
{
    return (GetWindowLongW(control.m_hWnd, GWL_STYLE) & WS_VISIBLE) == 0 && !IsWindowEnabled(control.m_hWnd);
}

// The main window is a borderless popup of 573 by 728, centred on the screen by integer halving.
// On a 1920 by 1080 screen its top left corner is at (673, 176). With no frame, its client
// rectangle has the same size as the window.
TEST_F(MainFrameTest, WindowIsTheBorderlessSkinnedPopupCentredOnTheScreen)
{
    CMainFrame& frame = MakeShownFrame();
    HWND window = frame.m_hWnd;
    LONG style = GetWindowLongW(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & (WS_CAPTION | WS_BORDER | WS_THICKFRAME | WS_SYSMENU));
    // WS_EX_CONTROLPARENT lets dialog keyboard navigation enter the frame's children.
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
    EXPECT_EQ(WindowText(window), L"Tovalo");

    EXPECT_EQ(GetClassLongPtrW(window, GCL_STYLE), static_cast<ULONG_PTR>(CS_HREDRAW | CS_VREDRAW));
    // The class has no cursor and no background brush, so whatever shows on the face is painted by
    // the frame.
    EXPECT_EQ(GetClassLongPtrW(window, GCLP_HCURSOR), 0u);
    EXPECT_EQ(GetClassLongPtrW(window, GCLP_HBRBACKGROUND), 0u);
    EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICON)),
              LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME)));

    RECT rect = frame.WindowRect();
    EXPECT_EQ(rect.left, (GetSystemMetrics(SM_CXSCREEN) - 573) / 2);
    EXPECT_EQ(rect.top, (GetSystemMetrics(SM_CYSCREEN) - 728) / 2);
    EXPECT_EQ(rect.right - rect.left, 573);
    EXPECT_EQ(rect.bottom - rect.top, 728);
    RECT client = frame.ClientRect();
    EXPECT_EQ(client.right, 573);
    EXPECT_EQ(client.bottom, 728);
}

// Checks each control's place, visibility, enabled state, id, text, colours and font as created,
// before any device is found.
TEST_F(MainFrameTest, CreatedControlsHaveTheirPlacesStatesTextsColoursAndFont)
{
    CMainFrame& f = MakeShownFrame();
    // Start and stop share one rectangle, as does each lit and dark tab. At creation, start is
    // shown but disabled, stop is hidden, and the update tab is lit.
    const ControlLook looks[] = {
        {"start", &f.Controls().m_btnStart, {141, 664, 433, 717}, true, false},
        {"stop", &f.Controls().m_btnStop, {141, 664, 433, 717}, false, false},
        {"minimise", &f.Controls().m_btnMinimize, {525, 6, 542, 24}, true, true},
        {"close", &f.Controls().m_btnClose, {546, 6, 563, 24}, true, true},
        {"device picture", &f.Controls().m_picDevice, {21, 85, 220, 247}, true, true},
        {"browser", &f.Controls().m_browser, {21, 85, 553, 663}, false, false},
        {"promotion", &f.Controls().m_picPromotion, {220, 262, 553, 395}, true, true},
        {"update tab dark", &f.Controls().m_tabUpdateInactive, {7, 30, 243, 72}, false, false},
        {"golf list tab dark", &f.Controls().m_tabGolfListInactive, {243, 30, 479, 72}, true, true},
        {"update tab lit", &f.Controls().m_tabUpdateActive, {7, 30, 243, 72}, true, true},
        {"golf list tab lit", &f.Controls().m_tabGolfListActive, {243, 30, 479, 72}, false, false},
        {"home", &f.Controls().m_btnHome, {486, 41, 513, 68}, true, true},
        {"help", &f.Controls().m_btnHelp, {526, 41, 553, 68}, true, true},
        {"model", &f.Controls().m_txtModel, {358, 112, 506, 124}, true, true},
        {"connection", &f.Controls().m_txtConnection, {358, 159, 506, 171}, true, true},
        {"software version", &f.Controls().m_txtSoftwareVersion, {140, 311, 186, 322}, true, true},
        {"software mark", &f.Controls().m_picSoftwareNew, {189, 307, 209, 327}, false, false},
        {"database version", &f.Controls().m_txtDatabaseVersion, {132, 362, 186, 373}, true, true},
        {"database mark", &f.Controls().m_picDatabaseNew, {189, 359, 209, 379}, false, false},
        {"message", &f.Controls().m_txtMessage, {25, 420, 546, 480}, true, true},
        {"download status", &f.Controls().m_progress.Text(ProgressRow::Download), {395, 485, 545, 497}, false, false},
        {"download bar", &f.Controls().m_progress.Bar(ProgressRow::Download), {24, 505, 545, 525}, false, false},
        {"install status", &f.Controls().m_progress.Text(ProgressRow::Install), {395, 542, 545, 554}, false, false},
        {"install bar", &f.Controls().m_progress.Bar(ProgressRow::Install), {24, 562, 545, 582}, false, false},
        {"overall status", &f.Controls().m_progress.Text(ProgressRow::Overall), {375, 598, 545, 610}, false, false},
        {"overall bar", &f.Controls().m_progress.Bar(ProgressRow::Overall), {24, 618, 545, 638}, false, false},
    };
    // Checks the table's own entries. The drive list is left out because its rectangle is checked
    // separately.
    for (const ControlLook& look : looks)
        ExpectLook(look);

    // Children lie in creation order; the drive list between the mark and the message.
    std::vector<HWND> expectedOrder;
    // The table lists the controls in creation order. The drive list, left out of it, is expected
    // just before the message text.
    for (const ControlLook& look : looks) {
        if (look.control == &f.Controls().m_txtMessage)
            expectedOrder.push_back(f.Controls().m_cmbDrive.m_hWnd);
        expectedOrder.push_back(look.control->m_hWnd);
    }
    // Compared as a whole, so a control made out of order or an extra child fails.
    EXPECT_EQ(ChildrenInOrder(f.m_hWnd), expectedOrder);

    // Command ids (the tab pairs share theirs).
    const std::pair<const CWindow*, int> ids[] = {
        {&f.Controls().m_btnMinimize, 8101},
        {&f.Controls().m_btnClose, 8100},
        {&f.Controls().m_tabUpdateInactive, 6000},
        {&f.Controls().m_tabGolfListInactive, 6001},
        {&f.Controls().m_tabUpdateActive, 6000},
        {&f.Controls().m_tabGolfListActive, 6001},
        {&f.Controls().m_btnHome, 8103},
        {&f.Controls().m_btnHelp, 8105},
        {&f.Controls().m_browser, 0},
        {&f.Controls().m_cmbDrive, 8110},
        {&f.Controls().m_progress.Bar(ProgressRow::Download), 8111},
        {&f.Controls().m_progress.Bar(ProgressRow::Install), 8112},
        {&f.Controls().m_progress.Bar(ProgressRow::Overall), 8113},
        {&f.Controls().m_btnStart, 8106},
        {&f.Controls().m_btnStop, 8107},
    };
    // Each pair of tab buttons shares an id, so the lit and the dark one send the same command.
    // The browser has id 0.
    for (const auto& [control, id] : ids)
        EXPECT_EQ(GetDlgCtrlID(control->m_hWnd), id);

    // The drive list: a drop-down list with strings, its list reaching the rectangle's bottom.
    HWND drive = f.Controls().m_cmbDrive.m_hWnd;
    // CBS_DROPDOWNLIST is 3, which sets both low type bits, so masking with 3 tells it apart from
    // the simple and drop-down styles.
    EXPECT_EQ(ClassName(drive), L"ComboBox");
    LONG driveStyle = GetWindowLongW(drive, GWL_STYLE);
    EXPECT_EQ(driveStyle & 3, CBS_DROPDOWNLIST);
    EXPECT_TRUE(driveStyle & CBS_HASSTRINGS);
    // Only left, top and right are compared exactly. A drop-down list reports the height of its
    // closed field, so the bottom is only bounded by 222.
    RECT field = RectInParent(drive);
    EXPECT_TRUE(SameRect({field.left, field.top, field.right}, {358, 200, 506})) << Describe(field);
    EXPECT_LE(field.bottom, 222);
    EXPECT_TRUE(ShownAndEnabled(f.Controls().m_cmbDrive));
    // No drive was found at start-up, so the list is empty.
    EXPECT_EQ(SendMessageW(drive, CB_GETCOUNT, 0, 0), 0);

    // The No device look, the empty status texts and bars at 0.
    EXPECT_EQ(Text(f.Controls().m_txtMessage), L"TovaloをUSBケーブルを用いてパソコンに接続してください。");
    // The connection text shows the not-connected state, and the model, version and progress texts
    // start empty.
    EXPECT_EQ(Text(f.Controls().m_txtConnection), kNotConnected);
    for (const CWindow* empty :
         {&f.Controls().m_txtModel, &f.Controls().m_txtSoftwareVersion, &f.Controls().m_txtDatabaseVersion,
          &f.Controls().m_progress.Text(ProgressRow::Download), &f.Controls().m_progress.Text(ProgressRow::Install),
          &f.Controls().m_progress.Text(ProgressRow::Overall)})
        EXPECT_EQ(Text(*empty), L"");
    for (const CProgressCtrlEx* bar :
         {&f.Controls().m_progress.Bar(ProgressRow::Download), &f.Controls().m_progress.Bar(ProgressRow::Install),
          &f.Controls().m_progress.Bar(ProgressRow::Overall)}) {
        // Every bar starts at 0 with the same three colours.
        EXPECT_EQ(SendMessageW(bar->m_hWnd, PBM_GETPOS, 0, 0), 0);
        EXPECT_EQ(bar->m_clrTextOnEmpty, RGB(164, 182, 215));
        EXPECT_EQ(bar->m_clrTextOnFilled, RGB(255, 255, 255));
        EXPECT_EQ(bar->m_clrFrame, RGB(88, 102, 149));
    }

    // Colours as the statics answer their parent, alignment, and the one font of every text.
    struct Colours {
        // The colours each static is answered with when it asks its parent, and whether it is
        // right-aligned.
        const CColorStatic* text;
        COLORREF foreground;
        COLORREF background;
        bool right;
    };
    // The two version texts sit on a different background from the rest. Only the three progress
    // status texts are right-aligned.
    const Colours colours[] = {
        {&f.Controls().m_txtModel, RGB(180, 180, 180), RGB(46, 44, 43), false},
        {&f.Controls().m_txtConnection, RGB(243, 113, 33), RGB(46, 44, 43), false},
        {&f.Controls().m_txtSoftwareVersion, RGB(180, 180, 180), RGB(71, 71, 71), false},
        {&f.Controls().m_txtDatabaseVersion, RGB(180, 180, 180), RGB(71, 71, 71), false},
        {&f.Controls().m_txtMessage, RGB(180, 180, 180), RGB(46, 44, 43), false},
        {&f.Controls().m_progress.Text(ProgressRow::Download), RGB(152, 152, 152), RGB(46, 44, 43), true},
        {&f.Controls().m_progress.Text(ProgressRow::Install), RGB(152, 152, 152), RGB(46, 44, 43), true},
        {&f.Controls().m_progress.Text(ProgressRow::Overall), RGB(152, 152, 152), RGB(46, 44, 43), true},
    };
    for (const Colours& c : colours) {
        // The brush is compared as a colour, and it must equal the background colour.
        StaticColours answered = AskStaticColours(f.m_hWnd, c.text->m_hWnd);
        EXPECT_EQ(answered.text, c.foreground);
        EXPECT_EQ(answered.background, c.background);
        EXPECT_EQ(answered.brush, c.background);
        // SS_TYPEMASK keeps only the type bits, where SS_RIGHT is a value rather than a flag.
        EXPECT_EQ((GetWindowLongW(c.text->m_hWnd, GWL_STYLE) & SS_TYPEMASK) == SS_RIGHT, c.right);
    }
    // The drive list, the three bars and the eight statics must all carry the same font.
    std::vector<HWND> withFont = {drive, f.Controls().m_progress.Bar(ProgressRow::Download).m_hWnd,
                                  f.Controls().m_progress.Bar(ProgressRow::Install).m_hWnd,
                                  f.Controls().m_progress.Bar(ProgressRow::Overall).m_hWnd};
    for (const Colours& c : colours)
        withFont.push_back(c.text->m_hWnd);
    for (HWND control : withFont) {
        LOGFONTW font = {};
        HFONT handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        ASSERT_NE(handle, nullptr);
        GetObjectW(handle, sizeof font, &font);
        // The face name is compared literally.
        EXPECT_STREQ(font.lfFaceName, L"굴림");
        // A positive lfHeight is a cell height in logical units.
        EXPECT_EQ(font.lfHeight, 12);
        EXPECT_EQ(font.lfWeight, FW_NORMAL);
        EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);
        EXPECT_EQ(font.lfOutPrecision, OUT_CHARACTER_PRECIS);
        EXPECT_EQ(font.lfClipPrecision, CLIP_CHARACTER_PRECIS);
    }
}

// Each state code sets the message, the connection text, the two marks and the start button. Only
// 10001, the no-device state, also clears the model and version texts. 10005, with nothing to
// update, still enables start.
TEST_F(MainFrameTest, DeviceStatesSetTextMarksAndStart)
{
    CMainFrame& f = MakeShownFrame();
    struct Case {
        UINT code;
        const wchar_t* message;
        const wchar_t* connection;
        bool softwareMark;
        bool databaseMark;
        bool start;
    };
    const Case cases[] = {
        {10002,
         L"ゴルフ場のデータベース及びソフトウェアアップデートの項目があります。\n\nアップデートスタート・ボタンを押して"
         L"ください。",
         kConnected, true, true, true},
        {10003, L"ソフトウェア・アップデートの項目があります。\n\nアップデートスタート・ボタンを押してください。",
         kConnected, true, false, true},
        {10004,
         L"ゴルフ場のデータベースのアップデート項目があります。\n\nアップデートスタート・ボタンを押してください。",
         kConnected, false, true, true},
        {10005,
         L"ゴルフ場のデータベース及びソフトウェア・アップデートの項目がありません。\n\n現在最新バージョンをご利用中です"
         L"。",
         kConnected, false, false, true},
        {10001, L"TovaloをUSBケーブルを用いてパソコンに接続してください。", kNotConnected, false, false, false},
    };
    for (const Case& c : cases) {
        // A device's texts and a hidden message, which each state replaces or shows again.
        f.Controls().m_txtModel.SetText(L"KX505");
        f.Controls().m_txtSoftwareVersion.SetText(L"v 1.2.3");
        f.Controls().m_txtDatabaseVersion.SetText(L"10.11.12");
        // The message is hidden and disabled first, so the check after SetDeviceState shows that
        // every state shows and enables it again.
        f.Controls().m_txtMessage.ShowWindow(SW_HIDE);
        f.Controls().m_txtMessage.Enable(false);

        f.SetDeviceState(c.code);
        EXPECT_EQ(Text(f.Controls().m_txtMessage), c.message) << c.code;
        EXPECT_TRUE(ShownAndEnabled(f.Controls().m_txtMessage)) << c.code;
        EXPECT_EQ(Text(f.Controls().m_txtConnection), c.connection) << c.code;
        // The two checks together demand the exact pair. For 10003, the software mark is shown and
        // enabled and the database mark hidden and disabled.
        EXPECT_EQ(ShownAndEnabled(f.Controls().m_picSoftwareNew), c.softwareMark) << c.code;
        EXPECT_EQ(HiddenAndDisabled(f.Controls().m_picSoftwareNew), !c.softwareMark) << c.code;
        EXPECT_EQ(ShownAndEnabled(f.Controls().m_picDatabaseNew), c.databaseMark) << c.code;
        EXPECT_EQ(HiddenAndDisabled(f.Controls().m_picDatabaseNew), !c.databaseMark) << c.code;
        EXPECT_EQ(IsWindowEnabled(f.Controls().m_btnStart.m_hWnd) != FALSE, c.start) << c.code;
        // Only the no-device code clears the device's texts; the other codes keep them.
        const bool cleared = c.code == 10001;
        EXPECT_EQ(Text(f.Controls().m_txtModel), cleared ? L"" : L"KX505") << c.code;
        EXPECT_EQ(Text(f.Controls().m_txtSoftwareVersion), cleared ? L"" : L"v 1.2.3") << c.code;
        EXPECT_EQ(Text(f.Controls().m_txtDatabaseVersion), cleared ? L"" : L"10.11.12") << c.code;
    }
}

// While a run is followed, the progress area belongs to the update page. Leaving for the golf list
// page and coming back must restore it with its text and bar unchanged.
TEST_F(MainFrameTest, GolfListPageAndBackByTheTabsKeepTheProgressArea)
{
    CMainFrame& f = MakeShownFrame();
    // A run goes on (a manager that is never started): the progress area belongs to it.
    CModelInformation model;
    // A manager that is never started: the frame treats a run as going on, yet nothing is fetched.
    f.Flow().FollowRun(
        CUpdateManager::Create(L"C:\\unused\\", &f.WindowStatusSink(), &model, nullptr, RunFormat::RUN_KEEPS_DEVICE));
    // 10003 lights only the software mark, which the update page must restore later.
    f.SetDeviceState(10003);
    // Values are set by hand so the round trip can be seen to keep them.
    f.Controls().m_progress.Text(ProgressRow::Download).SetText(L"01 / 03");
    SendMessageW(f.Controls().m_progress.Bar(ProgressRow::Download).m_hWnd, PBM_SETPOS, 40, 0);

    std::vector<const CWindow*> updatePage = {&f.Controls().m_picDevice,
                                              &f.Controls().m_txtModel,
                                              &f.Controls().m_txtConnection,
                                              &f.Controls().m_txtSoftwareVersion,
                                              &f.Controls().m_txtDatabaseVersion,
                                              &f.Controls().m_txtMessage,
                                              &f.Controls().m_cmbDrive};
    std::vector<const CWindow*> progressArea = {
        &f.Controls().m_progress.Text(ProgressRow::Download), &f.Controls().m_progress.Bar(ProgressRow::Download),
        &f.Controls().m_progress.Text(ProgressRow::Install),  &f.Controls().m_progress.Bar(ProgressRow::Install),
        &f.Controls().m_progress.Text(ProgressRow::Overall),  &f.Controls().m_progress.Bar(ProgressRow::Overall)};

    // Clicking the dark golf list tab hides and disables the update page, its marks and the
    // progress area. It also swaps both tab pairs and shows the browser.
    Click(f.Controls().m_tabGolfListInactive.m_hWnd);
    EXPECT_EQ(f.CurrentTab(), 2);
    for (const CWindow* control : updatePage)
        EXPECT_TRUE(HiddenAndDisabled(*control));
    for (const CWindow* control : progressArea)
        EXPECT_TRUE(HiddenAndDisabled(*control));
    EXPECT_TRUE(HiddenAndDisabled(f.Controls().m_picSoftwareNew));
    EXPECT_TRUE(HiddenAndDisabled(f.Controls().m_picDatabaseNew));
    EXPECT_TRUE(HiddenAndDisabled(f.Controls().m_tabUpdateActive));
    EXPECT_TRUE(HiddenAndDisabled(f.Controls().m_tabGolfListInactive));
    EXPECT_TRUE(ShownAndEnabled(f.Controls().m_tabUpdateInactive));
    EXPECT_TRUE(ShownAndEnabled(f.Controls().m_tabGolfListActive));
    EXPECT_TRUE(ShownAndEnabled(f.Controls().m_browser));
    // Saved for viewing only; nothing compares this image.
    SaveScreenshot(CaptureWindow(f.m_hWnd), L"main window golf list page");

    // The lit tab again: the same switch, nothing changes.
    std::vector<ChildState> before = ChildStates(f.m_hWnd);
    Click(f.Controls().m_tabGolfListActive.m_hWnd);
    EXPECT_EQ(ChildStates(f.m_hWnd), before);
    EXPECT_EQ(f.CurrentTab(), 2);

    // Back on the update page, the progress area is shown again because a run is followed, and its
    // values are kept.
    Click(f.Controls().m_tabUpdateInactive.m_hWnd);
    EXPECT_EQ(f.CurrentTab(), 1);
    for (const CWindow* control : updatePage)
        EXPECT_TRUE(ShownAndEnabled(*control));
    for (const CWindow* control : progressArea)
        EXPECT_TRUE(ShownAndEnabled(*control));
    EXPECT_EQ(Text(f.Controls().m_progress.Text(ProgressRow::Download)), L"01 / 03");
    EXPECT_EQ(SendMessageW(f.Controls().m_progress.Bar(ProgressRow::Download).m_hWnd, PBM_GETPOS, 0, 0), 40);
    // The marks follow the flags that 10003 set: software shown, database hidden.
    EXPECT_TRUE(ShownAndEnabled(f.Controls().m_picSoftwareNew));  // as the update flow's flags say
    EXPECT_TRUE(HiddenAndDisabled(f.Controls().m_picDatabaseNew));
    EXPECT_TRUE(ShownAndEnabled(f.Controls().m_tabUpdateActive));
    EXPECT_TRUE(ShownAndEnabled(f.Controls().m_tabGolfListInactive));
    EXPECT_TRUE(HiddenAndDisabled(f.Controls().m_tabUpdateInactive));
    EXPECT_TRUE(HiddenAndDisabled(f.Controls().m_tabGolfListActive));
    EXPECT_TRUE(HiddenAndDisabled(f.Controls().m_browser));

    before = ChildStates(f.m_hWnd);
    Click(f.Controls().m_tabUpdateActive.m_hWnd);
    EXPECT_EQ(ChildStates(f.m_hWnd), before);

    // HideProgressArea hides and disables the six progress controls but keeps their texts. It
    // leaves the drive list shown and enabled.
    f.HideProgressArea();
    for (const CWindow* control : progressArea)
        EXPECT_TRUE(HiddenAndDisabled(*control));
    EXPECT_TRUE(ShownAndEnabled(f.Controls().m_cmbDrive));
    EXPECT_EQ(Text(f.Controls().m_progress.Text(ProgressRow::Download)), L"01 / 03");
}

// HideProgressArea also enables a drive list that was disabled before the call.
TEST_F(MainFrameTest, HideProgressAreaEnablesADisabledDriveList)
{
    CMainFrame& f = MakeShownFrame();
    f.ShowTab(1);
    f.Controls().m_cmbDrive.Enable(false);
    f.HideProgressArea();
    EXPECT_TRUE(ShownAndEnabled(f.Controls().m_cmbDrive));
    for (const CWindow* control : {static_cast<const CWindow*>(&f.Controls().m_progress.Text(ProgressRow::Overall)),
                                   static_cast<const CWindow*>(&f.Controls().m_progress.Bar(ProgressRow::Overall))})
        EXPECT_TRUE(HiddenAndDisabled(*control));
}

// Points in the top strip, rows 0 to 25, answer HTCAPTION so the popup can be dragged there; row
// 26 and below answer HTCLIENT. (533, 15) lies inside the minimise button's rectangle, yet the
// frame still answers HTCAPTION for it.
TEST_F(MainFrameTest, OnlyTheTopStripDragsAndItsButtonsStillTakeClicks)
{
    CMainFrame& f = MakeShownFrame();
    struct Case {
        POINT client;
        LRESULT hit;
    };
    const Case cases[] = {
        {{0, 0}, HTCAPTION},   {{300, 10}, HTCAPTION}, {{572, 25}, HTCAPTION}, {{533, 15}, HTCAPTION},
        {{300, 26}, HTCLIENT}, {{0, 400}, HTCLIENT},   {{572, 727}, HTCLIENT},
    };
    for (const Case& c : cases) {
        POINT screen = c.client;
        // WM_NCHITTEST takes screen coordinates, so each client point is converted first.
        ClientToScreen(f.m_hWnd, &screen);
        EXPECT_EQ(SendMessageW(f.m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)), c.hit)
            << c.client.x << "," << c.client.y;
    }

    // The buttons in the strip lie above it: the mouse reaches them, not the caption.
    for (const CImageButton* button : {&f.Controls().m_btnMinimize, &f.Controls().m_btnClose}) {
        // The buttons are child windows lying above the strip. WindowFromPoint therefore finds the
        // button, and the button itself answers HTCLIENT.
        RECT rect = button->WindowRect();
        POINT centre = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
        EXPECT_EQ(WindowFromPoint(centre), button->m_hWnd);
        EXPECT_EQ(SendMessageW(button->m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(centre.x, centre.y)), HTCLIENT);
    }

    Click(f.Controls().m_btnMinimize.m_hWnd);
    EXPECT_TRUE(IsIconic(f.m_hWnd));
    // Restored so the window is normal again for the close click.
    f.ShowWindow(SW_RESTORE);

    HWND window = f.m_hWnd;
    Click(f.Controls().m_btnClose.m_hWnd);
    // The click only posts the close, so the window still exists right after it.
    EXPECT_TRUE(IsWindow(window));  // the close is posted
    // Pumping handles the posted close. Destroying the window deregisters the fake's id 77 once
    // and resets m_notifyId to 0.
    PumpMessages(200);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(m_shell.m_deregistered, std::vector<ULONG>{77});
    EXPECT_EQ(f.m_notifyId, 0u);
}

// The frame registers once, on its own window, recursively, and with the desktop list the fake
// gave it. Message 9218 is the number Notify later uses to send drive changes.
TEST_F(MainFrameTest, RegistersForDriveAndMediaChangesOnTheDesktop)
{
    CMainFrame& f = MakeShownFrame();
    EXPECT_EQ(m_shell.m_registrations, 1);
    EXPECT_EQ(m_shell.m_registration.window, f.m_hWnd);
    // The source and event masks are compared as whole numbers.
    EXPECT_EQ(m_shell.m_registration.sources, 0x2381F);
    EXPECT_EQ(m_shell.m_registration.events, 0x1E0);
    EXPECT_EQ(m_shell.m_registration.message, 9218u);
    EXPECT_TRUE(m_shell.m_registration.recursive);
    EXPECT_TRUE(m_shell.m_registration.desktopGiven);
    EXPECT_EQ(f.m_notifyId, 77u);
    // DestroyWindow deregisters the same id that the registration returned.
    f.DestroyWindow();
    EXPECT_EQ(m_shell.m_deregistered, std::vector<ULONG>{77});
}

// With no platform installed, the frame registers with the real shell, which must return a
// non-zero id, and the window still gets its usual size.
TEST_F(MainFrameTest, TheShellsOwnRegistrationSucceeds)
{
    SetShellNotifyPlatform(nullptr);
    CMainFrame& f = MakeShownFrame();
    EXPECT_NE(f.m_notifyId, 0u);
    EXPECT_EQ(f.WindowRect().right - f.WindowRect().left, 573);
}

// Without a desktop list, Create fails before registering and leaves no window handle.
TEST_F(MainFrameTest, WithoutTheDesktopFolderThereIsNoWindow)
{
    m_shell.m_noDesktop = true;
    CMainFrame frame;
    EXPECT_FALSE(frame.Create());
    EXPECT_EQ(frame.m_hWnd, nullptr);
    EXPECT_EQ(m_shell.m_registrations, 0);
}

// A refused registration leaves a window that was never sized and never runs the start-up check.
// No notice appears even though the setting is "FALSE". Nothing is deregistered on destroy, since
// no id was kept.
TEST_F(MainFrameTest, FailedRegistrationLeavesTheWindowEmptyAndUnchecked)
{
    SetUsbNotice(L"FALSE");
    m_shell.m_refuse = true;
    DialogCreationCounter dialogs;
    CMainFrame& f = MakeShownFrame();
    ASSERT_NE(f.m_hWnd, nullptr);
    RECT rect = f.WindowRect();
    EXPECT_TRUE(IsRectEmpty(&rect));
    // Pumping gives any posted start-up work time to run before the dialogs are counted.
    PumpMessages(300);
    EXPECT_EQ(dialogs.Count(), 0);
    EXPECT_EQ(f.m_notifyId, 0u);
    f.DestroyWindow();
    EXPECT_TRUE(m_shell.m_deregistered.empty());
}

// Only the exact "TRUE" suppresses the notice. "FALSE" and "true" each bring it up once, and the
// any-caption answerer closes it with IDCANCEL.
TEST_F(MainFrameTest, StartUpCheckShowsTheNoticeUnlessItIsSwitchedOff)
{
    for (const wchar_t* setting : {L"TRUE", L"FALSE", L"true"}) {
        SetUsbNotice(setting);
        // The counter and the answerer are rebuilt for each setting, so each count covers one
        // frame only.
        DialogCreationCounter dialogs;
        MessageBoxAnswerer answerer(MessageBoxAnswerer::kAnyCaption, IDCANCEL);
        CMainFrame& f = MakeShownFrame();
        PumpMessages(300);
        const bool shown = std::wstring(setting) != L"TRUE";
        EXPECT_EQ(dialogs.Count(), shown ? 1 : 0) << setting;
        EXPECT_EQ(answerer.Count(), shown ? 1 : 0) << setting;
        // The window stays in the No device look.
        EXPECT_EQ(Text(f.Controls().m_txtConnection), kNotConnected);
        EXPECT_FALSE(IsWindowEnabled(f.Controls().m_btnStart.m_hWnd));
        // Destroys the frame before the counters go out of scope, so the next setting starts with
        // no window.
        m_frame.reset();
    }
}

TEST_F(MainFrameTest, HomeAndHelpOpenTheMakersPagesInTheBrowser)
{
    CMainFrame& f = MakeShownFrame();
    BrowserStandIn browser(true);
    Click(f.Controls().m_btnHome.m_hWnd);
    Click(f.Controls().m_btnHelp.m_hWnd);
    std::vector<std::wstring> lines = WaitForRecordedLines(browser.Path(), 2);
    const std::wstring quoted = L"\"" + browser.Path() + L"\" \"http://" + WebHost();
    EXPECT_EQ(lines, (std::vector<std::wstring>{quoted + L"/jp/products/kx505.jsp\"",
                                                quoted + L"/jp/products/updateguide.jsp\""}));
}

// When the browser cannot start, each button shows its own box with kBoxCaption. The texts are
// compared literally.
TEST_F(MainFrameTest, BrowserThatCannotStartGivesItsMessage)
{
    CMainFrame& f = MakeShownFrame();
    BrowserStandIn browser(false);
    struct Case {
        const CImageButton* button;
        const wchar_t* text;
    };
    const Case cases[] = {
        {&f.Controls().m_btnHome, L"홈페이지 바로가기에 실패하였습니다.\n다시 시도해 주세요."},
        {&f.Controls().m_btnHelp, L"도움말 페이지 바로가기에 실패하였습니다.\n다시 시도해 주세요."},
    };
    for (const Case& c : cases) {
        // A fresh answerer for each button, so Count and LastText cover that button's box alone.
        MessageBoxAnswerer answerer(kBoxCaption, IDOK);
        Click(c.button->m_hWnd);
        EXPECT_EQ(answerer.Count(), 1);
        EXPECT_EQ(answerer.LastText(), c.text);
    }
}

// The painted face must match the face bitmap wherever no visible control covers it. Each tab must
// show the lit or dark strip bitmap that fits its state.
TEST_F(MainFrameTest, FacePaintedAndTabsLitOrDark)
{
    CMainFrame& f = MakeShownFrame();
    CapturedImage window = CaptureWindow(f.m_hWnd);
    // A second capture is saved to a file; the first is kept for the comparisons.
    SaveScreenshot(CaptureWindow(f.m_hWnd), L"main window update page");

    // Every non-magenta pixel of the face lies where no control covers it.
    CBitmap face = LoadBitmapResource(IDB_MAIN_FACE);
    // The bitmap has the window's exact size, so each point maps to the same point in the capture.
    CapturedImage faceImage = ImageOfBitmap(face);
    ASSERT_EQ(faceImage.Width(), 573);
    ASSERT_EQ(faceImage.Height(), 728);
    int compared = 0;
    int different = 0;
    // Samples every seventh pixel in both directions: 104 rows by 82 columns, 8528 points before
    // any are skipped.
    for (int y = 0; y < 728; y += 7) {
        for (int x = 0; x < 573; x += 7) {
            COLORREF expected = faceImage.At(x, y);
            // Skips magenta points of the bitmap and points where ChildWindowFromPointEx finds a
            // visible child. Client and window coordinates coincide, since the popup has no
            // border.
            if (expected == RGB(255, 0, 255) || ChildWindowFromPointEx(f.m_hWnd, {x, y}, CWP_SKIPINVISIBLE) != f.m_hWnd)
                continue;
            ++compared;
            different += window.At(x, y) != expected ? 1 : 0;
        }
    }
    // At least 1000 points must be compared, so the test cannot pass by skipping nearly
    // everything.
    EXPECT_GT(compared, 1000);
    EXPECT_EQ(different, 0);

    // The lit update tab and the dark golf list tab, then the other way round.
    auto expectTab = [&](const CapturedImage& shot, const RECT& rect, UINT bitmap, const char* what) {
        // Each tab rectangle is 236 by 42. It is sampled every fifth column and every third row
        // and compared with the bitmap at the same offset from its top left corner.
        CBitmap strip = LoadBitmapResource(bitmap);
        CapturedImage frames = ImageOfBitmap(strip);
        int different = 0;
        for (int y = 0; y < 42; y += 3)
            for (int x = 0; x < 236; x += 5)
                different += shot.At(rect.left + x, rect.top + y) != frames.At(x, y) ? 1 : 0;
        EXPECT_EQ(different, 0) << what;
    };
    expectTab(window, {7, 30, 243, 72}, IDB_TAB_UPDATE_LIT, "update lit");
    expectTab(window, {243, 30, 479, 72}, IDB_TAB_GOLF_LIST_DARK, "golf list dark");
    // UpdateWindow paints the golf list look before the capture.
    f.ShowTab(2);
    f.UpdateWindow();
    CapturedImage golfList = CaptureWindow(f.m_hWnd);
    expectTab(golfList, {7, 30, 243, 72}, IDB_TAB_UPDATE_DARK, "update dark");
    expectTab(golfList, {243, 30, 479, 72}, IDB_TAB_GOLF_LIST_LIT, "golf list lit");
}

// The progress display of the status messages, step by step on one window: the messages come
// from a manager's own observer operations (as its download engine calls them) through the
// window's status sink, or are posted as the sink posts them. The manager is never started:
// nothing is fetched or written.
TEST_F(MainFrameTest, StatusMessagesMoveTheBarsAndCountersAndEndTheRun)
{
    // The manager's three packages are 1000, 2000 and 0 bytes. The last one shows how a package of
    // no bytes is drawn.
    CMainFrame& f = MakeShownFrame();
    CModelInformation model;
    auto newManager = [&] {
        auto manager = CUpdateManager::Create(L"C:\\unused\\", &f.WindowStatusSink(), &model, nullptr,
                                              RunFormat::RUN_KEEPS_DEVICE);
        manager->m_packages.resize(3);
        manager->m_packages[0].size = 1000;
        manager->m_packages[1].size = 2000;
        manager->m_packages[2].size = 0;
        return manager;
    };
    auto job = [](int index, int64_t size) {
        CDownloadJob j;
        j.packageIndex = index;
        j.size = size;
        return j;
    };
    // Posts to the frame with the status message number, with the stage and state packed into
    // wParam.
    auto post = [&](WORD stage, WORD state, LPARAM lParam) {
        PostMessageW(f.m_hWnd, 9220, MakeUpdateStatus(stage, state), lParam);
    };
    auto bar = [](const CProgressCtrlEx& control) { return SendMessageW(control.m_hWnd, PBM_GETPOS, 0, 0); };
    std::unique_ptr<CUpdateManager> run = newManager();
    // Kept as a reference after ownership moves to the flow. It is used only while the frame still
    // follows this run.
    CUpdateManager& manager = *run;
    f.Flow().FollowRun(std::move(run));
    // Start is hidden and stop shown, as during a run, so the end of the run can be seen to swap
    // them back.
    f.Controls().m_btnStart.ShowWindow(SW_HIDE);
    f.Controls().m_btnStop.ShowAndEnable(true);

    // The second of three downloads, half received.
    manager.OnDownloadStart(job(1, 2000));
    // Package index 1 is the second of three, so the counter reads "02 / 03", and 1000 of 2000
    // bytes puts the bar at 50.
    manager.OnDownloadProgress(job(1, 2000), 1000, 2000, 100);
    // The observer calls reach the window as messages, so the queue is pumped before each check.
    PumpMessages(100);
    EXPECT_EQ(bar(f.Controls().m_progress.Bar(ProgressRow::Download)), 50);
    EXPECT_EQ(Text(f.Controls().m_progress.Text(ProgressRow::Download)), L"02 / 03");

    // A package of no bytes: at 0 while it goes on, full at its end.
    manager.OnDownloadStart(job(2, 0));
    // With no bytes to receive, the bar stays at 0 and the counter becomes "03 / 03". The
    // completion then fills the bar to 100.
    manager.OnDownloadProgress(job(2, 0), 0, 0, 0);
    PumpMessages(100);
    EXPECT_EQ(bar(f.Controls().m_progress.Bar(ProgressRow::Download)), 0);
    EXPECT_EQ(Text(f.Controls().m_progress.Text(ProgressRow::Download)), L"03 / 03");
    manager.OnDownloadComplete(job(2, 0), 1, 0);
    PumpMessages(100);
    EXPECT_EQ(bar(f.Controls().m_progress.Bar(ProgressRow::Download)), 100);

    // The format locks stop until it has ended.
    post(UPDATE_STAGE_FORMAT, UPDATE_STATE_BEGIN, -1);
    // The start of the format disables stop and shows string 2009 with the install bar at 0. Its
    // end enables stop again and shows string 2011 with the bar at 100.
    PumpMessages(100);
    EXPECT_FALSE(IsWindowEnabled(f.Controls().m_btnStop.m_hWnd));
    EXPECT_EQ(Text(f.Controls().m_progress.Text(ProgressRow::Install)), StringTableText(2009));
    EXPECT_EQ(bar(f.Controls().m_progress.Bar(ProgressRow::Install)), 0);
    post(UPDATE_STAGE_FORMAT, UPDATE_STATE_END, -1);
    PumpMessages(100);
    EXPECT_TRUE(IsWindowEnabled(f.Controls().m_btnStop.m_hWnd));
    EXPECT_EQ(Text(f.Controls().m_progress.Text(ProgressRow::Install)), StringTableText(2011));
    EXPECT_EQ(bar(f.Controls().m_progress.Bar(ProgressRow::Install)), 100);

    // The run ends with a failure: its box, then the Failed look, and the manager is gone.
    {
        // The failure brings up one box with kBoxCaption. The answerer is scoped so it stops
        // answering before the next part.
        MessageBoxAnswerer answerer(kBoxCaption, IDOK);
        post(UPDATE_STAGE_RUN, UPDATE_STATE_END, UPDATE_RESULT_FAILED);
        PumpMessages(300);
        EXPECT_EQ(answerer.Count(), 1);
    }
    // The flow no longer follows the run. Start is back, stop is gone, and the overall bar is
    // hidden and disabled.
    EXPECT_FALSE(f.Flow().Running());
    EXPECT_TRUE(IsWindowVisible(f.Controls().m_btnStart.m_hWnd));  // disabled again by the rescan that finds no device
    EXPECT_FALSE(IsWindowVisible(f.Controls().m_btnStop.m_hWnd));
    EXPECT_TRUE(HiddenAndDisabled(f.Controls().m_progress.Bar(ProgressRow::Overall)));

    // A message that comes after the manager has gone changes nothing.
    std::vector<ChildState> before = ChildStates(f.m_hWnd);
    // With no run followed, these status messages are ignored, and the snapshot of every child
    // stays the same.
    post(UPDATE_STAGE_DOWNLOAD, UPDATE_STATE_END, 0);
    post(UPDATE_STAGE_RUN, UPDATE_STATE_END, UPDATE_RESULT_OK);
    PumpMessages(200);
    EXPECT_EQ(ChildStates(f.m_hWnd), before);

    // A run that ends well: the update-complete dialog, then the rescan (no device here).
    f.Flow().FollowRun(newManager());
    {
        // The any-caption answerer closes the update-complete dialog with IDCANCEL, and a count of
        // 1 shows the dialog came.
        MessageBoxAnswerer answerer(MessageBoxAnswerer::kAnyCaption, IDCANCEL);
        post(UPDATE_STAGE_RUN, UPDATE_STATE_END, UPDATE_RESULT_OK);
        PumpMessages(500);
        EXPECT_EQ(answerer.Count(), 1) << "no update-complete dialog";
    }
    EXPECT_FALSE(f.Flow().Running());
    // After the dialog, the rescan finds no device and shows the connect message.
    EXPECT_EQ(Text(f.Controls().m_txtMessage), StringTableText(IDS_CONNECT_DEVICE));
    EXPECT_TRUE(IsWindowVisible(f.Controls().m_btnStart.m_hWnd));
    EXPECT_FALSE(IsWindowVisible(f.Controls().m_btnStop.m_hWnd));
}

// Destroying the window while a run goes on stops the run; no box or dialog comes up.
TEST_F(MainFrameTest, DestroyingTheWindowDuringARunStopsItWithoutABox)
{
    // Destroying the frame while it follows a run ends the run. No box or dialog comes up, even
    // after the queue has been pumped.
    CMainFrame& f = MakeShownFrame();
    CModelInformation model;
    f.Flow().FollowRun(
        CUpdateManager::Create(L"C:\\unused\\", &f.WindowStatusSink(), &model, nullptr, RunFormat::RUN_KEEPS_DEVICE));
    DialogCreationCounter dialogs;
    f.DestroyWindow();
    PumpMessages(300);
    EXPECT_FALSE(f.Flow().Running());
    EXPECT_EQ(dialogs.Count(), 0);
}

// A Tovalo on drive L: (a letter no other test of this prefix uses), checked against the local
// update server's sample release through device files that hold nothing; the shell's drive
// notifications are sent with real item id lists, as the shell sends them.
class DeviceChangeTest : public MainFrameTest {
public:
    // Device files that hold nothing. While hold is set, the check's first look waits until it is
    // released, so the popup stays open.
    class EmptyDeviceFiles : public IDeviceFiles {
    public:
        // While hold is set, the check's first size request signals looking, then blocks the
        // check's thread for up to 30 s until released is set, and runs afterRelease there. Every
        // size is 0 either way. While the check's thread is blocked, the window thread stays in
        // the popup's modal loop, where timers run.
        int64_t FileSize(const std::wstring&) override
        {
            if (hold) {
                SetEvent(looking.Get());
                WaitForSingleObject(released.Get(), 30000);
                if (afterRelease)
                    afterRelease();
            }
            return 0;
        }
        std::wstring FileDigest(const std::wstring&) override { return L""; }
        bool hold = false;
        std::function<void()> afterRelease;  // run by the check's thread once released
        // Both events are manual-reset, so once set they stay set until reset and every later
        // timer tick sees them. CancelNextCheck resets them before reusing them.
        CHandle looking{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        CHandle released{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    };

    // The base fixture runs first. Then the update server must be reachable, drive L: gets
    // kIdentity, and the item id lists for I: and L: are built. I: is a fixed drive from the
    // start; L: is added only by PlugTovalo.
    void SetUp() override
    {
        MainFrameTest::SetUp();
        ASSERT_TRUE(PointServerSettingsAtUpdateServer()) << "the update server is not running";
        ASSERT_TRUE(SetDriveIdentity(L"L:", kIdentity));
        m_fixed = ItemIdList(L"I:\\");
        m_tovalo = ItemIdList(L"L:\\");
        ASSERT_NE(m_fixed, nullptr);
        ASSERT_NE(m_tovalo, nullptr);
        m_drives.AddDrive(L"I:\\", {DRIVE_FIXED});
    }
    // The base TearDown runs last, after the identity and server settings are cleared and both
    // lists are freed.
    void TearDown() override
    {
        SetDriveIdentity(L"L:", L"");
        ClearServerSettings();
        ILFree(m_fixed);
        ILFree(m_tovalo);
        MainFrameTest::TearDown();
    }

    // An item id list of a path that need not exist.
    static PIDLIST_ABSOLUTE ItemIdList(const wchar_t* path) { return SHSimpleIDListFromPath(path); }

    // Added with AddDrive's default attributes, which the arrival cases treat as a removable
    // drive.
    void PlugTovalo() { m_drives.AddDrive(L"L:\\"); }
    void UnplugTovalo()
    {
        // Removes L: from both the root list and the drive map, so the next scan finds no device.
        m_drives.roots.erase(std::remove(m_drives.roots.begin(), m_drives.roots.end(), L"L:\\"), m_drives.roots.end());
        m_drives.drives.erase(L"L:\\");
    }

    // The window of a fresh frame with no device and the empty device files.
    CMainFrame& MakeFrameWithoutDevice()
    {
        // The empty device files are set after Create. The pump lets the start-up scan finish
        // before the list is checked.
        CMainFrame& frame = MakeShownFrame();
        frame.SetCheckFiles(&m_files);
        PumpMessages(100);
        EXPECT_EQ(SendMessageW(frame.Controls().m_cmbDrive.m_hWnd, CB_GETCOUNT, 0, 0), 0);
        return frame;
    }

    // The notification as the shell sends it: wParam points to two item id lists.
    static void Notify(HWND frame, PCIDLIST_ABSOLUTE item, LONG event)
    {
        // SendMessageW returns only after the frame has handled the change, including any check
        // popup it ran. The array on the stack lives exactly as long as that.
        PCIDLIST_ABSOLUTE lists[2] = {item, nullptr};
        SendMessageW(frame, 9218, reinterpret_cast<WPARAM>(lists), event);
    }

    static constexpr wchar_t kIdentity[] =
        L"\\??\\USBSTOR#Disk&Ven_KX505T&Prod_GPS_122&Rev_1.00#0007&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
    // The same device running the release's software.
    static constexpr wchar_t kCurrentSoftwareIdentity[] =
        L"\\??\\USBSTOR#Disk&Ven_KX505T&Prod_GPS_123&Rev_1.00#0007&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
    // The empty device files used by every check unless a test installs others. hold stays off
    // unless a test sets it.
    EmptyDeviceFiles m_files;
    // Owned by the fixture and freed with ILFree in TearDown.
    PIDLIST_ABSOLUTE m_fixed = nullptr;
    PIDLIST_ABSOLUTE m_tovalo = nullptr;
};

TEST_F(DeviceChangeTest, ItemIdListsTurnIntoTheDrivesPaths)
{
    // Both lists, though built from paths that need not exist, convert back to their drive roots.
    for (auto [list, path] : {std::pair{m_fixed, L"I:\\"}, std::pair{m_tovalo, L"L:\\"}}) {
        wchar_t text[MAX_PATH] = L"";
        EXPECT_TRUE(SHGetPathFromIDListW(list, text));
        EXPECT_STREQ(text, path);
    }
}

TEST_F(DeviceChangeTest, ArrivalsOnRemovableDrivesAndEveryRemovalRescan)
{
    // Arrivals cause a rescan only on a removable drive. Every drive or media removal causes one,
    // even for another drive. Other events, and lists without a file-system path, are ignored.
    CMainFrame& f = MakeFrameWithoutDevice();
    PIDLIST_ABSOLUTE controlPanel = nullptr;  // a folder without a file-system path
    // Used as an item with no file-system path, and freed at the end.
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_CONTROLS, &controlPanel), S_OK);
    struct Case {
        const char* name;
        PCIDLIST_ABSOLUTE item;
        LONG event;
        bool rescans;
    };
    const Case cases[] = {
        {"drive added, removable", m_tovalo, SHCNE_DRIVEADD, true},
        {"media inserted, removable", m_tovalo, SHCNE_MEDIAINSERTED, true},
        {"drive added, fixed", m_fixed, SHCNE_DRIVEADD, false},
        {"media inserted, fixed", m_fixed, SHCNE_MEDIAINSERTED, false},
        {"drive removed, another drive", m_fixed, SHCNE_DRIVEREMOVED, true},
        {"media removed, another drive", m_fixed, SHCNE_MEDIAREMOVED, true},
        {"another event", m_tovalo, SHCNE_UPDATEDIR, false},
        {"no file-system path", controlPanel, SHCNE_DRIVEADD, false},
    };
    for (const Case& c : cases) {
        // The Tovalo comes while the window shows none: only a rescan finds it.
        UnplugTovalo();
        // L: is unplugged and the list rescanned empty, then L: is plugged without notice. Only a
        // rescan caused by the notification can then show one entry.
        f.Flow().RefreshDeviceList();
        ASSERT_EQ(SendMessageW(f.Controls().m_cmbDrive.m_hWnd, CB_GETCOUNT, 0, 0), 0) << c.name;
        PlugTovalo();

        Notify(f.m_hWnd, c.item, c.event);
        // After a rescan, the empty device files lead the check to IDS_BOTH_UPDATES. Without a
        // rescan, the connect message stays.
        EXPECT_EQ(SendMessageW(f.Controls().m_cmbDrive.m_hWnd, CB_GETCOUNT, 0, 0), c.rescans ? 1 : 0) << c.name;
        EXPECT_EQ(Text(f.Controls().m_txtMessage), StringTableText(c.rescans ? IDS_BOTH_UPDATES : IDS_CONNECT_DEVICE))
            << c.name;
    }
    ILFree(controlPanel);
}

// What the shell does while the check popup is open, run by a timer of the window's thread in
// the popup's modal loop, once the check has begun to read the device.
struct ShellDuringCheck {
    // State shared with a captureless timer procedure, which can reach it only through
    // g_shellDuringCheck.
    DeviceChangeTest* test = nullptr;
    HWND frame = nullptr;
    HWND driveList = nullptr;
    bool popupWasOpen = false;
    // -1 until the timer has acted.
    LRESULT entriesWhileOpen = -1;
    // Set on the first tick that acts. looking stays set, so without this flag later ticks would
    // act again.
    bool done = false;
};
ShellDuringCheck* g_shellDuringCheck = nullptr;

// A removal notified while the check popup is open must not cause a rescan at once, only after the
// popup closes. The list therefore still has its entry while the popup is open and is empty
// afterwards.
TEST_F(DeviceChangeTest, ARemovalWhileTheCheckPopupIsOpenWaitsUntilItHasClosed)
{
    CMainFrame& f = MakeFrameWithoutDevice();
    PlugTovalo();
    // The check's first size request blocks until the timer releases it, which keeps the popup
    // open.
    m_files.hold = true;
    ShellDuringCheck shell{this, f.m_hWnd, f.Controls().m_cmbDrive.m_hWnd};
    g_shellDuringCheck = &shell;
    // A thread timer with no window. Its procedure runs every 50 ms in any message loop of this
    // thread, including the popup's modal loop.
    UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
        ShellDuringCheck& s = *g_shellDuringCheck;
        if (s.done || WaitForSingleObject(s.test->m_files.looking.Get(), 0) != WAIT_OBJECT_0)
            return;
        s.done = true;
        // Checked without waiting: a dialog of this thread exists at this moment.
        s.popupWasOpen = WaitForOwnDialog(0) != nullptr;
        Notify(s.frame, s.test->m_tovalo, SHCNE_DRIVEREMOVED);
        s.entriesWhileOpen = SendMessageW(s.driveList, CB_GETCOUNT, 0, 0);
        // L: is removed before the release, so the rescan that follows the popup finds no device.
        s.test->UnplugTovalo();
        SetEvent(s.test->m_files.released.Get());
    });
    Notify(f.m_hWnd, m_tovalo, SHCNE_DRIVEADD);  // returns once the check and the rescan are over
    // The timer is stopped and the pointer cleared before the checks, so no later tick can reach
    // the stack object.
    KillTimer(nullptr, timer);
    g_shellDuringCheck = nullptr;

    EXPECT_TRUE(shell.done);
    EXPECT_TRUE(shell.popupWasOpen);
    EXPECT_EQ(shell.entriesWhileOpen, 1) << "the devices were scanned while the check read them";
    // The failure message: an entry left over means no rescan followed the popup.
    EXPECT_EQ(SendMessageW(f.Controls().m_cmbDrive.m_hWnd, CB_GETCOUNT, 0, 0), 0) << "no rescan after the popup";
    EXPECT_EQ(Text(f.Controls().m_txtMessage), StringTableText(IDS_CONNECT_DEVICE));
    EXPECT_FALSE(IsWindowEnabled(f.Controls().m_btnStart.m_hWnd));
}

// Device files as the release lists them: every size and digest right.
class ReleaseDeviceFiles : public IDeviceFiles {
public:
    // Answers sizes and digests from the packages in the frame's model information, each found by
    // its path on L:. Unknown paths get 0 and an empty digest. The model information must exist
    // whenever the check asks, and the frame must outlive this object.
    explicit ReleaseDeviceFiles(CMainFrame& frame) : m_frame(frame) {}
    int64_t FileSize(const std::wstring& path) override
    {
        const CPackageInfo* package = Find(path);
        return package != nullptr ? package->size : 0;
    }
    std::wstring FileDigest(const std::wstring& path) override
    {
        const CPackageInfo* package = Find(path);
        return package != nullptr ? package->md5 : L"";
    }

private:
    const CPackageInfo* Find(const std::wstring& path) const
    {
        // A linear search over the packages on every request.
        for (const CPackageInfo& package : m_frame.Flow().ModelInformation()->packages)
            if (DevicePathOf(L"L:\\", package) == path)
                return &package;
        return nullptr;
    }
    CMainFrame& m_frame;
};

// Shared with the captureless timer procedure of CancelNextCheck.
DeviceChangeTest::EmptyDeviceFiles* g_filesToCancel = nullptr;

// Closes the next check popup of this thread with its close button once the check has begun to
// read the files (which wait for that), then lets them answer.
UINT_PTR CancelNextCheck(DeviceChangeTest::EmptyDeviceFiles& files)
{
    // Both events are reset first, because an earlier hold may have left them set. Setting hold
    // then makes the next check wait.
    g_filesToCancel = &files;
    ResetEvent(files.looking.Get());
    ResetEvent(files.released.Get());
    files.hold = true;
    // The timer acts once a popup of this thread is open and the check is waiting in FileSize,
    // then kills itself.
    return SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR timer, DWORD) {
        HWND popup = WaitForOwnDialog(0);
        if (popup == nullptr || WaitForSingleObject(g_filesToCancel->looking.Get(), 0) != WAIT_OBJECT_0)
            return;
        KillTimer(nullptr, timer);
        // The click on control 8100 is posted before the files are released, so it is already
        // queued when the check may go on.
        PostMessageW(popup, WM_COMMAND, MAKEWPARAM(8100, BN_CLICKED), 0);
        SetEvent(g_filesToCancel->released.Get());
    });
}

// Whatever happens while the golf course page is shown, none of the update page's controls comes
// up over it; the update page, shown again, has the marks and progress area of the state the window
// is in (state table: marks only with updates available, the progress area only while updating).
TEST_F(DeviceChangeTest, TheGolfCoursePageStaysCoveredAndTheUpdatePageComesBackInItsState)
{
    // The cases run in order on one frame, each starting from the state the previous one left.
    CMainFrame& f = MakeFrameWithoutDevice();
    ReleaseDeviceFiles releaseFiles(f);
    CModelInformation model;
    struct Case {
        const char* name;
        std::function<void()> before;  // on the update page
        std::function<void()> onGolfPage;
        UINT message;
        bool softwareMark;
        bool databaseMark;
        bool progress;
    };
    const Case cases[] = {
        {"no device after a device with updates",
         [&] {
             PlugTovalo();
             // Plugged and checked on the update page, so a device with updates is shown before
             // the golf list page opens.
             f.Flow().RefreshDeviceList();
         },
         [&] {
             UnplugTovalo();
             f.Flow().RefreshDeviceList();
         },
         IDS_CONNECT_DEVICE, false, false, false},
        {"updates found", [] {},
         [&] {
             PlugTovalo();
             f.Flow().RefreshDeviceList();
         },
         IDS_BOTH_UPDATES, true, true, false},
        {"cancelled check",
         [&] {
             UnplugTovalo();
             f.Flow().RefreshDeviceList();
         },
         [&] {
             PlugTovalo();
             // The timer cancels the check once it reads the device, and the cancelled check is
             // expected to end with IDS_ERROR_DISCONNECT.
             UINT_PTR timer = CancelNextCheck(m_files);
             f.Flow().RefreshDeviceList();
             KillTimer(nullptr, timer);
             // Turned off again so later checks do not block.
             m_files.hold = false;
         },
         IDS_ERROR_DISCONNECT, false, false, false},
        {"up to date",
         [&] {
             UnplugTovalo();
             f.Flow().RefreshDeviceList();
             // The current-software identity together with the release's exact files makes the
             // check find nothing to update.
             SetDriveIdentity(L"L:", kCurrentSoftwareIdentity);
             f.SetCheckFiles(&releaseFiles);
         },
         [&] {
             PlugTovalo();
             f.Flow().RefreshDeviceList();
         },
         IDS_UP_TO_DATE, false, false, false},
        {"updating",
         [&] {
             // Back to the empty files and kIdentity, so the rescan finds both updates. The
             // followed run puts the progress area on the update page.
             f.SetCheckFiles(&m_files);
             SetDriveIdentity(L"L:", kIdentity);
             f.Flow().RefreshDeviceList();
             f.Flow().FollowRun(CUpdateManager::Create(L"C:\\unused\\", &f.WindowStatusSink(), &model, nullptr,
                                                       RunFormat::RUN_KEEPS_DEVICE));
         },
         [] {}, IDS_BOTH_UPDATES, true, true, true},
        {"a run ending with a failure, then the device checked again", [] {},
         [&] {
             MessageBoxAnswerer answerer(kBoxCaption, IDOK);
             // Sent rather than posted, so the failure and its box are handled before the lambda
             // returns. The run ends and the device is checked again.
             SendMessageW(f.m_hWnd, 9220, MakeUpdateStatus(UPDATE_STAGE_RUN, UPDATE_STATE_END), UPDATE_RESULT_FAILED);
         },
         IDS_BOTH_UPDATES, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        // Every case opens the golf list page the same way, through the dark tab.
        Click(f.Controls().m_tabGolfListInactive.m_hWnd);
        ASSERT_EQ(f.CurrentTab(), 2);
        c.onGolfPage();
        // IsWindowVisible is enough here because the frame itself is shown. No update page control
        // may appear over the browser.
        for (const CWindow* control :
             {static_cast<const CWindow*>(&f.Controls().m_picDevice),
              static_cast<const CWindow*>(&f.Controls().m_txtModel),
              static_cast<const CWindow*>(&f.Controls().m_txtConnection),
              static_cast<const CWindow*>(&f.Controls().m_txtSoftwareVersion),
              static_cast<const CWindow*>(&f.Controls().m_txtDatabaseVersion),
              static_cast<const CWindow*>(&f.Controls().m_picSoftwareNew),
              static_cast<const CWindow*>(&f.Controls().m_picDatabaseNew),
              static_cast<const CWindow*>(&f.Controls().m_txtMessage),
              static_cast<const CWindow*>(&f.Controls().m_cmbDrive),
              static_cast<const CWindow*>(&f.Controls().m_progress.Text(ProgressRow::Download)),
              static_cast<const CWindow*>(&f.Controls().m_progress.Bar(ProgressRow::Download)),
              static_cast<const CWindow*>(&f.Controls().m_progress.Text(ProgressRow::Install)),
              static_cast<const CWindow*>(&f.Controls().m_progress.Bar(ProgressRow::Install)),
              static_cast<const CWindow*>(&f.Controls().m_progress.Text(ProgressRow::Overall)),
              static_cast<const CWindow*>(&f.Controls().m_progress.Bar(ProgressRow::Overall))})
            EXPECT_FALSE(IsWindowVisible(control->m_hWnd)) << "control at " << Describe(RectInParent(control->m_hWnd));
        EXPECT_TRUE(ShownAndEnabled(f.Controls().m_browser));

        // Back on the update page, the message, marks and progress must match the state the case
        // left.
        Click(f.Controls().m_tabUpdateInactive.m_hWnd);
        EXPECT_EQ(Text(f.Controls().m_txtMessage), StringTableText(c.message));
        EXPECT_TRUE(ShownAndEnabled(f.Controls().m_txtMessage));
        EXPECT_EQ(ShownAndEnabled(f.Controls().m_picSoftwareNew), c.softwareMark);
        EXPECT_EQ(ShownAndEnabled(f.Controls().m_picDatabaseNew), c.databaseMark);
        // Four of the six progress controls are checked.
        for (const CWindow* control : {static_cast<const CWindow*>(&f.Controls().m_progress.Bar(ProgressRow::Download)),
                                       static_cast<const CWindow*>(&f.Controls().m_progress.Bar(ProgressRow::Install)),
                                       static_cast<const CWindow*>(&f.Controls().m_progress.Text(ProgressRow::Overall)),
                                       static_cast<const CWindow*>(&f.Controls().m_progress.Bar(ProgressRow::Overall))})
            EXPECT_EQ(ShownAndEnabled(*control), c.progress);
    }
    SetDriveIdentity(L"L:", kIdentity);
}

// F5 rescans on the update page only: on the golf course page the browser keeps it (reload).
TEST_F(DeviceChangeTest, F5RescansOnTheUpdatePageOnly)
{
    // L: is plugged without notice after the frame's start-up scan, so the list stays empty until
    // something rescans.
    CMainFrame& f = MakeFrameWithoutDevice();
    PlugTovalo();
    // As the message loop meets the key: the window's filter first.
    auto pressF5 = [&] {
        // ProcessQueuedMessage handles the key as the message loop would, so the window's filter
        // sees it first.
        MSG message = {f.m_hWnd, WM_KEYDOWN, VK_F5, 0};
        ProcessQueuedMessage(message);
    };
    Click(f.Controls().m_tabGolfListInactive.m_hWnd);
    pressF5();
    // On the golf list page, F5 is left to the browser and the list stays empty.
    EXPECT_EQ(SendMessageW(f.Controls().m_cmbDrive.m_hWnd, CB_GETCOUNT, 0, 0), 0)
        << "F5 rescanned on the golf course page";
    Click(f.Controls().m_tabUpdateInactive.m_hWnd);
    pressF5();
    // On the update page, F5 rescans and finds L:.
    EXPECT_EQ(SendMessageW(f.Controls().m_cmbDrive.m_hWnd, CB_GETCOUNT, 0, 0), 1);
}

// The window closed (as an end-task close does) while the check reads the device: the check is
// stopped and its thread ended before the model information is freed, and nothing starts after:
// no rescan (one was asked for meanwhile), no query, no popup.
TEST_F(DeviceChangeTest, ClosingTheWindowDuringTheCheckEndsTheCheckFirstAndStartsNothingMore)
{
    // While the check waits, the timer notifies a removal, releases the files and destroys the
    // frame. The check's thread then waits up to 2 s for the model information to be freed. It
    // must still be there, which shows the close waits for the check to end first. Afterwards,
    // only the one check popup has been created.
    CMainFrame& f = MakeFrameWithoutDevice();
    PlugTovalo();
    m_files.hold = true;
    // Atomic because the check's thread writes them and the test thread reads them.
    std::atomic<bool> modelInfoAfterClose{false};
    std::atomic<bool> looked{false};
    m_files.afterRelease = [&] {
        // Only the first release acts, in case the check reads more than one file.
        if (looked.exchange(true))
            return;
        // The close goes on meanwhile, as far as it goes without waiting for this thread.
        WaitFor([&] { return f.Flow().ModelInformation() == nullptr; }, 2000);
        modelInfoAfterClose = f.Flow().ModelInformation() != nullptr;
    };
    ShellDuringCheck shell{this, f.m_hWnd, f.Controls().m_cmbDrive.m_hWnd};
    g_shellDuringCheck = &shell;
    DialogCreationCounter dialogs;
    // Like the earlier timer, but after releasing the files it destroys the frame from within the
    // popup's modal loop.
    UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
        ShellDuringCheck& s = *g_shellDuringCheck;
        if (s.done || WaitForSingleObject(s.test->m_files.looking.Get(), 0) != WAIT_OBJECT_0)
            return;
        s.done = true;
        s.popupWasOpen = WaitForOwnDialog(0) != nullptr;
        Notify(s.frame, s.test->m_tovalo, SHCNE_DRIVEREMOVED);  // a rescan for after the check
        SetEvent(s.test->m_files.released.Get());
        DestroyWindow(s.frame);
    });
    Notify(f.m_hWnd, m_tovalo, SHCNE_DRIVEADD);
    KillTimer(nullptr, timer);
    g_shellDuringCheck = nullptr;
    // Pumping gives any leftover rescan, query or popup the chance to start, so the checks below
    // would see it.
    PumpMessages(300);

    EXPECT_TRUE(shell.done);
    EXPECT_TRUE(shell.popupWasOpen);
    EXPECT_TRUE(looked);
    EXPECT_TRUE(modelInfoAfterClose) << "the model information was freed while the check read it";
    // The frame's handle is cleared once its window has been destroyed.
    EXPECT_EQ(f.m_hWnd, nullptr);
    // The only dialog counted is the check popup that was open when the window closed.
    EXPECT_EQ(dialogs.Count(), 1) << "a popup came after the window had gone";
}

}  // namespace
