/*
 * Keyboard handling for skinned buttons: the dialog-code answer claims only an Enter key-down, so
 * a dialog hands Enter to the button, where PressOnEnter sends the parent the BN_CLICKED command a
 * click sends.
 */
#include "controls/button_keys.h"

#include "framework/keyboard_cues.h"

LRESULT ButtonDialogCode(LRESULT standard, LPARAM lParam)
{
    // lParam is null when WM_GETDLGCODE comes with no message to judge.
    const auto* message = reinterpret_cast<const MSG*>(lParam);
    if (message != nullptr && message->message == WM_KEYDOWN && message->wParam == VK_RETURN)
        return standard | DLGC_WANTMESSAGE;
    return standard;
}

bool PressOnEnter(HWND button, WPARAM key)
{
    if (key == VK_RETURN || key == VK_SPACE)
        ShowKeyboardCues(button);
    if (key != VK_RETURN || !IsWindowEnabled(button))
        return false;
    HWND parent = GetParent(button);
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return true;
}

void DrawFocusMark(HDC dc, const RECT& rect, bool focused, bool cuesShown)
{
    if (!focused || !cuesShown)
        return;
    RECT mark = rect;
    InflateRect(&mark, -1, -1);
    if (mark.right > mark.left && mark.bottom > mark.top)
        DrawFocusRect(dc, &mark);
}
