// TovaloRefresh's main window inside the test process (its resources are linked in), so that
// focus and painted pixels can be read while its three steps run against the local update server.
#include "refresh/main_frame.h"

#include "refresh/resource.h"
#include "tests/refresh/refresh_program_fixture.h"

namespace {

using namespace testing_support;

// Handles this thread's messages one by one until done() or timeoutMs; false on the time limit.
template <typename Done>
bool PumpUntil(Done done, DWORD timeoutMs = kTimeoutMs)
{
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        MSG message;
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            Sleep(10);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

HWND ChildAt(HWND window, const RECT& rect)
{
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT at;
        GetWindowRect(child, &at);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&at), 2);
        if (EqualRect(&at, &rect))
            return child;
    }
    return nullptr;
}

std::wstring TextOf(HWND control)
{
    wchar_t text[256] = {};
    GetWindowTextW(control, text, 256);
    return text;
}

const RECT kStepLabels[] = {{81, 85, 210, 98}, {81, 107, 250, 120}, {81, 129, 186, 142}};
const RECT kFileName = {58, 163, 208, 175};
const RECT kFileCount = {306, 207, 406, 219};

class MainFrameTest : public RefreshProgram {};

TEST_F(MainFrameTest, StepsFollowTheRun)
{
    ListInstalledFiles();
    const size_t size = 32 * 1024;
    const std::string body = FaultBody(size);
    m_release.AddFile(L"TovaloHub.exe", body);
    m_release.WriteList();
    RefreshServers servers = m_release.Servers();
    servers.releaseServer = UpdateServerUrl() + L"/fault/slow/" + std::to_wstring(size) + L"/100";
    ServerOverrides overrides(servers);

    CMainFrame frame;
    ASSERT_TRUE(frame.Create(m_install.Path() + L"\\"));
    HWND window = frame.m_hWnd;
    HWND labels[3];
    for (int i = 0; i < 3; ++i)
        labels[i] = ChildAt(window, kStepLabels[i]);

    // Step 1 current: its label has the focus; the other two are disabled.
    EXPECT_EQ(GetFocus(), labels[0]);
    EXPECT_TRUE(IsWindowEnabled(labels[0]));
    EXPECT_FALSE(IsWindowEnabled(labels[1]));
    EXPECT_FALSE(IsWindowEnabled(labels[2]));

    // Step 2 current while the file comes in slowly.
    ASSERT_TRUE(PumpUntil([&] { return TextOf(ChildAt(window, kFileName)) == L"TovaloHub.exe"; }));
    EXPECT_FALSE(IsWindowEnabled(labels[1])) << "the step 2 label stays disabled until every file is in";
    ASSERT_EQ(frame.m_files.size(), 1u);
    EXPECT_EQ(frame.m_fileCount, 1);
    EXPECT_EQ(frame.m_total.load(), size);

    // Step 3 and the end: the window closes itself with the update done.
    ASSERT_TRUE(PumpUntil([&] { return frame.m_hWnd == nullptr; }));
    EXPECT_TRUE(frame.m_updateDone);
    EXPECT_EQ(frame.m_doneCount.load(), 1);
    EXPECT_EQ(ReadFileBytes(Path(L"TovaloHub.exe")), body);
    ExpectNoLeftovers();
}

TEST_F(MainFrameTest, StepsAtTheEndOfTheDownloads)
{
    ListInstalledFiles();
    m_release.AddFile(L"TovaloHub.exe", "new hub");
    m_release.AddFile(L"TovaloSwap.exe", "new swap");
    m_release.WriteList();
    ServerOverrides overrides(m_release.Servers());

    CMainFrame frame;
    ASSERT_TRUE(frame.Create(m_install.Path() + L"\\"));
    HWND window = frame.m_hWnd;
    HWND labels[3];
    for (int i = 0; i < 3; ++i)
        labels[i] = ChildAt(window, kStepLabels[i]);
    // Replacing is posted after the last file: caught here, before it runs.
    ASSERT_TRUE(PumpUntil([&] { return TextOf(ChildAt(window, kFileCount)) == L"2 / 2"; }));
    EXPECT_TRUE(IsWindowEnabled(labels[0]));
    EXPECT_TRUE(IsWindowEnabled(labels[1]));
    EXPECT_FALSE(IsWindowEnabled(labels[2]));
    ASSERT_TRUE(PumpUntil([&] { return frame.m_hWnd == nullptr; }));
    EXPECT_TRUE(frame.m_updateDone);
    EXPECT_EQ(ReadFileBytes(Path(L"TovaloSwap.exe")), "new swap");
}

}  // namespace
