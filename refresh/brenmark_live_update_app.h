#pragma once
// TovaloRefresh's application object: one instance at a time, TovaloWatch closed for the run, the
// main window, and at the end TovaloSwap (after a successful run) and TovaloWatch started again.
#include <memory>
#include <string>

#include "framework/application.h"
#include "common/handles.h"

class CMainFrame;

class CBrenmarkLiveUpdateApp : public CApplication {
public:
    CBrenmarkLiveUpdateApp();
    ~CBrenmarkLiveUpdateApp() override;

    bool InitInstance() override;
    int ExitInstance() override;
    int Run() override;

    CHandle m_hMutex;
    bool m_startSwapper = false;    // set from the window's m_updateDone when it closes
    bool m_restartWatcher = false;  // TovaloWatch was asked to close at start-up

private:
    std::unique_ptr<CMainFrame> m_mainFrame;
};
