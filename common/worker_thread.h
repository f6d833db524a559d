#pragma once
// The one way a piece of work gets a thread of its own. A CWorkerThread owns at most one running
// thread and the stop signal of its body: the body is a function given to Start, or Run of a
// derived class started with StartThread. Stop requests the stop and waits for the body; the
// destructor does the same, so a worker declared after everything its body uses never outlives
// it. A derived class whose Run uses its own members stops the thread in its own destructor.
//
// Threads: Start, StartThread, Stop and destruction come from the owning thread (a caller that
// starts and stops from two threads serialises them itself); RequestStop, IsStopRequested,
// IsRunning and StopSignal from any thread; the body runs on the worker thread.
#include <windows.h>

#include <functional>

#include "common/handles.h"
#include "common/stop_signal.h"

class CWorkerThread {
public:
    using Body = std::function<void(const CStopSignal& stop)>;

    // stackReserve: the stack the thread reserves, 0 for the program's default. Throws
    // CSystemException when the stop signal cannot be created.
    explicit CWorkerThread(SIZE_T stackReserve = 0);
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;
    // Stop.
    virtual ~CWorkerThread();

    // Runs body on a new thread with a fresh (not requested) stop signal, unless a body is still
    // running: then nothing happens. Throws CSystemException when the thread cannot be created;
    // nothing is left behind then.
    void Start(Body body);
    // Requests the stop and waits for the body to end. FALSE when no thread was started since
    // the last Stop. The signal stays requested until the next start.
    BOOL Stop();
    // Requests the stop and returns at once.
    void RequestStop() { m_stop.Request(); }
    bool IsStopRequested() const { return m_stop.IsRequested(); }
    const CStopSignal& StopSignal() const { return m_stop; }
    bool IsRunning() const;

    // Runs work on a thread that nobody waits for (it ends with the process at the latest).
    // false, with nothing run, when the thread cannot be created.
    static bool RunDetached(std::function<void()> work, SIZE_T stackReserve = 0);

    static DWORD WINAPI ThreadStart(LPVOID param);

protected:
    // The body of a derived class; its result is the thread's exit code. The default runs the
    // function given to Start.
    virtual DWORD Run();
    // Starts Run as Start starts its function.
    void StartThread();
    // Creates the thread that runs ThreadStart(this); nullptr with the last error set when it cannot.
    virtual HANDLE BeginThread(DWORD* threadId);

    DWORD m_dwThreadId = 0;
    CHandle m_hThread;

private:
    const SIZE_T m_stackReserve;
    CStopSignal m_stop;
    Body m_body;
};
