#pragma once
// TovaloRefresh's application object: one instance at a time, TovaloWatch closed for the run, the
// main window, and at the end TovaloSwap (after a successful run) and TovaloWatch started again.
// The framework's message loop runs it; while the window lives, Alt+F4 is taken out of the loop.
// Main thread only.
#include <memory>

#include "common/handles.h"
#include "framework/application.h"
#include "framework/message_loop.h"

class CMainFrame;

class CBrenmarkLiveUpdateApp : public CApplication, private CMessageFilter {
public:
    CBrenmarkLiveUpdateApp();
    ~CBrenmarkLiveUpdateApp() override;

    bool InitInstance() override;
    int ExitInstance() override;

    CHandle m_hMutex;
    bool m_startSwapper = false;    // set from the window's m_updateDone when it closes
    bool m_restartWatcher = false;  // TovaloWatch was asked to close at start-up

private:
    bool PreTranslateMessage(MSG& message) override;

    std::unique_ptr<CMainFrame> m_mainFrame;
};
