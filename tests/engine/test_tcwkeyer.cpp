/*
 * Checks how TCWKeyer turns a TCWContext into a timed list of events and how that list is played.
 * The keyer works through a pointer to its context, writes the settled speed and gaps back into
 * it, and sums the event times in runningMs. Lists are compared as text through listText, or tail,
 * labels and runningMs are read directly. The playback tests use RecordingKeyer, whose react
 * callback answers each event and may change a goto into a jump. One unit is 1200 / wpm ms, so 60
 * ms at 20 wpm.
 */
#include "KeyerTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>

using namespace keyertest;

namespace {

// Serves voice lengths from a table the test fills; a code without an entry lasts 0 ms, which is
// how a test expresses a missing recording.
class FakeVoices : public TCWVoiceLookup {
public:
    int VoiceDurationMs(unsigned char ch) const override
    {
        asked.push_back(ch);
        const auto it = durations.find(ch);
        return it == durations.end() ? 0 : it->second;
    }
    std::map<unsigned char, int> durations;
    mutable std::vector<unsigned char> asked;
};

} // namespace

// Assignment takes over the text pointer, length, speed, gaps and say mode, and merges the
// source's macros into the target's own list. Because the text is shared, the source's buffer must
// outlive the target's use of it.
TEST(KeyerContext, AssignmentCopiesWhatTheCompilerNeeds)
{
    FakeVoices voices;
    TCWContext source;
    source.text = "abc";
    source.length = 3;
    source.wpm = 25;
    source.charGap = 4;
    source.wordGap = 6;
    source.lineGap = 8;
    source.riseTime = 50;
    source.longGap = true;
    source.sayMode = true;
    source.vocal = &voices;
    source.lstMac->Put("call", "F1ABC");

    TCWContext target;
    target.lstMac->Put("own", "kept");
    target.lstMac->Put("call", "old");
    target = source;

    EXPECT_EQ(target.text, source.text) << "the pointer, not a copy";
    EXPECT_EQ(target.length, 3);
    EXPECT_EQ(target.wpm, 25);
    EXPECT_EQ(target.charGap, 4);
    EXPECT_EQ(target.wordGap, 6);
    EXPECT_EQ(target.lineGap, 8);
    EXPECT_TRUE(target.sayMode);
    EXPECT_EQ(target.riseTime, 0) << "not copied";
    EXPECT_FALSE(target.longGap) << "not copied";
    EXPECT_EQ(target.vocal, nullptr) << "not copied";
    std::string value;
    EXPECT_GE(target.lstMac->Get("call", value), 0);
    EXPECT_EQ(value, "F1ABC");
    EXPECT_GE(target.lstMac->Get("own", value), 0) << "own macros stay";
    EXPECT_NE(target.lstMac, source.lstMac);

    TCWContext &alias = target; // self-assignment through a second name
    // Copying the macro list onto itself must neither lose nor double entries: call and own still
    // make 2.
    target = alias;
    EXPECT_EQ(target.lstMac->Count(), 2);
}

// The constructor holds the speed to 5..200 and derives the unit as 1200 / wpm in whole
// milliseconds: 18 wpm gives 66, 200 wpm gives 6. A gap of 0 means unset and becomes 3, 5 or 7
// units for character, word and line.
TEST(Keyer, ResetClampsSpeedAndDefaultsGaps)
{
    struct Case {
        const char *what;
        int wpm;
        int clamped;
        int unitMs;
    };
    const Case cases[] = {
        {"0 becomes 5", 0, 5, 240},   {"below range", 4, 5, 240},   {"lowest", 5, 5, 240},
        {"18 truncates", 18, 18, 66}, {"highest", 200, 200, 6},     {"above range", 250, 200, 6},
        {"negative", -40, 5, 240},    {"INT_MAX", INT_MAX, 200, 6}, {"INT_MIN", INT_MIN, 5, 240},
    };
    for (const Case &c : cases) {
        Context ctx("", c.wpm);
        TCWKeyer keyer(&ctx.ctx);
        EXPECT_EQ(ctx.ctx.wpm, c.clamped) << c.what;
        EXPECT_EQ(keyer.unitMs, c.unitMs) << c.what;
        EXPECT_EQ(listText(keyer.GetEvents()), "spd:" + std::to_string(c.clamped) + " start:0 end:0")
            << c.what;
        EXPECT_EQ(keyer.runningMs, 0) << c.what;
    }

    Context zero("E");
    TCWKeyer keyer(&zero.ctx);
    EXPECT_EQ(zero.ctx.charGap, 3);
    EXPECT_EQ(zero.ctx.wordGap, 5);
    EXPECT_EQ(zero.ctx.lineGap, 7);

    Context own("E");
    own.ctx.charGap = 2;
    own.ctx.wordGap = 9;
    own.ctx.lineGap = 11;
    TCWKeyer ownKeyer(&own.ctx);
    EXPECT_EQ(own.ctx.charGap, 2);
    EXPECT_EQ(own.ctx.wordGap, 9);
    EXPECT_EQ(own.ctx.lineGap, 11);
    // 2 units of character gap before the E plus 1 unit for its dit, at 60 ms each: 180 ms.
    EXPECT_EQ(ownKeyer.runningMs, 2 * 60 + 60);
}

// The length decides how much text is read, so a null pointer must force it to 0; with 50 left in
// place the compiler would read 50 characters from null.
TEST(Keyer, NullTextCompilesAsEmpty)
{
    TCWContext ctx;
    ctx.text = nullptr;
    ctx.length = 50;
    ctx.wpm = 20;
    TCWKeyer keyer(&ctx);
    EXPECT_EQ(ctx.length, 0);
    EXPECT_EQ(listText(keyer.GetEvents()), "spd:20 start:0 end:0");

    ctx.text = "E";
    ctx.length = -3;
    EXPECT_EQ(keyer.Rebuild(&ctx), 0);
    EXPECT_EQ(listText(keyer.GetEvents()), "spd:20 start:0 end:0") << "a negative length is empty";
}

// AddEvent treats its value by kind: dit, dah and silence are given in units and stored in ms,
// sleep is already in ms and becomes a silence, and spoken letters keep their code while their
// time comes from the voice lookup.
TEST(Keyer, AddEventArithmetic)
{
    Context ctx("");
    TCWKeyer keyer(&ctx.ctx); // unit 60 ms
    FakeVoices voices;
    voices.durations['a'] = 400;
    voices.durations[0xE9] = 250;
    // Set after the keyer is built: the voice lookup is reached through the context at each
    // AddEvent, which is also why clearing it below takes effect at once.
    ctx.ctx.vocal = &voices;

    struct Step {
        const char *what;
        int kind;
        int value;
        std::string stored;
        std::int64_t advanceMs;
    };
    // The steps share one time line, so their order matters. The first four add 660 ms. INT_MAX
    // units would be 2147483647 * 60 = 128849018820 ms; they are held at INT_MAX and bring
    // runningMs to 2147484307, past the int range. Code -23 is looked up as 256 - 23 = 233, which
    // is 0xE9.
    const Step steps[] = {
        {"dit counts units", ceDit, 1, "dit:60", 60},
        {"dah counts units", ceDah, 3, "dah:180", 180},
        {"silence counts units", ceSilence, 7, "sil:420", 420},
        {"negative units count as 0", ceSilence, -4, "sil:0", 0},
        {"huge units are capped in the event", ceSilence, INT_MAX, "sil:" + std::to_string(INT_MAX), INT_MAX},
        {"sleep is ms, stored as silence", ceSleep, 2000, "sil:2000", 2000},
        {"negative sleep is 0", ceSleep, -1, "sil:0", 0},
        {"spoken letter takes its recording", ceSayLetter, 'a', "sayl'a'", 400},
        {"international letter by unsigned code", ceSayIntlLetter, -23, "sayil\\xE9", 250},
        {"letter without recording", ceSayLetter, 'z', "sayl'z'", 0},
        {"other kinds take no time", ceChar, 'a', "ch'a'", 0},
        {"kind 15 is stored as it is", 15, 7, "kind15:7", 0},
    };
    for (const Step &s : steps) {
        const std::int64_t before = keyer.runningMs;
        keyer.AddEvent(s.kind, s.value);
        EXPECT_EQ(eventText(keyer.tail->kind, keyer.tail->value), s.stored) << s.what;
        EXPECT_EQ(keyer.tail->startMs, before) << s.what;
        EXPECT_EQ(keyer.runningMs - before, s.advanceMs) << s.what;
    }

    ctx.ctx.vocal = nullptr;
    const std::int64_t before = keyer.runningMs;
    keyer.AddSayLetter('a');
    EXPECT_EQ(keyer.runningMs, before) << "no voice set adds no time";
}

// labels has ten slots that point into the list, so 10 and -1 must not be used as an index. Such
// labels stay in the list but cannot be the target of a jump.
TEST(Keyer, LabelsAreRecordedBySlot)
{
    Context ctx("");
    TCWKeyer keyer(&ctx.ctx);
    keyer.AddLabel(0);
    TCWEvent *first = keyer.tail;
    keyer.AddLabel(0);
    TCWEvent *second = keyer.tail;
    keyer.AddLabel(9);
    keyer.AddLabel(10);
    keyer.AddLabel(-1);
    EXPECT_NE(first, second);
    EXPECT_EQ(keyer.labels[0], second) << "a later label of a slot replaces it";
    EXPECT_EQ(keyer.labels[9]->kind, ceLabel);
    for (int slot = 1; slot < 9; ++slot) {
        EXPECT_EQ(keyer.labels[slot], nullptr) << slot;
    }
    EXPECT_EQ(keyer.tail->value, -1) << "out-of-range labels are still appended";
}

TEST(Keyer, AppendEventsCopiesOnThisTimeLine)
{
    Context ctx("");
    TCWKeyer target(&ctx.ctx);
    target.AddEvent(ceSilence, 2); // 120 ms

    FakeVoices voices;
    voices.durations['A'] = 500;
    Context other("");
    other.ctx.vocal = &voices;
    TCWKeyer source(&other.ctx);
    source.FreeEvents();
    source.AddDit();
    source.AddSayLetter('A');
    source.AddLabel(3);
    ASSERT_EQ(source.runningMs, 560);

    target.AppendEvents(&source);
    // The 500 ms of the spoken A count in the source's 560 but not here: 120 + 60 = 180, which is
    // also where the copied label starts.
    EXPECT_EQ(target.runningMs, 120 + 60) << "only dit, dah and silence advance";
    EXPECT_EQ(listText(target.GetEvents()), "spd:20 start:0 end:0 sil:120 dit:60 sayl'A' lbl:3");
    EXPECT_EQ(target.tail->startMs, 180);
    EXPECT_EQ(target.labels[3], nullptr) << "copied labels are not recorded";
    EXPECT_EQ(listText(source.GetEvents()), "dit:60 sayl'A' lbl:3") << "the source is left as it was";
}

TEST(Keyer, RebuildRecompilesTheRefilledContext)
{
    Context ctx("\\label(1)E");
    TCWKeyer keyer(&ctx.ctx);
    ASSERT_NE(keyer.labels[1], nullptr);
    ctx.setText("T");
    ctx.ctx.wpm = 5;
    TCWContext unused;
    // The argument has no effect: text and speed come from the context the keyer was built with,
    // refilled just above. At 5 wpm a unit is 240 ms, so gap and dah take 720 each, 1440 together.
    EXPECT_EQ(keyer.Rebuild(&unused), 0);
    EXPECT_EQ(listText(keyer.GetEvents()), "spd:5 sil:720 start:0 ch'T' dah:720 pos:1 end:1");
    EXPECT_EQ(keyer.labels[1], nullptr) << "labels of the old list are gone";
    EXPECT_EQ(keyer.runningMs, 1440);
    EXPECT_EQ(keyer.FreeEvents(), 0);
    EXPECT_EQ(keyer.GetEvents(), nullptr);
}

TEST(Keyer, ShortTextAfterALongOneOnTheSameKeyer)
{
    // A long list frees its memory back to the system when a short text
    // follows; the short list must be exactly what a fresh keyer builds.
    std::string longText;
    while (longText.size() < 200000) {
        longText += "CQ DE %call K\r\n";
    }
    Context ctx(longText);
    ctx.macro("call", "F4XYZ");
    TCWKeyer keyer(&ctx.ctx);
    ASSERT_GT(events(keyer).size(), 500000u);
    ctx.setText("AB");
    EXPECT_EQ(keyer.Rebuild(&ctx.ctx), 0);
    Context fresh("AB");
    TCWKeyer reference(&fresh.ctx);
    EXPECT_EQ(listText(keyer.GetEvents()), listText(reference.GetEvents()));
    // At 20 wpm: gap 3, A 5, gap 3 and B 9 units make 20 units of 60 ms.
    EXPECT_EQ(keyer.runningMs, 1200);
}

TEST(Keyer, SayModeOfTheContextAndVoiceTime)
{
    FakeVoices voices;
    voices.durations['a'] = 100;
    voices.durations['k'] = 250;
    Context ctx("ab \\sayl(K)");
    ctx.ctx.sayMode = true;
    ctx.ctx.vocal = &voices;
    TCWKeyer keyer(&ctx.ctx);
    // Say mode puts a spoken event in place of the dits and dahs. Only a (100) and k (250) have
    // recordings, so b, the blank and the backslash add no time; the K of the command is looked up
    // in lower case. With gaps of 3, 5 and 5 units the total is 1130 ms.
    EXPECT_EQ(listText(keyer.GetEvents()),
              "spd:20 sil:180 start:0 ch'a' pos:1 sayil'a' ch'b' pos:2 sayil'b' ch' ' sil:300 pos:3 sayil' ' "
              "sayl'k' sil:300 pos:11 sayil'\\' end:11");
    EXPECT_EQ(keyer.runningMs, 180 + 100 + 300 + 250 + 300);
    EXPECT_TRUE(ctx.ctx.sayMode) << "the keyer does not write say mode back";
}

TEST(Playback, HandsEveryEventInOrder)
{
    Context ctx("AB");
    RecordingKeyer keyer(&ctx.ctx);
    EXPECT_EQ(keyer.Play(), 0);
    // This compares pointers, so playback must hand over the list's own events and not copies; a
    // handler that changes an event's kind depends on that.
    std::vector<const TCWEvent *> handed(keyer.handed.begin(), keyer.handed.end());
    EXPECT_EQ(handed, events(keyer));
    keyer.handed.clear();
    keyer.Play();
    EXPECT_EQ(keyer.handed.size(), 19u) << "playback does not consume the list";

    keyer.handed.clear();
    keyer.FreeEvents();
    keyer.Play();
    EXPECT_TRUE(keyer.handed.empty()) << "an empty list returns at once";
}

// Of these answers only -2 and -3 end playback, and the event being answered has already been
// handed, hence 1 and not 0. 19 is the full list for AB.
TEST(Playback, StopCodes)
{
    struct Case {
        const char *what;
        int answer;
        std::size_t handed;
    };
    const Case cases[] = {
        {"-2 stops after the first event", -2, 1},
        {"-3 stops after the first event", -3, 1},
        {"-1 goes on", -1, 19},
        {"positive goes on", 5, 19},
        {"0 goes on", 0, 19},
    };
    for (const Case &c : cases) {
        Context ctx("AB");
        RecordingKeyer keyer(&ctx.ctx);
        const int answer = c.answer;
        keyer.react = [answer](TCWEvent *) { return answer; };
        keyer.Play();
        EXPECT_EQ(keyer.handed.size(), c.handed) << c.what;
    }

    Context ctx("AB");
    RecordingKeyer keyer(&ctx.ctx);
    keyer.react = [](TCWEvent *e) { return e->kind == ceChar && e->value == 'B' ? -3 : 0; };
    keyer.Play();
    EXPECT_EQ(keyer.seen.back(), "ch'B'") << "the stopping event is the last one handed";
}

namespace {

// The characters handed to the handler, with '>' for each goto or jump.
std::string playedChars(RecordingKeyer &keyer)
{
    std::string out;
    // The kind is read after playback, when a handler may have switched the event either way, so
    // ceGoto and ceJump both print as '>'. An event handed twice appears twice.
    for (const TCWEvent *e : keyer.handed) {
        if (e->kind == ceChar) {
            out += static_cast<char>(e->value);
        } else if (e->kind == ceGoto || e->kind == ceJump) {
            out += '>';
        }
    }
    return out;
}

} // namespace

// A jump continues behind the recorded label of its slot, or behind the jump itself if the slot
// has none. With jumps = 2 the text plays A, jumps, A, jumps, A; then the goto is inert and B
// follows: A>A>A>B. The blank after a command or macro name yields no character event, so the
// expected strings have none.
TEST(Playback, LabelsAndJumps)
{
    struct Case {
        const char *what;
        std::string text;
        int jumps; // how many times the handler turns a goto into a jump
        std::string played;
    };
    const Case cases[] = {
        {"without a jumping handler a goto does nothing", "\\label(0) A\\goto(0) B", 0, "A>B"},
        {"jump continues after the label", "\\label(0) A\\goto(0) B", 2, "A>A>A>B"},
        {"the later of two labels of a slot is taken", "\\label(0) A\\label(0) B\\goto(0) C", 1, "AB>B>C"},
        {"forward jump", "A\\goto(4) B\\label(4) C", 1, "A>C"},
        {"jump to an empty slot goes on after it", "A\\goto(3) B", 1, "A>B"},
        {"jump outside 0..9 goes on after it", "\\label(12) A\\goto(12) B", 1, "A>B"},
        {"negative slot", "\\label(-1) A\\goto(-1) B", 1, "A>B"},
        {"a label inside a macro is not a target", "%m A\\goto(1) B", 1, "XA>B"},
    };
    for (const Case &c : cases) {
        Context ctx(c.text);
        ctx.macro("m", "\\label(1) X");
        RecordingKeyer keyer(&ctx.ctx);
        int left = c.jumps;
        // The handler of the keying thread turns a goto into a jump; here it
        // does so a fixed number of times and then turns it back.
        keyer.react = [&left](TCWEvent *e) {
            if (e->kind == ceGoto || e->kind == ceJump) {
                // The change stays in the list, so ceGoto has to be written back once left runs
                // out; otherwise a backward jump would repeat without end. left-- tests the old
                // value, so a start of 1 gives exactly one jump.
                e->kind = left-- > 0 ? ceJump : ceGoto;
            }
            return 0;
        };
        keyer.Play();
        EXPECT_EQ(playedChars(keyer), c.played) << c.what;
    }
}

TEST(Playback, JumpedLabelIsNotHandedAgainAndStopEndsTheLoop)
{
    Context ctx("\\label(0) A\\goto(0)");
    RecordingKeyer keyer(&ctx.ctx);
    int gotos = 0;
    keyer.react = [&gotos](TCWEvent *e) {
        if (e->kind == ceGoto || e->kind == ceJump) {
            e->kind = ceJump;
            return ++gotos == 3 ? -2 : 0;
        }
        return 0;
    };
    keyer.Play();
    EXPECT_EQ(playedChars(keyer), "A>A>A>");
    int labelsHanded = 0;
    for (const TCWEvent *e : keyer.handed) {
        labelsHanded += e->kind == ceLabel;
    }
    EXPECT_EQ(labelsHanded, 1);
    EXPECT_EQ(keyer.handed.back()->kind, ceJump);
}
