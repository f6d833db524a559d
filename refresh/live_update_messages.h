#pragma once
// The messages TovaloRefresh's main window posts itself (its observer callbacks post from the
// download thread).
#include <windows.h>

constexpr UINT WM_LIVEUPDATE_CHECK = 9217;     // run the version check and the setup list
constexpr UINT WM_LIVEUPDATE_PROGRESS = 9218;  // wParam: a progress kind, lParam: the file's index
constexpr UINT WM_LIVEUPDATE_REPLACE = 9219;   // put the downloaded files in place

enum : WPARAM {
    PROGRESS_STARTED = 0,
    PROGRESS_RECEIVED = 1,
    PROGRESS_FINISHED = 2,
    PROGRESS_FAILED = 3,  // lParam 0
};
