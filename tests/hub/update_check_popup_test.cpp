// The update check popup run modally over a main-window-sized owner, with the device's files
// played by a fake: its face and pictures read through Win32, the animation stepped, the check's
// result returned, and a close in the middle of a slow check cancelling it.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "check/package_selection.h"
#include "common/window_messages.h"
#include "device/update_target.h"
#include "framework/frame_window.h"
#include "hub/update_check_popup.h"
#include "tests/support/test_support.h"
#include "tools/window_helpers/window_support.h"

namespace {

using namespace testing_support;
using namespace window_helpers;

constexpr RECT kFrameRect{95, 113, 356, 230};

// Files by device path; every look takes delayMs.
class FakeDeviceFiles : public IDeviceFiles {
public:
    int64_t FileSize(const std::wstring& devicePath) override
    {
        ++looks;
        Sleep(delayMs);
        auto found = sizes.find(devicePath);
        return found == sizes.end() ? 0 : found->second;
    }
    std::wstring FileDigest(const std::wstring& devicePath) override
    {
        ++looks;
        return L"";
    }
    std::map<std::wstring, int64_t> sizes;
    DWORD delayMs = 0;
    std::atomic<int> looks{0};
};

CPackageInfo Package(int kind, int group, const wchar_t* name, int64_t size)
{
    CPackageInfo package;
    package.kind = kind;
    package.group = group;
    package.fileName = name;
    package.directory = L"GOLF\\";
    package.size = size;
    return package;
}

class UpdateCheckPopupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_owner.Create(L"owner", 0, 573, 728, WS_POPUP | WS_VISIBLE));
        SetWindowPos(m_owner.m_hWnd, nullptr, 100, 20, 573, 728, SWP_NOZORDER);
        m_model.firmwareVersion = L"122";  // the device's: no software selected by version
    }

    // Runs the popup while `user` works on it from another thread; returns DoModal's result.
    INT_PTR RunModal(CUpdateCheckPopupDlg& popup, const std::function<void(HWND)>& user)
    {
        popup.m_modelInfo = &m_model;
        popup.m_device = &m_device;
        std::thread helper([&] {
            HWND window = WaitForOwnDialog();
            if (window == nullptr) {
                ADD_FAILURE() << "no popup appeared";
                return;
            }
            user(window);
        });
        INT_PTR result = popup.DoModal(m_owner.m_hWnd);
        helper.join();
        return result;
    }

    // The index of the one picture shown; -1 when not exactly one is.
    static int ShownFrame(HWND popup)
    {
        int shown = -1;
        int index = 0;
        for (HWND child : ChildrenInOrder(popup)) {
            if (!SameRect(RectInParent(child), kFrameRect))
                continue;
            if (IsWindowVisible(child)) {
                if (shown != -1)
                    return -1;
                shown = index;
            }
            ++index;
        }
        return shown;
    }

    CFrameWindow m_owner;
    CModelInformation m_model;
    CTovaloDisk m_device{L"M:\\", L"\\??\\USBSTOR#Disk&Ven_KX505T&Prod_GPS_122&Rev_1.00#1&0#{x}"};
    FakeDeviceFiles m_files;
};

TEST_F(UpdateCheckPopupTest, ShowsItsFaceAndEndsWithTheCheckResult)
{
    m_model.packages = {Package(1, 0, L"MASTER.DAT", 10), Package(1, 1, L"A.DAT", 20), Package(2, 1, L"A.IDX", 5),
                        Package(2, 2, L"B.IDX", 7)};
    m_files.sizes = {
        {L"M:\\GOLF\\MASTER.DAT", 9}, {L"M:\\GOLF\\A.DAT", 20}, {L"M:\\GOLF\\A.IDX", 5}, {L"M:\\GOLF\\B.IDX", 7}};
    m_files.delayMs = 1000;  // long enough to look at the popup while it checks
    CUpdateCheckPopupDlg popup(&m_files);
    RECT rect{};
    std::vector<ChildState> children;
    LRESULT hit = 0;
    int closeId = 0;
    HWND shown = nullptr;
    INT_PTR result = RunModal(popup, [&](HWND window) {
        shown = window;
        GetWindowRect(window, &rect);
        children = ChildStates(window);
        closeId = children.empty() ? 0 : GetDlgCtrlID(children[0].window);
        hit = SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(rect.left + 200, rect.top + 200));
    });
    ASSERT_EQ(result, IDOK);
    EXPECT_FALSE(IsWindow(shown)) << "the popup stayed after its check completed";
    EXPECT_EQ(rect.right - rect.left, 464);
    EXPECT_EQ(rect.bottom - rect.top, 281);
    EXPECT_EQ(hit, HTCAPTION);  // dragged from any point

    // The close button, then seven pictures at one place.
    ASSERT_EQ(children.size(), 8u);
    EXPECT_TRUE(SameRect(children[0].rect, {442, 4, 460, 22})) << Describe(children[0].rect);
    EXPECT_EQ(closeId, 8100);
    for (size_t i = 1; i < children.size(); ++i)
        EXPECT_TRUE(SameRect(children[i].rect, kFrameRect)) << i << " at " << Describe(children[i].rect);

    // The master changed: every database package is selected, in file order.
    std::vector<std::wstring> names;
    for (const CPackageInfo& package : popup.m_selectedPackages)
        names.push_back(package.fileName);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"MASTER.DAT", L"A.DAT", L"A.IDX", L"B.IDX"}));
}

TEST_F(UpdateCheckPopupTest, AnimationRunsForwardAndBack)
{
    m_model.packages = {Package(2, 1, L"A.IDX", 5)};
    m_files.delayMs = 3000;
    CUpdateCheckPopupDlg popup(&m_files);
    std::vector<int> frames;
    INT_PTR result = RunModal(popup, [&](HWND window) {
        // Step it by hand, without the timer's own ticks in between.
        KillTimer(window, TIMER_ANIMATION);
        frames.push_back(ShownFrame(window));
        for (int i = 0; i < 14; ++i) {
            SendMessageW(window, WM_TIMER, TIMER_ANIMATION, 0);
            frames.push_back(ShownFrame(window));
        }
        PostMessageW(window, WM_COMMAND, 8100, 0);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 0, 1, 2}));
}

TEST_F(UpdateCheckPopupTest, CloseDuringASlowCheckCancelsItWithinOnePackage)
{
    for (int i = 0; i < 200; ++i)
        m_model.packages.push_back(Package(2, 1, L"F.IDX", 5));
    m_files.delayMs = 20;  // 200 packages: 4 s
    CUpdateCheckPopupDlg popup(&m_files);
    int looksAtClose = 0;
    DWORD closedAt = 0;
    INT_PTR result = RunModal(popup, [&](HWND window) {
        while (m_files.looks < 3)
            Sleep(5);
        PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);  // no OK: Enter changes nothing
        Sleep(100);
        looksAtClose = m_files.looks;
        closedAt = GetTickCount();
        PostMessageW(window, WM_COMMAND, 8100, 0);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_LT(GetTickCount() - closedAt, 1000u);
    EXPECT_LE(m_files.looks, looksAtClose + 2);
    EXPECT_TRUE(popup.m_selectedPackages.empty());
}

TEST_F(UpdateCheckPopupTest, EscapeClosesLikeTheCloseButton)
{
    m_model.packages = {Package(2, 1, L"A.IDX", 5)};
    m_files.delayMs = 3000;
    CUpdateCheckPopupDlg popup(&m_files);
    INT_PTR result = RunModal(popup, [&](HWND window) { PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0); });
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(UpdateCheckPopupTest, AnEmptyPackageListCompletesAtOnce)
{
    CUpdateCheckPopupDlg popup(&m_files);
    popup.m_modelInfo = &m_model;
    popup.m_device = &m_device;
    EXPECT_EQ(popup.DoModal(m_owner.m_hWnd), IDOK);
    EXPECT_TRUE(popup.m_selectedPackages.empty());
    EXPECT_EQ(m_files.looks, 0);
}

}  // namespace
