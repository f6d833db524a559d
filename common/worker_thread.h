#pragma once
// Base of objects that own one thread running their own body, with a stop event that the body
// polls and a Stop that signals and joins. Start, Stop and destruction come from one owning thread.
#include <windows.h>

#include "common/handles.h"

class CWorkerThread {
public:
    CWorkerThread() = default;
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;
    virtual ~CWorkerThread();

    // The thread's body; its result is the thread's exit code.
    virtual DWORD Run() = 0;

    // Signals the stop event and waits for the thread; FALSE when there is no stop event.
    BOOL Stop();
    bool IsStopRequested() const;
    bool IsRunning() const;

    static DWORD WINAPI ThreadStart(LPVOID param);

protected:
    // Starts the body on a new thread unless one is still running. Throws CSystemException when
    // the stop event or the thread cannot be created; nothing is left behind then.
    void StartThread();
    // Creates the thread that runs ThreadStart(this); nullptr with the last error
    // set when it cannot.
    virtual HANDLE BeginThread(DWORD* threadId);

    DWORD m_dwThreadId = 0;
    CHandle m_hThread;
    CHandle m_hStopEvent;

private:
    void CloseHandles();
};
