#pragma once
// TovaloHub's window hears an update run through this sink: each status event becomes a
// WM_UPDATE_STATUS posted to the window (engine/update_status.h says what it carries), in the
// order the events came, and the sink keeps the latest counters for the window to read. Every
// begin and end is posted; a run of progress events of one stage is thinned to what a person can
// see: at most one progress message of a stage waits in the window's queue, and another follows
// no sooner than kProgressPeriodMs after the last, so a fast copy costs the window a few messages
// a second rather than thousands. OnUpdateStatus is called by the run's worker and download
// threads (one at a time, as the sink interface says); SetWindow and Received on the window's
// thread. Nothing here throws.
#include <windows.h>

#include <array>
#include <functional>
#include <mutex>

#include "engine/update_status_sink.h"

class CWindowStatusSink : public IUpdateStatusSink {
public:
    // The least time between two progress messages of one stage while bytes flow: short enough
    // that each bar moves every 100 ms, long enough that painting costs next to nothing.
    static constexpr ULONGLONG kProgressPeriodMs = 90;

    // Posts to the window given by SetWindow (nothing before).
    CWindowStatusSink();
    // post replaces PostMessageW to the window, clock GetTickCount64 (for tests).
    CWindowStatusSink(std::function<void(WPARAM, LPARAM)> post, std::function<ULONGLONG()> clock);
    CWindowStatusSink(const CWindowStatusSink&) = delete;
    CWindowStatusSink& operator=(const CWindowStatusSink&) = delete;

    void SetWindow(HWND window) { m_hWnd = window; }

    void OnUpdateStatus(const UpdateStatusEvent& event) override;

    // The window calls this for each WM_UPDATE_STATUS it takes, before anything else: the latest
    // counters of the run, and a progress message taken lets the next one of its stage be posted.
    UpdateStatusCounters Received(WPARAM wParam);

private:
    // What was last posted of one stage.
    struct StageSlot {
        WORD stage = 0;  // 0: unused
        WORD state = 0;
        LPARAM lParam = 0;
        bool progressQueued = false;  // a progress message of the stage is in the window's queue
        bool progressOwed = false;    // a progress event was held back and its message not posted
        ULONGLONG progressTick = 0;   // when the last progress message was posted
    };

    StageSlot& SlotOf(WORD stage);
    void Post(StageSlot& slot, WORD state, LPARAM lParam, ULONGLONG now);
    // Posts the progress held back of each stage whose time has come.
    void PostOwedProgress(ULONGLONG now);

    std::function<void(WPARAM, LPARAM)> m_post;
    std::function<ULONGLONG()> m_clock;
    HWND m_hWnd = nullptr;
    std::mutex m_csState;  // the run's threads and the window's
    UpdateStatusCounters m_latest;
    std::array<StageSlot, 6> m_slots;  // download, install, backup, format, unsaved, run
};
