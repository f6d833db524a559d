#pragma once
// TovaloWatch's application object: one instance per session (the event named after the
// application), the hidden main window, and autorun switched on at the very first start.
#include <memory>

#include "common/handles.h"
#include "framework/application.h"

class CMainFrame;

class CBrenmarkDesktopTrayApp : public CApplication {
public:
    CBrenmarkDesktopTrayApp();
    ~CBrenmarkDesktopTrayApp() override;

    // false, silently, when another TovaloWatch runs or the main window cannot be created.
    bool InitInstance() override;
    int ExitInstance() override;

private:
    CHandle m_instanceEvent;
    std::unique_ptr<CMainFrame> m_mainFrame;
};
