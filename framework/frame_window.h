#pragma once
// A top-level application window of its own window class, carrying the program's icon. When the
// application's main window ends, the message loop ends with it.
#include "framework/window.h"

class CFrameWindow : public CWindow {
public:
    // Destroys the window here so that the end of the main window still ends the message loop.
    ~CFrameWindow() override;

    // iconId: the program's icon resource; 0 for the system's default icon.
    bool Create(const std::wstring& title, UINT iconId, int width = CW_USEDEFAULT, int height = CW_USEDEFAULT,
                DWORD style = WS_OVERLAPPEDWINDOW);
    // The same with position, extended style and the other arguments given (className and title
    // are set here).
    bool Create(const std::wstring& title, UINT iconId, const CWindowArgs& args);

protected:
    void OnFinalMessage() override;
};
