#pragma once
// What an update run tells about itself as it goes: one event per status change or step of
// progress, carrying the run's counters as they stood when it happened, and the interface that
// hears them. The receiver decides how to deliver an event (post it to a window, print it, record
// it) and how often. The manager calls OnUpdateStatus from the run's worker thread and from the
// download engine's thread, one call at a time and in the order the events happened; the call
// should return quickly (the run waits for it) and must not throw, nor call the manager's Start,
// Stop or destructor.
#include <windows.h>

#include "engine/update_status.h"

// The run's counters at one moment.
struct UpdateStatusCounters {
    ULONGLONG runTotal = 0;         // bytes the whole run moves (downloaded, copied, backed up)
    ULONGLONG runDone = 0;          // of those, moved so far
    ULONGLONG packageSize = 0;      // the package being downloaded
    ULONGLONG packageReceived = 0;  // of it, on the PC so far
    ULONGLONG stageTotal = 0;       // the install, backup or format step going on (a format counts 100)
    ULONGLONG stageDone = 0;        // of it, done so far
    int downloadSpeed = 0;          // KB/s of the download going on
    bool operator==(const UpdateStatusCounters&) const = default;
};

struct UpdateStatusEvent {
    WORD stage = 0;     // UpdateStage
    WORD state = 0;     // UpdateState
    LPARAM lParam = 0;  // as WM_UPDATE_STATUS carries it: package or file index, -1, or the result
    UpdateStatusCounters counters;
};

class IUpdateStatusSink {
public:
    virtual ~IUpdateStatusSink() = default;
    virtual void OnUpdateStatus(const UpdateStatusEvent& event) = 0;
};
