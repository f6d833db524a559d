// A whole device update from TovaloHub's window: TovaloHub.exe started with the marker against the
// local update server and a simulated Tovalo on drive S:, driven as a user drives it (the notice
// answered, start pressed, the complete dialog closed once the drive has gone) and read through
// Win32 from this process.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "common/md5.h"
#include "common/utf8.h"
#include "common/string_ids.h"
#include "framework/handles.h"
#include "tests/support/window_support.h"
#include "tests/support/test_support.h"
#include "tests/support/update_server.h"

namespace {

using namespace testing_support;

constexpr wchar_t kSettingsKey[] = L"Software\\Brenmark\\TovaloQuickport";
constexpr wchar_t kMountedDevicesKey[] = L"SYSTEM\\MountedDevices";
constexpr wchar_t kMainClass[] = L"TovaloHubMainFrame";
constexpr DWORD kStepMs = 60000;

// Texts the window shows, from TovaloHub's string table.
std::wstring Text(UINT id)
{
    wchar_t* text = nullptr;
    int length = LoadStringW(nullptr, id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 ? std::wstring(text, static_cast<size_t>(length)) : L"";
}

void SetString(HKEY root, const std::wstring& keyPath, const wchar_t* name, const std::wstring& value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// The drive's identity as Windows records it: UTF-16 text without a terminator.
void SetDriveIdentity(const std::wstring& drive, const std::wstring& identity)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMountedDevicesKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    std::wstring name = L"\\DosDevices\\" + drive;
    if (identity.empty())
        RegDeleteValueW(key, name.c_str());
    else
        RegSetValueExW(key, name.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(identity.data()),
                       static_cast<DWORD>(identity.size() * sizeof(wchar_t)));
    RegCloseKey(key);
}

class UpdateFlowProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        const wchar_t* letter = _wgetenv(L"TOVALO_TEST_HUB_DRIVE");
        ASSERT_NE(letter, nullptr);
        m_drive = std::wstring(letter) + L":";
        m_deviceFolder = m_drive + L"\\";
        RemoveTree(m_drive + L"\\SYSTEM");
        RemoveTree(m_drive + L"\\GOLF");

        const std::wstring url = UpdateServerUrl();
        ASSERT_FALSE(url.empty());
        SetString(HKEY_LOCAL_MACHINE, std::wstring(kSettingsKey) + L"\\Servers", L"VersionServer", url);
        SetString(HKEY_LOCAL_MACHINE, std::wstring(kSettingsKey) + L"\\Servers", L"ContentServer", url);
        SetString(HKEY_LOCAL_MACHINE, std::wstring(kSettingsKey) + L"\\Config", L"DOWNPATH", m_downloads.Path() + L"\\");
        SetString(HKEY_LOCAL_MACHINE, std::wstring(kSettingsKey) + L"\\PopupDisable", L"UsbConnectInfo", L"FALSE");
        SetDriveIdentity(m_drive, kIdentity);
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Brenmark\\TovaloQuickport\\UnfinishedRuns");
    }

    void TearDown() override
    {
        SetDriveIdentity(m_drive, L"");
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettingsKey);
        if (m_process.IsValid() && WaitForSingleObject(m_process.Get(), 0) == WAIT_TIMEOUT)
            TerminateProcess(m_process.Get(), 1);
    }

    void StartHub()
    {
        std::wstring line = L"\"" + ProgramPath(L"hub", L"TovaloHub.exe") + L"\" TovaloRefresh.exe";
        STARTUPINFOW startup = {sizeof startup};
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &process));
        m_process = CHandle(process.hProcess);
        CloseHandle(process.hThread);
        m_processId = process.dwProcessId;
    }

    // The program's visible windows of a class: its main window, or a dialog (#32770).
    HWND FindOwnWindow(const wchar_t* className) const { return FindProcessWindow(m_processId, className, nullptr); }
    HWND WaitForOwnWindow(const wchar_t* className, DWORD timeoutMs = kStepMs) const
    {
        return WaitForProcessWindow(m_processId, className, nullptr, timeoutMs);
    }

    HWND Control(const RECT& rect) const { return ChildAt(m_main, rect); }
    std::wstring Message() const { return WindowText(Control({25, 420, 546, 480})); }
    std::wstring Connection() const { return WindowText(Control({358, 159, 506, 171})); }
    HWND StartButton() const { return GetDlgItem(m_main, 8106); }
    HWND StopButton() const { return GetDlgItem(m_main, 8107); }
    int BarPosition(int id) const { return static_cast<int>(SendMessageW(GetDlgItem(m_main, id), PBM_GETPOS, 0, 0)); }

    // Answers the USB notice, then waits for the check popup to come and go and the message to
    // become one of the check's results.
    void OpenAndWaitForCheck()
    {
        StartHub();
        HWND notice = WaitForOwnWindow(L"#32770");
        ASSERT_NE(notice, nullptr) << "no USB connection notice";
        PostMessageW(notice, WM_COMMAND, IDOK, 0);
        m_main = WaitForOwnWindow(kMainClass);
        ASSERT_NE(m_main, nullptr);
        ASSERT_TRUE(WaitFor([&] { return Message() != Text(IDS_CONNECT_DEVICE) && FindOwnWindow(L"#32770") == nullptr; }))
            << "the check did not end";
    }

    // A release file and the device's copy are the same bytes.
    void ExpectInstalled(const std::wstring& relative) const
    {
        const std::wstring release = BuildDir() + L"\\update_server\\release\\2024A\\01\\KX505T\\" + relative;
        EXPECT_EQ(CMd5Digest::FileDigest(m_drive + L"\\" + relative), CMd5Digest::FileDigest(release)) << relative;
    }

    static constexpr const wchar_t* kIdentity =
        L"\\??\\USBSTOR#Disk&Ven_KX505T&Prod_GPS_122&Rev_1.00#0002&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
    std::wstring m_drive;
    std::wstring m_deviceFolder;
    TempFolder m_downloads{L"tovalo downloads "};
    CHandle m_process;
    DWORD m_processId = 0;
    HWND m_main = nullptr;
};

TEST_F(UpdateFlowProgram, WholeUpdateFromTheWindowThenTheDeviceIsUnplugged)
{
    ASSERT_NO_FATAL_FAILURE(OpenAndWaitForCheck());
    EXPECT_EQ(Message(), Text(IDS_BOTH_UPDATES));
    EXPECT_EQ(Connection(), L"連結されている");
    EXPECT_EQ(WindowText(Control({358, 112, 506, 124})), L"KX505 Turbo");
    EXPECT_EQ(WindowText(Control({140, 311, 186, 322})), L"v 1.2.3");
    EXPECT_EQ(WindowText(Control({132, 362, 186, 373})), L"24.05.01");
    EXPECT_TRUE(IsWindowVisible(Control({189, 307, 209, 327})));  // both new-item marks
    EXPECT_TRUE(IsWindowVisible(Control({189, 359, 209, 379})));
    ASSERT_TRUE(IsWindowEnabled(StartButton()));

    Click(StartButton());
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(StopButton()) != FALSE; })) << "the run did not start";
    EXPECT_FALSE(IsWindowVisible(StartButton()));
    EXPECT_EQ(Message(), Text(IDS_UPDATING));

    // Follow the bars and counters until the complete dialog comes.
    int lastOverall = 0;
    bool overallWentBack = false;
    std::vector<std::wstring> counters;
    HWND complete = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        int overall = BarPosition(8113);
        overallWentBack = overallWentBack || overall < lastOverall;
        lastOverall = overall;
        std::wstring counter = WindowText(Control({395, 542, 545, 554}));
        if (!counter.empty() && (counters.empty() || counters.back() != counter))
            counters.push_back(counter);
        return (complete = FindOwnWindow(L"#32770")) != nullptr;
    }, 180000)) << "no update-complete dialog";
    EXPECT_FALSE(overallWentBack);
    ASSERT_FALSE(counters.empty());
    EXPECT_EQ(counters.back(), L"05 / 05");

    for (const wchar_t* file : {L"SYSTEM\\KX505T.BIN", L"GOLF\\GCMASTER.DAT", L"GOLF\\GC_JP_01.DAT",
                                L"GOLF\\GC_JP_01.IDX", L"GOLF\\GC_JP_01.MAP"})
        ExpectInstalled(file);
    EXPECT_EQ(Message(), Text(IDS_UP_TO_DATE));
    HWND ok = GetDlgItem(complete, IDOK);
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(IsWindowEnabled(ok)) << "OK before the device has gone";

    // The device goes away; F5 asks for the rescan a shell notification would have caused.
    SetDriveIdentity(m_drive, L"");
    PostMessageW(m_main, WM_KEYDOWN, VK_F5, 0);
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(ok) != FALSE; }, 10000)) << "no restart look";
    PostMessageW(complete, WM_COMMAND, IDOK, 0);
    // No device: the start button back in place, disabled. The window passes through this look
    // on its way (the run's end, then the rescan), so it must still hold a moment later.
    auto noDeviceLook = [&] {
        return FindOwnWindow(L"#32770") == nullptr && Message() == Text(IDS_CONNECT_DEVICE) &&
               IsWindowVisible(StartButton()) && !IsWindowEnabled(StartButton()) && !IsWindowVisible(StopButton());
    };
    EXPECT_TRUE(WaitFor(noDeviceLook, 10000));
    Sleep(1000);
    EXPECT_TRUE(noDeviceLook());
    EXPECT_EQ(Connection(), L"連結されていない");

    PostMessageW(m_main, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(m_process.Get(), 30000), WAIT_OBJECT_0);
}


// Model KX808 on the same drive, with a release each test writes for itself: two database packages
// of 64 KiB whose URLs point at a fault route of the server (a slow body, a status code).
class ServedReleaseFlow : public UpdateFlowProgram {
protected:
    static constexpr size_t kPackageBytes = 65536;

    void SetUp() override
    {
        UpdateFlowProgram::SetUp();
        SetDriveIdentity(m_drive, kServedIdentity);
    }

    static void Publish(const std::string& faultRoute)
    {
        const std::wstring release = BuildDir() + L"\\update_server\\release";
        std::string versions = ReadFileBytes(release + L"\\versions.conf");
        if (versions.find("KX808 grant") == std::string::npos)
            WriteFileBytes(release + L"\\versions.conf", versions + "\nKX808 grant HUB 01\n");
        std::string body = FaultBody(kPackageBytes);
        std::string md5 = ToUtf8(Md5HexOf(body.data(), body.size()));
        std::string size = std::to_string(kPackageBytes);
        std::string model = "TOVALO_MODEL_INFORMATION_START\nFIRMWAREVERSION=100\nDBVERSION=20240501\nPKG_COUNT=2\n"
                            "1,0,FIRST.DAT," + md5 + ",GOLF/," + size + "\n"
                            "1,1,SECOND.DAT," + md5 + ",GOLF/," + size + "\n"
                            "-\nDOMAIN=" + ToUtf8(UpdateServerUrl()) + faultRoute + "\n";
        for (const wchar_t* folder : {L"\\HUB", L"\\HUB\\01", L"\\HUB\\01\\modelinfo"})
            CreateDirectoryW((release + folder).c_str(), nullptr);
        WriteFileBytes(release + L"\\HUB\\01\\modelinfo\\KX808_INFO.txt", model);
    }

    static constexpr const wchar_t* kServedIdentity =
        L"\\??\\USBSTOR#Disk&Ven_KX808&Prod_GPS_100&Rev_1.00#0003&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
};

TEST_F(ServedReleaseFlow, StopDuringADownloadShowsTheErrorThenChecksTheDeviceAgain)
{
    Publish("/fault/slow/65536/40");  // about 2.6 s a package
    ASSERT_NO_FATAL_FAILURE(OpenAndWaitForCheck());
    ASSERT_EQ(Message(), Text(IDS_DATABASE_UPDATE));
    Click(StartButton());
    const std::wstring first = m_drive + L"\\GOLF\\FIRST.DAT";
    ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(first).size() == kPackageBytes; }))
        << "the first package never reached the device";

    Click(StopButton());
    // The stop ends the run at once (10007); then the same device is checked again, which finds
    // the second package still due.
    ASSERT_TRUE(WaitFor([&] { return FindOwnWindow(L"#32770") == nullptr && Message() == Text(IDS_DATABASE_UPDATE); }))
        << "message after the new check: " << testing::PrintToString(Message());
    EXPECT_FALSE(IsWindowVisible(StopButton()));
    EXPECT_TRUE(IsWindowVisible(StartButton()));
    EXPECT_TRUE(IsWindowEnabled(StartButton()));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(m_main, 8113)));  // no progress area
    EXPECT_EQ(ReadFileBytes(first), FaultBody(kPackageBytes));
    EXPECT_FALSE(FileExists(m_drive + L"\\GOLF\\SECOND.DAT"));

    PostMessageW(m_main, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(m_process.Get(), 30000), WAIT_OBJECT_0);
}

// The text of the program's open message box, after waiting for it.
std::wstring BoxText(HWND box)
{
    std::wstring text;
    for (HWND child : ChildrenInOrder(box))
        if (ClassName(child) == L"Static" && !WindowText(child).empty())
            text = WindowText(child);
    return text;
}

TEST_F(ServedReleaseFlow, AFailedRunShowsItsErrorAndTheNextRunFormatsTheDevice)
{
    Publish("/fault/status/404");
    ASSERT_NO_FATAL_FAILURE(OpenAndWaitForCheck());
    ASSERT_EQ(Message(), Text(IDS_DATABASE_UPDATE));
    Click(StartButton());

    // The run's error in a box of the program's own, over the Failed look.
    HWND box = WaitForOwnWindow(L"#32770");
    ASSERT_NE(box, nullptr) << "no error box";
    EXPECT_NE(BoxText(box).find(L"FIRST.DAT"), std::wstring::npos) << testing::PrintToString(BoxText(box));
    EXPECT_EQ(Message(), Text(IDS_ERROR_DISCONNECT));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(m_main, 8113)));  // no progress area
    EXPECT_FALSE(FileExists(m_drive + L"\\GOLF\\FIRST.DAT"));
    Publish("/fault/slow/65536/1");  // the server works again
    PostMessageW(box, WM_COMMAND, IDOK, 0);

    // Then the devices are scanned and the device checked again.
    ASSERT_TRUE(WaitFor([&] { return FindOwnWindow(L"#32770") == nullptr && Message() == Text(IDS_DATABASE_UPDATE); }));
    EXPECT_TRUE(IsWindowVisible(StartButton()));
    EXPECT_TRUE(IsWindowEnabled(StartButton()));
    EXPECT_FALSE(IsWindowVisible(StopButton()));

    // The run after a failed run formats the device first (Wine's shell cannot, so it fails there).
    Click(StartButton());
    box = WaitForOwnWindow(L"#32770");
    ASSERT_NE(box, nullptr) << "no error box from the format";
    EXPECT_NE(BoxText(box).find(L"フォーマット"), std::wstring::npos) << testing::PrintToString(BoxText(box));
    PostMessageW(box, WM_COMMAND, IDOK, 0);

    ASSERT_TRUE(WaitFor([&] { return FindOwnWindow(L"#32770") == nullptr && IsWindowVisible(StartButton()); }));
    PostMessageW(m_main, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(m_process.Get(), 30000), WAIT_OBJECT_0);
}

}  // namespace
