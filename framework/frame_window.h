#pragma once
// A top-level application window of its own window class, carrying the program's icon.
#include "framework/window.h"

class CFrameWindow : public CWindow {
public:
    // iconId: the program's icon resource; 0 for the system's default icon.
    bool Create(const std::wstring& title, UINT iconId, int width = CW_USEDEFAULT, int height = CW_USEDEFAULT,
                DWORD style = WS_OVERLAPPEDWINDOW);
};
