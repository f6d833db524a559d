#include "common/worker_thread.h"

CWorkerThread::~CWorkerThread()
{
    // The derived part is gone by now: a derived class whose body may still run must stop it in
    // its own destructor. This is the last line of defence for the handles.
    if (IsRunning())
        Stop();
    CloseHandles();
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
    return m_hThread != nullptr && WaitForSingleObject(m_hThread, 0) == WAIT_TIMEOUT;
}

void CWorkerThread::StartThread()
{
    if (IsRunning())
        return;
    CloseHandles();
    m_hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_hStopEvent == nullptr)
        return;
    m_hThread = CreateThread(nullptr, 0, ThreadStart, this, 0, &m_dwThreadId);
}

BOOL CWorkerThread::Stop()
{
    if (m_hStopEvent == nullptr || !SetEvent(m_hStopEvent))
        return FALSE;
    if (m_hThread != nullptr)
        WaitForSingleObject(m_hThread, INFINITE);
    CloseHandles();
    return TRUE;
}

bool CWorkerThread::IsStopRequested() const
{
    return m_hStopEvent != nullptr && WaitForSingleObject(m_hStopEvent, 0) == WAIT_OBJECT_0;
}

void CWorkerThread::CloseHandles()
{
    if (m_hThread != nullptr) {
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    if (m_hStopEvent != nullptr) {
        CloseHandle(m_hStopEvent);
        m_hStopEvent = nullptr;
    }
}
