#include "training/Priority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>

namespace {

TEST(PriorityScope, AChangeIsAlwaysUndoneAtTheEndOfTheScope)
{
    // On a thread of its own: nice values belong to the thread.
    std::thread([] {
        const int before = getpriority(PRIO_PROCESS, 0);
        for (int wanted : {kNiceIdle, kNiceNormal, before}) {
            {
                TPriorityScope scope(wanted);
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

} // namespace
