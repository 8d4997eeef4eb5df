/*
 * Checks that a changed nice value lasts no longer than its scope, and that work handed to
 * RunAtIdlePriority runs on another thread while the caller waits. Errors thrown by the work come
 * back to the caller, and calls the work sends to the GUI thread are served during the wait.
 */
#include "training/Priority.h"

#include "platform/Thread.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(PriorityScope, AChangeIsAlwaysUndoneAtTheEndOfTheScope)
{
    // On a thread of its own: nice values belong to the thread.
    std::thread([] {
        const int before = getpriority(PRIO_PROCESS, 0);
        for (int wanted : {kNiceIdle, kNiceNormal, before}) {
            {
                TPriorityScope scope(wanted);
                // The system may refuse a change, so both outcomes pass as long as the old value
                // is back afterwards.
                if (scope.Changed()) {
                    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), wanted);
                } else {
                    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), before);
                }
            }
            EXPECT_EQ(getpriority(PRIO_PROCESS, 0), before) << wanted;
        }
    }).join();
}

TEST(IdlePriority, WorkRunsOnAnotherThreadAtTheLowestPriorityAndTheCallerKeepsItsOwn)
{
    // A default system lets nobody lower a nice value again (RLIMIT_NICE 0):
    // the work must get the lowest priority all the same.
    struct rlimit closed {};
    ASSERT_EQ(getrlimit(RLIMIT_NICE, &closed), 0);
    const struct rlimit old = closed;
    // Only the soft limit drops, so it can be raised again without privileges.
    closed.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NICE, &closed), 0);
    const int before = getpriority(PRIO_PROCESS, 0);
    pid_t worker = 0;
    int nice = 0;
    RunAtIdlePriority([&] {
        worker = gettid();
        nice = getpriority(PRIO_PROCESS, 0);
    });
    setrlimit(RLIMIT_NICE, &old);
    EXPECT_NE(worker, gettid());
    EXPECT_EQ(nice, kNiceIdle);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), before);

    EXPECT_THROW(RunAtIdlePriority([] { throw std::runtime_error("work failed"); }), std::runtime_error);
}

TEST(IdlePriority, TheGuiWaitingForTheWorkRunsItsCalls)
{
    vyr::PumpDispatcher gui;
    vyr::setDispatcher(&gui);
    bool ranOnGui = false;
    // synchronize waits for the GUI thread, which is itself waiting here; without pumping, both
    // would block for good.
    RunAtIdlePriority([&] { vyr::synchronize([&] { ranOnGui = gui.isGuiThread(); }); });
    vyr::setDispatcher(nullptr);
    EXPECT_TRUE(ranOnGui);
}

} // namespace
