#include "framework/keyboard_cues.h"

#include "framework/window.h"

namespace {
// Set on a top-level window once its cues are shown.
constexpr wchar_t kCuesShownProperty[] = L"TovaloKeyboardCuesShown";

// Our own controls only: a hosted browser's windows keep their own state.
BOOL CALLBACK TellControl(HWND control, LPARAM update)
{
    if (CWindow::FromHandle(control) != nullptr)
        SendMessageW(control, WM_UPDATEUISTATE, static_cast<WPARAM>(update), 0);
    return TRUE;
}
}  // namespace

bool IsNavigationKey(const MSG& message)
{
    if (message.message != WM_KEYDOWN)
        return false;
    switch (message.wParam) {
    case VK_TAB:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_RETURN:
    case VK_SPACE:
        return true;
    default:
        return false;
    }
}

void ShowKeyboardCues(HWND window)
{
    HWND root = GetAncestor(window, GA_ROOT);
    if (root == nullptr || GetPropW(root, kCuesShownProperty) != nullptr)
        return;
    SetPropW(root, kCuesShownProperty, reinterpret_cast<HANDLE>(1));
    const WPARAM update = MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS);
    // Windows passes this on to every control itself; the second telling changes nothing there.
    SendMessageW(root, WM_CHANGEUISTATE, update, 0);
    EnumChildWindows(root, TellControl, static_cast<LPARAM>(update));
}

bool FocusCuesAfter(bool shown, WPARAM wParam)
{
    if ((HIWORD(wParam) & UISF_HIDEFOCUS) == 0)
        return shown;
    switch (LOWORD(wParam)) {
    case UIS_CLEAR:
        return true;
    case UIS_SET:
        return false;
    default:
        return shown;
    }
}
