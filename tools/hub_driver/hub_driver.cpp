// Drives TovaloHub.exe through a whole device update as a user would, for the demo and the CPU
// benchmark: the USB notice answered, start pressed, the update-complete dialog closed once the
// device has gone. With a screenshot folder it first shows the window without the device, then
// "plugs it in" (writes its identity and presses F5, as no shell notification comes for a
// simulated drive) and saves a PNG of each state from the screen, which needs a real display.
// usage: hub_driver HUB_EXE DRIVE IDENTITY [SCREENSHOT_FOLDER]
//   DRIVE "T:", IDENTITY the drive's USB storage identity. Exit status 0 done, 1 failed.
#include <windows.h>

#include <cstdio>
#include <string>

#include "common/string_ids.h"
#include "common/utf8.h"
#include "tools/window_helpers/hub_process.h"
#include "tools/window_helpers/window_capture.h"
#include "tools/window_helpers/window_support.h"

namespace {

using namespace window_helpers;

constexpr DWORD kStepMs = 60000;
constexpr DWORD kRunMs = 3600000;
constexpr wchar_t kDialogClass[] = L"#32770";
constexpr int kOverallBar = 8113;

bool Fail(const char* what)
{
    std::fprintf(stderr, "hub_driver: %s\n", what);
    return false;
}

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class Tour {
public:
    Tour(std::wstring hubExe, std::wstring drive, std::wstring identity, std::wstring shots)
        : m_hubExe(std::move(hubExe)),
          m_drive(std::move(drive)),
          m_identity(std::move(identity)),
          m_shots(std::move(shots))
    {
    }

    bool Run()
    {
        if (!m_shots.empty() && !ShowNoDeviceThenPlugIn())
            return false;
        if (m_shots.empty() && !m_hub.OpenAndWaitForCheck(m_hubExe, kStepMs))
            return Fail("no notice, no main window, or the check did not end");
        return UpdateAndUnplug();
    }

private:
    bool ShowNoDeviceThenPlugIn()
    {
        if (!SetDriveIdentity(m_drive, L""))
            return Fail("cannot write the drive's identity");
        if (!m_hub.Start(m_hubExe))
            return Fail("TovaloHub did not start");
        HWND notice = m_hub.WaitForWindowOfClass(kDialogClass, kStepMs);
        if (notice == nullptr)
            return Fail("no USB connection notice");
        Save(L"0 usb connection notice");
        PostMessageW(notice, WM_COMMAND, IDOK, 0);
        if (m_hub.WaitForMainWindow(kStepMs) == nullptr)
            return Fail("no main window");
        const std::wstring noDevice = StringTableText(IDS_CONNECT_DEVICE);
        if (!WaitFor([&] { return m_hub.Message() == noDevice && !Dialog(); }, kStepMs))
            return Fail("the window did not come to rest without a device");
        Save(L"1 no device");

        SetDriveIdentity(m_drive, m_identity);
        Say("The Tovalo is plugged in: TovaloHub scans the drives again and checks it.");
        PostMessageW(m_hub.Main(), WM_KEYDOWN, VK_F5, 0);
        CaptureCheck();
        if (!WaitFor([&] { return !Dialog() && m_hub.Message() != noDevice; }, kStepMs))
            return Fail("the check did not end");
        return true;
    }

    // The check's popup can be gone quickly: shots one after the other for as long as it stays,
    // keeping the last one taken while it was still open.
    void CaptureCheck()
    {
        HWND popup = nullptr;
        if (!WaitFor([&] { return (popup = Dialog()) != nullptr; }, kStepMs)) {
            Say("  (no check popup seen)");
            return;
        }
        const ULONGLONG seen = GetTickCount64();
        CapturedImage kept;
        for (;;) {
            Sleep(40);
            CapturedImage shot = Screen();
            if (!IsWindowVisible(popup))
                break;
            kept = std::move(shot);
        }
        char line[96];
        std::snprintf(line, sizeof line, "  the check popup was open for %.2f s",
                      static_cast<double>(GetTickCount64() - seen) / 1000.0);
        Say(line);
        if (kept.Empty())
            Say("  (the check was over before a screenshot)");
        else
            Save(L"2 checking", kept);
    }

    bool UpdateAndUnplug()
    {
        const std::wstring found = m_hub.Message();
        if (found != StringTableText(IDS_BOTH_UPDATES) && found != StringTableText(IDS_SOFTWARE_UPDATE) &&
            found != StringTableText(IDS_DATABASE_UPDATE))
            return Fail(("the check found no update: " + ToUtf8(found)).c_str());
        Save(L"3 updates available");

        const ULONGLONG started = GetTickCount64();
        Click(m_hub.StartButton());
        if (!WaitFor([&] { return IsWindowVisible(m_hub.StopButton()) != FALSE || Dialog() != nullptr; }, kStepMs))
            return Fail("the run did not start");
        Say("Start pressed: TovaloHub downloads and installs the packages.");
        if (!m_shots.empty()) {
            // Taken at once, without the settling pause of the other shots (the run may end within
            // it), and kept only when the complete dialog had not come up by the end of the capture.
            WaitFor([&] { return m_hub.BarPosition(kOverallBar) >= 10 || Dialog() != nullptr; }, kRunMs);
            CapturedImage shot = Screen();
            if (Dialog() == nullptr)
                Save(L"4 updating", shot);
            else
                Say("  (the run was over before a screenshot)");
        }
        HWND complete = m_hub.WaitForWindowOfClass(kDialogClass, kRunMs);
        if (complete == nullptr)
            return Fail("no update-complete dialog");
        const double seconds = static_cast<double>(GetTickCount64() - started) / 1000.0;
        Sleep(200);
        if (m_hub.Message() != StringTableText(IDS_UP_TO_DATE))
            return Fail(("the run failed: " + ToUtf8(MessageBoxText(complete))).c_str());
        Save(L"5 finished");
        char line[96];
        std::snprintf(line, sizeof line, "The update is complete after %.1f s.", seconds);
        Say(line);

        // Unplugged: the dialog's OK comes alive, and the window has no device once it is closed.
        SetDriveIdentity(m_drive, L"");
        PostMessageW(m_hub.Main(), WM_KEYDOWN, VK_F5, 0);
        HWND ok = GetDlgItem(complete, IDOK);
        if (!WaitFor([&] { return IsWindowEnabled(ok) != FALSE; }, kStepMs))
            return Fail("the update-complete dialog did not switch to its restart look");
        Save(L"6 finished unplugged");
        PostMessageW(complete, WM_COMMAND, IDOK, 0);
        const std::wstring noDevice = StringTableText(IDS_CONNECT_DEVICE);
        if (!WaitFor([&] { return !Dialog() && m_hub.Message() == noDevice; }, kStepMs))
            return Fail("the window did not return to its no-device look");
        Say("The Tovalo is unplugged: TovaloHub waits for the next device.");
        if (!m_hub.Close(kStepMs))
            return Fail("TovaloHub did not end");
        return true;
    }

    HWND Dialog() const { return m_hub.FindWindowOfClass(kDialogClass); }

    // The main window's area of the screen, with the dialogs centred over it.
    CapturedImage Screen() const
    {
        RECT area{};
        GetWindowRect(m_hub.Main() != nullptr ? m_hub.Main() : Dialog(), &area);
        return CaptureScreen(area);
    }

    // A settled window's shot: what other windows left on the screen painted over first.
    void Save(const std::wstring& name)
    {
        if (m_shots.empty())
            return;
        HWND window = m_hub.Main() != nullptr ? m_hub.Main() : Dialog();
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
        Sleep(500);
        Save(name, Screen());
    }
    void Save(const std::wstring& name, const CapturedImage& shot)
    {
        if (m_shots.empty())
            return;
        const std::wstring path = m_shots + L"\\" + name + L".png";
        Say((shot.SavePng(path) ? "  screenshot: " : "  screenshot failed: ") + ToUtf8(path));
    }

    std::wstring m_hubExe;
    std::wstring m_drive;
    std::wstring m_identity;
    std::wstring m_shots;
    HubProcess m_hub;
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: hub_driver HUB_EXE DRIVE IDENTITY [SCREENSHOT_FOLDER]\n");
        return 2;
    }
    std::wstring shots = argc == 5 ? argv[4] : L"";
    if (!shots.empty())
        CreateDirectoryW(shots.c_str(), nullptr);
    Tour tour(argv[1], argv[2], argv[3], shots);
    return tour.Run() ? 0 : 1;
}
