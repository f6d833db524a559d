#pragma once
// A request to stop, from the thread that owns a piece of work to the thread that does it and to
// everything that thread calls: a flag read cheaply between steps, and an event set with it that
// cuts a wait short. The owner holds the signal and requests or resets it; callees take a
// const CStopSignal& and only ask. Request, IsRequested and the waits may come from any thread;
// Reset only while no thread watches the signal.
#include <windows.h>

#include <atomic>

#include "common/handles.h"

class CStopSignal {
public:
    // Throws CSystemException when the event cannot be created.
    CStopSignal();
    CStopSignal(const CStopSignal&) = delete;
    CStopSignal& operator=(const CStopSignal&) = delete;

    void Request();
    void Reset();
    bool IsRequested() const { return m_requested.load(); }

    // Waits at most timeoutMs for the stop; true when it was requested.
    bool Wait(DWORD timeoutMs) const;
    // Waits at most timeoutMs for object or the stop: true when object was signalled, false when
    // the stop was requested (before or meanwhile) or the time passed.
    bool WaitFor(HANDLE object, DWORD timeoutMs) const;

    // A signal that nobody ever requests, for a caller that offers no stop.
    static const CStopSignal& Never();

private:
    std::atomic<bool> m_requested{false};
    CHandle m_event;  // manual reset, set while requested
};
