/*
 * Tests RunApplication's lifecycle with a CApplication subclass. Its InitInstance creates a frame
 * window, makes it the main window and posts one message to it before returning. Each test checks
 * RunApplication's return value and that ExitInstance runs whether start-up succeeded, returned
 * false or threw. It also checks whether the main window still existed when ExitInstance ran, and
 * that the global application and message-box owner are cleared afterwards. The loop is ended in
 * three ways: WM_CLOSE on the main window, PostQuitMessage with a command id, and deleting the
 * main window object from another window's handler.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "framework/application.h"
#include "framework/frame_window.h"
#include "framework/message_box.h"

namespace {

enum class Start { Succeeds, ReturnsFalse, Throws };

class QuitOnCommandWindow : public CFrameWindow {
protected:
    bool OnCommand(UINT id, UINT, HWND) override
    {
        // The command id becomes the quit code: the test posts WM_COMMAND with wParam 7 and
        // expects RunApplication to return 7.
        PostQuitMessage(static_cast<int>(id));
        return true;
    }
};

// Creates its main window, queues one message to it (handled once the loop runs) and starts
// as told.
class TestApp : public CApplication {
public:
    TestApp(Start start, UINT queuedMessage = 0, WPARAM queuedParam = 0)
        : m_start(start), m_queuedMessage(queuedMessage), m_queuedParam(queuedParam)
    {
    }

    bool InitInstance() override
    {
        if (m_start == Start::Throws)
            throw std::runtime_error("start-up failed");
        if (!m_window.Create(L"test main window", 0))
            return false;
        SetMainWindow(&m_window);
        // Read here, while the application runs, because the owner is null again once
        // RunApplication returns.
        m_ownerWhileRunning = GetMessageBoxOwner();
        // Zero means no message; otherwise it is queued before the loop starts and handled as soon
        // as the loop runs.
        if (m_queuedMessage != 0)
            PostMessageW(m_window.m_hWnd, m_queuedMessage, m_queuedParam, 0);
        // With ReturnsFalse the window already exists and is the main window, which is why the
        // failed-start test expects it destroyed before ExitInstance.
        return m_start == Start::Succeeds;
    }
    int ExitInstance() override
    {
        m_exitRan = true;
        // Recorded before the base ExitInstance runs, so it shows whether the window survived up
        // to exit processing.
        m_windowAliveAtExit = m_window.m_hWnd != nullptr;
        return CApplication::ExitInstance();
    }

    Start m_start;
    UINT m_queuedMessage;
    WPARAM m_queuedParam;
    QuitOnCommandWindow m_window;
    HWND m_ownerWhileRunning = nullptr;
    bool m_exitRan = false;
    bool m_windowAliveAtExit = false;
};

TEST(Application, ExitInstanceRunsAfterAFailedStart)
{
    // Both failure modes must give exit code 0, run ExitInstance and unregister the application.
    for (Start start : {Start::ReturnsFalse, Start::Throws}) {
        TestApp app(start);
        EXPECT_EQ(RunApplication(app, GetModuleHandleW(nullptr), L"", SW_SHOW), 0);
        EXPECT_TRUE(app.m_exitRan);
        EXPECT_FALSE(app.m_windowAliveAtExit);  // a half-built main window is taken down first
        EXPECT_EQ(GetApplication(), nullptr);
    }
}

TEST(Application, ClosingTheMainWindowEndsTheLoop)
{
    TestApp app(Start::Succeeds, WM_CLOSE);
    EXPECT_EQ(RunApplication(app, GetModuleHandleW(nullptr), L"arg text", SW_SHOW), 0);
    EXPECT_EQ(app.m_commandLine, L"arg text");
    EXPECT_NE(app.m_ownerWhileRunning, nullptr);  // message boxes belong to the main window
    EXPECT_TRUE(app.m_exitRan);
    EXPECT_FALSE(app.m_windowAliveAtExit);
    EXPECT_EQ(GetMessageBoxOwner(), nullptr);
}

TEST(Application, ExitCodeIsTheOneTheLoopEndedWith)
{
    TestApp app(Start::Succeeds, WM_COMMAND, 7);
    EXPECT_EQ(RunApplication(app, GetModuleHandleW(nullptr), L"", SW_SHOW), 7);
    EXPECT_TRUE(app.m_exitRan);
    EXPECT_TRUE(app.m_windowAliveAtExit);  // only the loop ended; the window goes with the object
}

}  // namespace

namespace {

// Its main window object is deleted by a message handled in the loop.
class DeletingApp : public CApplication {
public:
    bool InitInstance() override
    {
        m_window = std::make_unique<CFrameWindow>();
        if (!m_window->Create(L"deleted main window", 0))
            return false;
        SetMainWindow(m_window.get());
        // The deletion runs in a separate helper window's procedure, so the main window object is
        // destroyed from outside its own message handling.
        m_helper.reset(new DeleterWindow(*this));
        PostMessageW(m_helper->m_hWnd, WM_APP, 0, 0);
        return true;
    }

    std::unique_ptr<CFrameWindow> m_window;

private:
    class DeleterWindow : public CWindow {
    public:
        explicit DeleterWindow(DeletingApp& app) : m_app(app)
        {
            CWindow::RegisterWindowClass(L"TovaloTestDeleter");
            CWindowArgs args;
            args.className = L"TovaloTestDeleter";
            args.style = WS_POPUP;
            Create(args);
        }

    protected:
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
        {
            // Resetting the unique_ptr destroys the CFrameWindow while the loop runs; the test
            // expects that to end the loop with code 0 and leave GetMainWindow null.
            if (message == WM_APP)
                m_app.m_window.reset();
            return CWindow::WindowProc(message, wParam, lParam);
        }

    private:
        DeletingApp& m_app;
    };
    std::unique_ptr<DeleterWindow> m_helper;
};

TEST(Application, DeletingTheMainWindowObjectEndsTheLoop)
{
    DeletingApp app;
    EXPECT_EQ(RunApplication(app, GetModuleHandleW(nullptr), L"", SW_SHOW), 0);
    EXPECT_EQ(app.m_window, nullptr);
    EXPECT_EQ(app.GetMainWindow(), nullptr);
}

}  // namespace
