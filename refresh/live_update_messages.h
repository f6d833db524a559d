#pragma once
// The messages TovaloRefresh's main window posts itself (its observer callbacks post from the
// download thread).
#include <windows.h>

#include "common/window_messages.h"  // WM_LIVEUPDATE_CHECK, _PROGRESS (wParam below), _REPLACE

enum : WPARAM {
    PROGRESS_STARTED = 0,
    PROGRESS_RECEIVED = 1,
    PROGRESS_FINISHED = 2,
    PROGRESS_FAILED = 3,  // lParam 0
};
