#pragma once
// The keyboard side the skinned buttons share: Enter presses the focused button as a click does
// (inside a dialog too, whose manager would otherwise take Enter as its OK), Space as the standard
// button does, and the focus mark, a dotted rectangle over the skin, only while keyboard cues are
// shown (framework/keyboard_cues.h). UI thread only.
#include <windows.h>

// WM_GETDLGCODE: the standard answer, also wanting Enter.
LRESULT ButtonDialogCode(LRESULT standard, LPARAM lParam);
// WM_KEYDOWN: Enter on an enabled button sends its parent the command a click sends; true when it
// did. Enter and Space show the window's keyboard cues.
bool PressOnEnter(HWND button, WPARAM key);
// Over a face drawn in rect: the focus mark when the button has the focus and cues are shown.
void DrawFocusMark(HDC dc, const RECT& rect, bool focused, bool cuesShown);
