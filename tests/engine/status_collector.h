#pragma once
// A message-only window on the test thread that collects an update run's WM_UPDATE_STATUS messages.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace engine_testing {

struct StatusMessage {
    WORD stage;
    WORD state;
    LPARAM lParam;
    bool operator==(const StatusMessage&) const = default;
};
std::string Describe(const StatusMessage& message);  // "00040001/2"
std::string Describe(const std::vector<StatusMessage>& messages);

class StatusCollector {
public:
    StatusCollector();
    ~StatusCollector();
    StatusCollector(const StatusCollector&) = delete;
    StatusCollector& operator=(const StatusCollector&) = delete;

    HWND Window() const { return m_window; }
    const std::vector<StatusMessage>& Messages() const { return m_messages; }
    std::vector<StatusMessage> OfStage(WORD stage) const;
    size_t Count(WORD stage, WORD state) const;

    // Called for every message as it arrives, on the test thread.
    std::function<void(const StatusMessage&)> onMessage;

    // Pumps the test thread's messages until done() holds or timeoutMs passed; false on time-out.
    bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);
    // Pumps until the run's end message arrived; false on time-out.
    bool WaitForRunEnd(DWORD timeoutMs = 120000);
    void PumpFor(DWORD milliseconds);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_window = nullptr;
    std::vector<StatusMessage> m_messages;
};

}  // namespace engine_testing
