/*
 * Checks the time source and the waitable timer built on it, first against the real system clock
 * and then against a clock that the test moves itself. A timer takes its clock by reference, turns
 * a due time into a deadline on that clock, and its waits end as Signalled, Message or Timeout.
 * The message queue outlives a single test, so tests that depend on its state drain it first.
 */
#include "platform/Clock.h"
#include "platform/MsgQueue.h"
#include "platform/VirtualClock.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vyr;

namespace {
void drainQueue()
{
    Msg m{};
    // The last argument takes each message off the queue; if it stayed there, this loop would not
    // end.
    while (peekMessage(m, 0, 0, true)) {
    }
}
} // namespace

TEST(SystemClock, CountersAgreeAndMove)
{
    IClock &c = systemClock();
    const int64_t a = c.counterNs();
    const uint32_t ms = c.timeMs();
    const int64_t b = c.monotonicNs();
    EXPECT_LE(a, b);
    EXPECT_EQ(IClock::kCounterFrequency, 1000000000);
    // Both sides are cut to 32 bits, so the comparison still makes sense once the millisecond
    // count has passed 2^32, after about 49.7 days.
    EXPECT_NEAR(static_cast<double>(ms), static_cast<double>(static_cast<uint32_t>(b / 1000000)), 1000.0);
}

TEST(SystemClock, DeadlineWaitEndsAtOrAfterTheDeadline)
{
    IClock &c = systemClock();
    WaitableTimer timer(c);
    ASSERT_TRUE(timer.setRelativeNs(2000000)); // 2 ms
    EXPECT_EQ(timer.wait(), WaitResult::Signalled);
    EXPECT_TRUE(timer.signalled());
    EXPECT_GE(c.monotonicNs(), timer.deadlineNs());
}

TEST(SystemClock, MessageAwareWaitSeesAPost)
{
    drainQueue();
    WaitableTimer timer(systemClock());
    // The LL suffix keeps the product in 64 bits, since 60000000000 does not fit an int.
    ASSERT_TRUE(timer.setRelativeNs(60LL * 1000000000)); // far away
    ASSERT_TRUE(postThreadMessage(currentThreadId(), WM_USER + 7, 0, 0));
    EXPECT_EQ(timer.waitMessageAware(1000), WaitResult::Message);
    drainQueue();
    EXPECT_EQ(timer.waitMessageAware(1), WaitResult::Timeout);
}

TEST(WaitableTimer, StatesInVirtualTime)
{
    struct Row {
        const char *what;
        bool arm;
        int64_t dueNs;
        int64_t advanceNs;
        bool armedOk;
        bool signalled;
    };
    const Row rows[] = {
        {"unarmed timer never signals", false, 0, 5000000, false, false},
        {"due now signals at once", true, 0, 0, true, true},
        {"one ns short of the deadline", true, 1000000, 999999, true, false},
        {"exactly at the deadline", true, 1000000, 1000000, true, true},
        {"negative due time refused", true, -1, 1000000, false, false},
    };
    for (const Row &r : rows) {
        // Starting at 1000 shows that the due time is relative: 1000000 gives the deadline
        // 1001000, and after 999999 ns the clock stands at 1000999, one short.
        VirtualClock clock(1000, false);
        WaitableTimer timer(clock);
        bool ok = false;
        if (r.arm)
            ok = timer.setRelativeNs(r.dueNs);
        EXPECT_EQ(ok, r.armedOk) << r.what;
        clock.advanceNs(r.advanceNs);
        EXPECT_EQ(timer.signalled(), r.signalled) << r.what;
    }
}

TEST(VirtualClock, AutoAdvanceSumsTheWaitsExactly)
{
    VirtualClock clock(0);
    WaitableTimer timer(clock);
    drainQueue();
    // Half-millisecond elements, as automatic sending times them.
    const int halfMs[] = {120, 360, 120, 840, 1};
    int64_t total = 0;
    int polls = 0;
    for (int n : halfMs) {
        ASSERT_TRUE(timer.setRelativeNs(static_cast<int64_t>(n) * 500000));
        timer.waitPolling([&] { ++polls; });
        total += static_cast<int64_t>(n) * 500000;
        EXPECT_EQ(clock.monotonicNs(), total);
    }
    // The waits add up to 720.5 ms, and the millisecond count drops the half: 720.
    EXPECT_EQ(clock.timeMs(), static_cast<uint32_t>(total / 1000000));
    // One poll per started millisecond of each wait.
    EXPECT_EQ(polls, 60 + 180 + 60 + 420 + 1);
}

TEST(VirtualClock, MessageEndsAutoWaitWithoutMovingTime)
{
    VirtualClock clock(500);
    WaitableTimer timer(clock);
    drainQueue();
    timer.setRelativeNs(10000000);
    postThreadMessage(currentThreadId(), WM_USER, 0, 0);
    EXPECT_EQ(timer.waitMessageAware(1), WaitResult::Message);
    EXPECT_EQ(clock.monotonicNs(), 500);
    drainQueue();
    EXPECT_EQ(timer.waitMessageAware(1), WaitResult::Timeout);
    // The 1 ms timeout ends the wait long before the 10 ms timer is due, so the clock moves by the
    // timeout alone.
    EXPECT_EQ(clock.monotonicNs(), 500 + 1000000);
}

TEST(VirtualClock, ManualModeSleepsUntilTimeIsMoved)
{
    VirtualClock clock(0, false);
    std::atomic<int> result{-1};
    std::thread worker([&] {
        WaitableTimer timer(clock);
        timer.setAbsoluteNs(5000000);
        timer.waitPolling([] {
            Msg m{};
            while (peekMessage(m, 0, 0, true)) {
            }
        });
        result = static_cast<int>(clock.monotonicNs() / 1000000);
    });
    ASSERT_TRUE(clock.awaitSleepers(1, 5000));
    for (int i = 0; i < 4; ++i) {
        clock.advanceMs(1);
        // The worker must be asleep again before the result is checked, otherwise the check could
        // run before the worker has reacted to the step.
        ASSERT_TRUE(clock.awaitSleepers(1, 5000));
        EXPECT_EQ(result, -1);
    }
    clock.advanceMs(1);
    worker.join();
    EXPECT_EQ(result, 5);
}
