/*
 * Checks the timing, queueing and start-up logic of the main window without opening a window or
 * starting a thread. The break-in tests call the tick functions in plain loops, so 10 ms of keying
 * time is one call and nothing waits. The queue test drives one TSendQueue through a fixed series
 * of edits. The start-up tests record what ran in a vector and compare it with the expected order,
 * including failures and stop requests. For the worker threads, a rig supplies hooks that log
 * their calls and share one start-event flag, which the create hooks set and the wait hook reads.
 */
#include "mainwin/Breakin.h"
#include "mainwin/SendQueue.h"
#include "mainwin/Startup.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------ break-in

struct PttCase {
    const char *what;
    int keyOutPtt;
    bool portOpen;
    int ticksAfterKeyUp; // ticks run after the key-up
    int dropsExpected;   // calls that returned the line
    int lineExpected;
};

// With 10 ms a tick, 400 ms is 40 ticks. The rows for 39 and 40 ticks pin both sides of that
// limit, and the rows with 200 ticks check that the count stops after the drop instead of starting
// over.
TEST(Breakin, PttDropsOnce400MsAfterTheLastKeyUp)
{
    const std::vector<PttCase> cases = {
        {"RTS drops at the 40th tick", 1, true, 40, 1, 1},
        {"DTR drops at the 40th tick", 2, true, 40, 1, 2},
        {"39 ticks are not enough", 1, true, 39, 0, 0},
        {"counting past 40 drops only once", 2, true, 200, 1, 2},
        {"no PTT line: nothing", 0, true, 200, 0, 0},
        {"port closed: nothing", 1, false, 200, 0, 0},
    };
    for (const PttCase &c : cases) {
        TBreakin b;
        b.KeyDown();
        b.KeyUp();
        int drops = 0, line = 0;
        for (int i = 0; i < c.ticksAfterKeyUp; ++i)
            if (int l = b.TickPtt(c.keyOutPtt, c.portOpen)) {
                ++drops;
                line = l;
                // The index starts at 0, so the 40th tick is i = 39.
                EXPECT_EQ(i, TBreakin::kPttHangTicks - 1) << c.what;
            }
        EXPECT_EQ(drops, c.dropsExpected) << c.what;
        EXPECT_EQ(line, c.lineExpected) << c.what;
    }
}

TEST(Breakin, KeyHeldDownKeepsPttHowEverLong)
{
    TBreakin b;
    b.KeyDown();
    // No count may run while the key is down: 1000 ticks are 25 times the hang time. ASSERT stops
    // at the first wrong tick instead of reporting up to a thousand.
    for (int i = 0; i < 1000; ++i) // a 10 s tune
        ASSERT_EQ(b.TickPtt(1, true), 0);
    b.KeyUp();
    int i = 0;
    // Here i counts the calls that returned 0 before the drop, so a drop at the 40th call leaves
    // 39. The limit of 100 ends the loop if the line is never dropped.
    while (b.TickPtt(1, true) == 0 && i < 100)
        ++i;
    EXPECT_EQ(i, TBreakin::kPttHangTicks - 1);
}

// After 30 quiet ticks a new key-down and key-up must start the count from zero. Had the old count
// gone on, the line would drop at the 10th tick of the second loop; instead 39 more return 0 and
// the 40th drops it.
TEST(Breakin, NewKeyDownBeforeTheHangRestartsIt)
{
    TBreakin b;
    b.KeyUp();
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(b.TickPtt(1, true), 0);
    b.KeyDown();
    b.KeyUp();
    for (int i = 0; i < 39; ++i)
        EXPECT_EQ(b.TickPtt(1, true), 0);
    EXPECT_EQ(b.TickPtt(1, true), 1);
}

TEST(Breakin, DecoderFlushAfter150TicksUnlessLocalDecodingIsOff)
{
    for (bool noLocal : {false, true}) {
        std::atomic<int> silence{0};
        EXPECT_FALSE(TBreakin::TickDecoder(silence, noLocal));
        EXPECT_EQ(silence.load(), 0); // no count running
        // A count of 0 means idle and is left alone by the tick, as just checked, so the test has
        // to set 1 to start the count.
        silence = 1;                  // a mark ended
        int flushes = 0, at = -1;
        for (int i = 0; i < 300; ++i)
            if (TBreakin::TickDecoder(silence, noLocal)) {
                ++flushes;
                at = i;
            }
        EXPECT_EQ(flushes, noLocal ? 0 : 1);
        if (!noLocal) {
            // The count stands at 1 before the first call, so 150 is reached by the 149th call,
            // which is i = 148.
            EXPECT_EQ(at, TBreakin::kDecoderFlushTicks - 2); // the count started at 1
        }
        // The count is back at 0 with local decoding off too: that setting suppresses the flush
        // but does not leave a count running.
        EXPECT_EQ(silence.load(), 0);
    }
}

// ------------------------------------------------------------ send queue

TEST(SendQueue, TypingBackspaceAndTextSent)
{
    TSendQueue q;
    TObjCW o;
    EXPECT_EQ(q.DropHead(), -1) << "text sent after a stop finds nothing";
    EXPECT_FALSE(q.RemoveLastOfSeveral()) << "nothing queued";
    // Append returns the number of lines queued after the call, so the results go 1, 2.
    EXPECT_EQ(q.Append("C", o), 1);
    EXPECT_FALSE(q.RemoveLastOfSeveral()) << "one line may be in the keying thread's hands";
    EXPECT_EQ(q.Append("Q", o), 2);
    // With two lines queued the last one may go: "Q" is removed and the head "C" stays.
    EXPECT_TRUE(q.RemoveLastOfSeveral());
    ASSERT_EQ(q.Count(), 1);
    EXPECT_EQ(q.Head().text, "C");
    q.Append("Z2", o);
    q.Append("Z3", o);
    // Three lines are queued here, "C", "Z2" and "Z3". DropHead takes "C" off and returns the 2
    // that are left, which keeps an emptied queue (0) apart from one that had nothing to drop
    // (-1).
    EXPECT_EQ(q.DropHead(), 2);
    EXPECT_EQ(q.Head().text, "Z2");
    q.Clear();
    EXPECT_TRUE(q.Empty());
}

// ------------------------------------------------------------ start-up

TEST(StartupSequence, StepsRunInOrderAndUnnamedStepsKeepTheText)
{
    TStartupSequence s;
    std::vector<std::string> ran;
    s.Add("first", [&] { ran.push_back("first"); });
    s.Add("", [&] { ran.push_back("unnamed"); });
    s.Add("third", [&] { ran.push_back("third"); });
    EXPECT_TRUE(s.Run());
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "unnamed", "third"}));
    EXPECT_EQ(s.CurrentStep(), "third");
}

TEST(StartupSequence, ExceptionStopsAndNamesTheStep)
{
    // The failing step moves through all three places. A failure in step 0 or in the unnamed step
    // 1 is reported under "Load config files", and one in step 2 under "Opening database".
    for (int failing : {0, 1, 2}) {
        TStartupSequence s;
        int ran = 0;
        auto step = [&](int i) {
            // The inner lambda outlives the call to step, so it copies i and failing; ran is taken
            // by reference because the steps share the counter.
            return [&ran, i, failing] {
                ++ran;
                if (i == failing)
                    throw std::runtime_error("boom");
            };
        };
        s.Add("Load config files", step(0));
        s.Add("", step(1)); // belongs to the step above
        s.Add("Opening database", step(2));
        // Adding 100 makes a run past the failure stand out: ran must be failing + 1, so 1, 2 or
        // 3.
        s.Add("never", [&] { ran += 100; });
        EXPECT_FALSE(s.Run());
        EXPECT_EQ(ran, failing + 1);
        EXPECT_EQ(s.ErrorText(), std::string("Initialization error.\n") +
                                     (failing == 2 ? "Opening database" : "Load config files"));
    }
}

// A start-up where every thread is created at once and the start event is
// set or not as the row says; waits return at once (no real time passes).
struct ThreadStartRig {
    std::vector<std::string> log; // trace lines as "T:", boxes as "M:", others as "A:"
    std::vector<std::uint32_t> waits;
    bool eventCreated = true;
    bool signals[4] = {true, true, true, true}; // sound, capture, decoder, plug-in
    int current = -1;
    // One event serves all four threads. The create hooks set it and the reset hook clears it, so
    // a signal left over from the sound thread would hide a capture thread that never signals.
    bool eventSet = false;

    // The hooks capture this, so the rig has to stay in place for as long as they are used.
    TThreadStartHooks hooks(int traceLevel)
    {
        TThreadStartHooks h;
        h.traceLevel = traceLevel;
        h.trace = [this](const std::string &l) { log.push_back("T:" + l); };
        h.showMessage = [this](const std::string &l) { log.push_back("M:" + l); };
        h.setStep = [this](const std::string &l) { log.push_back("S:" + l); };
        h.createStartEvent = [this] { return eventCreated; };
        h.resetStartEvent = [this] { eventSet = false; };
        // The wait answers at once with the state of the event, and false counts as a time-out.
        // The requested time is kept so that the tests can check it.
        h.waitStart = [this](std::uint32_t ms) {
            waits.push_back(ms);
            return eventSet;
        };
        auto create = [this](int i, const char *name) {
            return [this, i, name] {
                log.push_back(std::string("A:") + name);
                if (signals[i])
                    eventSet = true; // a thread that signals before the wait is not missed
            };
        };
        h.createSoundThread = create(0, "sound");
        h.createCaptureThread = create(1, "capture");
        h.createDecoderThread = create(2, "decoder");
        h.createPluginThread = create(3, "plugin");
        h.createKeyerObjects = [this] { log.push_back("A:keyer"); };
        h.postPluginInit = [this] { log.push_back("A:init"); };
        return h;
    }
};

TEST(ThreadStart, TraceLinesAndTimeOutsOfASoundThreadThatNeverSignals)
{
    ThreadStartRig rig;
    rig.signals[0] = false;
    StartWorkerThreads(rig.hooks(1));
    const std::vector<std::string> expected = {
        "T:CreateEvent paSndThread",
        "T:creating paSndThread",
        "S:Creating Port Audio Sound thread",
        "A:sound",
        "T:Waiting until the event is signaled",
        "M:PortAudio impossible to initialize\nYou should change audio configuration",
        "T:Wait time-out (5 seconds)",
        "T:sndCapThread creation.",
        "A:capture",
        "T:Waiting until the event is signaled",
        "T:DecodeThread creation.",
        "A:decoder",
        "S:Creating keyer event",
        "A:keyer",
        "T:PluginThread creation.",
        "A:plugin",
        "T:Waiting until the event is signaled",
        "A:init",
    };
    EXPECT_EQ(rig.log, expected);
    // There are four waits but three "Waiting" lines in the trace, because the wait for the
    // decoder thread is not traced. The capture thread gets 50 seconds, the others 5.
    EXPECT_EQ(rig.waits, (std::vector<std::uint32_t>{5000, 50000, 5000, 5000}));
}

TEST(ThreadStart, EveryTimeOutHasItsMessageAndOnlyTraceLevelOneTraces)
{
    for (int level : {0, 1, 2}) {
        ThreadStartRig rig;
        for (bool &s : rig.signals)
            s = false;
        // With no thread signalling, all four waits time out, yet the start-up must go through to
        // its last hook.
        StartWorkerThreads(rig.hooks(level));
        std::vector<std::string> boxes, traces;
        for (const std::string &l : rig.log) {
            if (l.rfind("M:", 0) == 0)
                boxes.push_back(l.substr(2));
            if (l.rfind("T:", 0) == 0)
                traces.push_back(l.substr(2));
        }
        EXPECT_EQ(boxes,
                  (std::vector<std::string>{
                      "PortAudio impossible to initialize\nYou should change audio configuration",
                      "PortAudio capture impossible to initialize\nYou should change audio configuration",
                      "Decoder thread failed to start.", "Plugin thread failed to start."}));
        if (level == 1) {
            // The time-out lines follow the waits: 5 seconds for sound, decoder and plug-in, 50
            // seconds for capture.
            EXPECT_EQ(std::count(traces.begin(), traces.end(), "Wait time-out (5 seconds)"), 3);
            EXPECT_EQ(std::count(traces.begin(), traces.end(), "Wait time-out (50 seconds)"), 1);
        } else {
            EXPECT_TRUE(traces.empty()) << "level " << level;
        }
        EXPECT_EQ(rig.log.back(), "A:init") << "start-up goes on after time-outs";
    }
}

TEST(StartupSequence, AStopRequestEndsTheRunBeforeTheNextStep)
{
    TStartupSequence s;
    bool closing = false;
    std::vector<std::string> ran;
    s.Add("first", [&] { ran.push_back("first"); });
    s.Add("box", [&] { closing = true; }); // a box answered by a close
    s.Add("never", [&] { ran.push_back("never"); });
    s.stopWhen = [&] { return closing; };
    // A requested stop is not a failure: Run still returns true, and Stopped() tells the caller
    // that steps were left out.
    EXPECT_TRUE(s.Run());
    EXPECT_TRUE(s.Stopped());
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
}

// A close while a thread is awaited (or while its time-out box is open):
// the wait ends without its box and no later thread is created.
TEST(ThreadStart, ACloseDuringAWaitOrItsBoxCreatesNothingMore)
{
    for (bool duringBox : {false, true}) {
        ThreadStartRig rig;
        // The sound thread signals and the capture thread does not, so the close falls into the
        // second wait or into its box.
        rig.signals[1] = false;
        bool closing = false;
        TThreadStartHooks h = rig.hooks(0);
        h.stopRequested = [&] { return closing; };
        if (duringBox)
            h.showMessage = [&](const std::string &l) {
                rig.log.push_back("M:" + l);
                closing = true;
            };
        else
            h.waitStart = [&](std::uint32_t ms) {
                rig.waits.push_back(ms);
                // The 50000 ms wait is the capture thread's, which makes it the moment of the
                // close. The || keeps closing set once it is true.
                closing = closing || ms == 50000;
                return rig.eventSet;
            };
        EXPECT_FALSE(StartWorkerThreads(h));
        // Both ways end after "A:capture", with no decoder, keyer or plug-in entry. The box is
        // logged only when the close comes from within it.
        std::vector<std::string> expected = {"S:Creating Port Audio Sound thread", "A:sound", "A:capture"};
        if (duringBox)
            expected.push_back(
                "M:PortAudio capture impossible to initialize\nYou should change audio configuration");
        EXPECT_EQ(rig.log, expected) << duringBox;
    }
}

TEST(ThreadStart, EventCreationFailureShowsItsMessageAndThrows)
{
    ThreadStartRig rig;
    rig.eventCreated = false;
    EXPECT_THROW(StartWorkerThreads(rig.hooks(0)), std::runtime_error);
    // The message comes before the throw, and no thread has been created by then.
    EXPECT_EQ(rig.log, (std::vector<std::string>{"M:Event creation failed"}));
}

} // namespace
