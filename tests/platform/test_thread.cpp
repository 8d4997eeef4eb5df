/*
 * Tests worker threads that have a message queue and can hand calls to the GUI thread. The test
 * thread plays the GUI thread: calls queued by Synchronize run only while it pumps, either
 * directly or inside WaitFor and waitEventKeepingGuiAlive. Workers store what they saw in their
 * own fields, which the tests read mostly after WaitFor, when the worker no longer writes. The
 * last test installs no dispatcher and so takes the other path through Synchronize.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <stdexcept>
#include <vector>

using namespace vyr;

namespace {

// Installs a pump dispatcher for one test; the test thread is the GUI thread.
class ThreadTest : public testing::Test {
protected:
    void SetUp() override { setDispatcher(&pump); }
    // The dispatcher is global and would otherwise point at a destroyed pump; ThreadNoDispatcher
    // also relies on finding it null.
    void TearDown() override { setDispatcher(nullptr); }
    PumpDispatcher pump;
};

// A worker with the usual loop: wait, take its range, end on a quit message.
class EchoThread : public Thread {
public:
    // Serves both as the quit message and as the upper end of the range the loop takes.
    static constexpr uint32_t kQuit = WM_USER + 10;
    std::vector<Msg> received;
    std::string nameSeen;
    ManualResetEvent started;

protected:
    void Execute() override
    {
        NameThreadForDebugging("VyrTestEcho");
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        nameSeen = buf;
        started.set();
        while (!Terminated()) {
            waitMessage();
            Msg m{};
            // Drains the queue before the flag is checked again, so messages queued behind kQuit
            // are still recorded. Those above kQuit are not taken.
            while (peekMessage(m, WM_USER, kQuit, true)) {
                received.push_back(m);
                if (m.message == kQuit)
                    Terminate();
            }
        }
        // WaitFor hands this value to the caller. The quit message counts too: two posts and a
        // quit give 3.
        ReturnValue = static_cast<int>(received.size());
    }
};

// Runs one call through Synchronize and keeps the text of an exception, since nothing may escape
// from Execute unnoticed by the test.
class SyncThread : public Thread {
public:
    std::function<void()> call;
    bool threw = false;
    std::string what;

protected:
    void Execute() override
    {
        try {
            Synchronize(call);
        } catch (const std::exception &e) {
            threw = true;
            what = e.what();
        }
    }
};

} // namespace

TEST_F(ThreadTest, PostsRightAfterCreationReachTheBody)
{
    EchoThread t;
    const ThreadId id = t.ThreadID();
    ASSERT_NE(id, kInvalidThreadId);
    // Posted before the body runs: kept in the registered queue.
    ASSERT_TRUE(postThreadMessage(id, WM_USER + 1, 11, 0));
    t.Start();
    ASSERT_TRUE(postThreadMessage(id, WM_USER + 2, 12, 0));
    ASSERT_TRUE(postThreadMessage(id, EchoThread::kQuit, 0, 0));
    EXPECT_EQ(t.WaitFor(), 3);
    ASSERT_EQ(t.received.size(), 3u);
    EXPECT_EQ(t.received[0].wParam, 11u);
    EXPECT_EQ(t.received[1].wParam, 12u);
    EXPECT_EQ(t.nameSeen, "VyrTestEcho");
    EXPECT_TRUE(t.Finished());
    // The object lives on; its queue is gone.
    setLastError(0);
    EXPECT_FALSE(postThreadMessage(id, WM_USER + 1, 0, 0));
    // The error was zeroed before the post, so this code must come from the failed call.
    EXPECT_EQ(getLastError(), ERROR_INVALID_THREAD_ID);
}

TEST_F(ThreadTest, TerminateEndsAWaitingLoopAfterAWakeMessage)
{
    auto t = createStarted<EchoThread>();
    ASSERT_TRUE(t->started.wait(5000));
    // Sets the flag but doesn't wake a worker blocked in waitMessage; that takes the post below.
    t->Terminate();
    EXPECT_TRUE(t->Terminated());
    // A message outside the loop's range still ends WaitMessage.
    ASSERT_TRUE(postThreadMessage(t->ThreadID(), WM_USER + 50, 0, 0));
    // The result is the number of recorded messages, and the waking one, WM_USER + 50, lies above
    // kQuit.
    EXPECT_EQ(t->WaitFor(), 0);
    EXPECT_TRUE(t->received.empty());
}

TEST_F(ThreadTest, NeverStartedThreadWaitsAndDeletesCleanly)
{
    EchoThread t;
    EXPECT_EQ(t.WaitFor(), 0);
    EXPECT_FALSE(t.Finished());
}

TEST_F(ThreadTest, SetNameBeforeStartAndPriorityAreBestEffort)
{
    class Named : public Thread {
    public:
        std::string nameSeen;

    protected:
        void Execute() override
        {
            char buf[32] = {};
            pthread_getname_np(pthread_self(), buf, sizeof buf);
            nameSeen = buf;
        }
    } t;
    t.SetName("AVeryLongThreadNameIndeed");
    t.SetPriority(tpTimeCritical); // refused for ordinary users: ignored
    t.Start();
    t.WaitFor();
    // Linux keeps at most 15 characters of a thread name, so the 25 given are cut after "Thread".
    EXPECT_EQ(t.nameSeen, "AVeryLongThread");
    // Reports the priority asked for, even if the system refused it.
    EXPECT_EQ(t.Priority(), tpTimeCritical);
}

TEST_F(ThreadTest, SynchronizeRunsOnTheGuiThreadAndWaits)
{
    SyncThread t;
    std::thread::id ranOn;
    t.call = [&] { ranOn = std::this_thread::get_id(); };
    t.Start();
    int ran = 0;
    // Pumps by hand instead of leaving it to WaitFor, so that the calls run can be counted. A
    // single wait may return 0 before the worker has queued its call.
    while (ran == 0)
        ran += pump.pumpWait(5000);
    EXPECT_EQ(t.WaitFor(), 0);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_FALSE(t.threw);
}

TEST_F(ThreadTest, SynchronizeRethrowsInTheWorker)
{
    SyncThread t;
    t.call = [] { throw std::runtime_error("boom"); };
    t.Start();
    t.WaitFor(); // pumps while waiting: no deadlock with the queued call
    // The exception was thrown on the test thread inside WaitFor, yet it has to surface in the
    // worker's Synchronize.
    EXPECT_TRUE(t.threw);
    EXPECT_EQ(t.what, "boom");
}

TEST_F(ThreadTest, GuiWaitOnEventKeepsSynchronizeAlive)
{
    // The worker synchronizes before it signals start-up; a plain wait on
    // the event would deadlock.
    class Starter : public Thread {
    public:
        ManualResetEvent ready;
        int value = 0;

    protected:
        void Execute() override
        {
            // Returns only after the test thread has run the call, so value is 42 before ready is
            // set.
            Synchronize([this] { value = 42; });
            ready.set();
        }
    } t;
    t.Start();
    EXPECT_TRUE(waitEventKeepingGuiAlive(t.ready, 5000));
    EXPECT_EQ(t.value, 42);
    t.WaitFor();
}

TEST_F(ThreadTest, WaitOnEventEndsWhenTheAwaitedThreadEndsWithoutSignalling)
{
    class Quitter : public Thread {
    public:
        ManualResetEvent ready;
        bool signal = false;

    protected:
        void Execute() override
        {
            if (signal)
                ready.set();
        }
    };
    // With false, the wait ends through Finished and returns false. With true, the thread may have
    // signalled and ended before the wait even looks, and the result must still be true.
    for (bool signal : {false, true}) {
        Quitter t;
        t.signal = signal;
        t.Start();
        // A day-long time-out: only the thread's end can finish the wait.
        EXPECT_EQ(waitEventKeepingGuiAlive(t.ready, 86400000u, [&] { return t.Finished(); }), signal);
        t.WaitFor();
    }
}

TEST(ThreadNoDispatcher, SynchronizeRunsInPlaceWithoutDispatcher)
{
    // Guards the premise: with a dispatcher left installed, the call would be queued for the test
    // thread instead of running in the worker.
    ASSERT_EQ(dispatcher(), nullptr);
    SyncThread t;
    std::thread::id ranOn;
    t.call = [&] { ranOn = std::this_thread::get_id(); };
    t.Start();
    t.WaitFor();
    EXPECT_NE(ranOn, std::this_thread::get_id());
}
