// TovaloRefresh's window as a user meets it, read through Win32 while a download waits.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>

#include "common/md5.h"
#include "common/utf8.h"
#include "tests/refresh/refresh_program_fixture.h"

namespace {

using namespace testing_support;
using namespace window_helpers;

std::wstring TextOfChildAt(HWND window, const RECT& rect)
{
    HWND child = ChildAt(window, rect);
    return child != nullptr ? WindowText(child) : L"<none>";
}

class RefreshWindow : public RefreshProgram {};

TEST_F(RefreshWindow, ShowsTheThreeStepsWhileDownloading)
{
    ListInstalledFiles();
    WriteFileBytes(Path(L"TovaloSwap.exe"), m_recorderBytes);
    // 48 KiB held at a gate of the server: the window is read while the download waits.
    const size_t size = 48 * 1024;
    const std::string body = FaultBody(size);
    m_release.AddFile(L"Tovalo map.dat", body);
    m_release.WriteList();
    UpdateServers servers = m_release.Servers();
    ServerGate gate;
    servers.releaseServer = UpdateServerUrl() + FromUtf8(gate.Route("/fault/slow/" + std::to_string(size) + "/10"));
    ServerOverrides overrides(servers);
    MessageBoxAnswerer answerer(kTitle, IDOK);

    DWORD processId = 0;
    CHandle process = StartRefresh(processId);
    ASSERT_TRUE(process.IsValid());
    HWND window = WaitForProcessWindow(processId, nullptr, kTitle);
    ASSERT_NE(window, nullptr);

    const RECT fileName = {58, 163, 208, 175};
    const RECT fileBytes = {306, 163, 406, 175};
    const RECT fileCount = {306, 207, 406, 219};
    ASSERT_TRUE(gate.WaitUntilHeld(1));
    ASSERT_TRUE(WaitFor([&] { return TextOfChildAt(window, fileBytes).find(L"KB / 48KB") != std::wstring::npos; }));

    // The window: the background's size, centred, without caption or frame, dragged from anywhere.
    RECT frame;
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.right - frame.left, 464);
    EXPECT_EQ(frame.bottom - frame.top, 260);
    EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXSCREEN) - 464) / 2);
    EXPECT_EQ(frame.top, (GetSystemMetrics(SM_CYSCREEN) - 260) / 2);
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU));
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
    for (POINT at : {POINT{5, 5}, POINT{232, 130}, POINT{450, 250}}) {
        ClientToScreen(window, &at);
        EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)), HTCAPTION);
    }

    // Every control of the window, in creation order: the skinned controls over their standard
    // classes (pictures, owner-drawn buttons, statics and progress bars).
    struct Expected {
        const wchar_t* className;
        DWORD style;  // bits that must be set
        UINT id;
        RECT rect;
        bool enabled;
        std::wstring text;  // "*" for any
    } const expected[] = {
        {L"Static", SS_BITMAP, 1002, {58, 85, 71, 98}, true, L""},
        {L"Button", BS_OWNERDRAW, 1002, {81, 85, 210, 98}, true, L""},  // step 1 done
        {L"Static", SS_BITMAP, 1004, {58, 107, 71, 120}, true, L""},
        {L"Button", BS_OWNERDRAW, 1004, {81, 107, 250, 120}, false, L""},  // step 2 runs: disabled until every file is
                                                                           // in
        {L"Static", SS_BITMAP, 1006, {58, 129, 71, 142}, true, L""},
        {L"Button", BS_OWNERDRAW, 1006, {81, 129, 186, 142}, false, L""},
        {L"Static", SS_LEFT, 1007, fileName, true, L"Tovalo map.dat"},
        {L"Static", SS_RIGHT, 1007, fileBytes, true, L"*"},
        {PROGRESS_CLASSW, 0, 1009, {55, 185, 409, 195}, true, L""},
        {L"Static", SS_LEFT, 65535, {58, 207, 258, 219}, true, L"全体進行状況"},
        {L"Static", SS_RIGHT, 1007, fileCount, true, L""},  // no file finished yet
        {PROGRESS_CLASSW, 0, 1010, {55, 229, 409, 239}, true, L""},
    };
    std::vector<HWND> children = ChildrenInOrder(window);
    ASSERT_EQ(children.size(), std::size(expected));
    for (size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(i);
        HWND child = children[i];
        EXPECT_EQ(ClassName(child), expected[i].className);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE)) & expected[i].style, expected[i].style);
        EXPECT_EQ(static_cast<UINT>(GetDlgCtrlID(child)), expected[i].id);
        EXPECT_TRUE(SameRect(RectInParent(child), expected[i].rect)) << Describe(RectInParent(child));
        EXPECT_TRUE(IsWindowVisible(child));
        EXPECT_EQ(IsWindowEnabled(child) != FALSE, expected[i].enabled);
        if (expected[i].text != L"*") {
            EXPECT_EQ(WindowText(child), expected[i].text);
        }
    }
    // The file bar counts percent, the overall bar files; nothing is finished yet.
    EXPECT_EQ(SendMessageW(children[8], PBM_GETRANGE, FALSE, 0), 100);
    EXPECT_EQ(SendMessageW(children[11], PBM_GETRANGE, FALSE, 0), 1);
    EXPECT_EQ(SendMessageW(children[11], PBM_GETPOS, 0, 0), 0);
    int received = -1, total = -1;
    EXPECT_EQ(swscanf(TextOfChildAt(window, fileBytes).c_str(), L"%dKB / %dKB", &received, &total), 2);
    // Nothing has come yet.
    EXPECT_EQ(received, 0);
    EXPECT_EQ(total, 48);

    // Alt+F4 is swallowed: the window stays (the download still waits, so nothing else ends it).
    PostMessageW(window, WM_SYSKEYDOWN, VK_F4, 1 << 29);
    Sleep(300);
    EXPECT_TRUE(IsWindow(window));
    gate.Open();

    // The download ends, the file goes in place, the window closes and TovaloSwap starts.
    EXPECT_EQ(WaitForSingleObject(process.Get(), kTimeoutMs), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(answerer.Count(), 0) << ToUtf8(answerer.LastText());
    EXPECT_EQ(ReadFileBytes(Path(L"Tovalo map.dat")), body);
    EXPECT_EQ(WaitForRecordedLines(Path(L"TovaloSwap.exe"), 1),
              std::vector<std::wstring>{L"\"" + Path(L"TovaloSwap.exe") + L"\" TovaloRefresh.exe"});
}

}  // namespace
