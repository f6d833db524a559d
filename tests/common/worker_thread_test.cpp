#include <gtest/gtest.h>

#include <atomic>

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
    bool WaitForBodyToReturn() const { return WaitForSingleObject(m_hThread, 10000) == WAIT_OBJECT_0; }

    using CWorkerThread::m_dwThreadId;
    using CWorkerThread::m_hStopEvent;
    using CWorkerThread::m_hThread;
    std::atomic<int> m_runs{0};

private:
    bool m_waitForStop;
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
    ASSERT_NE(thread.m_hThread, nullptr);
    ASSERT_NE(thread.m_hStopEvent, nullptr);
    EXPECT_NE(thread.m_dwThreadId, 0u);
    EXPECT_TRUE(thread.Stop());
    EXPECT_EQ(thread.m_runs, 1);
    EXPECT_EQ(thread.m_hThread, nullptr);
    EXPECT_EQ(thread.m_hStopEvent, nullptr);
    EXPECT_FALSE(thread.Stop());
}

TEST(WorkerThread, StartWhileRunningCreatesNothing)
{
    TestThread thread(true);
    thread.Start();
    HANDLE firstThread = thread.m_hThread;
    HANDLE firstEvent = thread.m_hStopEvent;
    DWORD firstId = thread.m_dwThreadId;
    thread.Start();
    EXPECT_EQ(thread.m_hThread, firstThread);
    EXPECT_EQ(thread.m_hStopEvent, firstEvent);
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
        EXPECT_NE(thread.m_hThread, nullptr);
        EXPECT_FALSE(thread.IsRunning());

        HANDLE firstEvent = nullptr;
        DuplicateHandle(GetCurrentProcess(), thread.m_hStopEvent, GetCurrentProcess(), &firstEvent, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        thread.Start();
        ASSERT_TRUE(thread.WaitForBodyToReturn()) << exitCode;
        EXPECT_EQ(thread.m_runs, 2) << exitCode;
        EXPECT_EQ(WaitForSingleObject(firstEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "restart signalled";
        CloseHandle(firstEvent);
    }
}

TEST(WorkerThread, DestroyingAfterBodyReturnedDoesNotSignal)
{
    HANDLE event = nullptr;
    {
        TestThread thread(false);
        thread.Start();
        ASSERT_TRUE(thread.WaitForBodyToReturn());
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), thread.m_hStopEvent, GetCurrentProcess(), &event, 0, FALSE,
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
        ASSERT_TRUE(DuplicateHandle(process, thread.m_hStopEvent, process, &event, 0, FALSE, DUPLICATE_SAME_ACCESS));
        ASSERT_TRUE(DuplicateHandle(process, thread.m_hThread, process, &threadHandle, 0, FALSE, DUPLICATE_SAME_ACCESS));
    }
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(threadHandle, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(event);
    CloseHandle(threadHandle);
    CloseHandle(begun);
}

}  // namespace
