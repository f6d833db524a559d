// A whole device update from TovaloHub's window: TovaloHub.exe started with the marker against the
// local update server and a simulated Tovalo on drive S:, driven as a user drives it (the notice
// answered, start pressed, the complete dialog closed once the drive has gone) and read through
// Win32 from this process.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/handles.h"
#include "common/md5.h"
#include "common/string_ids.h"
#include "common/utf8.h"
#include "tests/support/held_release.h"
#include "tests/support/test_support.h"
#include "tests/support/update_server.h"
#include "tools/window_helpers/hub_process.h"
#include "tools/window_helpers/window_support.h"

namespace {

using namespace testing_support;
using namespace window_helpers;

constexpr wchar_t kSettingsKey[] = L"Software\\Brenmark\\TovaloQuickport";
constexpr DWORD kStepMs = 60000;

std::wstring Text(UINT id) { return StringTableText(id); }

void SetString(HKEY root, const std::wstring& keyPath, const wchar_t* name, const std::wstring& value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

class UpdateFlowProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        const wchar_t* letter = _wgetenv(L"TOVALO_TEST_HUB_DRIVE");
        ASSERT_NE(letter, nullptr);
        m_drive = std::wstring(letter) + L":";
        RemoveTree(m_drive + L"\\SYSTEM");
        RemoveTree(m_drive + L"\\GOLF");

        const std::wstring url = UpdateServerUrl();
        ASSERT_FALSE(url.empty());
        SetString(HKEY_LOCAL_MACHINE, std::wstring(kSettingsKey) + L"\\Servers", L"VersionServer", url);
        SetString(HKEY_LOCAL_MACHINE, std::wstring(kSettingsKey) + L"\\Servers", L"ContentServer", url);
        SetString(HKEY_LOCAL_MACHINE, std::wstring(kSettingsKey) + L"\\Config", L"DOWNPATH",
                  m_downloads.Path() + L"\\");
        SetString(HKEY_LOCAL_MACHINE, std::wstring(kSettingsKey) + L"\\PopupDisable", L"UsbConnectInfo", L"FALSE");
        ASSERT_TRUE(SetDriveIdentity(m_drive, kIdentity));
        ForgetUnfinishedRuns();
        // The run history of the test's own, inherited by TovaloHub.
        m_hadUserData = GetEnvironmentVariableW(L"LOCALAPPDATA", m_savedUserData, MAX_PATH) != 0;
        SetEnvironmentVariableW(L"LOCALAPPDATA", m_userData.Path().c_str());
    }

    void TearDown() override
    {
        SetEnvironmentVariableW(L"LOCALAPPDATA", m_hadUserData ? m_savedUserData : nullptr);
        SetDriveIdentity(m_drive, L"");
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettingsKey);
    }

    void OpenAndWaitForCheck()
    {
        ASSERT_TRUE(m_hub.OpenAndWaitForCheck(ProgramPath(L"hub", L"TovaloHub.exe"), kStepMs))
            << "no notice, no main window, or the check did not end";
    }

    // A release file and the device's copy are the same bytes.
    void ExpectInstalled(const std::wstring& relative) const
    {
        const std::wstring release = BuildDir() + L"\\update_server\\release\\2024A\\01\\KX505T\\" + relative;
        EXPECT_EQ(CMd5Digest::FileDigest(m_drive + L"\\" + relative), CMd5Digest::FileDigest(release)) << relative;
    }

    static constexpr const wchar_t* kIdentity =
        L"\\??\\USBSTOR#Disk&Ven_KX505T&Prod_GPS_122&Rev_1.00#0002&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
    // The lines of the run history, oldest first.
    std::vector<std::string> HistoryLines() const
    {
        std::vector<std::string> lines;
        const std::string bytes = ReadFileBytes(m_userData / L"Tovalo Quickport\\history.jsonl");
        for (size_t start = 0, end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(bytes.substr(start, end - start));
        return lines;
    }
    static bool Holds(const std::string& line, const std::vector<std::string>& parts)
    {
        for (const std::string& part : parts)
            if (line.find(part) == std::string::npos)
                return false;
        return true;
    }

    std::wstring m_drive;
    TempFolder m_downloads{L"tovalo downloads "};
    TempFolder m_userData{L"tovalo user data "};
    bool m_hadUserData = false;
    wchar_t m_savedUserData[MAX_PATH] = L"";
    HubProcess m_hub;
};

TEST_F(UpdateFlowProgram, WholeUpdateFromTheWindowThenTheDeviceIsUnplugged)
{
    ASSERT_NO_FATAL_FAILURE(OpenAndWaitForCheck());
    EXPECT_EQ(m_hub.Message(), Text(IDS_BOTH_UPDATES));
    EXPECT_EQ(m_hub.Connection(), L"連結されている");
    EXPECT_EQ(WindowText(m_hub.Control({358, 112, 506, 124})), L"KX505 Turbo");
    EXPECT_EQ(WindowText(m_hub.Control({140, 311, 186, 322})), L"v 1.2.3");
    EXPECT_EQ(WindowText(m_hub.Control({132, 362, 186, 373})), L"24.05.01");
    EXPECT_TRUE(IsWindowVisible(m_hub.Control({189, 307, 209, 327})));  // both new-item marks
    EXPECT_TRUE(IsWindowVisible(m_hub.Control({189, 359, 209, 379})));
    ASSERT_TRUE(IsWindowEnabled(m_hub.StartButton()));

    Click(m_hub.StartButton());
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(m_hub.StopButton()) != FALSE; }, kStepMs))
        << "the run did not start";
    EXPECT_FALSE(IsWindowVisible(m_hub.StartButton()));
    EXPECT_EQ(m_hub.Message(), Text(IDS_UPDATING));

    // Follow the bars and counters until the complete dialog comes.
    int lastOverall = 0;
    bool overallWentBack = false;
    std::vector<std::wstring> counters;
    HWND complete = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
            int overall = m_hub.BarPosition(8113);
            overallWentBack = overallWentBack || overall < lastOverall;
            lastOverall = overall;
            std::wstring counter = WindowText(m_hub.Control({395, 542, 545, 554}));
            if (!counter.empty() && (counters.empty() || counters.back() != counter))
                counters.push_back(counter);
            return (complete = m_hub.FindWindowOfClass(L"#32770")) != nullptr;
        },
        180000))
        << "no update-complete dialog";
    EXPECT_FALSE(overallWentBack);
    ASSERT_FALSE(counters.empty());
    EXPECT_EQ(counters.back(), L"05 / 05");

    for (const wchar_t* file : {L"SYSTEM\\KX505T.BIN", L"GOLF\\GCMASTER.DAT", L"GOLF\\GC_JP_01.DAT",
                                L"GOLF\\GC_JP_01.IDX", L"GOLF\\GC_JP_01.MAP"})
        ExpectInstalled(file);
    EXPECT_EQ(m_hub.Message(), Text(IDS_UP_TO_DATE));
    HWND ok = GetDlgItem(complete, IDOK);
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(IsWindowEnabled(ok)) << "OK before the device has gone";

    // The device goes away; F5 asks for the rescan a shell notification would have caused.
    SetDriveIdentity(m_drive, L"");
    PostMessageW(m_hub.Main(), WM_KEYDOWN, VK_F5, 0);
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(ok) != FALSE; }, 10000)) << "no restart look";
    PostMessageW(complete, WM_COMMAND, IDOK, 0);
    // No device: the start button back in place, disabled. The window passes through this look
    // on its way (the run's end, then the rescan), so it must still hold a moment later.
    auto noDeviceLook = [&] {
        return m_hub.FindWindowOfClass(L"#32770") == nullptr && m_hub.Message() == Text(IDS_CONNECT_DEVICE) &&
               IsWindowVisible(m_hub.StartButton()) && !IsWindowEnabled(m_hub.StartButton()) &&
               !IsWindowVisible(m_hub.StopButton());
    };
    EXPECT_TRUE(WaitFor(noDeviceLook, 10000));
    Sleep(1000);
    EXPECT_TRUE(noDeviceLook());
    EXPECT_EQ(m_hub.Connection(), L"連結されていない");

    EXPECT_TRUE(m_hub.Close(30000));
    std::vector<std::string> history = HistoryLines();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_TRUE(Holds(history[0], {"\"program\":\"TovaloHub\"", "\"result\":\"finished\"", "\"installedCount\":5",
                                   "\"modelCode\":\"KX505T\""}))
        << history[0];
}

// A run an earlier program left behind (killed: its journal held by nobody) goes into the history as
// unfinished when TovaloHub starts, and its journal goes.
TEST_F(UpdateFlowProgram, StartUpRecordsARunAnEarlierProgramLeftUnfinished)
{
    const std::wstring data = m_userData / L"Tovalo Quickport";
    const std::wstring journal = data + L"\\running\\99-1.json";
    ASSERT_TRUE(CreateDirectoryW(data.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((data + L"\\running").c_str(), nullptr));
    WriteFileBytes(journal,
                   "{\"start\":\"2026-12-01T10:00:00Z\",\"program\":\"tovalo\",\"result\":\"unfinished\","
                   "\"device\":{\"modelCode\":\"KX505T\"},\"packageCount\":2,\"installedCount\":1}\n");

    ASSERT_NO_FATAL_FAILURE(OpenAndWaitForCheck());
    EXPECT_TRUE(WaitFor([&] { return !HistoryLines().empty(); }, kStepMs)) << "nothing recorded the run";
    std::vector<std::string> history = HistoryLines();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_TRUE(Holds(history[0], {"\"start\":\"2026-12-01T10:00:00Z\"", "\"program\":\"tovalo\"",
                                   "\"result\":\"unfinished\"", "\"installedCount\":1"}))
        << history[0];
    EXPECT_FALSE(FileExists(journal));
    EXPECT_TRUE(m_hub.Close(30000));
    EXPECT_EQ(HistoryLines().size(), 1u) << "recorded once";
}

// Model KX808 on the same drive, with a release each test writes for itself: two database packages
// of 64 KiB whose URLs point at a fault route of the server (a slow body, a status code).
class ServedReleaseFlow : public UpdateFlowProgram {
protected:
    static constexpr size_t kPackageBytes = 65536;

    void SetUp() override
    {
        UpdateFlowProgram::SetUp();
        ASSERT_TRUE(SetDriveIdentity(m_drive, kServedIdentity));
    }

    static void Publish(const std::string& faultRoute)
    {
        ASSERT_TRUE(PublishModelInformation(
            "KX808", "HUB", FaultDatabaseRelease({"FIRST.DAT", "SECOND.DAT"}, kPackageBytes, faultRoute)));
    }

    static constexpr const wchar_t* kServedIdentity =
        L"\\??\\USBSTOR#Disk&Ven_KX808&Prod_GPS_100&Rev_1.00#0003&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
};

TEST_F(ServedReleaseFlow, StopDuringADownloadShowsTheErrorThenChecksTheDeviceAgain)
{
    HeldSecondPackage release("KX808", "HUB", m_drive);
    ASSERT_TRUE(release.Published());
    ASSERT_NO_FATAL_FAILURE(OpenAndWaitForCheck());
    ASSERT_EQ(m_hub.Message(), Text(IDS_DATABASE_UPDATE));
    Click(m_hub.StartButton());
    ASSERT_TRUE(release.WaitUntilFirstOnDeviceAndSecondHeld(kStepMs))
        << "the first package never reached the device, or the second was never asked for";

    Click(m_hub.StopButton());
    // The stop ends the run at once (10007); then the same device is checked again, which finds
    // the second package still due.
    ASSERT_TRUE(WaitFor(
        [&] { return m_hub.FindWindowOfClass(L"#32770") == nullptr && m_hub.Message() == Text(IDS_DATABASE_UPDATE); },
        kStepMs))
        << "message after the new check: " << testing::PrintToString(m_hub.Message());
    EXPECT_FALSE(IsWindowVisible(m_hub.StopButton()));
    EXPECT_TRUE(IsWindowVisible(m_hub.StartButton()));
    EXPECT_TRUE(IsWindowEnabled(m_hub.StartButton()));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(m_hub.Main(), 8113)));  // no progress area
    EXPECT_EQ(release.DeviceFault(), "");

    EXPECT_TRUE(m_hub.Close(30000));
    std::vector<std::string> history = HistoryLines();
    ASSERT_EQ(history.size(), 1u);
    // Whether the first package's install end was heard before the stop depends on timing: the file
    // is whole on the device before its copy is checked and reported.
    EXPECT_TRUE(Holds(history[0], {"\"result\":\"stopped\"", "\"packageCount\":2",
                                   "\"fileName\":\"SECOND.DAT\",\"installed\":false"}))
        << history[0];
}

// A run that fails once it has begun writing to the device (the device's copy of the first package
// is held open by another program) leaves the device to be formatted by the next run.
TEST_F(ServedReleaseFlow, AFailedRunShowsItsErrorAndTheNextRunFormatsTheDevice)
{
    Publish("/fault/slow/65536/1");
    const std::wstring first = m_drive + L"\\GOLF\\FIRST.DAT";
    CreateDirectoryW((m_drive + L"\\GOLF").c_str(), nullptr);
    WriteFileBytes(first, "an older course");
    ASSERT_NO_FATAL_FAILURE(OpenAndWaitForCheck());
    ASSERT_EQ(m_hub.Message(), Text(IDS_DATABASE_UPDATE));
    CHandle held(CreateFileW(first.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.IsValid());
    Click(m_hub.StartButton());

    // The run's error in a box of the program's own, over the Failed look.
    HWND box = m_hub.WaitForWindowOfClass(L"#32770", kStepMs);
    ASSERT_NE(box, nullptr) << "no error box";
    EXPECT_NE(MessageBoxText(box).find(L"FIRST.DAT"), std::wstring::npos)
        << testing::PrintToString(MessageBoxText(box));
    EXPECT_EQ(m_hub.Message(), Text(IDS_ERROR_DISCONNECT));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(m_hub.Main(), 8113)));  // no progress area
    held.Close();
    EXPECT_EQ(ReadFileBytes(first), "an older course");
    PostMessageW(box, WM_COMMAND, IDOK, 0);

    // Then the devices are scanned and the device checked again.
    ASSERT_TRUE(WaitFor(
        [&] { return m_hub.FindWindowOfClass(L"#32770") == nullptr && m_hub.Message() == Text(IDS_DATABASE_UPDATE); },
        kStepMs));
    EXPECT_TRUE(IsWindowVisible(m_hub.StartButton()));
    EXPECT_TRUE(IsWindowEnabled(m_hub.StartButton()));
    EXPECT_FALSE(IsWindowVisible(m_hub.StopButton()));

    // The run after a failed run formats the device first, having saved the user's own files to the
    // PC. A file the device will not give (this process holds it without sharing) is asked about
    // first: No ends the run with nothing formatted and no error, and says where the files went.
    const std::wstring kept = m_drive + L"\\NOTES.TXT";
    WriteFileBytes(kept, "the user's own file");
    const std::wstring locked = m_drive + L"\\LOCKED.TXT";
    WriteFileBytes(locked, "held by another program");
    {
        CHandle held(CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held.IsValid());
        Click(m_hub.StartButton());
        HWND question = m_hub.WaitForWindowOfClass(L"#32770", kStepMs);
        ASSERT_NE(question, nullptr) << "no question about the unsaved file";
        std::wstring asked = Text(IDS_UNSAVED_QUESTION);
        asked.replace(asked.find(L"%d"), 2, L"1");
        asked.replace(asked.find(L"%s"), 2, locked);
        ASSERT_TRUE(WaitFor([&] { return MessageBoxText(question) == asked; }, kStepMs))
            << testing::PrintToString(MessageBoxText(question));
        PostMessageW(question, WM_COMMAND, IDNO, 0);
        HWND keptBox = nullptr;
        ASSERT_TRUE(WaitFor(
            [&] {
                keptBox = m_hub.FindWindowOfClass(L"#32770");
                return keptBox != nullptr && keptBox != question && !MessageBoxText(keptBox).empty();
            },
            kStepMs));
        const std::wstring keptText = MessageBoxText(keptBox);
        const size_t keptLine = keptText.find(L'\n');
        const std::wstring keptFolder =
            keptText.substr(keptLine + 1, keptText.find(L'\n', keptLine + 1) - keptLine - 1);
        std::wstring keptExpected = Text(IDS_USER_FILES_KEPT);
        keptExpected.replace(keptExpected.find(L"%s"), 2, keptFolder);
        EXPECT_EQ(keptText, keptExpected);
        EXPECT_EQ(ReadFileBytes(keptFolder + L"\\files\\NOTES.TXT"), "the user's own file");
        PostMessageW(keptBox, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(WaitFor(
            [&] { return m_hub.FindWindowOfClass(L"#32770") == nullptr && IsWindowEnabled(m_hub.StartButton()); },
            kStepMs));
    }
    EXPECT_EQ(ReadFileBytes(locked), "held by another program");
    DeleteFileW(locked.c_str());
    Click(m_hub.StartButton());
    box = m_hub.WaitForWindowOfClass(L"#32770", kStepMs);
    ASSERT_NE(box, nullptr) << "no error box from the format";
    EXPECT_NE(MessageBoxText(box).find(L"フォーマット"), std::wstring::npos)
        << testing::PrintToString(MessageBoxText(box));
    PostMessageW(box, WM_COMMAND, IDOK, 0);

    // Then, once, where the user's files are.
    // The format's box may still be closing beside the new one, and a box is found before its text
    // is in place: wait until the format's box has gone and the new one has its text.
    const HWND formatBox = box;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (IsWindow(formatBox) && IsWindowVisible(formatBox))
                return false;
            box = m_hub.FindWindowOfClass(L"#32770");
            return box != nullptr && box != formatBox && !MessageBoxText(box).empty();
        },
        kStepMs));
    const std::wstring saved = MessageBoxText(box);
    const size_t line = saved.find(L'\n');
    const std::wstring folder = saved.substr(line + 1, saved.find(L'\n', line + 1) - line - 1);
    // The format failed: the files are saved, and the device was not erased.
    std::wstring expected = Text(IDS_USER_FILES_KEPT);
    expected.replace(expected.find(L"%s"), 2, folder);
    EXPECT_EQ(saved, expected);
    EXPECT_EQ(ReadFileBytes(folder + L"\\files\\NOTES.TXT"), "the user's own file");
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    DeleteFileW(kept.c_str());

    ASSERT_TRUE(
        WaitFor([&] { return m_hub.FindWindowOfClass(L"#32770") == nullptr && IsWindowVisible(m_hub.StartButton()); },
                kStepMs));
    EXPECT_TRUE(m_hub.Close(30000));
    std::vector<std::string> history = HistoryLines();
    ASSERT_EQ(history.size(), 3u);
    EXPECT_TRUE(Holds(history[0], {"\"result\":\"failed\"", "\"code\":25000", "\"formatted\":false"})) << history[0];
    EXPECT_TRUE(Holds(history[1], {"\"result\":\"stopped\"", "\"unsavedCount\":1", "\"path\":\"LOCKED.TXT\""}))
        << history[1];
    EXPECT_TRUE(Holds(history[2], {"\"result\":\"failed\"", "\"code\":22000", "\"formatted\":true"})) << history[2];
}

// A stopped run leaves the device recorded as unfinished: the next check lists every package and
// the next run installs them all again, without formatting the device (a stop is no failure).
TEST_F(ServedReleaseFlow, AStartAfterAStopReinstallsEveryPackageWithoutAFormat)
{
    // The second package's body takes about 2.6 s once let through: the stop lands in it.
    HeldSecondPackage release("KX808", "HUB", m_drive, 40);
    ASSERT_TRUE(release.Published());
    ASSERT_NO_FATAL_FAILURE(OpenAndWaitForCheck());
    Click(m_hub.StartButton());
    const std::wstring first = release.DevicePath("FIRST.DAT");
    ASSERT_TRUE(release.WaitUntilFirstOnDeviceAndSecondHeld(kStepMs));
    release.Release();
    Click(m_hub.StopButton());
    ASSERT_TRUE(WaitFor(
        [&] { return m_hub.FindWindowOfClass(L"#32770") == nullptr && m_hub.Message() == Text(IDS_DATABASE_UPDATE); },
        kStepMs));
    ASSERT_TRUE(IsWindowEnabled(m_hub.StartButton()));

    Publish("/fault/slow/65536/1");
    Click(m_hub.StartButton());
    std::vector<std::wstring> counters;
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
            std::wstring counter = WindowText(m_hub.Control({395, 542, 545, 554}));
            if (!counter.empty() && (counters.empty() || counters.back() != counter))
                counters.push_back(counter);
            return (box = m_hub.FindWindowOfClass(L"#32770")) != nullptr;
        },
        kStepMs));
    EXPECT_EQ(MessageBoxText(box).find(L"フォーマット"), std::wstring::npos) << "the device was formatted";
    for (const std::wstring& counter : counters)
        EXPECT_NE(counter, Text(IDS_FORMAT_STATUS));
    EXPECT_NE(std::find(counters.begin(), counters.end(), L"01 / 02"), counters.end())
        << testing::PrintToString(counters);
    // Compared without printing: a failure's text names the box's message instead.
    EXPECT_TRUE(ReadFileBytes(first) == FaultBody(kPackageBytes)) << ToUtf8(MessageBoxText(box));
    EXPECT_TRUE(ReadFileBytes(m_drive + L"\\GOLF\\SECOND.DAT") == FaultBody(kPackageBytes))
        << ToUtf8(MessageBoxText(box));
    PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(m_hub.Close(30000));
}

// Two Tovalos: A (model KX808, its served release) on the first drive and B (model KX505T, the
// sample release) on the second, after it in the drive list.
class TwoDevicesFlow : public ServedReleaseFlow {
protected:
    void SetUp() override
    {
        ServedReleaseFlow::SetUp();
        const wchar_t* letter = _wgetenv(L"TOVALO_TEST_HUB_SECOND_DRIVE");
        ASSERT_NE(letter, nullptr);
        m_second = std::wstring(letter) + L":";
        RemoveTree(m_second + L"\\SYSTEM");
        RemoveTree(m_second + L"\\GOLF");
        ASSERT_TRUE(SetDriveIdentity(m_second, kSecondIdentity));
    }
    void TearDown() override
    {
        SetDriveIdentity(m_second, L"");
        ServedReleaseFlow::TearDown();
    }

    // Selects the drive list's entry as a user does, which runs the window's selection handling.
    void SelectDevice(int index) const
    {
        HWND list = GetDlgItem(m_hub.Main(), 8110);
        SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        // Sent, not posted: the window has handled the selection when this returns.
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(m_hub.Main(), WM_COMMAND, MAKEWPARAM(8110, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list),
                            SMTO_NORMAL, kStepMs, &ignored);
    }

    std::wstring ModelText() const { return WindowText(m_hub.Control({358, 112, 506, 124})); }

    // B's check has ended and the window shows B's model, versions and updates.
    bool ShowsSecondDevice() const
    {
        return m_hub.FindWindowOfClass(L"#32770") == nullptr && ModelText() == L"KX505 Turbo" &&
               m_hub.Message() == Text(IDS_BOTH_UPDATES);
    }

    // B holds the sample release and nothing of A's.
    void ExpectSecondDeviceUpdated() const
    {
        for (const wchar_t* file : {L"SYSTEM\\KX505T.BIN", L"GOLF\\GCMASTER.DAT", L"GOLF\\GC_JP_01.DAT",
                                    L"GOLF\\GC_JP_01.IDX", L"GOLF\\GC_JP_01.MAP"}) {
            const std::wstring release = BuildDir() + L"\\update_server\\release\\2024A\\01\\KX505T\\" + file;
            EXPECT_EQ(CMd5Digest::FileDigest(m_second + L"\\" + file), CMd5Digest::FileDigest(release)) << file;
        }
        EXPECT_FALSE(FileExists(m_second + L"\\GOLF\\FIRST.DAT"));
        EXPECT_FALSE(FileExists(m_second + L"\\GOLF\\SECOND.DAT"));
    }

    static constexpr const wchar_t* kSecondIdentity =
        L"\\??\\USBSTOR#Disk&Ven_KX505T&Prod_GPS_122&Rev_1.00#0004&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
    std::wstring m_second;
};

TEST_F(TwoDevicesFlow, ASelectionDuringARunIsCheckedWhenTheRunEndsAndStartInstallsItsOwnRelease)
{
    HeldSecondPackage release("KX808", "HUB", m_drive);
    ASSERT_TRUE(release.Published());
    ASSERT_NO_FATAL_FAILURE(OpenAndWaitForCheck());
    ASSERT_EQ(ModelText(), L"KX808");
    ASSERT_EQ(m_hub.Message(), Text(IDS_DATABASE_UPDATE));
    Click(m_hub.StartButton());
    // The run is provably going on while the selection is handled: its second download waits.
    ASSERT_TRUE(release.WaitUntilFirstOnDeviceAndSecondHeld(kStepMs));
    SelectDevice(1);
    release.Release();

    // A's run ends well; then B, selected meanwhile, is checked.
    HWND complete = m_hub.WaitForWindowOfClass(L"#32770", kStepMs);
    ASSERT_NE(complete, nullptr) << "A's run did not end";
    EXPECT_EQ(ReadFileBytes(m_drive + L"\\GOLF\\SECOND.DAT"), FaultBody(kPackageBytes));
    PostMessageW(complete, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(WaitFor([&] { return ShowsSecondDevice(); }, kStepMs))
        << "model " << testing::PrintToString(ModelText()) << ", message " << testing::PrintToString(m_hub.Message());
    EXPECT_EQ(WindowText(m_hub.Control({140, 311, 186, 322})), L"v 1.2.3");
    EXPECT_EQ(WindowText(m_hub.Control({132, 362, 186, 373})), L"24.05.01");
    ASSERT_TRUE(IsWindowEnabled(m_hub.StartButton()));

    Click(m_hub.StartButton());
    complete = m_hub.WaitForWindowOfClass(L"#32770", 180000);
    ASSERT_NE(complete, nullptr) << "B's run did not end";
    EXPECT_EQ(MessageBoxText(complete), L"") << "not the update-complete dialog";
    ExpectSecondDeviceUpdated();
    PostMessageW(complete, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(m_hub.Close(30000));
}

// A's failed run is remembered for A: a start on B installs B's packages and formats nothing.
TEST_F(TwoDevicesFlow, AFailedRunOnOneDeviceNeverFormatsAnother)
{
    Publish("/fault/status/404");
    ASSERT_NO_FATAL_FAILURE(OpenAndWaitForCheck());
    ASSERT_EQ(ModelText(), L"KX808");
    Click(m_hub.StartButton());
    HWND box = m_hub.WaitForWindowOfClass(L"#32770", kStepMs);
    ASSERT_NE(box, nullptr) << "no error box";
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor(
        [&] { return m_hub.FindWindowOfClass(L"#32770") == nullptr && m_hub.Message() == Text(IDS_DATABASE_UPDATE); },
        kStepMs));

    SelectDevice(1);
    ASSERT_TRUE(WaitFor([&] { return ShowsSecondDevice(); }, kStepMs));
    Click(m_hub.StartButton());
    HWND complete = m_hub.WaitForWindowOfClass(L"#32770", 180000);
    ASSERT_NE(complete, nullptr) << "B's run did not end";
    EXPECT_EQ(MessageBoxText(complete).find(L"フォーマット"), std::wstring::npos) << "B was formatted";
    ExpectSecondDeviceUpdated();
    PostMessageW(complete, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(m_hub.Close(30000));
}

}  // namespace
