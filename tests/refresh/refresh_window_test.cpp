// TovaloRefresh's window as a user meets it, read through Win32 while a slow download runs.
#include <cstdio>

#include "common/md5.h"
#include "tests/refresh/refresh_program_fixture.h"

namespace {

using namespace testing_support;

struct Control {
    std::wstring className;
    UINT id;
    RECT rect;  // in the window's client coordinates
    bool visible;
    bool enabled;
    std::wstring text;
};

std::vector<Control> ChildrenOf(HWND window)
{
    std::vector<Control> controls;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        Control control;
        wchar_t buffer[256] = {};
        GetClassNameW(child, buffer, 256);
        control.className = buffer;
        control.id = static_cast<UINT>(GetDlgCtrlID(child));
        GetWindowRect(child, &control.rect);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&control.rect), 2);
        control.visible = IsWindowVisible(child) != FALSE;
        control.enabled = IsWindowEnabled(child) != FALSE;
        GetWindowTextW(child, buffer, 256);
        control.text = buffer;
        controls.push_back(control);
    }
    return controls;
}

std::wstring TextOfChildAt(HWND window, const RECT& rect)
{
    for (const Control& control : ChildrenOf(window))
        if (EqualRect(&control.rect, &rect))
            return control.text;
    return L"<none>";
}

class RefreshWindow : public RefreshProgram {};

TEST_F(RefreshWindow, ShowsTheThreeStepsWhileDownloading)
{
    ListInstalledFiles();
    WriteFileBytes(Path(L"TovaloSwap.exe"), m_recorderBytes);
    // 48 KiB at 1 KiB every 100 ms: the download takes about five seconds.
    const size_t size = 48 * 1024;
    const std::string body = FaultBody(size);
    m_release.AddFile(L"TovaloHub.exe", body);
    m_release.WriteList();
    RefreshServers servers = m_release.Servers();
    servers.releaseServer = UpdateServerUrl() + L"/fault/slow/" + std::to_wstring(size) + L"/100";
    ServerOverrides overrides(servers);
    MessageBoxAnswerer answerer(kTitle, IDOK);

    STARTUPINFOW startup = {sizeof startup};
    PROCESS_INFORMATION process = {};
    std::wstring line = L"\"" + Path(L"TovaloRefresh.exe") + L"\" \"\"";
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    CHandle processHandle(process.hProcess), threadHandle(process.hThread);
    HWND window = WaitForWindowOf(process.dwProcessId, kTitle);
    ASSERT_NE(window, nullptr);

    const RECT fileName = {58, 163, 208, 175};
    const RECT fileBytes = {306, 163, 406, 175};
    const RECT fileCount = {306, 207, 406, 219};
    DWORD start = GetTickCount();
    while (TextOfChildAt(window, fileBytes).find(L"KB / 48KB") == std::wstring::npos && GetTickCount() - start < 20000)
        Sleep(50);
    Sleep(400);  // a few kilobytes in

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

    // Every control of the window, in creation order.
    struct Expected {
        UINT id;
        RECT rect;
        bool enabled;
        std::wstring text;  // "*" for any
    } const expected[] = {
        {1002, {58, 85, 71, 98}, true, L""},
        {1002, {81, 85, 210, 98}, true, L""},    // step 1 done
        {1004, {58, 107, 71, 120}, true, L""},
        {1004, {81, 107, 250, 120}, false, L""},  // step 2 runs: disabled until every file is in
        {1006, {58, 129, 71, 142}, true, L""},
        {1006, {81, 129, 186, 142}, false, L""},
        {1007, fileName, true, L"TovaloHub.exe"},
        {1007, fileBytes, true, L"*"},
        {1009, {55, 185, 409, 195}, true, L""},
        {65535, {58, 207, 258, 219}, true, L"全体進行状況"},
        {1007, fileCount, true, L""},  // no file finished yet
        {1010, {55, 229, 409, 239}, true, L""},
    };
    std::vector<Control> controls = ChildrenOf(window);
    ASSERT_EQ(controls.size(), std::size(expected));
    for (size_t i = 0; i < controls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(controls[i].id, expected[i].id);
        EXPECT_TRUE(EqualRect(&controls[i].rect, &expected[i].rect))
            << controls[i].rect.left << "," << controls[i].rect.top << "," << controls[i].rect.right << ","
            << controls[i].rect.bottom;
        EXPECT_TRUE(controls[i].visible);
        EXPECT_EQ(controls[i].enabled, expected[i].enabled);
        if (expected[i].text != L"*")
            EXPECT_EQ(controls[i].text, expected[i].text);
    }
    int received = -1, total = -1;
    EXPECT_EQ(swscanf(TextOfChildAt(window, fileBytes).c_str(), L"%dKB / %dKB", &received, &total), 2);
    // The engine reports whole chunks: a small file shows 0 until it is complete.
    EXPECT_GE(received, 0);
    EXPECT_LT(received, 48);
    EXPECT_EQ(total, 48);

    // Alt+F4 is swallowed: the window stays.
    PostMessageW(window, WM_SYSKEYDOWN, VK_F4, 1 << 29);
    Sleep(300);
    EXPECT_TRUE(IsWindow(window));

    // The download ends, the file goes in place, the window closes and TovaloSwap starts.
    EXPECT_EQ(WaitForSingleObject(process.hProcess, kTimeoutMs), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(answerer.Count(), 0) << ToUtf8(answerer.LastText());
    EXPECT_EQ(ReadFileBytes(Path(L"TovaloHub.exe")), body);
    EXPECT_EQ(WaitForRecordedLines(Path(L"TovaloSwap.exe"), 1),
              std::vector<std::wstring>{L"\"" + Path(L"TovaloSwap.exe") + L"\" TovaloRefresh.exe"});
}

}  // namespace
