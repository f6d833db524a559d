/*
 * Run threads push status events onto a mutex-guarded queue and set a manual-reset event. In
 * PumpUntil, the test thread dispatches its window messages and moves queued events into the
 * message list in arrival order. It calls onMessage for each and keeps the latest counters, then
 * checks done or waits on the event and input until the deadline. WaitForRunEnd and PumpFor are
 * PumpUntil with fixed conditions, and Describe turns messages into text for assertions.
 */
#include "tests/engine/status_collector.h"

#include <cstdio>

#include "engine/update_status.h"

namespace engine_testing {

std::string Describe(const StatusMessage& message)
{
    char text[32];
    // Stage and state are printed as four hex digits each and lParam in decimal. For example,
    // stage 1, state 2, lParam 0 give "00010002/0".
    std::snprintf(text, sizeof text, "%04X%04X/%lld", message.stage, message.state,
                  static_cast<long long>(message.lParam));
    return text;
}

std::string Describe(const std::vector<StatusMessage>& messages)
{
    std::string text;
    for (const StatusMessage& message : messages) {
        if (!text.empty())
            text += ' ';
        text += Describe(message);
    }
    return text;
}

StatusCollector::StatusCollector() : m_handedIn(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

void StatusCollector::OnUpdateStatus(const UpdateStatusEvent& event)
{
    std::lock_guard<std::mutex> guard(m_csIncoming);
    m_incoming.push_back(event);
    SetEvent(m_handedIn.Get());
}

void StatusCollector::TakeHandedIn()
{
    for (;;) {
        UpdateStatusEvent event;
        {
            std::lock_guard<std::mutex> guard(m_csIncoming);
            if (m_incoming.empty()) {
                // The event is reset under the same lock that OnUpdateStatus sets it under. An
                // event pushed afterwards therefore sets it again, and no wake-up is lost.
                ResetEvent(m_handedIn.Get());
                return;
            }
            event = m_incoming.front();
            m_incoming.pop_front();
        }
        // The event is handled outside the lock, so a slow onMessage never holds up the run's
        // threads.
        StatusMessage status{event.stage, event.state, event.lParam};
        m_messages.push_back(status);
        m_counters = event.counters;
        if (onMessage)
            onMessage(status);
    }
}

std::vector<StatusMessage> StatusCollector::OfStage(WORD stage) const
{
    std::vector<StatusMessage> found;
    for (const StatusMessage& message : m_messages)
        if (message.stage == stage)
            found.push_back(message);
    return found;
}

size_t StatusCollector::Count(WORD stage, WORD state) const
{
    size_t count = 0;
    for (const StatusMessage& message : m_messages)
        count += message.stage == stage && message.state == state;
    return count;
}

bool StatusCollector::PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        TakeHandedIn();
        if (done())
            return true;
        ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return false;
        const HANDLE handedIn = m_handedIn.Get();
        // The wait ends when an event is handed in or input arrives. Either way, the loop then
        // drains everything and rechecks done.
        MsgWaitForMultipleObjects(1, &handedIn, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    }
}

bool StatusCollector::WaitForRunEnd(DWORD timeoutMs)
{
    return PumpUntil([this] { return Count(UPDATE_STAGE_RUN, UPDATE_STATE_END) > 0; }, timeoutMs);
}

void StatusCollector::PumpFor(DWORD milliseconds)
{
    PumpUntil([] { return false; }, milliseconds);
}

}  // namespace engine_testing
