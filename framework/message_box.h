#pragma once
// The application's message boxes: caption = the application title (string 57344), icon chosen
// from the buttons when the caller names none, owned by the main window while it exists.
#include <windows.h>

#include <string>

#include "common/string_ids.h"  // IDS_APP_TITLE

// The window that owns message boxes and shell dialogs; nullptr before the main window exists.
void SetMessageBoxOwner(HWND owner);
HWND GetMessageBoxOwner();

// The box type with the icon the buttons call for when type names no icon: exclamation for OK
// and OK/Cancel, question for Yes/No and Yes/No/Cancel.
UINT WithDefaultIcon(UINT type);

int AppMessageBox(const std::wstring& text, UINT type = MB_OK);
int AppMessageBox(UINT stringId, UINT type = MB_OK);
