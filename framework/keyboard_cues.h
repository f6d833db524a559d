#pragma once
// Keyboard cues: the focus mark of the skinned controls shows only once the keyboard has been used
// in their top-level window, as Windows shows its own with the UI state (WM_CHANGEUISTATE,
// WM_UPDATEUISTATE). A window starts with the cues hidden, whatever SPI_GETKEYBOARDCUES says: Wine
// answers it with "always", which would put the mark before every mouse user. Wine keeps no UI
// state, so the controls keep theirs from the WM_UPDATEUISTATE they receive, and showing the cues
// tells every control of the window itself. UI thread only.
#include <windows.h>

// Tab, the arrows, Enter or Space pressed: a key that moves through or presses the controls.
bool IsNavigationKey(const MSG& message);
// Shows the cues in window's top-level window and every control of ours under it; once per window.
void ShowKeyboardCues(HWND window);
// Whether the focus mark shows after a WM_UPDATEUISTATE with wParam, shown before it.
bool FocusCuesAfter(bool shown, WPARAM wParam);
