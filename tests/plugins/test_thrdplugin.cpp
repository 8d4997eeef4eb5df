#include "engine/EngineMessages.h"
#include "engine/EngineTrace.h"
#include "engine/Thrdplugins.h"
#include "platform/VirtualClock.h"

#include "plugins/PluginLog.h"

#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::string takeLog(const IPlugin &p)
{
    return vyrtest::ReadPluginLog(p.module, true);
}

std::mutex traceMutex;
std::vector<std::string> engineTrace;

void recordTrace(const char *text)
{
    std::lock_guard<std::mutex> lock(traceMutex);
    engineTrace.push_back(text);
}

class PluginThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadPlugins(list, VYR_TEST_BIN_DIR, "TestPlugins", {"vyrtestplugin_full.so", "nothere.so"});
        ASSERT_EQ(list.Count(), 2u);
        takeLog(*list.At(0));
    }

    TPluginList list;
    vyr::VirtualClock clock{5000};
    vyr::ManualResetEvent started;
    std::vector<std::string> trace;
};

TEST_F(PluginThreadTest, SignalsStartThenCallsInOrderAndEndsOnClose)
{
    TthrdPlugin thread(list, &started, clock, [this](const std::string &line) { trace.push_back(line); });
    // Everything is queued before the thread runs: a message posted after the
    // close could otherwise race the thread's end.
    const vyr::ThreadId id = thread.ThreadID();
    EXPECT_TRUE(vyr::postThreadMessage(id, UM_PLG_INIT, 0, 0));
    EXPECT_TRUE(vyr::postThreadMessage(id, UM_PLG_SPEED, 20, 700));
    EXPECT_TRUE(vyr::postThreadMessage(id, UM_PLG_KEYDOWN, 1, 1));
    EXPECT_TRUE(vyr::postThreadMessage(id, UM_PLG_POSITION, 41, 0));
    // Outside the thread's range: stays in the queue, no call.
    EXPECT_TRUE(vyr::postThreadMessage(id, 1200, 1, 1));
    EXPECT_TRUE(vyr::postThreadMessage(id, UM_PLG_CLOSE, 0, 0));
    // Queued behind the close: still handled before the thread ends.
    EXPECT_TRUE(vyr::postThreadMessage(id, UM_PLG_KEYUP, 1, 1));
    thread.Start();
    ASSERT_TRUE(started.wait(5000));
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(takeLog(*list.At(0)), "init\nhigh 6 5000 20 700\nlow 0 5000\nclose\nlow 1 5000\n");
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0], "QueryPerformanceFrequency ticks/sec=1000000000");

    // After the end, events are lost.
    EXPECT_FALSE(vyr::postThreadMessage(id, UM_PLG_KEYDOWN, 1, 1));
    EXPECT_EQ(vyr::getLastError(), vyr::ERROR_INVALID_THREAD_ID);
}

TEST_F(PluginThreadTest, EachCalledEntryPointIsTracedOnEntryAndExit)
{
    engineTrace.clear();
    SetEngineTraceSink(recordTrace);
    TthrdPlugin thread(list, &started, clock);
    thread.Start();
    ASSERT_TRUE(started.wait(5000));
    vyr::postThreadMessage(thread.ThreadID(), UM_PLG_KEYDOWN, 1, 1);
    vyr::postThreadMessage(thread.ThreadID(), UM_PLG_POSITION, 3, 0);
    vyr::postThreadMessage(thread.ThreadID(), UM_PLG_CHAR, 'E', 0);
    vyr::postThreadMessage(thread.ThreadID(), UM_PLG_CLOSE, 0, 0);
    thread.WaitFor();
    SetEngineTraceSink(nullptr);
    EXPECT_EQ(engineTrace,
              (std::vector<std::string>{"OnLowLevelCwEventCallBack", "Fin OnLowLevelCwEventCallBack",
                                        "OnHighLevelCwEventCallBack", "Fin OnHighLevelCwEventCallBack",
                                        "OnClosePlugin", "Fin OnClosePlugin"}));
}

TEST_F(PluginThreadTest, DestroyingWithoutCloseDoesNotHang)
{
    {
        TthrdPlugin thread(list, &started, clock);
        thread.Start();
        ASSERT_TRUE(started.wait(5000));
    }
    EXPECT_EQ(takeLog(*list.At(0)), "");
}

} // namespace
