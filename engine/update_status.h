#pragma once
// The status message an update run posts to its window, and the codes it carries.
// wParam = (stage << 16) | state; lParam = package index, -1 for the device, or the run's result.
#include <windows.h>

#include "common/window_messages.h"

enum UpdateStage : WORD {
    UPDATE_STAGE_DOWNLOAD = 1,
    UPDATE_STAGE_INSTALL = 4,
    UPDATE_STAGE_BACKUP = 5,  // the user's own files saved before a format; lParam: file index
    UPDATE_STAGE_FORMAT = 6,
    UPDATE_STAGE_RUN = 0xFFFF,
};

enum UpdateState : WORD {
    UPDATE_STATE_BEGIN = 0,
    UPDATE_STATE_PROGRESS = 1,
    UPDATE_STATE_END = 2,
};

// lParam of the run's end message.
enum UpdateResult : LPARAM {
    UPDATE_RESULT_OK = 0,
    UPDATE_RESULT_FAILED = 2,
};

constexpr WPARAM MakeUpdateStatus(WORD stage, WORD state) { return (static_cast<WPARAM>(stage) << 16) | state; }
constexpr WORD UpdateStatusStage(WPARAM wParam) { return static_cast<WORD>(wParam >> 16); }
constexpr WORD UpdateStatusState(WPARAM wParam) { return static_cast<WORD>(wParam & 0xFFFF); }
