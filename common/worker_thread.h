#pragma once
// Base of objects that own one thread running their own body, with a stop event that the body
// polls and a Stop that signals and joins.
#include <windows.h>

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
    // Starts the body on a new thread unless one is still running.
    void StartThread();

    DWORD m_dwThreadId = 0;
    HANDLE m_hThread = nullptr;
    HANDLE m_hStopEvent = nullptr;

private:
    void CloseHandles();
};
