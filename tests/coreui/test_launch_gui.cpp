#include "core/Launch.h"
#include "core/LaunchUi.h"

#include <QTimer>
#include <gtest/gtest.h>
#include <string>

TEST(LaunchGui, WindowEventsRunWhileTheChildRuns)
{
    TLaunch launch;
    AttachLaunchToGui(launch);
    std::string out;
    launch.outputCallback = [](void *u) {
        auto *self = static_cast<std::pair<TLaunch *, std::string *> *>(u);
        self->second->append(self->first->outputBuffer, self->first->outputCount);
        return 0;
    };
    std::pair<TLaunch *, std::string *> user{&launch, &out};
    launch.outputUser = &user;
    // Queued before Run and only delivered by an event loop: Run's own pump
    // must deliver it, since the test never returns to one.
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    launch.SetCommandLine({VYR_LAUNCH_CHILD, "bytes", "100000"});
    ASSERT_EQ(launch.Run(), 0);
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(out.size(), 100000u);
}
