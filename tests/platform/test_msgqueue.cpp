/*
 * Exercises the per-thread message queues and the manual-reset event, mostly by posting to the
 * calling thread's own queue and peeking the messages back. Tests that run on one thread share
 * that thread's queue, so those that need it empty drain it with the range 0,0 first. Other tests
 * use a second thread to check waking, binding and closing, and join it before they read the plain
 * variables it wrote. Failed posts are judged by their return value together with the thread's
 * last error.
 */
#include "platform/MsgQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <random>
#include <thread>
#include <vector>

using namespace vyr;

namespace {

// Takes every message of a range from the calling thread's queue.
std::vector<uint32_t> drain(uint32_t minMsg, uint32_t maxMsg)
{
    std::vector<uint32_t> got;
    Msg m{};
    // Each peek removes the message it returns, so the loop ends when none in the range is left.
    // Messages outside the range stay queued, and 0,0 sets no limits.
    while (peekMessage(m, minMsg, maxMsg, true))
        got.push_back(m.message);
    return got;
}

} // namespace

TEST(MsgQueue, PostAndPeekKeepsOrderAndParameters)
{
    const ThreadId self = currentThreadId();
    ASSERT_NE(self, kInvalidThreadId);
    drain(0, 0);
    ASSERT_TRUE(postThreadMessage(self, WM_USER + 1, 7, -3));
    ASSERT_TRUE(postThreadMessage(self, WM_USER + 2, 8, 4));
    Msg m{};
    ASSERT_TRUE(peekMessage(m, 0, 0, false));
    EXPECT_EQ(m.message, WM_USER + 1);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(m.lParam, -3);
    // Without removal the same message is seen again.
    ASSERT_TRUE(peekMessage(m, 0, 0, true));
    EXPECT_EQ(m.message, WM_USER + 1);
    ASSERT_TRUE(peekMessage(m, 0, 0, true));
    EXPECT_EQ(m.message, WM_USER + 2);
    EXPECT_EQ(m.lParam, 4);
    EXPECT_FALSE(peekMessage(m, 0, 0, true));
}

TEST(MsgQueue, RangesTakeOnlyTheirMessages)
{
    // taken is what a drain of the range returns, and left is what a full drain finds afterwards;
    // both are in posting order.
    struct Row {
        const char *what;
        uint32_t minMsg, maxMsg;
        std::vector<uint32_t> taken, left;
    };
    // The numbers are out of order on purpose: the range 1026 to 1082 must give 1027, 1082, 1026
    // as posted, not sorted.
    const std::vector<uint32_t> posted = {1024, 1027, 1025, 1082, 1026, 1090};
    const std::vector<Row> rows = {
        {"keying thread range leaves the wake message", 1024, 1026, {1024, 1025, 1026}, {1027, 1082, 1090}},
        {"single message range", 1082, 1082, {1082}, {1024, 1027, 1025, 1026, 1090}},
        {"0,0 takes everything", 0, 0, {1024, 1027, 1025, 1082, 1026, 1090}, {}},
        {"range above everything", 2000, 3000, {}, {1024, 1027, 1025, 1082, 1026, 1090}},
        {"bounds are inclusive", 1026, 1082, {1027, 1082, 1026}, {1024, 1025, 1090}},
    };
    const ThreadId self = currentThreadId();
    for (const Row &row : rows) {
        drain(0, 0);
        for (uint32_t msg : posted)
            ASSERT_TRUE(postThreadMessage(self, msg, 0, 0));
        EXPECT_EQ(drain(row.minMsg, row.maxMsg), row.taken) << row.what;
        // This second drain shows that the ranged one neither lost nor reordered the messages it
        // passed over.
        EXPECT_EQ(drain(0, 0), row.left) << row.what;
    }
}

TEST(MsgQueue, WaitWakesOnlyForMessagesSinceTheLastPeek)
{
    const ThreadId self = currentThreadId();
    drain(0, 0);
    ASSERT_TRUE(postThreadMessage(self, WM_USER + 3, 0, 0));
    // Unseen message: the wait ends at once.
    EXPECT_TRUE(hasNewMessage());
    EXPECT_TRUE(waitMessageFor(0));
    // A peek outside its range marks it seen although it stays queued.
    Msg m{};
    // The range ends one below the posted WM_USER + 3, so nothing is returned.
    EXPECT_FALSE(peekMessage(m, WM_USER, WM_USER + 2, true));
    EXPECT_FALSE(hasNewMessage());
    EXPECT_FALSE(waitMessageFor(20));
    ASSERT_TRUE(peekMessage(m, 0, 0, false));
    EXPECT_EQ(m.message, WM_USER + 3);
    drain(0, 0);
}

TEST(MsgQueue, CrossThreadPostWakesTheWaiter)
{
    // Atomic because the main thread spins on it until the worker has stored its id; posting
    // before that would go to kInvalidThreadId.
    std::atomic<ThreadId> workerId{kInvalidThreadId};
    std::vector<uint32_t> received;
    std::thread worker([&] {
        workerId = currentThreadId();
        while (true) {
            waitMessage();
            Msg m{};
            bool quit = false;
            // The queue must be emptied after each wake. A peek marks all queued messages as seen,
            // so one left behind would not end the next waitMessage.
            while (peekMessage(m, 0, 0, true)) {
                received.push_back(m.message);
                // The end mark WM_USER + 99 lies outside the WM_USER + 0 to + 9 of the other
                // posts. It is only noted here, so the rest of the queue is still taken before the
                // thread returns.
                quit = quit || m.message == WM_USER + 99;
            }
            if (quit)
                return;
        }
    });
    while (workerId == kInvalidThreadId)
        std::this_thread::yield();
    for (uint32_t i = 0; i < 100; ++i)
        ASSERT_TRUE(postThreadMessage(workerId, WM_USER + (i % 10), i, 0));
    ASSERT_TRUE(postThreadMessage(workerId, WM_USER + 99, 0, 0));
    worker.join();
    // 100 numbered posts and the end mark, all from one thread, so they must arrive in the order
    // they were sent.
    ASSERT_EQ(received.size(), 101u);
    for (uint32_t i = 0; i < 100; ++i)
        EXPECT_EQ(received[i], WM_USER + (i % 10));
}

TEST(MsgQueue, PostToUnknownOrEndedThreadFailsWith1444)
{
    // Cleared before each failing call, so that the error read afterwards can only come from that
    // call.
    setLastError(0);
    EXPECT_FALSE(postThreadMessage(kInvalidThreadId, WM_USER, 0, 0));
    EXPECT_EQ(getLastError(), ERROR_INVALID_THREAD_ID);

    setLastError(0);
    EXPECT_FALSE(postThreadMessage(0x7fffff00u, WM_USER, 0, 0));
    EXPECT_EQ(getLastError(), ERROR_INVALID_THREAD_ID);

    ThreadId ended = kInvalidThreadId;
    // Asking for its id is all this thread does; once it has ended, its queue must be closed and
    // the id refused.
    std::thread t([&] { ended = currentThreadId(); });
    t.join();
    ASSERT_NE(ended, kInvalidThreadId);
    EXPECT_FALSE(isQueueOpen(ended));
    setLastError(0);
    EXPECT_FALSE(postThreadMessage(ended, WM_USER, 0, 0));
    EXPECT_EQ(getLastError(), ERROR_INVALID_THREAD_ID);

    // The last error is per thread.
    std::thread other([] { EXPECT_EQ(getLastError(), 0u); });
    other.join();
}

TEST(MsgQueue, CreatedQueueKeepsPostsUntilBoundAndFailsAfterClose)
{
    // No thread owns this queue yet, and the post must wait in it until a thread binds the id.
    const ThreadId id = createMessageQueue();
    ASSERT_TRUE(postThreadMessage(id, WM_USER + 5, 1, 2));
    std::vector<uint32_t> got;
    std::thread t([&] {
        // A failed assertion in a lambda leaves only the lambda. got would then stay empty and the
        // comparison after the join would fail too.
        ASSERT_TRUE(bindCurrentThread(id));
        EXPECT_EQ(currentThreadId(), id);
        got = drain(0, 0);
        closeMessageQueue(id);
    });
    t.join();
    EXPECT_EQ(got, std::vector<uint32_t>{WM_USER + 5});
    EXPECT_FALSE(postThreadMessage(id, WM_USER, 0, 0));
    EXPECT_EQ(getLastError(), ERROR_INVALID_THREAD_ID);
    // A closed id cannot be taken up again, just as it can no longer be posted to.
    EXPECT_FALSE(bindCurrentThread(id));
}

TEST(ManualResetEvent, StaysSetUntilResetAndWakesAllWaiters)
{
    ManualResetEvent ev;
    EXPECT_FALSE(ev.wait(0));
    EXPECT_FALSE(ev.wait(10));
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (ev.wait(INFINITE_WAIT))
                ++woken;
        });
    // Some waiters may not have reached their wait yet. Since the event stays set, they pass as
    // well, and the count is 3 whatever the timing.
    ev.set();
    for (auto &w : waiters)
        w.join();
    EXPECT_EQ(woken, 3);
    EXPECT_TRUE(ev.wait(0)); // still set
    ev.reset();
    EXPECT_FALSE(ev.isSet());
    ManualResetEvent initially(true);
    EXPECT_TRUE(initially.wait(0));
}

TEST(MsgQueue, ClosingAQueueReleasesItsWaitingOwner)
{
    // A close that lands before the wait begins leaves the thread a fresh
    // queue of its own, whose wait then times out: try until a close lands
    // inside the wait. The wait's result tells which happened.
    bool released = false;
    // At most 30 tries of up to a second each, ending with the first one whose wait was released.
    for (int attempt = 0; attempt < 30 && !released; ++attempt) {
        std::atomic<ThreadId> id{kInvalidThreadId};
        std::thread t([&] {
            id = currentThreadId();
            released = waitMessageFor(1000);
        });
        while (id == kInvalidThreadId)
            std::this_thread::yield();
        // The id is stored before the wait begins, so these yields give the thread time to get
        // from one to the other.
        for (int i = 0; i < 100; ++i)
            std::this_thread::yield();
        closeMessageQueue(id);
        t.join();
    }
    EXPECT_TRUE(released);
}

// Random posts and peeks checked against a plain list model.
TEST(MsgQueue, RandomOperationsMatchAModel)
{
    const unsigned seed = std::random_device{}();
    // The seed differs in each run; printing it allows a failing sequence to be repeated.
    std::printf("MsgQueue model seed %u\n", seed);
    std::mt19937 rng(seed);
    const ThreadId self = currentThreadId();
    drain(0, 0);
    std::deque<Msg> model;
    for (int step = 0; step < 20000; ++step) {
        // 0 posts, 1 peeks and leaves the message, 2 peeks and removes it.
        const int op = static_cast<int>(rng() % 3);
        // Only eight message numbers are used, so ranges built from two of them often hit queued
        // messages and often miss.
        const uint32_t a = WM_USER + rng() % 8;
        const uint32_t b = WM_USER + rng() % 8;
        if (op == 0) {
            const Msg m{a, rng(), static_cast<intptr_t>(rng()) - 1000};
            ASSERT_TRUE(postThreadMessage(self, m.message, m.wParam, m.lParam));
            model.push_back(m);
            continue;
        }
        // About one peek in five uses 0,0, which takes any message; the others use the two numbers
        // in rising order.
        const bool all = rng() % 5 == 0;
        const uint32_t lo = all ? 0 : std::min(a, b);
        const uint32_t hi = all ? 0 : std::max(a, b);
        const bool remove = op == 2;
        // The model is kept in posting order, so the first match is the oldest one, which the
        // queue must return as well.
        auto it = std::find_if(model.begin(), model.end(),
                               [&](const Msg &m) { return all || (m.message >= lo && m.message <= hi); });
        Msg got{};
        const bool found = peekMessage(got, lo, hi, remove);
        ASSERT_EQ(found, it != model.end()) << "seed " << seed << " step " << step;
        if (found) {
            ASSERT_EQ(got.message, it->message) << "seed " << seed << " step " << step;
            ASSERT_EQ(got.wParam, it->wParam) << "seed " << seed << " step " << step;
            ASSERT_EQ(got.lParam, it->lParam) << "seed " << seed << " step " << step;
            if (remove)
                model.erase(it);
        }
        ASSERT_FALSE(hasNewMessage()); // every peek marks all as seen
    }
    drain(0, 0);
}
