#pragma once
// Collects an update run's status events for a test: the run's threads hand them in, and the test
// thread takes them in order while it waits (PumpUntil and the calls built on it), so Messages,
// onMessage and the counters are only ever touched on the test thread.
#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/handles.h"
#include "engine/update_status_sink.h"

namespace engine_testing {

struct StatusMessage {
    WORD stage;
    WORD state;
    LPARAM lParam;
    bool operator==(const StatusMessage&) const = default;
};
std::string Describe(const StatusMessage& message);  // "00040001/2"
std::string Describe(const std::vector<StatusMessage>& messages);

class StatusCollector : public IUpdateStatusSink {
public:
    StatusCollector();
    StatusCollector(const StatusCollector&) = delete;
    StatusCollector& operator=(const StatusCollector&) = delete;

    // The run's threads.
    void OnUpdateStatus(const UpdateStatusEvent& event) override;

    const std::vector<StatusMessage>& Messages() const { return m_messages; }
    std::vector<StatusMessage> OfStage(WORD stage) const;
    size_t Count(WORD stage, WORD state) const;
    // The counters of the latest event taken.
    const UpdateStatusCounters& Counters() const { return m_counters; }

    // Called for every event as it is taken, on the test thread.
    std::function<void(const StatusMessage&)> onMessage;

    // Takes the events handed in (and pumps the thread's window messages) until done() holds or
    // timeoutMs passed; false on time-out.
    bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);
    // Pumps until the run's end arrived; false on time-out.
    bool WaitForRunEnd(DWORD timeoutMs = 120000);
    void PumpFor(DWORD milliseconds);

private:
    void TakeHandedIn();

    CHandle m_handedIn;  // set while m_incoming holds events
    std::mutex m_csIncoming;
    std::deque<UpdateStatusEvent> m_incoming;
    std::vector<StatusMessage> m_messages;
    UpdateStatusCounters m_counters;
};

}  // namespace engine_testing
