#include "tests/engine/status_collector.h"

#include <cstdio>

#include "engine/update_status.h"

namespace engine_testing {

namespace {
constexpr wchar_t kClassName[] = L"TovaloStatusCollector";
}

std::string Describe(const StatusMessage& message)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04X%04X/%lld", message.stage, message.state,
                  static_cast<long long>(message.lParam));
    return text;
}

std::string Describe(const std::vector<StatusMessage>& messages)
{
    std::string text;
    for (const StatusMessage& message : messages)
        text += (text.empty() ? "" : " ") + Describe(message);
    return text;
}

StatusCollector::StatusCollector()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    RegisterClassW(&windowClass);  // a second registration fails harmlessly
    m_window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

StatusCollector::~StatusCollector() { DestroyWindow(m_window); }

LRESULT CALLBACK StatusCollector::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<StatusCollector*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message == WM_UPDATE_STATUS) {
        StatusMessage status{UpdateStatusStage(wParam), UpdateStatusState(wParam), lParam};
        self->m_messages.push_back(status);
        if (self->onMessage)
            self->onMessage(status);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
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
        if (done())
            return true;
        ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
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
