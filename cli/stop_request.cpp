#include "cli/stop_request.h"

#include <atomic>

#include "net/request_cancel.h"

namespace {

std::atomic<bool> g_stopRequested{false};
CRequestCancel g_requestCancel;
std::atomic<HANDLE> g_runStopEvent{nullptr};
HANDLE g_noRunActive = nullptr;  // manual reset; clear while a run is active

BOOL WINAPI OnConsoleControl(DWORD event)
{
    g_stopRequested = true;
    g_requestCancel.Cancel();
    if (HANDLE stopEvent = g_runStopEvent)
        SetEvent(stopEvent);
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

RunStopTarget::RunStopTarget(HANDLE stopEvent)
{
    if (g_noRunActive != nullptr)
        ResetEvent(g_noRunActive);
    g_runStopEvent = stopEvent;
    // A stop that came before the event was known.
    if (g_stopRequested)
        SetEvent(stopEvent);
}

RunStopTarget::~RunStopTarget()
{
    g_runStopEvent = nullptr;
    if (g_noRunActive != nullptr)
        SetEvent(g_noRunActive);
}
