#include <gtest/gtest.h>

#include <atomic>

#include "common/errors.h"
#include "common/worker_thread.h"

namespace {

// A body that either waits for the stop signal or returns at once with a given exit code.
class TestThread : public CWorkerThread {
public:
    explicit TestThread(bool waitForStop, DWORD exitCode = 7) : m_waitForStop(waitForStop), m_exitCode(exitCode) {}

    DWORD Run() override
    {
        ++m_runs;
        while (m_waitForStop && !IsStopRequested())
            Sleep(1);
        return m_exitCode;
    }
    void Start() { StartThread(); }
    bool WaitForBodyToReturn() const { return WaitForSingleObject(m_hThread.Get(), 10000) == WAIT_OBJECT_0; }
    void SetWaitForStop(bool wait) { m_waitForStop = wait; }

    using CWorkerThread::m_dwThreadId;
    using CWorkerThread::m_hStopEvent;
    using CWorkerThread::m_hThread;
    std::atomic<int> m_runs{0};

private:
    std::atomic<bool> m_waitForStop;
    DWORD m_exitCode;
};

TEST(WorkerThread, StopWithoutStartReturnsFalse)
{
    TestThread thread(true);
    EXPECT_FALSE(thread.Stop());
    EXPECT_FALSE(thread.IsStopRequested());
    EXPECT_EQ(thread.m_dwThreadId, 0u);
    EXPECT_EQ(CWorkerThread::ThreadStart(nullptr), 0xFFFFFFFFu);
}

TEST(WorkerThread, StopSignalsJoinsAndClosesHandles)
{
    TestThread thread(true);
    thread.Start();
    ASSERT_NE(thread.m_hThread.Get(), nullptr);
    ASSERT_NE(thread.m_hStopEvent.Get(), nullptr);
    EXPECT_NE(thread.m_dwThreadId, 0u);
    EXPECT_TRUE(thread.Stop());
    EXPECT_EQ(thread.m_runs, 1);
    EXPECT_EQ(thread.m_hThread.Get(), nullptr);
    EXPECT_EQ(thread.m_hStopEvent.Get(), nullptr);
    EXPECT_FALSE(thread.Stop());
}

TEST(WorkerThread, StartWhileRunningCreatesNothing)
{
    TestThread thread(true);
    thread.Start();
    HANDLE firstThread = thread.m_hThread.Get();
    HANDLE firstEvent = thread.m_hStopEvent.Get();
    DWORD firstId = thread.m_dwThreadId;
    thread.Start();
    EXPECT_EQ(thread.m_hThread.Get(), firstThread);
    EXPECT_EQ(thread.m_hStopEvent.Get(), firstEvent);
    EXPECT_EQ(thread.m_dwThreadId, firstId);
    EXPECT_TRUE(thread.Stop());
    EXPECT_EQ(thread.m_runs, 1);
}

TEST(WorkerThread, FinishedBodyKeepsHandlesUntilRestartedWithFreshEvent)
{
    // 259 is STILL_ACTIVE's value: a body may return it and still count as ended.
    for (DWORD exitCode : {DWORD{0}, DWORD{STILL_ACTIVE}}) {
        TestThread thread(false, exitCode);
        thread.Start();
        ASSERT_TRUE(thread.WaitForBodyToReturn());
        EXPECT_NE(thread.m_hThread.Get(), nullptr);
        EXPECT_FALSE(thread.IsRunning());

        // A stop signal left on the old event must not reach the next body.
        HANDLE firstEvent = nullptr;
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), thread.m_hStopEvent.Get(), GetCurrentProcess(), &firstEvent,
                                    0, FALSE, DUPLICATE_SAME_ACCESS));
        SetEvent(firstEvent);
        thread.SetWaitForStop(true);
        thread.Start();
        Sleep(100);
        EXPECT_TRUE(thread.IsRunning()) << exitCode << ": the restarted body saw the old stop";
        EXPECT_FALSE(thread.IsStopRequested()) << exitCode;
        EXPECT_TRUE(thread.Stop());
        EXPECT_EQ(thread.m_runs, 2) << exitCode;
        CloseHandle(firstEvent);
    }
}

// A thread the system refuses: the start throws and leaves nothing that a stop would wait for.
class UnstartableThread : public TestThread {
public:
    UnstartableThread() : TestThread(true) {}

protected:
    HANDLE BeginThread(DWORD*) override
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
};

TEST(WorkerThread, AThreadThatCannotBeCreatedRaisesASystemError)
{
    UnstartableThread thread;
    try {
        thread.Start();
        ADD_FAILURE() << "no exception";
    } catch (const CSystemException& e) {
        EXPECT_EQ(e.m_dwError, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    }
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.m_hThread.Get(), nullptr);
    EXPECT_EQ(thread.m_hStopEvent.Get(), nullptr);
    EXPECT_FALSE(thread.Stop());
    EXPECT_EQ(thread.m_runs, 0);
}

TEST(WorkerThread, DestroyingAfterBodyReturnedDoesNotSignal)
{
    HANDLE event = nullptr;
    {
        TestThread thread(false);
        thread.Start();
        ASSERT_TRUE(thread.WaitForBodyToReturn());
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), thread.m_hStopEvent.Get(), GetCurrentProcess(), &event, 0, FALSE,
                                    DUPLICATE_SAME_ACCESS));
    }
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(event);
}

// Once begun, the body touches nothing of the derived object, so the base destructor alone
// may stop it.
class BaseOnlyBody : public CWorkerThread {
public:
    explicit BaseOnlyBody(HANDLE begun) : m_hBegun(begun) {}
    DWORD Run() override
    {
        SetEvent(m_hBegun);
        while (!IsStopRequested())
            Sleep(1);
        return 0;
    }
    void Start() { StartThread(); }
    using CWorkerThread::m_hStopEvent;
    using CWorkerThread::m_hThread;

private:
    HANDLE m_hBegun;
};

TEST(WorkerThread, DestroyingWhileRunningStopsTheBody)
{
    HANDLE process = GetCurrentProcess();
    HANDLE begun = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE event = nullptr;
    HANDLE threadHandle = nullptr;
    {
        BaseOnlyBody thread(begun);
        thread.Start();
        ASSERT_EQ(WaitForSingleObject(begun, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
        ASSERT_TRUE(DuplicateHandle(process, thread.m_hStopEvent.Get(), process, &event, 0, FALSE, DUPLICATE_SAME_ACCESS));
        ASSERT_TRUE(DuplicateHandle(process, thread.m_hThread.Get(), process, &threadHandle, 0, FALSE, DUPLICATE_SAME_ACCESS));
    }
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(threadHandle, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(event);
    CloseHandle(threadHandle);
    CloseHandle(begun);
}

}  // namespace
