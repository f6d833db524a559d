/*
 * Runs the process's life for one application object. RunApplication records it as the global
 * object, fills its start-up fields and calls InitInstance, then goes on either into the message
 * loop or straight to ExitInstance. The window given to SetMainWindow also becomes the owner of
 * message boxes.
 */
#include "framework/application.h"

#include "framework/message_box.h"
#include "framework/message_loop.h"
#include "framework/window.h"

namespace {
CApplication* g_application = nullptr;
}  // namespace

CApplication::CApplication() = default;

CApplication::~CApplication()
{
    // Clears the global only while it still points here, so destroying some other application
    // object leaves the running one in place.
    if (g_application == this)
        g_application = nullptr;
}

int CApplication::Run()
{
    MSG message;
    BOOL result;
    while ((result = GetMessageW(&message, nullptr, 0, 0)) != 0) {
        // GetMessageW returns -1 on failure; the loop then stops and m_exitCode keeps its earlier
        // value, 0 unless it was set before.
        if (result == -1)
            break;
        ProcessQueuedMessage(message);
    }
    if (result == 0)
        m_exitCode = static_cast<int>(message.wParam);
    return ExitInstance();
}

void CApplication::SetMainWindow(CWindow* window)
{
    m_pMainWnd = window;
    SetMessageBoxOwner(window != nullptr ? window->m_hWnd : nullptr);
}

CApplication* GetApplication() { return g_application; }

int RunApplication(CApplication& app, HINSTANCE instance, const wchar_t* commandLine, int showCommand)
{
    g_application = &app;
    app.m_hInstance = instance;
    app.m_commandLine = commandLine != nullptr ? commandLine : L"";
    app.m_nCmdShow = showCommand;

    bool started = false;
    try {
        started = app.InitInstance();
    } catch (...) {
        started = false;
    }
    int exitCode;
    if (started) {
        exitCode = app.Run();
    } else {
        if (CWindow* main = app.GetMainWindow()) {
            main->DestroyWindow();
            // Its end asked the loop to stop, but no loop runs: leave no quit behind.
            MSG quit;
            PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        }
        exitCode = app.ExitInstance();
    }
    g_application = nullptr;
    return exitCode;
}
