#pragma once
// A visible popup of one known colour that hosts the controls under test and records the commands
// that reach it.
#include <utility>
#include <vector>

#include "framework/frame_window.h"

class ControlHost : public CFrameWindow {
public:
    static constexpr COLORREF kColour = RGB(12, 99, 33);

    ControlHost();
    std::vector<std::pair<UINT, UINT>> m_commands;  // id, notification

protected:
    bool OnCommand(UINT id, UINT notifyCode, HWND control) override;
    void OnPaint(CPaintDC& dc) override;
};
