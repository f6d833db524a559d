#pragma once
// The codes of an update run's status (stage, state, result) and their packing into the window
// message TovaloHub's window hears them by (WM_UPDATE_STATUS): wParam = (stage << 16) | state;
// lParam = package index, -1 for the device, or the run's result.
#include <windows.h>

#include "common/window_messages.h"

enum UpdateStage : WORD {
    UPDATE_STAGE_DOWNLOAD = 1,
    UPDATE_STAGE_INSTALL = 4,
    UPDATE_STAGE_BACKUP = 5,  // the user's own files saved before a format; lParam: file index
    UPDATE_STAGE_FORMAT = 6,
    // The backup left items unsaved (begin; lParam: how many): the run waits for the caller's
    // CUpdateManager::AnswerUnsavedItems before it formats.
    UPDATE_STAGE_UNSAVED = 7,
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
    UPDATE_RESULT_DECLINED = 3,  // the user kept the unsaved items: nothing was formatted
};

// How a package's file came to the PC, known once its download has ended.
enum class PackageSource : BYTE {
    PACKAGE_SOURCE_NONE = 0,  // its download has not ended
    PACKAGE_SOURCE_FETCHED,   // downloaded whole by this run
    PACKAGE_SOURCE_REUSED,    // a complete earlier download, kept
    PACKAGE_SOURCE_RESUMED,   // an earlier partial download, finished by this run
};

constexpr WPARAM MakeUpdateStatus(WORD stage, WORD state) { return (static_cast<WPARAM>(stage) << 16) | state; }
constexpr WORD UpdateStatusStage(WPARAM wParam) { return static_cast<WORD>(wParam >> 16); }
constexpr WORD UpdateStatusState(WPARAM wParam) { return static_cast<WORD>(wParam & 0xFFFF); }
