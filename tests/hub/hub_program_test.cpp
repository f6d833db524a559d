// TovaloHub.exe run whole from a folder with blanks in its path, with record_args.exe standing
// in for TovaloRefresh and for the browser.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "common/handles.h"
#include "settings/server_settings.h"
#include "settings/settings.h"
#include "tests/support/browser_stand_in.h"
#include "tests/support/test_support.h"
#include "tools/window_helpers/hub_process.h"
#include "tools/window_helpers/window_support.h"

namespace {

using namespace testing_support;
using namespace window_helpers;

// MessageBoxAnswerer instances match boxes by this caption. A box with it is answered rather than
// left to block the run.
constexpr wchar_t kTitle[] = L"Tovalo Quickport";  // the caption of every message box
constexpr wchar_t kMainWindowTitle[] = L"Tovalo";
// These are the three mutex names checked throughout. The hub holds all three while its main
// window is open, and it ends at once if any of them is already held.
constexpr const wchar_t* kInstanceNames[] = {L"TovaloHub.exe", L"TovaloRefresh.exe", L"TovaloSwap.exe"};
// Thirty seconds for every wait on a process, a window or a recorded line.
constexpr DWORD kTimeoutMs = 30000;

// OpenMutexW succeeds only while some handle to a mutex of that name is open. This therefore tells
// whether the name exists, not which process owns it. The handle opened here is closed again when
// CHandle goes out of scope.
bool NameHeld(const wchar_t* name)
{
    CHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, name));
    return mutex.IsValid();
}

// A fresh installation folder (with blanks in its path) holding a copy of TovaloHub.exe.
class HubProgram : public ::testing::Test {
protected:
    // Each test starts from a fresh copy of the built hub in its own folder. FALSE lets CopyFileW
    // overwrite an existing file.
    void SetUp() override
    {
        ASSERT_TRUE(CopyFileW(ProgramPath(L"hub", L"TovaloHub.exe").c_str(), Hub().c_str(), FALSE));
        // A name already held would change what the hub does, so a test refuses to run while
        // another program holds one.
        for (const wchar_t* name : kInstanceNames)
            ASSERT_FALSE(NameHeld(name)) << name << " is held by a program outside the test";
    }

    // m_savedSettings is filled by its member initialiser when the fixture is built, before SetUp
    // runs and before any test can change the setting.
    void TearDown() override { SaveUsbNoticeSetting(m_savedSettings); }

    // Stores the given notice value unchanged, so a test can write "TRUE" or "FALSE" before
    // starting the hub.
    static void SetUsbNotice(const wchar_t* value)
    {
        CSettings settings;
        settings.m_usbNoticeDisabled = value;
        SaveUsbNoticeSetting(settings);
    }

    std::wstring Hub() const { return m_folder / L"TovaloHub.exe"; }
    std::wstring Refresh() const { return m_folder / L"TovaloRefresh.exe"; }
    void InstallRefreshStandIn(const std::wstring& asPath) const
    {
        ASSERT_TRUE(CopyFileW(RecordArgsProgram().c_str(), asPath.c_str(), FALSE));
    }
    // argumentText: everything after the quoted program path, blanks included.
    std::wstring CommandLine(const std::wstring& argumentText) const { return L"\"" + Hub() + L"\"" + argumentText; }
    // How TovaloHub starts TovaloRefresh: quoted path, quoted empty argument.
    std::wstring ExpectedRefreshCommandLine() const { return L"\"" + Refresh() + L"\" \"\""; }

    // The prefix contains a blank, so every path built from the folder contains one too, and any
    // unquoted command line built from it would split.
    TempFolder m_folder{L"tovalo hub "};
    CSettings m_savedSettings = LoadSettings();
};

TEST_F(HubProgram, HeldInstanceNameEndsTheStartSilently)
{
    InstallRefreshStandIn(Refresh());
    // Answers any box with the program's caption, so a box cannot block the run. Its count must
    // stay at 0.
    MessageBoxAnswerer answerer(kTitle, IDOK);
    for (const wchar_t* name : kInstanceNames) {
        // TRUE makes this thread the initial owner. The handle, and with it the name, is released
        // when held goes out of scope at the end of each pass.
        CHandle held(CreateMutexW(nullptr, TRUE, name));
        ASSERT_TRUE(held.IsValid());
        // With the marker TovaloHub would open its window; without it, hand over.
        for (const wchar_t* argumentText : {L" TovaloRefresh.exe", L""}) {
            // The first argument text is the marker; the empty text is the hand-over case.
            ProcessResult result = RunProcess(CommandLine(argumentText), kTimeoutMs);
            ASSERT_TRUE(result.finished) << name << argumentText;
            EXPECT_EQ(result.exitCode, 0u);
        }
    }
    // Each TovaloHub has ended, so a TovaloRefresh it started either runs still or has logged.
    EXPECT_EQ(CountProcessesOf(Refresh()), 0u);
    EXPECT_TRUE(RecordedCommandLines(Refresh()).empty());
    EXPECT_EQ(answerer.Count(), 0);
}

// The marker is matched in any letter case and after any number of leading blanks. In each form
// the hub opens its main window and holds all three names while it runs. It releases them once
// WM_CLOSE has ended it with exit code 0.
TEST_F(HubProgram, MarkerInAnyLetterCaseOpensTheMainWindow)
{
    InstallRefreshStandIn(Refresh());
    // "TRUE" keeps the USB notice from opening over the main window.
    SetUsbNotice(L"TRUE");
    for (const wchar_t* argumentText :
         {L" TovaloRefresh.exe", L" tovalorefresh.exe", L" TOVALOREFRESH.EXE", L"   TovaloRefresh.exe"}) {
        // A fresh process is used for each argument form. Each must have exited before the next
        // starts, since otherwise its names would still be held.
        HubProcess hub;
        ASSERT_TRUE(hub.StartCommandLine(CommandLine(argumentText)));
        // nullptr matches a window of any class; only the title must be kMainWindowTitle.
        HWND window = hub.WaitForWindowOfClass(nullptr, kTimeoutMs, kMainWindowTitle);
        ASSERT_NE(window, nullptr) << argumentText;
        for (const wchar_t* name : kInstanceNames)
            EXPECT_TRUE(NameHeld(name)) << name;

        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(hub.WaitForExit(kTimeoutMs), 0) << argumentText;
        for (const wchar_t* name : kInstanceNames)
            EXPECT_FALSE(NameHeld(name)) << name << " still held after exit";
    }
    // No form of the marker hands over to the refresh program.
    EXPECT_TRUE(RecordedCommandLines(Refresh()).empty());
}

// With the notice enabled, the hub shows it as a standard dialog (class "#32770") with an empty
// title, owned by the main window. The main window is disabled while the notice is open.
// Cancelling the notice leaves the setting as it was.
TEST_F(HubProgram, StartUpCheckShowsTheUsbNoticeOverTheMainWindow)
{
    SetUsbNotice(L"FALSE");
    HubProcess hub;
    ASSERT_TRUE(hub.StartCommandLine(CommandLine(L" TovaloRefresh.exe")));
    HWND window = hub.WaitForWindowOfClass(nullptr, kTimeoutMs, kMainWindowTitle);
    ASSERT_NE(window, nullptr);
    // Searched for by class and empty title, so a message box with the program's caption is not
    // taken for the notice.
    HWND notice = hub.WaitForWindowOfClass(L"#32770", kTimeoutMs, L"");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(GetWindow(notice, GW_OWNER), window);
    EXPECT_FALSE(IsWindowEnabled(window));  // modal

    // Sending IDCANCEL as a command takes the same path as the dialog's close button.
    PostMessageW(notice, WM_COMMAND, IDCANCEL, 0);
    // Polls every 50 ms until the notice is gone and its owner is enabled again, giving up after
    // kTimeoutMs.
    for (ULONGLONG start = GetTickCount64();
         (IsWindow(notice) || !IsWindowEnabled(window)) && GetTickCount64() - start < kTimeoutMs;)
        Sleep(50);
    EXPECT_FALSE(IsWindow(notice));
    EXPECT_TRUE(IsWindowEnabled(window));
    EXPECT_EQ(LoadSettings().m_usbNoticeDisabled, L"FALSE");  // closing saves nothing

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(hub.WaitForExit(kTimeoutMs), 0);
}

// Any text that is not the exact marker makes the hub start the refresh program and exit with 0.
// This includes a text that only adds a trailing blank, adds quotes, drops the extension or adds
// an argument.
TEST_F(HubProgram, AnyOtherArgumentTextHandsOverToTovaloRefresh)
{
    InstallRefreshStandIn(Refresh());
    const wchar_t* argumentTexts[] = {L"", L" TovaloRefresh.exe ", L" \"TovaloRefresh.exe\"", L" TovaloRefresh",
                                      L" TovaloRefresh.exe x"};
    // Records pile up in the same folder across the loop, so the expected count grows by one per
    // run: after the third text, three lines must be there.
    size_t runs = 0;
    for (const wchar_t* argumentText : argumentTexts) {
        ProcessResult result = RunProcess(CommandLine(argumentText), kTimeoutMs);
        ASSERT_TRUE(result.finished) << argumentText;
        EXPECT_EQ(result.exitCode, 0u);
        ++runs;
        // The hub may exit before the refresh program it started has written its line, so this
        // waits for the count instead of reading once.
        std::vector<std::wstring> lines = WaitForRecordedLines(Refresh(), runs);
        ASSERT_EQ(lines.size(), runs) << argumentText;
        EXPECT_EQ(lines.back(), ExpectedRefreshCommandLine());
    }
}

// There is no refresh program, but a pending copy sits at its name plus "_". The hub moves the
// copy into place, leaves neither the pending copy nor a ".bak" file, starts it, and shows no box.
TEST_F(HubProgram, MissingTovaloRefreshIsSwappedInFromItsPendingCopyAndStarted)
{
    const std::wstring pending = Refresh() + L"_";
    InstallRefreshStandIn(pending);
    MessageBoxAnswerer answerer(kTitle, IDOK);

    ProcessResult result = RunProcess(CommandLine(L""), kTimeoutMs);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0u);

    std::vector<std::wstring> lines = WaitForRecordedLines(Refresh(), 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], ExpectedRefreshCommandLine());
    EXPECT_EQ(ReadFileBytes(Refresh()), ReadFileBytes(RecordArgsProgram()));
    EXPECT_FALSE(FileExists(pending));
    EXPECT_FALSE(FileExists(Refresh() + L".bak"));
    EXPECT_EQ(answerer.Count(), 0);
}

// Signed, TovaloHub repairs a missing TovaloRefresh only with its publisher's copy: any other
// pending copy is deleted unstarted and the live update cannot run (message 1031).
TEST_F(HubProgram, SignedHubSwapsInOnlyItsPublishersPendingCopy)
{
    BrowserStandIn browser(false);
    // Replaces the unsigned hub copied in SetUp with the publisher's signed build.
    ASSERT_TRUE(CopyFileW(SignedProgram(L"publisher", L"TovaloHub.exe").c_str(), Hub().c_str(), FALSE));
    // The cases run in this order on one folder. The rejected copies come first, because once the
    // publisher's copy has been swapped in, the refresh program exists and the hub takes another
    // path.
    struct Case {
        const char* name;
        std::wstring pending;
        bool swapped;
    } cases[] = {
        {"another maker's", SignedProgram(L"foreign", L"record_args.exe"), false},
        {"unsigned", RecordArgsProgram(), false},
        {"the publisher's", SignedProgram(L"publisher", L"record_args.exe"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new pending copy is made in each case; by then the previous one has been deleted or
        // moved.
        ASSERT_TRUE(CopyFileW(c.pending.c_str(), (Refresh() + L"_").c_str(), FALSE));
        MessageBoxAnswerer answerer(kTitle, IDOK);
        ProcessResult result = RunProcess(CommandLine(L""), kTimeoutMs);
        ASSERT_TRUE(result.finished);
        // The pending copy is removed in every case, whether it was swapped in or not.
        EXPECT_FALSE(FileExists(Refresh() + L"_"));
        EXPECT_EQ(FileExists(Refresh()), c.swapped);
        // A rejected copy leads to the single 1031 box, which the answerer closes with OK.
        EXPECT_EQ(answerer.Count(), c.swapped ? 0 : 1);
        if (c.swapped) {
            EXPECT_EQ(WaitForRecordedLines(Refresh(), 1), std::vector<std::wstring>{ExpectedRefreshCommandLine()});
        }
    }
}

// Without the refresh program or a pending copy, the hub shows the 1031 box. Once the box is
// answered, the hub opens the update guide in the browser and exits with 0.
TEST_F(HubProgram, WithoutTovaloRefreshMessage1031LeadsToTheUpdateGuide)
{
    BrowserStandIn browser(true);
    HubProcess hub;
    ASSERT_TRUE(hub.StartCommandLine(CommandLine(L"")));

    // Found while it is still open and before any answerer exists, so the state around it can be
    // checked.
    HWND box = hub.WaitForWindowOfClass(L"#32770", kTimeoutMs, kTitle);
    ASSERT_NE(box, nullptr);
    // TovaloRefresh's own check must find its name free; the family's other names stay taken.
    EXPECT_FALSE(NameHeld(L"TovaloRefresh.exe"));
    // The hub keeps its own name and the third name held while the box is up.
    EXPECT_TRUE(NameHeld(L"TovaloHub.exe"));
    EXPECT_TRUE(NameHeld(L"TovaloSwap.exe"));
    EXPECT_EQ(GetDlgItem(box, IDCANCEL), nullptr);  // OK only

    // Made after the box is already shown. The test expects it to answer this box and count it
    // once.
    MessageBoxAnswerer answerer(kTitle, IDOK);
    EXPECT_EQ(hub.WaitForExit(kTimeoutMs), 0);
    EXPECT_EQ(answerer.Count(), 1);
    // The box text is compared literally.
    EXPECT_EQ(answerer.LastText(),
              L"ライブアップデートを実行することができません。\nTovalo Quickportをもう一度インストールしてください。");

    std::vector<std::wstring> lines = WaitForRecordedLines(browser.Path(), 1);
    ASSERT_EQ(lines.size(), 1u);
    // The browser gets its own quoted path followed by the quoted guide address built from
    // WebHost().
    EXPECT_EQ(lines[0], L"\"" + browser.Path() + L"\" \"http://" + WebHost() + L"/jp/products/updateguide.jsp\"");
    // The 1031 path creates no refresh program.
    EXPECT_FALSE(FileExists(Refresh()));
}

// When the browser cannot start, the hub still exits with 0 and shows no box beyond the 1031 one.
TEST_F(HubProgram, BrowserThatCannotStartEndsTovaloHubQuietly)
{
    BrowserStandIn browser(false);
    MessageBoxAnswerer answerer(kTitle, IDOK);
    ProcessResult result = RunProcess(CommandLine(L""), kTimeoutMs);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(answerer.Count(), 1);  // message 1031 only
}

}  // namespace
