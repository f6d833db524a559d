#include "hub/window_status_sink.h"

#include "common/window_messages.h"

CWindowStatusSink::CWindowStatusSink()
    : m_post([this](WPARAM wParam, LPARAM lParam) { PostMessageW(m_hWnd, WM_UPDATE_STATUS, wParam, lParam); }),
      m_clock(GetTickCount64)
{
}

CWindowStatusSink::CWindowStatusSink(std::function<void(WPARAM, LPARAM)> post, std::function<ULONGLONG()> clock)
    : m_post(std::move(post)), m_clock(std::move(clock))
{
}

CWindowStatusSink::StageSlot& CWindowStatusSink::SlotOf(WORD stage)
{
    for (StageSlot& slot : m_slots) {
        if (slot.stage == stage)
            return slot;
        if (slot.stage == 0) {
            slot.stage = stage;
            return slot;
        }
    }
    // More stages than slots: the last one passes to this stage, so that what is posted always
    // names the stage it came from; the earlier stage only loses its thinning.
    StageSlot& last = m_slots.back();
    if (last.stage != stage)
        last = StageSlot{stage};
    return last;
}

void CWindowStatusSink::Post(StageSlot& slot, WORD state, LPARAM lParam, ULONGLONG now)
{
    slot.state = state;
    slot.lParam = lParam;
    slot.progressOwed = false;
    if (state == UPDATE_STATE_PROGRESS) {
        slot.progressQueued = true;
        slot.progressTick = now;
    }
    m_post(MakeUpdateStatus(slot.stage, state), lParam);
}

void CWindowStatusSink::PostOwedProgress(ULONGLONG now)
{
    for (StageSlot& slot : m_slots)
        if (slot.progressOwed && !slot.progressQueued && now - slot.progressTick >= kProgressPeriodMs)
            Post(slot, UPDATE_STATE_PROGRESS, slot.lParam, now);
}

void CWindowStatusSink::OnUpdateStatus(const UpdateStatusEvent& event)
{
    std::lock_guard<std::mutex> guard(m_csState);
    m_latest = event.counters;
    const ULONGLONG now = m_clock();
    StageSlot& slot = SlotOf(event.stage);
    // Only progress that follows progress of the same step may wait: the window reads the latest
    // counters when it takes the message that is queued or the next one.
    const bool foldable =
        event.state == UPDATE_STATE_PROGRESS && slot.state == UPDATE_STATE_PROGRESS && slot.lParam == event.lParam;
    if (foldable && slot.progressQueued) {
        // The queued message shows these counters when the window takes it.
    } else if (foldable && now - slot.progressTick < kProgressPeriodMs) {
        slot.progressOwed = true;
    } else {
        Post(slot, event.state, event.lParam, now);
    }
    PostOwedProgress(now);
}

UpdateStatusCounters CWindowStatusSink::Received(WPARAM wParam)
{
    std::lock_guard<std::mutex> guard(m_csState);
    if (UpdateStatusState(wParam) == UPDATE_STATE_PROGRESS)
        SlotOf(UpdateStatusStage(wParam)).progressQueued = false;
    return m_latest;
}
