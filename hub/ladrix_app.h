#pragma once
// TovaloHub's application object: single instance across the PC programs, the hand-off to
// TovaloRefresh, COM/OLE and the main window.
#include <memory>
#include <string>
#include <vector>

#include "common/handles.h"
#include "framework/application.h"

class CMainFrame;

class CLadrixApp : public CApplication {
public:
    CLadrixApp();
    ~CLadrixApp() override;

    bool InitInstance() override;
    int ExitInstance() override;

    // true when started with the marker argument; otherwise starts TovaloRefresh (repairing
    // its pending swap when it cannot be started) and returns false: TovaloHub ends.
    bool RunLiveUpdate();

private:
    struct CInstanceName {
        std::wstring name;
        CHandle mutex;
    };

    // false when a program of the family already holds one of the names.
    bool ClaimInstanceNames();
    void ReleaseInstanceName(const std::wstring& name);
    bool TryStartRefresh(const std::wstring& path);
    bool InitializeComAndOle();

    std::vector<CInstanceName> m_instanceNames;  // in creation order
    bool m_comInitialized = false;
    bool m_oleInitialized = false;
    std::unique_ptr<CMainFrame> m_mainFrame;
};
