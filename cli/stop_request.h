#pragma once
// Ctrl+C and the console's other stop events in tovalo.exe. Once the handler is installed they no
// longer end the process: they raise a stop request that the check polls between packages and that
// an update run waits for as an event.
#include <windows.h>

class CRequestCancel;

// Installs the handler; later calls do nothing. Called on the main thread.
void InstallStopHandler();
// True once the user asked to stop. Any thread.
bool StopRequested();
// Cancelled by the stop request: the version query and the model information file end at once.
CRequestCancel* StopRequestCancel();

// While it lives, a stop request also sets stopEvent (at once when one is already pending), and
// closing the console waits until it is destroyed: create it before the run's manager so that it
// outlives it.
class RunStopTarget {
public:
    explicit RunStopTarget(HANDLE stopEvent);
    ~RunStopTarget();
    RunStopTarget(const RunStopTarget&) = delete;
    RunStopTarget& operator=(const RunStopTarget&) = delete;
};
