#pragma once
// TovaloHub's main window: a plain frame window titled with the application title.
#include "framework/frame_window.h"

class CMainFrame : public CFrameWindow {
public:
    bool Create();
};
