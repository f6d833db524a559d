#pragma once
// What the tests of TovaloWatch see of the shell under Wine's X11 driver: the icons of the
// notification area (Wine shows them as child windows of its stand-alone tray when no panel
// hosts them), real mouse clicks on them, pop-up menus and the registry values of autorun.
#include <windows.h>

#include <string>
#include <vector>

namespace tray_probe {

// The icon windows of the notification area, left to right.
std::vector<HWND> TrayIconWindows();
// The first icon window that is not among `before`, waiting up to timeoutMs; nullptr if none came.
HWND WaitForNewTrayIcon(const std::vector<HWND>& before, DWORD timeoutMs = 10000);

// Whether the shell holds an icon of this window and id (NIM_MODIFY that changes nothing
// succeeds only then; Wine keeps the icon of a program that ended without deleting it).
bool ShellHasIcon(HWND owner, UINT iconId);

// Moves the cursor away from the notification area: an icon under the cursor gets mouse moves,
// and Wine drops an icon whose window is gone at the first one it cannot deliver.
void ParkCursor();

enum class MouseAction { RightClick, LeftClick, LeftDoubleClick };
// Moves the cursor to the middle of window and clicks there with real input, once window is the
// one under its middle (a window lying over it would take the click); false, and no click, when
// it is not within timeoutMs.
bool ClickWindow(HWND window, MouseAction action, DWORD timeoutMs = 10000);

// A visible pop-up menu window ("#32768") of the process, waiting up to timeoutMs.
HWND WaitForPopupMenu(DWORD processId, DWORD timeoutMs = 10000);
// Whether the process shows a pop-up menu now.
bool PopupMenuShown(DWORD processId);
// Posts key presses to the menu window, as the keyboard would send them to the menu's loop.
void PressMenuKeys(HWND menuWindow, const std::vector<UINT>& virtualKeys);
// Types a character into the menu (a mnemonic).
void TypeMenuCharacter(HWND menuWindow, wchar_t character);

struct MenuItem {
    UINT id = 0;
    std::wstring text;
    bool separator = false;
    bool checked = false;
};
// The items of the menu a pop-up menu window shows; only for a menu of this process (Wine
// keeps menu handles per process).
std::vector<MenuItem> ReadShownMenu(HWND menuWindow);

// Saves the pixels of the screen rectangle as a PNG file; false when that failed.
bool SaveScreenPng(const RECT& area, const std::wstring& path);

// The raw data of the user's Run value "TovaloPluginUpdate" (a terminating null included when
// it was written) and its type; false when it is missing.
bool ReadRunValue(std::wstring& data, DWORD& type);
void WriteRunValue(const std::wstring& data);
void DeleteRunValue();
// TovaloWatch's "AutoRun" setting; false when missing or not a DWORD.
bool ReadAutoRunSetting(DWORD& value);
void WriteAutoRunSetting(DWORD value);
// Removes the Run value and TovaloWatch's settings key: a user who never ran it.
void ForgetTovaloWatch();

// Runs the messages of this thread until done() or timeoutMs passed; returns done().
template <typename Done>
bool PumpMessagesUntil(Done done, DWORD timeoutMs = 10000)
{
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return true;
}

}  // namespace tray_probe
