#pragma once
// Base of a program's application object: start-up in InitInstance, the message loop, clean-up
// in ExitInstance. wWinMain hands the object to RunApplication.
#include <windows.h>

#include <string>

class CWindow;

class CApplication {
public:
    CApplication();
    virtual ~CApplication();
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    // true runs the message loop; false ends the process (ExitInstance still runs).
    virtual bool InitInstance() { return true; }
    // The process exit code: the code the message loop ended with, 0 when no loop ran.
    virtual int ExitInstance() { return m_exitCode; }
    // Runs the message loop (with the message filters) until WM_QUIT, then ExitInstance.
    virtual int Run();

    // Makes window the main window: it owns message boxes and its end ends the message loop.
    void SetMainWindow(CWindow* window);
    CWindow* GetMainWindow() const { return m_pMainWnd; }

    HINSTANCE m_hInstance = nullptr;
    std::wstring m_commandLine;  // the argument text after the program path and its blanks
    int m_nCmdShow = SW_SHOWNORMAL;

private:
    CWindow* m_pMainWnd = nullptr;
    int m_exitCode = 0;
};

// The running application object; nullptr outside RunApplication.
CApplication* GetApplication();

// The whole life of the process: InitInstance, then the message loop, then ExitInstance.
// An exception escaping InitInstance counts as a failed start. Returns the exit code.
int RunApplication(CApplication& app, HINSTANCE instance, const wchar_t* commandLine, int showCommand);
