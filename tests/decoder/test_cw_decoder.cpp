/*
 * Checks the path from keyed marks and spaces to decoded text, first on TCWDecoder alone and then
 * through the messages of TVyrDecode. Runs enter as a level and a length; a space triggers
 * classification against the current dot length, and finished letters wait as text until
 * TakeDecodedText fetches them. A letter stays open until a gap or a flush ends it, so a feed
 * either closes with one of these or expects its last letter to be absent. Apart from the one test
 * that starts the thread, TVyrDecode is driven by direct HandleMessage calls on a virtual clock,
 * so no run length depends on real time.
 */
#include "CwSignal.h"
#include "decoder/DecoderPanel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace cwtest;

// Adds the runs and classifies after every space, as the decoder thread does.
void Feed(TCWDecoder &d, const std::vector<cwtest::KeyRun> &runs)
{
    for (const cwtest::KeyRun &r : runs) {
        d.AddEvent(r.mark ? 1 : 0, r.ms);
        // A letter ends at a space, so classifying after a mark would find no newly closed letter.
        if (!r.mark)
            d.Classify();
    }
}

// Counts the notices instead of drawing. The event lets a test thread sleep until the decoder
// thread reports text.
class FakePanel : public IDecoderPanel {
public:
    void SpectrumReady() override { ++spectrum; }
    void AmplitudeReady() override { ++amplitude; }
    void ProcessingFailed() override { ++failures; }
    void DecodedTextReady() override
    {
        // The count goes up before the event is set, so a thread woken by the event already reads
        // the new value.
        ++textReady;
        textEvent.set();
    }
    void MarkLampChanged() override { ++lamp; }
    void Beep() override { ++beeps; }

    int spectrum = 0, amplitude = 0, failures = 0, textReady = 0, lamp = 0, beeps = 0;
    vyr::ManualResetEvent textEvent;
};

// Writes marks and rests into one string, so a test checks their order, their lengths and any
// dropped run with a single comparison. Each entry ends in a blank, the last one too. A test sets
// openResult to -1 to play a recorder that fails to open.
class FakeRecorder : public IDecodeRecorder {
public:
    int Open(const std::string &path) override
    {
        opened = path;
        return openResult;
    }
    void WriteNote(int ms) override { log += "N" + std::to_string(ms) + " "; }
    void AddRest(int ms) override { log += "R" + std::to_string(ms) + " "; }
    void Close() override { ++closes; }

    int openResult = 0;
    std::string opened, log;
    int closes = 0;
};

// Lookup gives an empty string for a pattern it does not know; the brackets around such a pattern
// are added later, when the text is built.
TEST(TCWDecoder, PatternTable)
{
    struct Row {
        const char *what;
        const char *pattern;
        const char *text;
    } rows[] = {
        {"letters decode as lower case", ".-", "a"},
        {"figure", "-----", "0"},
        {"left bracket pattern: highest code wins", "-.--.", "{"},
        {"right bracket pattern", "-.--.-", "}"},
        {"e acute", "..-..", "\xE9"},
        {"e grave", ".-..-", "\xE8"},
        {"c cedilla", "-.-..", "\xE7"},
        {"a grave", ".--.-", "\xE0"},
        {"u umlaut", "..--", "\xFC"},
        {"commercial at", ".--.-.", "@"},
        {"hyphen", "-....-", "-"},
        {"error sign", "........", "error"},
        {"six dots", "......", "5"},
        {"dash and five dots", "-.....", "6"},
        {"CQ as one sign", "-.-.--.-", "CQ"},
        {"unknown pattern", "...---...", ""},
    };
    TCWDecoder d;
    for (const auto &r : rows)
        EXPECT_EQ(d.Lookup(r.pattern), r.text) << r.what;
}

TEST(TCWDecoder, EventsOfOneLevelMergeAndTheListIsBounded)
{
    TCWDecoder d;
    d.AddEvent(1, 60);
    d.AddEvent(1, 40);
    ASSERT_EQ(d.Count(), 1);
    EXPECT_EQ(d.Event(0).ms, 100);
    // The first added run is a space, so it does not merge with the mark before it, and from there
    // each level differs from the last. 3000 runs therefore press against the bound, and the count
    // stops one short of kMaxEvents.
    for (int i = 0; i < 3000; ++i)
        d.AddEvent(i % 2 == 0 ? 0 : 1, 1);
    EXPECT_EQ(d.Count(), TCWDecoder::kMaxEvents - 1);
    d.Classify(); // a full list is decoded and the timing starts over
    EXPECT_LT(d.Count(), TCWDecoder::kMaxEvents - 1);
    EXPECT_EQ(d.GetDitMs(), TCWDecoder::kStartDitMs);
}

TEST(TCWDecoder, DotLengthFromAShortAndALongMark)
{
    TCWDecoder d;
    // r: dot, dah, dot at 20 wpm, then a letter gap.
    Feed(d, {{true, 60}, {false, 60}, {true, 180}, {false, 60}, {true, 60}, {false, 180}});
    // The speed is 1200 divided by the dot length in ms: 1200 / 60 = 20. The marks of 60 and 180
    // give the short and long pair that an estimate needs.
    EXPECT_EQ(d.GetDitMs(), 60);
    EXPECT_EQ(d.GetWpm(), 20);
    EXPECT_EQ(d.GetText(), "r");
}

TEST(TCWDecoder, MarksOfOneLengthKeepTheStartDotLength)
{
    TCWDecoder d;
    Feed(d, {{true, 60},
             {false, 60},
             {true, 60},
             {false, 60},
             {true, 60},
             {false, 180},
             {true, 60},
             {false, 900}});
    // Without a long mark beside the short ones no estimate is made, so the start value of 150 ms
    // stays, and 1200 / 150 = 8 wpm. Half of that dot is 75 ms, which the marks of 60 do not
    // reach.
    EXPECT_EQ(d.GetDitMs(), 150);
    EXPECT_EQ(d.GetWpm(), 8);
    EXPECT_EQ(d.Decode() > 0, true);
    EXPECT_EQ(d.GetText(), "")
        << "marks under 75 ms stay unclassified and give no letter; no blank at the start";
}

TEST(TCWDecoder, UnknownPatternIsShownInBrackets)
{
    TCWDecoder d;
    std::vector<cwtest::KeyRun> runs;
    for (char c : std::string("...---...")) {
        // The 60 ms space goes between signs and not before the first one, so the runs begin with
        // a mark and alternate.
        if (!runs.empty())
            runs.push_back({false, 60});
        runs.push_back({true, c == '-' ? 180 : 60});
    }
    runs.push_back({false, 180});
    runs.push_back({true, 60}); // a next letter begins
    runs.push_back({false, 180});
    Feed(d, runs);
    // Nine signs and two brackets make 11 characters; the cut leaves out whatever the next letter
    // adds.
    EXPECT_EQ(d.GetText().substr(0, 11), "(...---...)");
}

TEST(TCWDecoder, ClassBoundariesAtTheStartDotLength)
{
    // Dot length 150 (no estimate: every mark has its own row and the marks
    // before it are short), so nothing is decoded and the classes stay.
    struct Row {
        const char *what;
        bool mark;
        int ms;
        char expected;
    } rows[] = {
        {"mark below half a dot: ignored", true, 74, 0},
        {"mark of half a dot: dot", true, 75, '.'},
        {"mark of two dots: still a dot", true, 300, '.'},
        {"mark above two dots: dash", true, 301, '-'},
        {"space of 2/3 dot: too short, letter gap", false, 100, '/'},
        {"space just above 2/3 dot: inside a letter", false, 101, ' '},
        {"space just below two dots: inside a letter", false, 299, ' '},
        {"space of two dots: letter gap", false, 300, '/'},
        {"space just below four dots: letter gap", false, 599, '/'},
        {"space of four dots: word gap", false, 600, 'X'},
    };
    for (const auto &r : rows) {
        // Neighbours far outside the estimate range: no estimate, no decoding.
        TCWDecoder d;
        d.AddEvent(r.mark ? 0 : 1, 5000);
        d.AddEvent(r.mark ? 1 : 0, r.ms);
        d.AddEvent(r.mark ? 0 : 1, 5000);
        // With a dot of 150 ms the bounds are 75 (half a dot), 100 (two thirds), 300 (two dots)
        // and 600 (four dots). Event(1) is the run under test between its two long neighbours. The
        // count must still be 3 afterwards, or the index would point at another run.
        d.Classify();
        ASSERT_EQ(d.GetDitMs(), 150) << r.what;
        ASSERT_EQ(d.Count(), 3) << r.what;
        EXPECT_EQ(d.Event(1).mark, r.expected) << r.what;
    }
}

TEST(TCWDecoder, FixedSpeedBoundaries)
{
    // At 20 wpm the dot is 60 ms, so two dots are 120 and four dots 240. A mark of 121 followed by
    // one of 60 reads as dash, dot: "n". A space of 119 keeps two dots together as "i", while 120
    // splits them into "ee".
    struct Row {
        const char *what;
        int mark1, space, mark2;
        const char *text; // after a closing letter gap and a flush
    } rows[] = {
        {"space of 2 dots at 20 wpm ends a letter", 60, 120, 60, "ee "},
        {"space just below 2 dots stays inside the letter", 60, 119, 60, "i "},
        {"space of 4 dots is a word gap", 60, 240, 60, "e e "},
        {"mark of exactly 2 dots is a dot", 120, 60, 60, "i "},
        {"mark just above 2 dots is a dash", 121, 60, 60, "n "},
    };
    for (const auto &r : rows) {
        vyr::VirtualClock clock;
        TVyrDecode dec(clock, nullptr, nullptr, false, nullptr);
        dec.Begin(false);
        dec.Decoder().SetWpm(20);
        dec.decoderOn = true;
        dec.HandleMessage(UM_DEC_MARKSPACE, 0, 500);
        dec.HandleMessage(UM_DEC_MARKSPACE, 1, r.mark1);
        dec.HandleMessage(UM_DEC_MARKSPACE, 0, r.space);
        dec.HandleMessage(UM_DEC_MARKSPACE, 1, r.mark2);
        dec.HandleMessage(UM_DEC_FLUSH, 0, 1500);
        std::string text;
        int dit = 0, wpm = 0;
        dec.TakeDecodedText(text, dit, wpm);
        // One blank is added to the normalised text, which is why each expected string ends in a
        // blank.
        EXPECT_EQ(Normalised(text) + " ", r.text) << r.what;
    }
}

// Keys a text on the key path (UM_DEC_KEY) in virtual time.
void KeyOnKeyPath(TVyrDecode &dec, vyr::VirtualClock &clock, const std::string &text, int wpm)
{
    // A key message carries no length. The decoder takes it from the clock, so the clock must move
    // on after each message by the length of the run that the message began.
    for (const cwtest::KeyRun &r : KeyText(text, wpm)) {
        dec.HandleMessage(UM_DEC_KEY, r.mark ? 1 : 0, 0); // key down starts a mark, key up a space
        clock.advanceMs(r.ms);
    }
    // Ends the last mark; without this key-up its length would stay open.
    dec.HandleMessage(UM_DEC_KEY, 0, 0);
}

std::string Take(TVyrDecode &dec, int *wpmOut = nullptr)
{
    std::string text;
    int dit = 0, wpm = 0;
    dec.TakeDecodedText(text, dit, wpm);
    if (wpmOut != nullptr)
        *wpmOut = wpm;
    return text;
}

// A decoder fed as the sound path feeds it (runs in blocks), decoding on.
struct SoundPathDecoder {
    explicit SoundPathDecoder(bool autoSpeed, int fixedWpm = 18)
        : dec(clock, nullptr, nullptr, autoSpeed, nullptr)
    {
        dec.Begin(autoSpeed);
        dec.Decoder().SetWpm(fixedWpm);
        dec.decoderOn = true;
    }
    // The silence before the text, then the text's marks and spaces.
    void Key(const std::string &text, int wpm, int silenceBefore = 500)
    {
        dec.HandleMessage(UM_DEC_MARKSPACE, 0, silenceBefore);
        for (const cwtest::KeyRun &r : KeyText(text, wpm))
            dec.HandleMessage(UM_DEC_MARKSPACE, r.mark ? 1 : 0, r.ms);
    }

    // The clock is declared before the decoder because members are built in this order, and the
    // decoder's constructor already receives the clock.
    vyr::VirtualClock clock;
    TVyrDecode dec;
};

TEST(TVyrDecode, ParisParisOnTheKeyPath)
{
    struct Row {
        const char *what;
        bool autoSpeed;
        int wpm;
    } rows[] = {
        {"automatic speed, 20 wpm", true, 20},
        {"automatic speed, 40 wpm", true, 40},
        {"automatic speed, 12 wpm", true, 12},
        {"fixed speed 20 wpm", false, 20},
    };
    for (const auto &r : rows) {
        // The start value lies above 2^32 = 4294967296, so the clock reading does not fit into 32
        // bits from the first key message on.
        vyr::VirtualClock clock(5000000000);
        TVyrDecode dec(clock, nullptr, nullptr, r.autoSpeed, nullptr);
        dec.Begin(r.autoSpeed);
        dec.Decoder().SetWpm(r.wpm);
        dec.decoderOn = true;
        KeyOnKeyPath(dec, clock, "paris paris", r.wpm);
        clock.advanceMs(1500);
        dec.HandleMessage(UM_DEC_FLUSH, 0, 0);
        int wpm = 0;
        EXPECT_EQ(Normalised(Take(dec, &wpm)), "paris paris") << r.what;
        // After the flush an automatic decoder is back at its start dot of 150 ms, hence 8 wpm at
        // whatever speed the text was keyed. A fixed speed survives the flush.
        EXPECT_EQ(wpm, r.autoSpeed ? 8 : r.wpm) << r.what << ": a flush starts the timing over";
    }
}

TEST(TVyrDecode, AFlushLongAfterTheLastKeyUpIsAWordGap)
{
    // The key times are 32-bit milliseconds: 3e9 ms after the last key-up
    // must not read as a negative length.
    SoundPathDecoder s(true);
    s.Key("paris", 20);
    // Read as a signed 32-bit number, 3000000000 would become -1294967296. The flush itself
    // carries length 0, so the elapsed time exists only on the clock.
    s.clock.advanceMs(3000000000LL);
    s.dec.HandleMessage(UM_DEC_FLUSH, 0, 0);
    EXPECT_EQ(Take(s.dec), "paris ");
}

TEST(TVyrDecode, FixedSpeedShowsEachLetterAtItsLetterGap)
{
    SoundPathDecoder s(false, 20);
    s.Key("paris ee", 20);
    // The final "e" is missing because no space has followed its mark yet.
    EXPECT_EQ(Take(s.dec), "paris e") << "no flush needed with a fixed speed";
}

TEST(TVyrDecode, AWordGapShowsTheWordBeforeItWithoutAFlush)
{
    SoundPathDecoder s(true);
    s.Key("pa d", 20);
    // The "d" has no gap after it, so it is still held back.
    EXPECT_EQ(Take(s.dec), "pa ") << "the word is whole once its gap has ended";
}

TEST(TVyrDecode, SecondWordAfterAFlushHasOneBlank)
{
    SoundPathDecoder s(true);
    std::string all;
    for (int word = 0; word < 2; ++word) {
        // The flush of the first word already accounts for 1500 ms of silence. The 3000 ms
        // reported before the second word are the same pause seen again, and must not count as
        // another word gap.
        s.Key("paris", 20, 3000);
        s.dec.HandleMessage(UM_DEC_FLUSH, 0, 1500);
        all += Take(s.dec);
    }
    EXPECT_EQ(all, "paris paris ")
        << "no blank at the start; the rest of a flushed silence adds no second blank";
}

TEST(TVyrDecode, FirstLetterIsDecodedWithTheDotLengthFoundInIt)
{
    // "a" and "n" each hold the first dot/dah pair of the text: the letter
    // must be classified with the new dot length as a whole.
    for (const char *word : {"an", "na", "a", "ka"}) {
        // At 25 wpm a dot is 48 ms and a dash 144. Measured against the start dot of 150 the dot
        // would be ignored, being under 75, and the dash would pass for a dot, so "a" would come
        // out as "e". The signs of the letter must be classified again once the pair has given the
        // new length.
        SoundPathDecoder s(true);
        s.Key(word, 25, 800);
        s.dec.HandleMessage(UM_DEC_FLUSH, 0, 1500);
        EXPECT_EQ(Normalised(Take(s.dec)), word);
    }
}

TEST(TVyrDecode, SoundPathBlocksAreMilliseconds)
{
    SoundPathDecoder s(true);
    s.Key("r r", 20, 400);
    // This space closes the last "r" without a flush; a flush would start the timing over and the
    // speed read below would be 8, not 20.
    s.dec.HandleMessage(UM_DEC_MARKSPACE, 0, 180);
    int wpm = 0;
    EXPECT_EQ(Normalised(Take(s.dec, &wpm)), "r r");
    EXPECT_EQ(wpm, 20) << "a 60-block dot is 20 wpm";
}

TEST(TVyrDecode, DecoderOffRecordsButDecodesNothing)
{
    vyr::VirtualClock clock;
    FakeRecorder rec;
    FakePanel panel;
    TVyrDecode dec(clock, &panel, &rec, true, nullptr);
    dec.Begin(true);
    // The first argument steers the recorder: 1 opens it, 2 switches between pause and resume, 0
    // closes it.
    dec.HandleMessage(UM_DEC_RECORD, 1, 0);
    EXPECT_TRUE(dec.recording);
    EXPECT_EQ(rec.opened, "test");
    dec.HandleMessage(UM_DEC_MARKSPACE, 1, 60);
    dec.HandleMessage(UM_DEC_MARKSPACE, 0, 180);
    dec.HandleMessage(UM_DEC_RECORD, 2, 0); // pause
    dec.HandleMessage(UM_DEC_MARKSPACE, 1, 61);
    dec.HandleMessage(UM_DEC_RECORD, 2, 0); // resume
    dec.HandleMessage(UM_DEC_MARKSPACE, 0, 181);
    dec.HandleMessage(UM_DEC_RECORD, 0, 0);
    EXPECT_FALSE(dec.recording);
    // The mark of 61 fell into the pause and is missing. The decoder is off during all of this,
    // yet the runs still reach the recorder.
    EXPECT_EQ(rec.log, "N60 R180 R181 ");
    EXPECT_EQ(rec.closes, 1);
    // One beep for each of the four record messages: start, pause, resume and stop.
    EXPECT_EQ(panel.beeps, 4);
    EXPECT_EQ(dec.Decoder().Count(), 0);
    EXPECT_EQ(panel.textReady, 0);
}

TEST(TVyrDecode, RecordingThatCannotOpenStaysOff)
{
    vyr::VirtualClock clock;
    FakeRecorder rec;
    rec.openResult = -1;
    TVyrDecode dec(clock, nullptr, &rec, true, nullptr);
    dec.HandleMessage(UM_DEC_RECORD, 1, 0);
    EXPECT_FALSE(dec.recording);
    dec.HandleMessage(UM_DEC_RECORD, 0, 0);
    // A stop without an open recording must not close the recorder.
    EXPECT_EQ(rec.closes, 0);
    // The recorder is optional; with a null pointer the start request leaves recording off.
    TVyrDecode none(clock, nullptr, nullptr, true, nullptr);
    none.HandleMessage(UM_DEC_RECORD, 1, 0);
    EXPECT_FALSE(none.recording);
}

TEST(TVyrDecode, PanelUpdatesAreCoalescedAndTheLampFollowsTheMarks)
{
    vyr::VirtualClock clock;
    FakePanel panel;
    TVyrDecode dec(clock, &panel, nullptr, false, nullptr);
    dec.Begin(false);
    dec.Decoder().SetWpm(20);
    dec.decoderOn = true;
    dec.HandleMessage(UM_DEC_MARKSPACE, 0, 500);
    // A report arrives when its run has ended. The end of a space therefore means that a mark is
    // now sounding, and the lamp goes on.
    EXPECT_TRUE(dec.markOn);
    for (const cwtest::KeyRun &r : KeyText("eeeee", 20))
        dec.HandleMessage(UM_DEC_MARKSPACE, r.mark ? 1 : 0, r.ms);
    EXPECT_FALSE(dec.markOn) << "the last report was the end of a mark";
    EXPECT_EQ(panel.textReady, 1) << "one notice until the panel takes the text";
    EXPECT_EQ(Take(dec), "eeee");
    dec.HandleMessage(UM_DEC_MARKSPACE, 0, 180);
    // Taking the text allows the next notice, and this space completes the fifth "e" that was
    // still open.
    EXPECT_EQ(panel.textReady, 2);
    EXPECT_EQ(dec.decoderSilenceTicks.load(), 0);
    dec.HandleMessage(UM_DEC_MARKSPACE, 1, 60);
    EXPECT_EQ(dec.decoderSilenceTicks.load(), 1);
    // Twelve reports were sent, each the opposite level of the one before: the opening silence,
    // nine runs for five letters, and the two runs after them.
    EXPECT_GE(panel.lamp, 10);
}

TEST(TVyrDecode, ThreadTakesPostedMessages)
{
    vyr::ManualResetEvent started;
    FakePanel panel;
    TVyrDecode dec(vyr::systemClock(), &panel, nullptr, false, &started);
    dec.Start();
    // Messages are posted only after the thread has signalled that it runs, so that its queue is
    // there to take them.
    ASSERT_TRUE(started.wait(5000));
    dec.decoderOn = true;
    std::vector<cwtest::KeyRun> runs = KeyText("cq", 18);
    // Closes the "q" with a letter gap; at 18 wpm three dots are 200 ms.
    runs.push_back({false, 200});
    ASSERT_TRUE(vyr::postThreadMessage(dec.ThreadID(), UM_DEC_MARKSPACE, 0, 500));
    for (const cwtest::KeyRun &r : runs)
        ASSERT_TRUE(vyr::postThreadMessage(dec.ThreadID(), UM_DEC_MARKSPACE, r.mark ? 1 : 0, r.ms));
    ASSERT_TRUE(vyr::postThreadMessage(dec.ThreadID(), UM_DEC_FLUSH, 0, 1500));
    std::string text;
    while (Normalised(text) != "cq" && panel.textEvent.wait(5000)) {
        // The event is reset before the text is taken. In the other order, a notice arriving
        // between the two steps would be wiped out and the next wait would run into its 5 s limit.
        panel.textEvent.reset();
        int dit = 0, wpm = 0;
        dec.TakeDecodedText(text, dit, wpm);
    }
    EXPECT_EQ(Normalised(text), "cq");
    dec.Stop();
    EXPECT_TRUE(dec.Finished());
    // Once the thread has ended, posting to its ID must report failure.
    EXPECT_FALSE(vyr::postThreadMessage(dec.ThreadID(), UM_DEC_FLUSH, 0, 0));
}

} // namespace

namespace {

TEST(TVyrDecode, SoundRunsMuchShorterThanTheDotJoinTheirNeighbours)
{
    // 20 wpm fixed: dot 60 blocks, runs under 30 are noise bursts or dropouts.
    struct Row {
        // Joined lengths decide the result. 100 + 20 + 80 = 200 is over two dots, so one dash. 80
        // + 10 + 90 = 180 is a plain letter gap. The held runs 17, 19 and 19 hold more space than
        // mark and become one space of 55, inside a letter. In 10, 25, 10 the mark outweighs the
        // space, so both dashes fuse into a single one of 405.
        const char *what;
        std::vector<int> runs; // alternating space, mark, space, ... [blocks]
        const char *text;
    } rows[] = {
        {"a dropout inside a dash keeps one dash", {500, 100, 20, 80, 180, 60}, "te"},
        {"a dropout of half the dot splits the letter", {500, 100, 30, 80, 180, 60}, "eee"},
        {"a burst inside a letter gap is no dot", {500, 60, 80, 10, 90, 60}, "ee"},
        {"a burst at the very start is dropped", {500, 5, 500, 60}, "e"},
        {"a gap cut by a burst stays a gap", {500, 180, 17, 19, 19, 180}, "m"},
        {"a burst that fills less than half of a gap is none", {500, 180, 10, 25, 10, 180}, "t"},
        {"a dropout at a mark's end goes to the mark, a burst to the space",
         {500, 180, 10, 5, 300, 60}, "t e"},
    };
    for (const auto &r : rows) {
        vyr::VirtualClock clock;
        TVyrDecode dec(clock, nullptr, nullptr, false, nullptr);
        dec.Begin(false);
        dec.Decoder().SetWpm(20);
        dec.decoderOn = true;
        int level = 0;
        // The list starts with a space, and the level flips after each entry, so a row gives
        // lengths only.
        for (int ms : r.runs) {
            dec.HandleMessage(UM_DEC_MARKSPACE, level, ms);
            level = 1 - level;
        }
        dec.HandleMessage(UM_DEC_FLUSH, 0, 1500);
        std::string text;
        int dit = 0, wpm = 0;
        dec.TakeDecodedText(text, dit, wpm);
        EXPECT_EQ(Normalised(text), r.text) << r.what;
    }
}

TEST(TVyrDecode, ShortRunsAreHeldUntilALongRunSettlesThem)
{
    TCWDecoder d;
    d.AddRun(1, 60, 30);
    // The third argument is the shortest length that stands by itself. In these calls the result
    // is true just when a space has been settled, which is the moment to classify; a held run or a
    // mark gives false.
    EXPECT_FALSE(d.AddRun(0, 10, 30)) << "short: held";
    EXPECT_EQ(d.Count(), 1);
    EXPECT_EQ(d.Event(0).ms, 60);
    EXPECT_FALSE(d.AddRun(1, 60, 30)) << "settled: the dropout and the mark lengthen the mark";
    EXPECT_EQ(d.Count(), 1);
    EXPECT_EQ(d.Event(0).ms, 130);
    EXPECT_TRUE(d.AddRun(0, 30, 30)) << "at the bound: a space of its own";
    EXPECT_EQ(d.Count(), 2);
    // A bound of 0 holds nothing back. The empty space merges with the one before it, so the count
    // stays 2 until the mark makes it 3.
    EXPECT_TRUE(d.AddRun(0, 0, 0)) << "the key path adds every run";
    EXPECT_FALSE(d.AddRun(1, 1, 0));
    EXPECT_EQ(d.Count(), 3);
}

} // namespace
