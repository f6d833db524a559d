#pragma once
// The application's message boxes: caption = the application title (string 57344), icon chosen
// from the buttons when the caller names none, owned by the main window or by the modal dialog open
// over it.
#include <windows.h>

#include <string>

#include "common/string_ids.h"  // IDS_APP_TITLE

// The window that owns message boxes and shell dialogs: the main window, or the modal dialog open
// over it; nullptr before the main window exists. Setting it returns the previous owner.
HWND SetMessageBoxOwner(HWND owner);
HWND GetMessageBoxOwner();

// The box type with the icon the buttons call for when type names no icon: exclamation for OK
// and OK/Cancel, question for Yes/No and Yes/No/Cancel.
UINT WithDefaultIcon(UINT type);

int AppMessageBox(const std::wstring& text, UINT type = MB_OK);
int AppMessageBox(UINT stringId, UINT type = MB_OK);
