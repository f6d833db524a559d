#include "framework/frame_window.h"

namespace {
constexpr wchar_t kFrameClass[] = L"TovaloFrameWindow";
}  // namespace

bool CFrameWindow::Create(const std::wstring& title, UINT iconId, int width, int height, DWORD style)
{
    HICON icon = iconId != 0 ? LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(iconId)) : nullptr;
    if (icon == nullptr)
        icon = LoadIconW(nullptr, IDI_APPLICATION);
    if (!RegisterWindowClass(kFrameClass, icon))
        return false;
    CWindowArgs args;
    args.className = kFrameClass;
    args.title = title;
    args.style = style;
    args.width = width;
    args.height = height;
    return CWindow::Create(args);
}
