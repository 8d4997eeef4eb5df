// The paddle keyer in virtual time: every run plays a script of contact
// changes and commands on a ScriptClock and compares the tone's rhythm.
#include "engine/EngineMessages.h"
#include "engine/Keyeractions.h"
#include "support/ManualKeyingRecorder.h"
#include "support/ScriptClock.h"

#include <gtest/gtest.h>

#include <thread>

using testsupport::ManualKeyingRecorder;
using testsupport::ScriptClock;

namespace {

// Member order matters: actions is built from host, ka, keyer and clock, so they must be
// constructed before it and destroyed after it.
struct Rig {
    ScriptClock clock;
    ManualKeyingRecorder host{clock};
    TKeyerEvent keyer;
    TKAEvent ka;
    TEKActions actions{host, ka, keyer, clock, false};

    void post(double ms, int code)
    {
        clock.at(ms, [this, code] { keyer.Post(code); });
    }
    // Relies on the up code of a contact being its down code plus one.
    void hold(double from, double to, int down)
    {
        post(from, down);
        post(to, down + 1);
    }
    // Runs until kaStop at stopMs; returns the virtual time it ended at.
    double run(double stopMs)
    {
        clock.at(stopMs, [this] { ka.Signal(kaStop); });
        // Fallback for a keyer that misses kaStop: five virtual seconds later it is terminated, so
        // the run ends and the checks can fail instead of hanging.
        clock.limitMs(stopMs + 5000, [this] { actions.Terminate(); });
        // Runs on the calling thread, so the whole script must be scheduled before run is called.
        actions.Run();
        return clock.nowMs();
    }
};

// In rhythm, "d60" is 60 ms of tone and "u60" 60 ms of silence; the closing "u" has no length
// because no tone follows. The flags go to SetOptions in the same order.
struct Row {
    const char *what;
    const char *caption;
    bool inverted, modeB;
    std::vector<std::tuple<double, double, int>> holds; // from, to, down code
    const char *rhythm;
};

} // namespace

TEST(PaddleKeyer, RhythmOfTheContacts)
{
    // A dit lasts 1200 / wpm ms: 60 at 20 wpm, 66 at 18 after dropping the fraction, 240 at 5. A
    // dah is three dits and the gap one. A dit held for 250 ms therefore starts tones at 0, 120
    // and 240, and the next start at 360 finds the contact open. In the squeeze, tones start at 0,
    // 120, 360 and 480, and at 720 both paddles have been released.
    const Row rows[] = {
        {"dit at 20 wpm: 60 ms tone, 60 ms silence", "20", false, false, {{0, 100, kiDitDown}}, "d60 u"},
        {"dah at 20 wpm: 180 ms", "20", false, false, {{0, 100, kiDahDown}}, "d180 u"},
        {"caption not a number: 18 wpm, dit 66 ms", "x", false, false, {{0, 100, kiDitDown}}, "d66 u"},
        {"speed 0 clamps to 5 wpm: dit 240 ms", "0", false, false, {{0, 100, kiDitDown}}, "d240 u"},
        {"held dit repeats every two dit lengths", "20", false, false, {{0, 250, kiDitDown}}, "d60 u60 d60 u60 d60 u"},
        {"mode A: dit tapped during a dah gives nothing",
         "20",
         false,
         false,
         {{0, 10, kiDahDown}, {50, 100, kiDitDown}},
         "d180 u"},
        {"mode B: dit tapped during a dah gives one dit",
         "20",
         false,
         true,
         {{0, 10, kiDahDown}, {50, 100, kiDitDown}},
         "d180 u60 d60 u"},
        {"inverted: the dit contact makes dahs", "20", true, false, {{0, 100, kiDitDown}}, "d180 u"},
        {"inverted: the dah contact makes dits", "20", true, false, {{0, 100, kiDahDown}}, "d60 u"},
        {"squeeze alternates dit and dah from a dit",
         "20",
         false,
         false,
         {{0, 700, kiDitDown}, {0, 700, kiDahDown}},
         "d60 u60 d180 u60 d60 u60 d180 u"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh rig for each row keeps the clock, paddle memory and recorded edges of one case
        // out of the next.
        Rig rig;
        rig.host.setCaption(row.caption);
        rig.keyer.SetOptions(row.inverted, row.modeB);
        for (const auto &[from, to, code] : row.holds)
            rig.hold(from, to, code);
        rig.run(2000);
        EXPECT_EQ(rig.host.rhythm(), row.rhythm);
        EXPECT_FALSE(rig.actions.running.load());
    }
}

TEST(PaddleKeyer, PlugInsHearEachElementInQuarterMilliseconds)
{
    Rig rig;
    // Both contacts close at time 0 with the dah scheduled first, yet the dit is expected to lead.
    // The dah starts at 120, while its paddle is still held. In quarter milliseconds 60 ms is 240
    // and 180 ms is 720.
    rig.hold(0, 200, kiDahDown);
    rig.hold(0, 10, kiDitDown);
    rig.run(1000);
    std::vector<std::pair<std::uint32_t, int>> got;
    for (const auto &p : rig.host.postsCopy())
        got.emplace_back(p.msg, p.wParam);
    const std::vector<std::pair<std::uint32_t, int>> want = {{UM_PLG_PADDLE_DIT, 240}, {UM_PLG_PADDLE_DAH, 720}};
    EXPECT_EQ(got, want);
}

TEST(PaddleKeyer, SpeedChangeTakesEffectAtTheNextElement)
{
    Rig rig;
    rig.hold(0, 250, kiDitDown);
    // At 100 ms the keyer is in the gap after the first dit, which runs from 60 to 120 and keeps
    // its old length. Dits of 40 ms then start at 120 and 200; the next would start at 280, after
    // the release at 250.
    rig.clock.at(100, [&] {
        rig.host.setCaption("30");
        rig.host.speedPosition = 30;
        rig.ka.Signal(kaSpeedChanged);
    });
    rig.run(1000);
    EXPECT_EQ(rig.host.rhythm(), "d60 u60 d40 u40 d40 u");
    // Without this flag the checks inside the loop would pass unnoticed if no speed message was
    // posted at all.
    bool told = false;
    for (const auto &p : rig.host.postsCopy())
        if (p.msg == UM_PLG_SPEED_SET) {
            told = true;
            EXPECT_EQ(p.wParam, 30);
            EXPECT_EQ(p.lParam, 700);
        }
    EXPECT_TRUE(told);
}

TEST(PaddleKeyer, StraightKeyStopsSendingAndKeysUntilItOpens)
{
    Rig rig;
    rig.host.idle = false;
    rig.host.stopPlayWhenKey = true;
    rig.hold(10, 110, kiStraightDown);
    rig.run(500);
    const auto edges = rig.host.edgesCopy();
    // Stops the test here if an edge is missing, since the lines below index the first two.
    ASSERT_GE(edges.size(), 2u);
    EXPECT_TRUE(edges[0].on);
    EXPECT_FALSE(edges[1].on);
    EXPECT_DOUBLE_EQ(edges[0].ms, 10);
    // The release may be noticed up to 5 ms late, while the closing must key at exactly 10 ms.
    EXPECT_GE(edges[1].ms, 110);
    EXPECT_LE(edges[1].ms, 115);
    ASSERT_EQ(rig.host.stops.size(), 1u);
    EXPECT_DOUBLE_EQ(rig.host.stops[0], 10);
}

TEST(PaddleKeyer, PaddlesAsStraightKeyIgnoreInversionAndStopOnlyOnClosing)
{
    Rig rig;
    rig.host.straightKeyMode = true;
    rig.host.idle = false;
    rig.host.stopPlayWhenKey = true;
    // Inversion and mode B are both on, yet the dit contact must give plain tone for the 40 ms it
    // is closed, not a 180 ms dah. No element messages may reach the plug-ins either.
    rig.keyer.SetOptions(true, true);
    rig.clock.at(5, [&] { EXPECT_TRUE(rig.host.stops.empty()); });
    rig.hold(10, 50, kiDitDown);
    rig.run(500);
    EXPECT_EQ(rig.host.rhythm(), "d40 u");
    EXPECT_EQ(rig.host.stops.size(), 1u);
    EXPECT_TRUE(rig.host.postsCopy().empty());
}

TEST(PaddleKeyer, StopWithAKeyHeldEndsWithinFiveMilliseconds)
{
    struct Case {
        const char *what;
        const char *caption;
        int code;
    } cases[] = {
        {"straight key never released", "20", kiStraightDown},
        {"dah paddle held at 5 wpm", "5", kiDahDown},
        {"dit paddle held", "20", kiDitDown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.host.setCaption(c.caption);
        // No release is ever posted, so only kaStop at 100 ms can end the run in time. At 5 wpm a
        // dah lasts 720 ms, so that stop falls in the middle of a tone.
        rig.post(0, c.code);
        const double end = rig.run(100);
        EXPECT_LE(end, 105);
        const auto edges = rig.host.edgesCopy();
        ASSERT_FALSE(edges.empty());
        EXPECT_FALSE(edges.back().on);
        EXPECT_FALSE(rig.actions.keyDown.load());
    }
}

TEST(PaddleKeyer, InversionToggledWhileHeldLeavesNothingStuck)
{
    Rig rig;
    rig.post(0, kiDitDown);
    // Toggled inside the first dit, which still finishes at 60 ms. The element starting at 120 is
    // then a dah, and the release at 200 falls inside it, so nothing follows.
    rig.clock.at(30, [&] { rig.keyer.SetOptions(true, false); });
    rig.post(200, kiDitUp);
    rig.run(2000);
    // The held contact follows the new inversion; its release ends it.
    EXPECT_EQ(rig.host.rhythm(), "d60 u60 d180 u");
}

TEST(PaddleKeyer, BMemoryClosingsRacingTheClearAreNeverLost)
{
    TKeyerEvent k;
    k.SetOptions(false, true);
    constexpr std::uint32_t kPresses = 10000;
    std::atomic<bool> done{false};
    std::thread paddle([&] {
        for (std::uint32_t i = 0; i < kPresses; ++i) {
            k.Post(kiDitDown);
            k.Post(kiDitUp);
        }
        done = true;
    });
    // The keyer's side: each clear takes only the closings it has seen.
    std::uint64_t consumed = 0;
    for (;;) {
        // Read before the mark: if done was already set, this pass sees every closing, and an
        // empty memory at its end means none is left to count.
        const bool last = done.load();
        const std::uint32_t mark = k.DitMarkB();
        if (!k.DitMem() && mark != k.ditSeenB.load()) {
            // If 5 closings were seen and the mark is 8, this adds 3. A ninth arriving before the
            // clear must stay for the next pass, otherwise the total falls short of kPresses.
            // Unsigned subtraction stays right even if the counter wraps.
            consumed += mark - k.ditSeenB.load();
            k.ClearDitMemB(mark);
        }
        if (last && !k.DitMemB())
            break;
    }
    paddle.join();
    EXPECT_EQ(consumed, kPresses);
}

TEST(PaddleKeyer, PostsAfterShutdownAndUnknownCodesChangeNothing)
{
    TKeyerEvent k;
    k.Post(7);
    k.Post(0);
    EXPECT_FALSE(k.ditDown || k.dahDown || k.straightDown);
    // With alive cleared, even a valid code must leave the contact state alone.
    k.alive = false;
    k.Post(kiDitDown);
    EXPECT_FALSE(k.ditDown);
}

TEST(PaddleKeyer, RealThreadEndsOnStopWithTheStraightKeyHeld)
{
    ManualKeyingRecorder host(vyr::systemClock());
    TKeyerEvent keyer;
    TKAEvent ka;
    TEKActions actions(host, ka, keyer, vyr::systemClock(), false);
    actions.Start();
    keyer.Post(kiStraightDown);
    // Waits until the tone is really on, so the stop is sure to arrive while the key is held.
    while (!actions.keyDown.load())
        std::this_thread::yield();
    const auto t0 = std::chrono::steady_clock::now();
    ka.Signal(kaStop);
    actions.WaitFor();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
    EXPECT_FALSE(actions.keyDown.load());
}
