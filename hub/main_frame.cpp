#include "hub/main_frame.h"

#include "framework/message_box.h"
#include "framework/strings.h"
#include "hub/resource.h"

namespace {
constexpr int kWidth = 800;
constexpr int kHeight = 600;
}  // namespace

bool CMainFrame::Create()
{
    return CFrameWindow::Create(LoadResourceString(IDS_APP_TITLE), IDR_MAINFRAME, kWidth, kHeight);
}
