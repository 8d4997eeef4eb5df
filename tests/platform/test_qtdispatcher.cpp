/*
 * Checks that work a thread hands over with Synchronize runs on the thread that turns the Qt event
 * loop, both while the test processes events and while it sits in WaitFor.
 */
#include "platform/QtDispatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace vyr;

namespace {
class GuiCall : public Thread {
public:
    std::thread::id ranOn;

protected:
    void Execute() override
    {
        Synchronize([this] { ranOn = std::this_thread::get_id(); });
    }
};
} // namespace

TEST(QtDispatcher, SynchronizeRunsInTheEventLoop)
{
    QtDispatcher d;
    ASSERT_EQ(dispatcher(), &d);
    GuiCall t;
    t.Start();
    QElapsedTimer clock;
    clock.start();
    // The handed-over call is served only while events are processed; after 5000 ms the loop gives
    // up.
    while (!t.Finished() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(t.Finished());
    t.WaitFor();
    EXPECT_EQ(t.ranOn, std::this_thread::get_id());
}

TEST(QtDispatcher, WaitForOnTheGuiThreadDoesNotDeadlock)
{
    QtDispatcher d;
    GuiCall t;
    t.Start();
    t.WaitFor(); // keeps the dispatcher turning while it waits
    EXPECT_EQ(t.ranOn, std::this_thread::get_id());
}

TEST(QtDispatcher, RemovesItselfWhenDestroyed)
{
    {
        QtDispatcher d;
    }
    EXPECT_EQ(dispatcher(), nullptr);
}
