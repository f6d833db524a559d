/*
 * Registers one window class carrying the program's icon, or the system's default icon when the id
 * is 0 or fails to load, and creates top-level windows of that class. The application's main
 * window posts the quit message when it receives its final message.
 */
#include "framework/frame_window.h"

#include "framework/application.h"

namespace {
constexpr wchar_t kFrameClass[] = L"TovaloFrameWindow";
}  // namespace

CFrameWindow::~CFrameWindow() { DestroyWindow(); }

bool CFrameWindow::Create(const std::wstring& title, UINT iconId, int width, int height, DWORD style)
{
    CWindowArgs args;
    args.style = style;
    args.width = width;
    args.height = height;
    return Create(title, iconId, args);
}

bool CFrameWindow::Create(const std::wstring& title, UINT iconId, const CWindowArgs& args)
{
    HICON icon = iconId != 0 ? LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(iconId)) : nullptr;
    if (icon == nullptr)
        icon = LoadIconW(nullptr, IDI_APPLICATION);
    if (!RegisterWindowClass(kFrameClass, icon))
        return false;
    CWindowArgs withClass = args;
    withClass.className = kFrameClass;
    withClass.title = title;
    return CWindow::Create(withClass);
}

void CFrameWindow::OnFinalMessage()
{
    CApplication* app = GetApplication();
    if (app != nullptr && app->GetMainWindow() == this) {
        app->SetMainWindow(nullptr);
        // SetMainWindow(nullptr) has already cleared the message-box owner.
        PostQuitMessage(0);
    }
}
