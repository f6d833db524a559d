#pragma once
// A file copy with CopyFileExW's contract: the progress routine is called once at the start with
// 0 bytes and after every chunk, the stop signal is read before every chunk, and a cancelled or
// failed copy answers FALSE with the last error set (ERROR_REQUEST_ABORTED when cancelled),
// leaving the partial destination to the caller. Wine's CopyFileExW neither calls the routine
// nor reads its cancel flag, so the copy loop is our own. The destination's bytes go through the
// device platform's write (device/device_platform.h), so that tests can make a write fail.
#include <windows.h>

#include "common/stop_signal.h"

class CMd5Context;

// The side of a copy that failed.
enum class CopySide { None, Source, Destination };

struct CopyOptions {
    // How the source is shared while it is read: a device file another program holds open for
    // writing is read only when writes are shared too.
    DWORD sourceShare = FILE_SHARE_READ;
    // The copy reaches the disk (FlushFileBuffers) before TRUE is answered.
    bool flush = false;
    // Fed every byte as it is written, so that what lands on the destination can be checked rather
    // than what the source held at some other moment.
    CMd5Context* digest = nullptr;
    // Set to the side that failed when the answer is FALSE (None for a cancel).
    CopySide* failedSide = nullptr;
};

BOOL CopyFileWithCancel(const wchar_t* source, const wchar_t* destination, LPPROGRESS_ROUTINE progress, LPVOID data,
                        const CStopSignal& stop, const CopyOptions& options);
BOOL CopyFileWithCancel(const wchar_t* source, const wchar_t* destination, LPPROGRESS_ROUTINE progress, LPVOID data,
                        const CStopSignal& stop, CMd5Context* digest = nullptr);
