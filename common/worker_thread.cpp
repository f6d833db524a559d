#include "common/worker_thread.h"

#include "common/errors.h"

CWorkerThread::~CWorkerThread()
{
    // The derived part is gone by now: a derived class whose body may still run must stop it in
    // its own destructor. This is the last line of defence for the handles.
    if (IsRunning())
        Stop();
}

DWORD WINAPI CWorkerThread::ThreadStart(LPVOID param)
{
    if (param == nullptr)
        return 0xFFFFFFFF;
    return static_cast<CWorkerThread*>(param)->Run();
}

bool CWorkerThread::IsRunning() const
{
    // Not GetExitCodeThread: a body may itself return 259, the value of STILL_ACTIVE.
    return m_hThread.IsValid() && WaitForSingleObject(m_hThread.Get(), 0) == WAIT_TIMEOUT;
}

HANDLE CWorkerThread::BeginThread(DWORD* threadId) { return CreateThread(nullptr, 0, ThreadStart, this, 0, threadId); }

void CWorkerThread::StartThread()
{
    if (IsRunning())
        return;
    CloseHandles();
    CHandle stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stopEvent.IsValid())
        throw CSystemException(GetLastError());
    // The body may ask for the event at once: it is in place before the thread exists.
    m_hStopEvent = std::move(stopEvent);
    DWORD threadId = 0;
    CHandle thread(BeginThread(&threadId));
    if (!thread.IsValid()) {
        DWORD error = GetLastError();
        CloseHandles();
        throw CSystemException(error != ERROR_SUCCESS ? error : ERROR_NOT_ENOUGH_MEMORY);
    }
    m_hThread = std::move(thread);
    m_dwThreadId = threadId;
}

BOOL CWorkerThread::Stop()
{
    if (!m_hStopEvent.IsValid() || !SetEvent(m_hStopEvent.Get()))
        return FALSE;
    if (m_hThread.IsValid())
        WaitForSingleObject(m_hThread.Get(), INFINITE);
    CloseHandles();
    return TRUE;
}

bool CWorkerThread::IsStopRequested() const
{
    return m_hStopEvent.IsValid() && WaitForSingleObject(m_hStopEvent.Get(), 0) == WAIT_OBJECT_0;
}

void CWorkerThread::CloseHandles()
{
    m_hThread.Close();
    m_hStopEvent.Close();
    m_dwThreadId = 0;
}
