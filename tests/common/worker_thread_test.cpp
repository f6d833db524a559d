#include <gtest/gtest.h>

#include <atomic>

#include "common/errors.h"
#include "common/stop_signal.h"
#include "common/worker_thread.h"

namespace {

// A body that either waits for the stop signal or returns at once with a given exit code.
class TestThread : public CWorkerThread {
public:
    explicit TestThread(bool waitForStop, DWORD exitCode = 7) : m_waitForStop(waitForStop), m_exitCode(exitCode) {}
    ~TestThread() override { Stop(); }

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
    EXPECT_NE(thread.m_dwThreadId, 0u);
    EXPECT_TRUE(thread.Stop());
    EXPECT_EQ(thread.m_runs, 1);
    EXPECT_EQ(thread.m_hThread.Get(), nullptr);
    EXPECT_FALSE(thread.Stop());
}

TEST(WorkerThread, StartWhileRunningCreatesNothing)
{
    TestThread thread(true);
    thread.Start();
    HANDLE firstThread = thread.m_hThread.Get();
    DWORD firstId = thread.m_dwThreadId;
    thread.Start();
    thread.CWorkerThread::Start([](const CStopSignal&) { ADD_FAILURE() << "a second body ran"; });
    EXPECT_EQ(thread.m_hThread.Get(), firstThread);
    EXPECT_EQ(thread.m_dwThreadId, firstId);
    EXPECT_TRUE(thread.Stop());
    EXPECT_EQ(thread.m_runs, 1);
}

TEST(WorkerThread, AStopAskedOfAnEndedBodyDoesNotReachTheNextOne)
{
    // 259 is STILL_ACTIVE's value: a body may return it and still count as ended.
    for (DWORD exitCode : {DWORD{0}, DWORD{STILL_ACTIVE}}) {
        TestThread thread(false, exitCode);
        thread.Start();
        ASSERT_TRUE(thread.WaitForBodyToReturn());
        EXPECT_NE(thread.m_hThread.Get(), nullptr);
        EXPECT_FALSE(thread.IsRunning());

        thread.RequestStop();
        thread.SetWaitForStop(true);
        thread.Start();
        Sleep(100);
        EXPECT_TRUE(thread.IsRunning()) << exitCode << ": the restarted body saw the old stop";
        EXPECT_FALSE(thread.IsStopRequested()) << exitCode;
        EXPECT_TRUE(thread.Stop());
        EXPECT_EQ(thread.m_runs, 2) << exitCode;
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
    EXPECT_FALSE(thread.Stop());
    EXPECT_EQ(thread.m_runs, 0);
}

// A function body waits on its own signal; destroying the worker stops it and waits until the body
// has returned, for a body that had already ended and for one that was still waiting.
TEST(WorkerThread, DestructionStopsAndJoinsAFunctionBody)
{
    for (bool endFirst : {true, false}) {
        SCOPED_TRACE(endFirst);
        CHandle begun(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        std::atomic<bool> sawStop{false};
        std::atomic<bool> returned{false};
        {
            CWorkerThread worker;
            worker.Start([&](const CStopSignal& stop) {
                SetEvent(begun.Get());
                if (!endFirst)
                    sawStop = stop.Wait(INFINITE);
                returned = true;
            });
            ASSERT_EQ(WaitForSingleObject(begun.Get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
            EXPECT_TRUE(worker.IsRunning() || endFirst);
        }
        EXPECT_TRUE(returned);
        EXPECT_EQ(sawStop, !endFirst);
    }
}

TEST(WorkerThread, DetachedWorkRunsOnAThreadOfItsOwn)
{
    CHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<DWORD> threadId{0};
    for (SIZE_T stackReserve : {SIZE_T{0}, SIZE_T{64 * 1024}}) {
        ResetEvent(done.Get());
        ASSERT_TRUE(CWorkerThread::RunDetached(
            [&] {
                threadId = GetCurrentThreadId();
                SetEvent(done.Get());
            },
            stackReserve));
        ASSERT_EQ(WaitForSingleObject(done.Get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
        EXPECT_NE(threadId, GetCurrentThreadId());
    }
}

// A wait on the signal, alone or beside another object, ends when another thread requests the stop.
TEST(StopSignal, ARequestFromAnotherThreadEndsAWait)
{
    CHandle never(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    for (bool besideAnObject : {false, true}) {
        SCOPED_TRACE(besideAnObject);
        CStopSignal stop;
        CWorkerThread requester;
        requester.Start([&](const CStopSignal&) {
            Sleep(50);
            stop.Request();
        });
        if (besideAnObject)
            EXPECT_FALSE(stop.WaitFor(never.Get(), INFINITE));
        else
            EXPECT_TRUE(stop.Wait(INFINITE));
        EXPECT_TRUE(stop.IsRequested());
    }
}

TEST(StopSignal, WaitsTellTheObjectFromTheStopAndResetClearsIt)
{
    CHandle object(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    CStopSignal stop;
    EXPECT_FALSE(stop.Wait(0));
    EXPECT_TRUE(stop.WaitFor(object.Get(), 0));
    stop.Request();
    EXPECT_TRUE(stop.Wait(0));
    EXPECT_FALSE(stop.WaitFor(object.Get(), 0)) << "a requested stop wins over a signalled object";
    stop.Reset();
    EXPECT_FALSE(stop.IsRequested());
    EXPECT_FALSE(stop.Wait(0));
    EXPECT_FALSE(CStopSignal::Never().IsRequested());
}

}  // namespace
