#include "cli/stop_request.h"

#include <atomic>

#include "net/request_cancel.h"

namespace {

std::atomic<bool> g_stopRequested{false};
CRequestCancel g_requestCancel;
std::atomic<HWND> g_runWindow{nullptr};
std::atomic<UINT> g_runMessage{0};
HANDLE g_noRunActive = nullptr;  // manual reset; clear while a run is active

BOOL WINAPI OnConsoleControl(DWORD event)
{
    g_stopRequested = true;
    g_requestCancel.Cancel();
    if (HWND window = g_runWindow)
        PostMessageW(window, g_runMessage, 0, 0);
    // Closing the console, logoff and shutdown end the process as soon as this returns: let the
    // run stop and release the device first.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(g_noRunActive, INFINITE);
    return TRUE;
}

}  // namespace

void InstallStopHandler()
{
    if (g_noRunActive != nullptr)
        return;
    // Lives as long as the process: the handler may still wait on it while the process ends.
    g_noRunActive = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool StopRequested() { return g_stopRequested; }

CRequestCancel* StopRequestCancel() { return &g_requestCancel; }

RunStopTarget::RunStopTarget(HWND window, UINT message)
{
    if (g_noRunActive != nullptr)
        ResetEvent(g_noRunActive);
    g_runMessage = message;
    g_runWindow = window;
    // A stop that came before the window was known.
    if (g_stopRequested)
        PostMessageW(window, message, 0, 0);
}

RunStopTarget::~RunStopTarget()
{
    g_runWindow = nullptr;
    if (g_noRunActive != nullptr)
        SetEvent(g_noRunActive);
}
