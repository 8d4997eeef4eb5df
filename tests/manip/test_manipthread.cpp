// The keying thread in virtual time: every wait jumps the clock to its
// deadline, so a text plays at once and each message carries the exact
// virtual time at which it was posted.
#include "engine/EngineMessages.h"
#include "engine/Tmanipthread.h"
#include "platform/VirtualClock.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The clock counts nanoseconds and the records hold whole milliseconds: add() divides by this, so
// 240000000 ns is kept as 240.
constexpr std::int64_t kMs = 1000000;

// One call the thread made on its host, stamped with the virtual time. Tests compare whole lists
// of these, so a wrong order, a wrong parameter and a wrong millisecond all show up as a
// difference.
struct Rec {
    char
        to; // 'S' sound, 'P' plug-in, 'M' main window (posted), 'T' UM_TEXT_SENT, 'B' message box, 'X' status
    std::uint32_t msg;
    int w, l;
    std::int64_t ms; // virtual time of the post [ms]
    bool operator==(const Rec &o) const
    {
        return to == o.to && msg == o.msg && w == o.w && l == o.l && ms == o.ms;
    }
};

// Lets gtest print a readable record when a comparison fails; without it the raw bytes would be
// shown.
std::ostream &operator<<(std::ostream &os, const Rec &r)
{
    return os << r.to << " " << r.msg << " (" << r.w << ", " << r.l << ") @" << r.ms << "ms";
}

// Plays the program around the keying thread: it hands out queued texts, answers the thread's
// questions and logs what is sent. The thread calls it while the test reads from it, so queue and
// log share one mutex and the switches are atomics.
class FakeHost : public IManipHost {
public:
    explicit FakeHost(vyr::VirtualClock &clock) : clock_(clock) {}

    void Queue(const std::string &text, TObjCW item = {}, const std::string &cls = "",
               std::vector<std::pair<std::string, std::string>> macros = {})
    {
        QueueHead h;
        h.text = text;
        // Tests may pass an item without a speed: 0 becomes 20 words per minute. The gaps below
        // are the usual Morse spacing, 3 dits between letters and 7 between words.
        if (item.wpm == 0)
            item.wpm = 20;
        h.item = item;
        h.sourceClass = cls;
        h.charGap = 3;
        h.wordGap = 7;
        h.macros = std::move(macros);
        std::lock_guard<std::mutex> lock(m_);
        queue_.push_back(h);
    }

    // Copies the head and leaves it in the queue. SendMain removes it when the thread reports the
    // text as sent, so a second call before that gives the same text again.
    bool TakeQueueHead(QueueHead &head) override
    {
        std::lock_guard<std::mutex> lock(m_);
        if (queue_.empty())
            return false;
        head = queue_.front();
        return true;
    }
    // True once the flag is set or the virtual time has reached idleAtNs. The second way lets a
    // test place the operator's stop at an exact virtual instant before the thread even starts;
    // the default INT64_MAX leaves it out of reach.
    bool Idle() const override { return idle_.load() || clock_.monotonicNs() >= idleAtNs.load(); }
    int ToneFreq() const override { return 700; }
    bool HasSoundThread() const override { return true; }
    bool PostSound(std::uint32_t msg, int w, int l) override { return add('S', msg, w, l); }
    bool HasPluginThread() const override { return true; }
    bool PostPlugin(std::uint32_t msg, int w, int l) override { return add('P', msg, w, l); }
    void PostMain(std::uint32_t msg, int w, int l) override { add('M', msg, w, l); }
    void SendMain(std::uint32_t msg) override
    {
        // add() takes and frees the mutex itself, so it must run before the lock below: a
        // std::mutex cannot be locked twice by one thread.
        add('T', msg, 0, 0);
        std::lock_guard<std::mutex> lock(m_);
        if (!queue_.empty())
            queue_.pop_front();
        // Counted last, because RunTexts waits on this number: when it moves, the record is in the
        // log and the text is off the queue.
        ++textsSent;
    }
    // The id is a number written as text and is kept in w; leading zeros vanish, so "00007" is
    // recorded as 7.
    void ShowMessage(const std::string &id) override { add('B', 0, std::stoi(id), 0); }
    void ShowStatus(const std::string &) override { add('X', 0, 0, 0); }
    TCWVoiceLookup *Vocal() const override { return nullptr; }

    // Returns a copy in posting order, taken under the lock because the thread may still be
    // adding. Filtering by receiver keeps a test free of the interleaving between receivers.
    std::vector<Rec> Records(char to) const
    {
        std::lock_guard<std::mutex> lock(m_);
        std::vector<Rec> out;
        for (const Rec &r : recs_)
            if (r.to == to)
                out.push_back(r);
        return out;
    }
    int Count(char to, std::uint32_t msg) const
    {
        int n = 0;
        for (const Rec &r : Records(to))
            n += r.msg == msg;
        return n;
    }

    std::atomic<std::int64_t> idleAtNs{INT64_MAX};
    std::atomic<bool> idle_{false};
    std::atomic<int> textsSent{0};

private:
    bool add(char to, std::uint32_t msg, int w, int l)
    {
        std::lock_guard<std::mutex> lock(m_);
        recs_.push_back(Rec{to, msg, w, l, clock_.monotonicNs() / kMs});
        return true;
    }

    vyr::VirtualClock &clock_;
    mutable std::mutex m_;
    std::deque<QueueHead> queue_;
    std::vector<Rec> recs_;
};

// A keying thread whose element timer can refuse to be armed.
class FailingTimerThread : public TManipThread {
public:
    using TManipThread::TManipThread;
    bool ArmTimer(vyr::WaitableTimer &, std::int64_t) override { return false; }
};

class ManipThreadTest : public ::testing::Test {
protected:
    void SetUp() override { vyr::setDispatcher(&dispatcher); }
    // The dispatcher is a member of the fixture, so the global pointer to it is cleared before the
    // fixture is destroyed.
    void TearDown() override { vyr::setDispatcher(nullptr); }

    // Queues the host's texts with the thread and runs until n texts are sent.
    void RunTexts(TManipThread &t, int n)
    {
        t.Start();
        // The count tells the thread how many texts still wait. It is set before the first message
        // and lowered after each text: for two texts it goes 2, 1, 0.
        t.SetPendingCount(n);
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(vyr::postThreadMessage(t.ThreadID(), UM_QUEUE_READY, 0, 0));
            // The spin limit turns a text that does not end into a failed assertion below instead
            // of a hanging test.
            for (int spins = 0; host.textsSent.load() <= i && spins < 2000; ++spins)
                dispatcher.pumpWait(10);
            ASSERT_GT(host.textsSent.load(), i) << "text " << i << " never finished";
            t.SetPendingCount(n - i - 1);
        }
    }

    vyr::PumpDispatcher dispatcher;
    vyr::VirtualClock clock;
    // Declared after the clock it refers to, so it is destroyed before it. The thread is a local
    // of each test body and is gone before either.
    FakeHost host{clock};
};

TEST_F(ManipThreadTest, QueuedEAt20WpmProducesItsMessagesInOrder)
{
    TObjCW item;
    item.startOffset = 40;
    host.Queue("E", item);
    TManipThread t(host, clock);
    RunTexts(t, 1);

    // At 20 words per minute a dit lasts 1200 / 20 = 60 ms. The letter gap of 3 dits is played
    // first, 180 ms, so the key goes down at 180 and up at 240.
    EXPECT_EQ(host.Records('S'), (std::vector<Rec>{{'S', UM_SND_TONE, 20, 700, 0},
                                                   {'S', UM_SND_KEYDOWN, 1, 1, 180},
                                                   {'S', UM_SND_KEYUP, 1, 1, 240}}));
    // Durations for the plug-ins are in half milliseconds: the gap of 180 ms is sent as 360 and
    // the dit of 60 ms as 120. The position is the start offset 40 plus the one character sent.
    EXPECT_EQ(host.Records('P'), (std::vector<Rec>{{'P', UM_PLG_SPEED, 20, 700, 0},
                                                   {'P', UM_PLG_SILENCE, 360, 0, 0},
                                                   {'P', UM_PLG_CHAR, 'E', 0, 180},
                                                   {'P', UM_PLG_KEYDOWN, 1, 1, 180},
                                                   {'P', UM_PLG_AUTO_DIT, 120, 0, 180},
                                                   {'P', UM_PLG_KEYUP, 1, 1, 240},
                                                   {'P', UM_PLG_POSITION, 41, 0, 240}}));
    EXPECT_EQ(host.Records('M'), (std::vector<Rec>{{'M', UM_CHAR_SENT, 0, 0, 240}}));
    EXPECT_EQ(host.Records('T'), (std::vector<Rec>{{'T', UM_TEXT_SENT, 0, 0, 240}}));
    EXPECT_TRUE(host.Records('B').empty());
}

TEST_F(ManipThreadTest, TextsAreSentOneAfterTheOtherOnOneTimeLine)
{
    host.Queue("E");
    host.Queue("T");
    TManipThread t(host, clock);
    RunTexts(t, 2);
    // T: 180 ms letter gap then a 180 ms dah, right after the E.
    const auto s = host.Records('S');
    // Each text gives three sound records, so s[4] and s[5] are the key down and key up of the T.
    // Their first parameter is 2 for a dah where a dit has 1.
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(s[4], (Rec{'S', UM_SND_KEYDOWN, 2, 1, 240 + 180}));
    EXPECT_EQ(s[5], (Rec{'S', UM_SND_KEYUP, 2, 1, 240 + 180 + 180}));
    EXPECT_EQ(host.Count('T', UM_TEXT_SENT), 2);
}

TEST_F(ManipThreadTest, StopDuringSleepEndsTheTextAtTheEndOfTheSilence)
{
    host.Queue("\\sleep(2) EEE");
    host.idleAtNs = 1000 * kMs; // the operator stops one second into the sleep
    TManipThread t(host, clock);
    RunTexts(t, 1);
    std::int64_t sleepAt = -1;
    // The sleep is recognised by its length, 2 s being 4000 half milliseconds. Its start is taken
    // from the record, so the check below does not depend on what was sent before it.
    for (const Rec &r : host.Records('P'))
        if (r.msg == UM_PLG_SILENCE && r.w == 4000)
            sleepAt = r.ms;
    ASSERT_GE(sleepAt, 0);
    EXPECT_EQ(host.Count('S', UM_SND_KEYDOWN), 0);
    // The stop at 1000 ms does not shorten the silence: the text ends the full 2000 ms after the
    // sleep began, with none of the E keyed.
    EXPECT_EQ(host.Records('T'), (std::vector<Rec>{{'T', UM_TEXT_SENT, 0, 0, sleepAt + 2000}}));
    EXPECT_EQ(host.Count('M', UM_WORD_HIDE), 1) << "a stop hides the word window";
}

TEST_F(ManipThreadTest, LabelGotoRepeatsUntilStopped)
{
    host.Queue("\\label(0) E \\goto(0) ");
    // The goto has no end of its own, so this stop at ten virtual seconds is what finishes the
    // text.
    host.idleAtNs = 10000 * kMs;
    TManipThread t(host, clock);
    RunTexts(t, 1);
    const int keyDowns = host.Count('S', UM_SND_KEYDOWN);
    EXPECT_GT(keyDowns, 20);
    EXPECT_EQ(keyDowns, host.Count('S', UM_SND_KEYUP)) << "never left with the key down";
    const auto sent = host.Records('T');
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_GE(sent[0].ms, 10000);
    // The stop can fall anywhere in an element or a gap, so the end is checked against a margin of
    // 300 ms, not against an exact time.
    EXPECT_LT(sent[0].ms, 10000 + 300);
}

TEST_F(ManipThreadTest, TextCutAtTheMacroBoundTellsTheUser)
{
    auto repeat = [](const std::string &s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    // 40 x 40 x 100 characters of macros, more than the bound; the operator
    // stops after the first second.
    host.Queue("%a", {}, "", {{"a", repeat("%b", 40)}, {"b", repeat("%c", 40)}, {"c", repeat("E", 100)}});
    host.idleAtNs = 1000 * kMs;
    TManipThread t(host, clock);
    RunTexts(t, 1);
    // The expansion would be 160000 characters long; the cut is told once for the text, as a
    // status message and not as a box.
    EXPECT_EQ(host.Count('X', 0), 1);
}

// One source control and what following it must give: the mode the thread keeps in its record, and
// the number of UM_CARET_POS messages for the two characters of the text.
struct CaretCase {
    const char *what;
    std::string sourceClass;
    bool follow;
    int caretMode;
    int caretPosts;
};

TEST_F(ManipThreadTest, CaretFollowCountsFromTheTextAndPluginsFromTheEditor)
{
    const std::vector<CaretCase> cases = {
        {"keyboard editor, following", "TRichEdit", true, 2, 2},
        {"memory editor, following", "TMemo", true, 1, 2},
        {"subclass of a memo: no word-window point", "TMemoEx", true, 0, 2},
        {"not following", "TRichEdit", false, 2, 0},
    };
    for (const CaretCase &c : cases) {
        // Each case has its own clock, host and thread so that records do not mix. The wait is
        // written out below because RunTexts watches the fixture's host.
        vyr::VirtualClock clk;
        FakeHost h(clk);
        TObjCW item;
        item.startOffset = 40;
        item.follow = c.follow;
        // Only the address counts here: it must come back unchanged in the thread's record.
        item.source = &c;
        h.Queue("AB", item, c.sourceClass);
        TManipThread t(h, clk);
        t.Start();
        t.SetPendingCount(1);
        vyr::postThreadMessage(t.ThreadID(), UM_QUEUE_READY, 0, 0);
        for (int spins = 0; h.textsSent.load() == 0 && spins < 2000; ++spins)
            dispatcher.pumpWait(10);
        std::vector<int> caret, plugin;
        for (const Rec &r : h.Records('M'))
            if (r.msg == UM_CARET_POS)
                caret.push_back(r.w);
        for (const Rec &r : h.Records('P'))
            if (r.msg == UM_PLG_POSITION)
                plugin.push_back(r.w);
        EXPECT_EQ(static_cast<int>(caret.size()), c.caretPosts) << c.what;
        if (c.follow) {
            EXPECT_EQ(caret, (std::vector<int>{1, 2})) << c.what;
        }
        // The caret is counted from the start of the text, 1 and 2, while the plug-ins get the
        // start offset added, 40 + 1 and 40 + 2. They get it in the case that does not follow as
        // well.
        EXPECT_EQ(plugin, (std::vector<int>{41, 42})) << c.what;
        EXPECT_EQ(h.Count('M', UM_CHAR_SENT), 2) << c.what;
        const TManipThread::Record rec = t.GetRecord();
        EXPECT_EQ(rec.caretMode, c.caretMode) << c.what;
        EXPECT_EQ(rec.startOffset, 40) << c.what;
        EXPECT_EQ(rec.source, &c) << c.what;
        t.RequestEnd();
        t.WaitFor();
    }
}

TEST_F(ManipThreadTest, MacroShowsItsTextAdvancesAndHides)
{
    TObjCW item;
    item.follow = true;
    // The text names the macro in capitals and the table in small letters: the two must still
    // match.
    host.Queue("K %CALLSIGN K", item, "TMemo", {{"callsign", "F6XY"}});
    TManipThread t(host, clock);
    RunTexts(t, 1);
    EXPECT_EQ(host.Count('M', UM_WORD_SHOW), 1);
    EXPECT_EQ(host.Count('M', UM_WORD_HIDE), 1);
    EXPECT_EQ(t.GetRecord().macroText, "F6XY");
    std::vector<int> next;
    bool shown = false, hidden = false;
    // The records are in posting order, so the two flags tell at each step whether the walk is
    // between the show and the hide message.
    for (const Rec &r : host.Records('M')) {
        shown |= r.msg == UM_WORD_SHOW;
        hidden |= r.msg == UM_WORD_HIDE;
        if (r.msg == UM_WORD_NEXT) {
            EXPECT_TRUE(shown && !hidden) << "advance only inside the macro";
            next.push_back(r.w);
        }
    }
    // One advance for each character of "F6XY", counted from 1.
    EXPECT_EQ(next, (std::vector<int>{1, 2, 3, 4}));
    // Outside the macro the caret follows: "K", " " before and " ", "K" after.
    EXPECT_EQ(host.Count('M', UM_CARET_POS), 4);
}

TEST_F(ManipThreadTest, TimerFailureIsShownOncePerText)
{
    host.Queue("EEE");
    host.Queue("TT");
    FailingTimerThread t(host, clock);
    RunTexts(t, 2);
    const auto boxes = host.Records('B');
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].w, 7);
    // "EEE" has three elements and "TT" two, five key-downs in all, while the box came once for
    // each text and not once for each element.
    EXPECT_EQ(host.Count('S', UM_SND_KEYDOWN), 5) << "elements are still keyed, untimed";
}

TEST_F(ManipThreadTest, EndsPromptlyWhenAskedDuringALongSleep)
{
    vyr::VirtualClock manual(0, false); // time only moves when the test says
    FakeHost h(manual);
    h.Queue("\\sleep(3600) E");
    TManipThread t(h, manual);
    t.Start();
    t.SetPendingCount(1);
    vyr::postThreadMessage(t.ThreadID(), UM_QUEUE_READY, 0, 0);
    // Goes on once a sleeper is waiting on the clock, so that the end request falls inside the
    // sleep and not before it.
    while (!manual.awaitSleepers(1, 10))
        dispatcher.pump();
    t.RequestEnd();
    h.idle_ = true;
    // The clock stands still in this test, so this can return only if the sleep is broken off
    // before its deadline of an hour.
    t.WaitFor();
    EXPECT_EQ(h.Count('T', UM_TEXT_SENT), 0) << "no text-sent after the end was asked";
    EXPECT_EQ(h.Count('S', UM_SND_KEYDOWN), 0);
}

TEST_F(ManipThreadTest, QueueReadyWithNothingPendingOrAnEmptyQueueSendsNothing)
{
    TManipThread t(host, clock);
    t.Start();
    vyr::postThreadMessage(t.ThreadID(), UM_QUEUE_READY, 0, 0); // pending count 0
    t.SetPendingCount(1);                                       // but the queue itself is empty
    vyr::postThreadMessage(t.ThreadID(), UM_QUEUE_READY, 0, 0);
    for (int i = 0; i < 20; ++i)
        dispatcher.pumpWait(5);
    // There is no event to wait for when nothing should happen, so the pumping above gives the
    // thread time to do something wrong. Joining it before the checks makes sure that no record
    // can still arrive.
    t.RequestEnd();
    t.WaitFor();
    EXPECT_EQ(host.textsSent.load(), 0);
    EXPECT_TRUE(host.Records('S').empty());
}

} // namespace
