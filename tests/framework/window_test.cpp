#include <gtest/gtest.h>

#include <vector>

#include "framework/frame_window.h"

namespace {

class RecordingWindow : public CFrameWindow {
public:
    bool m_refuseCreation = false;
    std::vector<UINT> m_commands;
    SIZE m_size{};

protected:
    bool OnCreate(const CREATESTRUCTW&) override { return !m_refuseCreation; }
    bool OnCommand(UINT id, UINT notifyCode, HWND) override
    {
        m_commands.push_back(id);
        return id == 1;  // only command 1 is known to this window
    }
    void OnSize(UINT, int width, int height) override { m_size = {width, height}; }
};

TEST(Window, MessagesReachTheObjectsHandlers)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create(L"dispatch", 0, 300, 200));
    SendMessageW(window.m_hWnd, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
    SendMessageW(window.m_hWnd, WM_COMMAND, MAKEWPARAM(2, 0), 0);
    SendMessageW(window.m_hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(120, 45));
    EXPECT_EQ(window.m_commands, (std::vector<UINT>{1, 2}));
    EXPECT_EQ(window.m_size.cx, 120);
    EXPECT_EQ(window.m_size.cy, 45);

    wchar_t title[32] = {};
    GetWindowTextW(window.m_hWnd, title, 32);
    EXPECT_STREQ(title, L"dispatch");
}

TEST(Window, RefusedCreationLeavesNoWindow)
{
    RecordingWindow window;
    window.m_refuseCreation = true;
    EXPECT_FALSE(window.Create(L"refused", 0));
    EXPECT_EQ(window.m_hWnd, nullptr);
}

TEST(Window, CloseDestroysAndTheObjectForgetsItsHandle)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create(L"closing", 0));
    HWND handle = window.m_hWnd;
    SendMessageW(handle, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(window.m_hWnd, nullptr);
}

TEST(Window, DeletedObjectTakesItsWindowAlong)
{
    HWND handle = nullptr;
    {
        RecordingWindow window;
        ASSERT_TRUE(window.Create(L"scoped", 0));
        handle = window.m_hWnd;
    }
    EXPECT_FALSE(IsWindow(handle));
}

}  // namespace
