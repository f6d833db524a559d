#pragma once
// Showing an error to the user: its message in the application's message box
// (framework/message_box.h), and the error with its code and detail in the support log. The
// errors themselves (common/errors.h) only carry their texts. UI thread (the box is modal to the
// message-box owner); throws nothing of its own.
#include <windows.h>

class CException;

// Logs error, shows its message with the buttons of type and returns the box's answer. An error
// without a message shows an empty box, as it always has.
int ReportError(const CException& error, UINT type = MB_OK);
