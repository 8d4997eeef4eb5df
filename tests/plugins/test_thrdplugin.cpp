/*
 * Runs TthrdPlugin, which takes posted messages from its queue and turns them into plug-in calls,
 * against real test libraries. The tests post events by thread id, end the thread with
 * UM_PLG_CLOSE or by destroying it, and only then read the logs and traces, which fill up while it
 * runs. The last test also appends to the list during the run.
 */
#include "engine/EngineMessages.h"
#include "engine/EngineTrace.h"
#include "engine/Thrdplugins.h"
#include "platform/VirtualClock.h"

#include "plugins/PluginLog.h"

#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string takeLog(const IPlugin &p)
{
    return vyrtest::ReadPluginLog(p.module, true);
}

// Guards engineTrace while the sink is installed; the test reads the lines without it, once the
// thread has ended and the sink is removed.
std::mutex traceMutex;
std::vector<std::string> engineTrace;

void recordTrace(const char *text)
{
    std::lock_guard<std::mutex> lock(traceMutex);
    // Stored as a string of its own, so text need not outlive the call.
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

    // The thread object is given list, clock and started. As fixture members they outlive it,
    // since it is a local of the test body.
    TPluginList list;
    // No test advances this clock, so the stamps stay at 5000 and the expected lines can be exact.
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
    // The queue takes messages as soon as the thread object exists, before Start.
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
    // The position message and 1200 leave no line, and the key-up comes after "close" because the
    // queue is emptied before the thread ends.
    EXPECT_EQ(takeLog(*list.At(0)), "init\nhigh 6 5000 20 700\nlow 0 5000\nclose\nlow 1 5000\n");
    ASSERT_EQ(trace.size(), 1u);
    // At 1000000000 ticks a second one tick is a nanosecond, the unit of the stamps in the log.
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
    // Three messages reach an entry point and give two lines each; the position message gives
    // none. The character goes through the high-level callback, not OnCharCallBack.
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
    // The inner block has destroyed the thread by now. Ending it this way calls no entry point,
    // not even OnClosePlugin.
    EXPECT_EQ(takeLog(*list.At(0)), "");
}

} // namespace

namespace {

// The character events a plug-in's log holds, in order.
std::vector<int> charsIn(const std::string &log)
{
    std::vector<int> chars;
    std::istringstream in(log);
    for (std::string kind; in >> kind;) {
        int event = 0, w = 0, l = 0;
        unsigned long long stamp = 0;
        // The numbers are read only after "high": "high 4 5000 12 0" adds 12, while "low 0 5000"
        // is left for the skip below.
        if (kind == "high" && in >> event >> stamp >> w >> l && event == peChar)
            chars.push_back(w);
        // Drops the rest of the line; the plug-in's lines are at most 159 characters, so 1000 is
        // enough.
        in.ignore(1000, '\n');
    }
    return chars;
}

TEST_F(PluginThreadTest, APluginAppendedWhileTheThreadRunsGetsEveryLaterEventOnce)
{
    TthrdPlugin thread(list, &started, clock);
    thread.Start();
    ASSERT_TRUE(started.wait(5000));
    const vyr::ThreadId id = thread.ThreadID();
    // Appends go on while the thread walks the list: libraries that are not
    // there, and halfway the test plug-in that keeps a log.
    constexpr int kEvents = 400, kHalf = kEvents / 2;
    for (int i = 0; i < kEvents; ++i) {
        // The loop index serves as the character, so a lost, doubled or reordered event shows in
        // the log.
        ASSERT_TRUE(vyr::postThreadMessage(id, UM_PLG_CHAR, static_cast<uintptr_t>(i), 0));
        // At 200 the real library is loaded instead of an absent one. By then 2 + 50 entries are
        // in the list, so its capacity must be at least 53.
        if (i == kHalf)
            LoadPlugins(list, VYR_TEST_BIN_DIR, "TestPlugins", {"vyrtestplugin_highonly.so"});
        else if (i % 4 == 0)
            LoadPlugins(list, VYR_TEST_BIN_DIR, "TestPlugins", {"absent" + std::to_string(i) + ".so"});
    }
    ASSERT_TRUE(vyr::postThreadMessage(id, UM_PLG_CLOSE, 0, 0));
    thread.WaitFor();

    std::vector<int> all(kEvents);
    for (int i = 0; i < kEvents; ++i)
        all[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(charsIn(takeLog(*list.At(0))), all) << "the first plug-in, each event once and in order";
    const IPlugin *late = nullptr;
    for (std::size_t i = 0; i < list.Count(); ++i)
        if (list.At(i)->module && list.At(i) != list.At(0))
            late = list.At(i);
    ASSERT_NE(late, nullptr);
    const std::vector<int> got = charsIn(takeLog(*late));
    // From some event on, every one: at the latest the first posted after it was appended.
    ASSERT_FALSE(got.empty());
    // Event 200 was posted before the append and may be missed, 201 may not. A smaller first value
    // is fine: the thread can lag behind the posts.
    EXPECT_LE(got.front(), kHalf + 1);
    // Since all[i] is i, the first value received is also its index: starting at 201, the log must
    // hold 201 to 399 without a gap.
    EXPECT_EQ(got, std::vector<int>(all.begin() + got.front(), all.end()));
}

} // namespace
