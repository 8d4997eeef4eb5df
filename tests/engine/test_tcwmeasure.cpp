// The running time measured without a list must be the running time of the
// compiled list, for every kind of text the compiler takes.
#include "KeyerTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace keyertest;

namespace {

class Voices : public TCWVoiceLookup {
public:
    int VoiceDurationMs(unsigned char ch) const override
    {
        const auto it = durations.find(ch);
        return it == durations.end() ? 0 : it->second;
    }
    // The backslash has a length because say mode speaks the backslash of a command too; without
    // an entry that path would add 0 ms on both sides and prove nothing.
    std::map<unsigned char, int> durations{{'a', 310}, {'b', 95}, {'A', 400}, {'k', 250}, {'\\', 40}};
};

// One starting context. Zero gaps ask for the defaults, and the speeds 0 and 250 lie outside
// 5..200, so both runs must also agree on the values they write back.
struct Setting {
    const char *what;
    int wpm;
    int charGap, wordGap, lineGap;
    bool sayMode, longGap, withVoices;
};

// Macros that nest, refer to themselves, expand to commands and to nothing.
void fillMacros(TCWContext &ctx)
{
    ctx.lstMac->Put("callsign", "F4XYZ");
    ctx.lstMac->Put("name", "JO %callsign");
    ctx.lstMac->Put("self", "A %self B");
    ctx.lstMac->Put("cmd", "\\speed(40) E \\sleep(1) \\sayl(a)");
    ctx.lstMac->Put("empty", "");
    // Neither of these two can be fully expanded, since each contains the other; both runs have to
    // stop at the same point for the times to match.
    ctx.lstMac->Put("loop1", "%loop2 X");
    ctx.lstMac->Put("loop2", "%loop1 Y");
}

std::string boundedMacroText()
{
    // Expands beyond the compiler's macro bound: the cut must be the same.
    std::string text;
    // 1500 characters of text ask for 300 * 1000 = 300000 characters of macro output, with big
    // defined as 1000 E's by the callers.
    for (int i = 0; i < 300; ++i)
        text += "%big ";
    return text;
}

} // namespace

// Runs each text under each setting twice, once through the compiled list and once through
// MeasureMs, and compares total time, the cut flag and the context fields. A timing rule changed
// in only one of the two paths shows up here as a difference; whether the times themselves are
// right is not checked.
TEST(KeyerMeasure, SameTimeAndContextAsTheCompiledList)
{
    const std::string texts[] = {
        "",
        "AB",
        "PARIS PARIS",
        "E\r\nE",
        "\\s AB CD\r\nEF",
        "\\speed(30) PARIS \\speed(0) E \\speed(999) T",
        "\\sleep(2) E \\sleep(99999) \\sleep",
        "%CALLSIGN de %name %self %cmd %empty %loop1 %unknown %name_ %callsign%name",
        "\\sayl(k) \\sayil(a) \\saystart AB\\saystop CD",
        "\\label(1) AB \\goto(1) \\label(12) \\goto(-3)",
        "& & \xE9t\xE9 \x80\xFF\x01 ~ % \\",
        "\\qrm \\ x \\unknowncommandthatislongerthantwenty E",
        boundedMacroText(),
    };
    const Setting settings[] = {
        {"defaults at 20 wpm", 20, 0, 0, 0, false, false, false},
        {"slow, wide gaps, voices", 5, 4, 9, 12, false, false, true},
        {"fast, say mode with voices", 200, 3, 5, 7, true, false, true},
        {"a long gap pending, speed out of range", 0, 3, 7, 7, false, true, false},
        {"say mode without voices", 250, 1, 1, 1, true, true, false},
    };
    Voices voices;
    for (const Setting &s : settings) {
        for (const std::string &text : texts) {
            auto fill = [&](Context &c) {
                c.ctx.wpm = s.wpm;
                c.ctx.charGap = s.charGap;
                c.ctx.wordGap = s.wordGap;
                c.ctx.lineGap = s.lineGap;
                c.ctx.sayMode = s.sayMode;
                c.ctx.longGap = s.longGap;
                c.ctx.vocal = s.withVoices ? &voices : nullptr;
                fillMacros(c.ctx);
                c.ctx.lstMac->Put("big", std::string(1000, 'E'));
            };
            Context compiled(text);
            fill(compiled);
            TCWKeyer keyer(&compiled.ctx);

            // A second context with the same contents: the keyer has already clamped the speed and
            // filled the gaps in the first, so reusing it would hide a MeasureMs that fails to do
            // so itself.
            Context measured(text);
            fill(measured);
            bool cut = false;
            const std::int64_t ms = TCWKeyer::MeasureMs(&measured.ctx, &cut);

            const std::string where = std::string(s.what) + " / " + text.substr(0, 40);
            EXPECT_EQ(ms, keyer.runningMs) << where;
            EXPECT_EQ(cut, keyer.macrosCut) << where;
            // The context is written back alike (clamped speed, default gaps).
            EXPECT_EQ(measured.ctx.wpm, compiled.ctx.wpm) << where;
            EXPECT_EQ(measured.ctx.charGap, compiled.ctx.charGap) << where;
            EXPECT_EQ(measured.ctx.wordGap, compiled.ctx.wordGap) << where;
            EXPECT_EQ(measured.ctx.lineGap, compiled.ctx.lineGap) << where;
        }
    }
}

// The comparison above would also pass if neither side cut anything; this makes sure the text
// really goes over the bound.
TEST(KeyerMeasure, TheBoundedMacroTextIsCutAlike)
{
    Context c(boundedMacroText());
    c.macro("big", std::string(1000, 'E'));
    bool cut = false;
    const std::int64_t ms = TCWKeyer::MeasureMs(&c.ctx, &cut);
    EXPECT_TRUE(cut);
    EXPECT_GT(ms, 0);
}

TEST(KeyerMemory, FreeEventsEmptiesTheListAndTheLabels)
{
    std::string text = "\\label(3) ";
    while (text.size() < 300000)
        text += "CQ DE F4XYZ K ";
    Context c(text);
    TCWKeyer keyer(&c.ctx);
    ASSERT_NE(keyer.labels[3], nullptr);
    // labels points into the list, so freeing the events has to null the slot as well, or it would
    // dangle.
    EXPECT_EQ(keyer.FreeEvents(), 0);
    EXPECT_EQ(keyer.GetEvents(), nullptr);
    EXPECT_EQ(keyer.labels[3], nullptr);
    // The keyer is usable again afterwards.
    c.setText("AB");
    EXPECT_EQ(keyer.Rebuild(&c.ctx), 0);
    EXPECT_EQ(keyer.runningMs, 1200);
}
