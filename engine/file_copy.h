#pragma once
// A file copy with CopyFileExW's contract: the progress routine is called once at the start with
// 0 bytes and after every chunk, the stop signal is read before every chunk, and a cancelled or
// failed copy answers FALSE with the last error set (ERROR_REQUEST_ABORTED when cancelled),
// leaving the partial destination to the caller. Wine's CopyFileExW neither calls the routine
// nor reads its cancel flag, so the copy loop is our own. digest, when given, is fed every byte as it is
// written, so that what lands on the destination can be checked rather than what the source held
// at some other moment.
#include <windows.h>

#include "common/stop_signal.h"

class CMd5Context;

BOOL CopyFileWithCancel(const wchar_t* source, const wchar_t* destination, LPPROGRESS_ROUTINE progress, LPVOID data,
                        const CStopSignal& stop, CMd5Context* digest = nullptr);
