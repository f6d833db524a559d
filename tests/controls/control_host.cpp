#include "tests/controls/control_host.h"

#include <gtest/gtest.h>

ControlHost::ControlHost()
{
    CWindowArgs args;
    args.style = WS_POPUP | WS_VISIBLE;
    args.x = 20;
    args.y = 20;
    args.width = 600;
    args.height = 200;
    EXPECT_TRUE(Create(L"control host", 0, args));
    SetForegroundWindow(m_hWnd);
}

bool ControlHost::OnCommand(UINT id, UINT notifyCode, HWND)
{
    m_commands.push_back({id, notifyCode});
    return true;
}

void ControlHost::OnPaint(CPaintDC& dc)
{
    CBrush brush(CreateSolidBrush(kColour));
    FillRect(dc, &dc.Paint().rcPaint, brush);
}
