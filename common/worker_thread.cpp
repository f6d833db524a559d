#include "common/worker_thread.h"

#include <memory>

#include "common/errors.h"

namespace {
HANDLE CreateThreadWithStack(SIZE_T stackReserve, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD* threadId)
{
    return CreateThread(nullptr, stackReserve, start, param, stackReserve != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0,
                        threadId);
}
}  // namespace

CWorkerThread::CWorkerThread(SIZE_T stackReserve) : m_stackReserve(stackReserve) {}

CWorkerThread::~CWorkerThread()
{
    // The derived part is gone by now: a derived class whose body may still run must stop it in
    // its own destructor. This is the last line of defence for the handles.
    Stop();
}

DWORD WINAPI CWorkerThread::ThreadStart(LPVOID param)
{
    if (param == nullptr)
        return 0xFFFFFFFF;
    return static_cast<CWorkerThread*>(param)->Run();
}

DWORD CWorkerThread::Run()
{
    if (m_body)
        m_body(m_stop);
    return 0;
}

bool CWorkerThread::IsRunning() const
{
    // Not GetExitCodeThread: a body may itself return 259, the value of STILL_ACTIVE.
    return m_hThread.IsValid() && WaitForSingleObject(m_hThread.Get(), 0) == WAIT_TIMEOUT;
}

HANDLE CWorkerThread::BeginThread(DWORD* threadId)
{
    return CreateThreadWithStack(m_stackReserve, ThreadStart, this, threadId);
}

void CWorkerThread::Start(Body body)
{
    if (IsRunning())
        return;
    m_body = std::move(body);
    StartThread();
}

void CWorkerThread::StartThread()
{
    if (IsRunning())
        return;
    m_hThread.Close();
    m_dwThreadId = 0;
    // A stop asked of the previous body must not reach this one.
    m_stop.Reset();
    DWORD threadId = 0;
    CHandle thread(BeginThread(&threadId));
    if (!thread.IsValid()) {
        DWORD error = GetLastError();
        throw CSystemException(error != ERROR_SUCCESS ? error : ERROR_NOT_ENOUGH_MEMORY);
    }
    m_hThread = std::move(thread);
    m_dwThreadId = threadId;
}

BOOL CWorkerThread::Stop()
{
    if (!m_hThread.IsValid())
        return FALSE;
    m_stop.Request();
    WaitForSingleObject(m_hThread.Get(), INFINITE);
    m_hThread.Close();
    m_dwThreadId = 0;
    return TRUE;
}

bool CWorkerThread::RunDetached(std::function<void()> work, SIZE_T stackReserve)
{
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    auto run = [](LPVOID data) -> DWORD {
        std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
        (*work)();
        return 0;
    };
    CHandle thread(CreateThreadWithStack(stackReserve, run, owned.get(), nullptr));
    if (!thread.IsValid())
        return false;
    owned.release();  // the thread's now
    return true;
}
