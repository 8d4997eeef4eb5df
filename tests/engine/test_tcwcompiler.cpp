/*
 * Checks the event list that TCWKeyer compiles from a Morse text, mostly by printing the list as
 * one string and comparing it with the expected one. A Context carries the text, gaps, speed and
 * macros into the keyer, and the constructor compiles at once, so macros and gaps have to be set
 * before it. Running time, position and tail are compared with sums taken over the list. Later
 * tests feed random, extreme and mutually recursive texts, where checkList judges the form of the
 * list instead of its exact content.
 */
#include "KeyerTestSupport.h"

#include "core/Morseutl.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <random>

using namespace keyertest;

namespace {

// Elements at 20 wpm (unit 60 ms) with their element gaps.
const std::string A = "dit:60 sil:60 dah:180";
// No gap follows the last element: the letter gap belongs to the next letter, which puts it in
// front of its own elements. The expected strings therefore write sil:180 before a pattern.
const std::string B = "dah:180 sil:60 dit:60 sil:60 dit:60 sil:60 dit:60";
const std::string E = "dit:60";

// The list is turned into text while the keyer still exists, so callers get a string and no event
// pointers.
std::string compileText(Context &c)
{
    TCWKeyer keyer(&c.ctx);
    return listText(keyer.GetEvents());
}

} // namespace

TEST(TextCompiler, WorkedExampleAB)
{
    Context c("AB");
    // Gaps count in units: at 60 ms, 3, 5 and 7 units give 180, 300 and 420 ms, the silences seen
    // in the expected strings.
    c.ctx.charGap = 3;
    c.ctx.wordGap = 5;
    c.ctx.lineGap = 7;
    TCWKeyer keyer(&c.ctx);
    EXPECT_EQ(listText(keyer.GetEvents()),
              "spd:20 sil:180 start:0 ch'A' " + A + " pos:1 ch'B' sil:180 " + B + " pos:2 end:2");
    const auto list = events(keyer);
    EXPECT_EQ(list.size(), 19u);
    // The leading gap is 180, A is 300, the gap between the letters 180 and B 540, together 1200
    // ms.
    EXPECT_EQ(keyer.runningMs, 1200);

    // Each event starts where the durations before it end.
    std::int64_t t = 0;
    // Only dits, dahs and silences take time. Speed, character, position and mark events share the
    // start of whatever follows them.
    for (const TCWEvent *e : list) {
        EXPECT_EQ(e->startMs, t) << kindName(e->kind);
        if (e->kind == ceDit || e->kind == ceDah || e->kind == ceSilence) {
            t += e->value;
        }
    }
    EXPECT_EQ(t, 1200);
}

// A token holds at most 20 characters after its introducer. speed( with 13 digits and its bracket
// is exactly 20 and saturates to 200; with 14 digits the bracket is cut off, the argument reads 0
// and the speed is raised to 5, the lower limit.
TEST(TextCompiler, Texts)
{
    struct Case {
        const char *what;
        // The doubled backslash is one character of the text, and positions count such characters.
        // A command takes one following blank with it: the text of the qrm case moves to pos:5,
        // four characters and the blank.
        std::string text;
        // The number after pos is how many characters of the text are done, and end repeats the
        // last one. The whole string has to match, so an extra or missing event fails the case.
        std::string expected;
    };
    // A non-empty text opens with the speed, a leading letter gap and the start mark. In "A B" the
    // blank gives 300 ms and B still brings its own 180, so the letters stand 480 ms apart.
    const Case cases[] = {
        {"empty text: no leading gap", "", "spd:20 start:0 end:0"},
        {"blank between letters: word gap on top of the letter gap", "A B",
         "spd:20 sil:180 start:0 ch'A' " + A + " pos:1 ch' ' sil:300 pos:2 ch'B' sil:180 " + B +
             " pos:3 end:3"},
        {"carriage return and line feed give two line gaps", "E\r\nE",
         "spd:20 sil:180 start:0 ch'E' " + E + " pos:1 sil:420 pos:2 sil:420 pos:3 ch'E' sil:180 " + E +
             " pos:4 end:4"},
        {"\\s: long gap between letters, then with the blank, then cleared", "\\s AB CD",
         "spd:20 sil:180 start:0 pos:3 ch'A' " + A + " pos:4 ch'B' sil:420 " + B +
             " pos:5 ch' ' sil:300 sil:420 pos:6 ch'C' sil:180 dah:180 sil:60 dit:60 sil:60 dah:180 sil:60 "
             "dit:60 pos:7 ch'D' sil:180 dah:180 sil:60 dit:60 sil:60 dit:60 pos:8 end:8"},
        {"long gap doubles the next line end", "\\s\nE\nE",
         "spd:20 sil:180 start:0 pos:3 ch'E' " + E + " pos:4 sil:420 sil:420 pos:5 ch'E' sil:180 " + E +
             " pos:6 end:6"},
        {"error sign: position first, then eight dits", "&",
         "spd:20 sil:180 start:0 ch'&' pos:0 dit:60 sil:60 dit:60 sil:60 dit:60 sil:60 dit:60 sil:60 dit:60 "
         "sil:60 dit:60 sil:60 dit:60 sil:60 dit:60 pos:1 end:1"},
        {"a character without code keys nothing and counts as not keyed", "#E",
         "spd:20 sil:180 start:0 ch'#' pos:1 ch'E' " + E + " pos:2 end:2"},
        {"a character without code after a keyed one gets its letter gap", "E#E",
         "spd:20 sil:180 start:0 ch'E' " + E + " pos:1 ch'#' sil:180 pos:2 ch'E' sil:180 " + E +
             " pos:3 end:3"},
        {"sleep", "\\sleep(2)", "spd:20 sil:180 start:0 sil:2000 pos:9 end:9"},
        {"sleep without a number is 0 ms", "\\sleep", "spd:20 sil:180 start:0 sil:0 pos:6 end:6"},
        {"sayl lowers its argument", "\\sayl(K)", "spd:20 sil:180 start:0 sayl'k' sil:300 pos:8 end:8"},
        {"sayil", "\\sayil(b)", "spd:20 sil:180 start:0 sayil'b' sil:300 pos:9 end:9"},
        {"say mode: no gaps, no elements, spoken letters", "\\saystart AB\\saystop",
         "spd:20 sil:180 start:0 says:0 pos:10 sayil'\\' ch'A' pos:11 sayil'A' ch'B' pos:12 sayil'B' sayx:0 "
         "pos:20 end:20"},
        {"qrm does nothing", "\\qrm E", "spd:20 sil:180 start:0 pos:5 ch'E' " + E + " pos:6 end:6"},
        {"unknown command skipped with one delimiter", "\\foo E",
         "spd:20 sil:180 start:0 pos:5 ch'E' " + E + " pos:6 end:6"},
        {"backslash, blank and word are skipped together", "\\ word E",
         "spd:20 sil:180 start:0 pos:7 ch'E' " + E + " pos:8 end:8"},
        {"a command ending the text ends at its last character", "E\\qrm",
         "spd:20 sil:180 start:0 ch'E' " + E + " pos:1 pos:5 end:5"},
        {"a lone backslash at the end", "\\", "spd:20 sil:180 start:0 pos:1 end:1"},
        {"a token is cut after 20 characters and eats the 21st", "\\xxxxxxxxxxxxxxxxxxxxAE",
         "spd:20 sil:180 start:0 pos:22 ch'E' " + E + " pos:23 end:23"},
        {"command of CR LF: only the line feed gives a line gap", "\\qrm\r\nE",
         "spd:20 sil:180 start:0 pos:5 sil:420 pos:6 ch'E' " + E + " pos:7 end:7"},
        {"commands by prefix and in any case", "\\Label(0) \\speedy(12) \\GOTO(3)",
         "spd:20 sil:180 start:0 lbl:0 pos:10 spd:12 pos:22 goto:3 pos:30 end:30"},
        {"without delimiters the token runs on for 20 characters", "\\speed(9)\\speed(30)",
         "spd:20 sil:180 start:0 spd:9 pos:19 end:19"},
        {"any s-command is a long gap", "\\sx", "spd:20 sil:180 start:0 pos:3 end:3"},
        {"label outside 0..9 is appended", "\\label(12)", "spd:20 sil:180 start:0 lbl:12 pos:10 end:10"},
        {"speed out of range is clamped", "\\speed(999) \\speed(-3)",
         "spd:20 sil:180 start:0 spd:200 pos:12 spd:5 pos:22 end:22"},
        {"huge numbers saturate", "\\speed(9999999999999)", "spd:20 sil:180 start:0 spd:200 pos:21 end:21"},
        {"an argument cut by the token limit reads 0", "\\speed(99999999999999)",
         "spd:20 sil:180 start:0 spd:5 pos:22 end:22"},
        {"argument without closing bracket reads 0", "\\speed(30",
         "spd:20 sil:180 start:0 spd:5 pos:9 end:9"},
        {"unterminated say argument speaks byte 0", "\\sayl(",
         "spd:20 sil:180 start:0 sayl\\x00 sil:300 pos:6 end:6"},
        {"unterminated speed argument reads 0", "\\speed(12", "spd:20 sil:180 start:0 spd:5 pos:9 end:9"},
        {"empty brackets read 0", "\\label()", "spd:20 sil:180 start:0 lbl:0 pos:8 end:8"},
        {"delimiters right after the introducer belong to the token", "%\t\tE",
         "spd:20 sil:180 start:0 pos:4 end:4"},
        {"percent without a known name keys nothing", "%nobody E",
         "spd:20 sil:180 start:0 pos:8 ch'E' " + E + " pos:9 end:9"},
        {"the error sign does not count as keyed: no letter gap after it", "&E",
         "spd:20 sil:180 start:0 ch'&' pos:0 dit:60 sil:60 dit:60 sil:60 dit:60 sil:60 dit:60 sil:60 dit:60 "
         "sil:60 dit:60 sil:60 dit:60 sil:60 dit:60 pos:1 ch'E' " +
             E + " pos:2 end:2"},
        {"a terminator ending a command token is compiled", "\\qrm&",
         "spd:20 sil:180 start:0 pos:4 ch'&' pos:4 dit:60 sil:60 dit:60 sil:60 dit:60 sil:60 dit:60 sil:60 "
         "dit:60 sil:60 dit:60 sil:60 dit:60 sil:60 dit:60 pos:5 end:5"},
        {"a terminator ending a command with argument is compiled", "\\speed(30)_",
         "spd:20 sil:180 start:0 spd:30 pos:10 ch'_' dit:40 sil:40 dit:40 sil:40 dah:120 sil:40 dah:120 "
         "sil:40 dit:40 sil:40 dah:120 pos:11 end:11"},
        {"a terminator inside a command's argument is consumed with it", "\\sayl(_) E",
         "spd:20 sil:180 start:0 sayl'_' sil:300 pos:9 ch'E' " + E + " pos:10 end:10"},
    };
    for (const Case &cs : cases) {
        // Each case needs its own Context, because a speed command changes the speed held there
        // and would alter the next case.
        Context c(cs.text);
        EXPECT_EQ(compileText(c), cs.expected) << cs.what;
    }
}

TEST(TextCompiler, SpeedCommandChangesTheUnit)
{
    // The unit is 1200 ms divided by the speed: 60 ms at 20 wpm, 40 ms at 30. The leading gap is
    // written before the command is reached, so it keeps the old unit.
    Context c("\\speed(30) PARIS");
    TCWKeyer keyer(&c.ctx);
    const std::string list = listText(keyer.GetEvents());
    EXPECT_EQ(
        list.rfind("spd:20 sil:180 start:0 spd:30 pos:11 ch'P' dit:40 sil:40 dah:120 sil:40 dah:120", 0), 0u)
        << list;
    // At the new speed a word gap would be 5 * 40 = 200 ms. The blank belongs to the command as
    // its delimiter and must not be keyed.
    EXPECT_EQ(list.find("sil:200"), std::string::npos) << "no word gap for the blank after the command";
    EXPECT_EQ(c.ctx.wpm, 30) << "the context holds the last speed";
    EXPECT_EQ(keyer.unitMs, 40);
    // PARIS without its final word gap is 43 units, plus the leading 3 at 20 wpm.
    EXPECT_EQ(keyer.runningMs, 180 + 43 * 40);
}

// An expansion is a whole list of its own between mb and me, with its own speed, leading gap,
// start and end, and its positions count from 0 in the macro's value. Outside, the position jumps
// over the name: "%CALLSIGN " is ten characters, hence pos:10.
TEST(TextCompiler, Macros)
{
    const std::string X = "dah:180 sil:60 dit:60 sil:60 dit:60 sil:60 dah:180";
    const std::string Y = "dah:180 sil:60 dit:60 sil:60 dah:180 sil:60 dah:180";
    const std::string Z = "dah:180 sil:60 dah:180 sil:60 dit:60 sil:60 dit:60";
    const std::string D = "dah:180 sil:60 dit:60 sil:60 dit:60";
    struct Case {
        const char *what;
        std::string text;
        std::string expected;
    };
    // The word gap after me stands in for the letter gap, so the letter d after the first macro
    // has no sil:180 of its own. In "%om%rst" the second percent sign ends the first name and is
    // then read as the start of the next.
    const Case cases[] = {
        {"expansion between macro marks, then a word gap", "%CALLSIGN de",
         "spd:20 sil:180 start:0 mb:0 spd:20 sil:180 start:0 ch'X' " + X + " pos:1 ch'Y' sil:180 " + Y +
             " pos:2 ch'Z' sil:180 " + Z + " pos:3 end:3 me:0 sil:300 pos:10 ch'd' " + D +
             " pos:11 ch'e' sil:180 " + E + " pos:12 end:12"},
        {"a name with a character that is no terminator is not found",
         "%NAME=", "spd:20 sil:180 start:0 pos:6 end:6"},
        {"terminator ends the name and is compiled", "%om_",
         "spd:20 sil:180 start:0 mb:0 spd:20 sil:180 start:0 ch'A' " + A +
             " pos:1 end:1 me:0 sil:300 pos:3 ch'_' dit:60 sil:60 dit:60 sil:60 dah:180 sil:60 dah:180 "
             "sil:60 "
             "dit:60 sil:60 dah:180 pos:4 end:4"},
        {"two macros back to back", "%om%rst",
         "spd:20 sil:180 start:0 mb:0 spd:20 sil:180 start:0 ch'A' " + A +
             " pos:1 end:1 me:0 sil:300 pos:3 mb:0 spd:20 sil:180 start:0 ch'E' " + E +
             " pos:1 end:1 me:0 sil:300 pos:7 end:7"},
        {"an empty macro keys nothing but its marks and word gap", "%empty",
         "spd:20 sil:180 start:0 mb:0 spd:20 start:0 end:0 me:0 sil:300 pos:6 end:6"},
        {"nested macro", "%outer",
         "spd:20 sil:180 start:0 mb:0 spd:20 sil:180 start:0 mb:0 spd:20 sil:180 start:0 ch'E' " + E +
             " pos:1 end:1 me:0 sil:300 pos:4 end:4 me:0 sil:300 pos:6 end:6"},
        {"a macro value is text: its own commands run", "%cmd",
         "spd:20 sil:180 start:0 mb:0 spd:20 sil:180 start:0 spd:30 pos:10 end:10 me:0 sil:300 pos:4 end:4"},
    };
    for (const Case &cs : cases) {
        Context c(cs.text);
        // Names are stored in lower case, and %CALLSIGN still finds this one, so the lookup
        // ignores case.
        c.macro("callsign", "XYZ");
        c.macro("name", "JO");
        c.macro("om", "A");
        c.macro("rst", "E");
        c.macro("empty", "");
        // The value is compiled like typed text, so a macro name inside it expands one level
        // deeper.
        c.macro("outer", "%rst");
        c.macro("cmd", "\\speed(30)");
        EXPECT_EQ(compileText(c), cs.expected) << cs.what;
    }
}

TEST(TextCompiler, MacroPendingLongGapGoesIntoTheExpansionAndIsCleared)
{
    // The ten characters end at pos:10, while pos:1 and pos:2 count inside the expansion. A long
    // gap there is 420 ms in place of the 180 ms letter gap.
    Context c("E\\s %two E");
    c.macro("two", "EE");
    TCWKeyer keyer(&c.ctx);
    const std::string list = listText(keyer.GetEvents());
    // Inside the expansion the second E follows a line gap; after it the
    // outer long gap is gone, so the last E follows a plain letter gap.
    EXPECT_NE(list.find("pos:1 ch'E' sil:420 dit:60 pos:2 end:2 me:0"), std::string::npos) << list;
    EXPECT_NE(list.find("ch'E' sil:180 dit:60 pos:10 end:10"), std::string::npos) << list;
}

TEST(TextCompiler, MacroRecursionIsCut)
{
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> macros;
        std::string text;
        // Counted by the begin and end marks. A refused macro leaves neither mark, so this number
        // is that of the expansions really entered.
        int expansions;
        // Shows how much of the text was reached. The underscore has three dits, so the case with
        // a terminator gives 3 although both inner names are refused.
        int dits;
    };
    // In the first nesting case m0 to m7 use up the eight levels, m8 is refused and the E in m9 is
    // never reached. In the second, m1 to m8 fit exactly and the E is keyed once.
    const Case cases[] = {
        {"a macro naming itself expands once", {{"a", "E%a"}}, "%a", 1, 1},
        {"two macros naming each other", {{"a", "E%b"}, {"b", "E%a"}}, "%a", 2, 2},
        {"self reference after a terminator", {{"a", "%a_%a"}}, "%a", 1, 3},
        {"the same macro twice side by side is fine", {{"a", "E"}, {"b", "%a %a"}}, "%b", 3, 2},
        {"nesting stops at depth 8",
         {{"m0", "%m1"},
          {"m1", "%m2"},
          {"m2", "%m3"},
          {"m3", "%m4"},
          {"m4", "%m5"},
          {"m5", "%m6"},
          {"m6", "%m7"},
          {"m7", "%m8"},
          {"m8", "%m9"},
          {"m9", "E"}},
         "%m0",
         8,
         0},
        {"depth 8 itself is reached",
         {{"m1", "%m2"},
          {"m2", "%m3"},
          {"m3", "%m4"},
          {"m4", "%m5"},
          {"m5", "%m6"},
          {"m6", "%m7"},
          {"m7", "%m8"},
          {"m8", "E"}},
         "%m1",
         8,
         1},
    };
    for (const Case &cs : cases) {
        Context c(cs.text);
        for (const auto &[name, value] : cs.macros) {
            c.macro(name, value);
        }
        TCWKeyer keyer(&c.ctx);
        EXPECT_EQ(countKind(keyer, ceMacroBegin), cs.expansions) << cs.what;
        // Begin and end marks have to pair up even where the recursion was cut, as later code
        // follows the nesting by them.
        EXPECT_EQ(countKind(keyer, ceMacroEnd), cs.expansions) << cs.what;
        EXPECT_EQ(countKind(keyer, ceDit), cs.dits) << cs.what;
    }
}

TEST(TextCompiler, SleepIsBoundedAndNeverOverflows)
{
    struct Case {
        const char *what;
        std::string text;
        int silenceMs;
    };
    // Seconds become milliseconds after the limits are applied: 3601 is held to 3600 and gives
    // 3600000 ms. A number ends at the first character that is no digit, so +7x reads as 7.
    const Case cases[] = {
        {"seconds to ms", "\\sleep(2)", 2000},
        {"negative counts as 0", "\\sleep(-5)", 0},
        {"capped at one hour", "\\sleep(3601)", 3600000},
        {"huge number capped", "\\sleep(9999999999999)", 3600000},
        {"leading blank and sign as atol reads", "\\sleep(+7x)", 7000},
    };
    for (const Case &cs : cases) {
        Context c(cs.text);
        TCWKeyer keyer(&c.ctx);
        const auto list = events(keyer);
        ASSERT_GE(list.size(), 4u) << cs.what;
        // Index 3 is the first event after speed, leading gap and start; the size check above
        // keeps the access in range. A sleep is written as plain silence, so no ceSleep event is
        // left in the list.
        EXPECT_EQ(list[3]->kind, ceSilence) << cs.what;
        EXPECT_EQ(list[3]->value, cs.silenceMs) << cs.what;
        EXPECT_EQ(countKind(keyer, ceSleep), 0) << cs.what;
    }

    // A thousand hours of sleep: the running time goes past 32 bits.
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        text += "\\sleep(3600) ";
    }
    Context c(text);
    TCWKeyer keyer(&c.ctx);
    // The sum is 3600000180 ms, above the 2147483647 that a signed 32-bit number holds. The LL
    // suffix makes the product here 64 bits wide as well.
    EXPECT_EQ(keyer.runningMs, 180 + 1000LL * 3600000);
    // The end event starts where the last duration stops, so its start equals the whole running
    // time.
    EXPECT_EQ(keyer.tail->startMs, keyer.runningMs);
}

TEST(TextCompiler, CharactersAreSignedInEventsAndUnsignedForTheTable)
{
    Context c("\xE9\xC9");
    TCWKeyer keyer(&c.ctx);
    const auto list = events(keyer);
    EXPECT_EQ(list[3]->kind, ceChar);
    // Byte 0xE9 is 233, and as a signed character 233 - 256 = -23. A table lookup needs the
    // unsigned value, as -23 would index before the table.
    EXPECT_EQ(list[3]->value, -23);
    EXPECT_EQ(
        listText(keyer.GetEvents()),
        "spd:20 sil:180 start:0 ch\\xE9 dit:60 sil:60 dit:60 sil:60 dah:180 sil:60 dit:60 sil:60 dit:60 "
        "pos:1 ch\\xC9 sil:180 dit:60 sil:60 dit:60 sil:60 dah:180 sil:60 dit:60 sil:60 dit:60 pos:2 end:2");
}

TEST(TextCompiler, ParseArgument)
{
    struct Case {
        const char *what;
        std::string token;
        TCWArgKind kind;
        int value;
    };
    // Both brackets must be present, in order, within the first 20 characters; otherwise the
    // number reads 0. The last case loses its closing bracket to that limit and so ends like the
    // one that never had it.
    const Case cases[] = {
        {"number", "speed(25)", akNumber, 25},
        {"leading blanks and sign", "x( -12)", akNumber, -12},
        {"stops at a non-digit", "x(12a3)", akNumber, 12},
        {"no digits", "x(abc)", akNumber, 0},
        {"empty brackets", "x()", akNumber, 0},
        {"no closing bracket", "x(12", akNumber, 0},
        {"closing before opening", "x)12(", akNumber, 0},
        {"saturates high", "x(99999999999)", akNumber, INT_MAX},
        {"saturates low", "x(-99999999999)", akNumber, INT_MIN},
        {"character", "sayl(q)", akChar, 'q'},
        {"character above 0x7F is signed", "sayl(\xE9)", akChar, -23},
        {"kind none", "qrm(5)", akNone, 0},
        {"only the first 20 characters count", "xxxxxxxxxxxxxxxxxx(5)", akNumber, 0},
    };
    for (const Case &cs : cases) {
        // Bad input gives 0 and no error, so a caller cannot tell it from a real 0. ParseArgument
        // needs no keyer and can be tested by itself.
        EXPECT_EQ(TCWKeyer::ParseArgument(cs.token, cs.kind), cs.value) << cs.what;
    }
}

TEST(TextCompiler, EmptyMapOrMissingMapKeysNothing)
{
    Context c("%call E");
    delete c.ctx.lstMac;
    // The pointer is cleared because the keyer reads the map through the context, and a deleted
    // map must not be reached again. The unknown name and its blank are then skipped, six
    // characters, and E is keyed as usual.
    c.ctx.lstMac = nullptr;
    EXPECT_EQ(compileText(c), "spd:20 sil:180 start:0 pos:6 ch'E' " + E + " pos:7 end:7");
}

namespace {

// Invariants every compiled list keeps, whatever the text.
void checkList(const TCWKeyer &keyer, const std::string &why)
{
    const auto list = events(keyer);
    // Three is the least: an empty text still gives speed, start and end.
    ASSERT_GE(list.size(), 3u) << why;
    EXPECT_EQ(list.front()->kind, ceSpeed) << why;
    EXPECT_EQ(list.back()->kind, ceEnd) << why;
    EXPECT_EQ(keyer.tail, list.back()) << why;
    std::int64_t t = 0;
    int depth = 0;
    for (const TCWEvent *e : list) {
        // Fatal checks are used inside the loop so that the first bad event ends the walk, instead
        // of one slip in the time failing at each event after it.
        ASSERT_EQ(e->startMs, t) << why;
        ASSERT_NE(e->kind, ceSleep) << why;
        if (e->kind == ceDit || e->kind == ceDah || e->kind == ceSilence) {
            ASSERT_GE(e->value, 0) << why;
            t += e->value;
        }
        if (e->kind == ceSpeed) {
            ASSERT_GE(e->value, 5) << why;
            ASSERT_LE(e->value, 200) << why;
        }
        // The comparisons count as 1 or 0, so a begin mark adds one, an end mark takes one away
        // and other kinds change nothing. A negative depth means an end without its begin.
        depth += (e->kind == ceMacroBegin) - (e->kind == ceMacroEnd);
        ASSERT_GE(depth, 0) << why;
        ASSERT_LE(depth, TCWKeyer::MaxMacroDepth) << why;
    }
    EXPECT_EQ(depth, 0) << why;
    EXPECT_EQ(t, keyer.runningMs) << why;
    // The end event carries the final position, which has to agree with the one the keyer holds.
    EXPECT_EQ(list.back()->value, keyer.position) << why;
}

} // namespace

TEST(TextCompiler, RandomBytesCompileToAWellFormedList)
{
    const unsigned seed = std::random_device{}();
    // The seed is printed so that a failing run can be repeated by putting it in place of the
    // random one. All draws share one generator, so adding or moving a draw changes the later
    // rounds for a given seed.
    std::printf("keyer fuzz seed: %u\n", seed);
    std::mt19937 rng(seed);
    // Bytes biased toward the characters that start or shape commands.
    const std::string special = "%\\()_ \r\n\tslepdyabgtoqrm0123456789-+&#${}";
    auto randomText = [&](std::size_t maxLen) {
        std::string s(rng() % (maxLen + 1), '\0');
        for (char &ch : s) {
            // About half the bytes come from the special set. Purely random bytes would seldom
            // form a command or a macro name.
            ch = (rng() % 2) ? special[rng() % special.size()] : static_cast<char>(rng() % 256);
        }
        return s;
    };
    const char *names[] = {"a", "b", "s", "call", ""};
    for (int round = 0; round < 1500; ++round) {
        // Speeds run from -20 to 279, past both ends of the 5 to 200 that checkList demands, so
        // the compiler has to clamp the context's speed too.
        Context c(randomText(200), static_cast<int>(rng() % 300) - 20);
        c.ctx.charGap = static_cast<int>(rng() % 12) - 2;
        c.ctx.wordGap = static_cast<int>(rng() % 12);
        // Now and then the line gap is INT_MAX. Multiplied by the unit it does not fit in an int,
        // and checkList then looks for negative lengths and a wrong running time.
        c.ctx.lineGap = (rng() % 50 == 0) ? INT_MAX : static_cast<int>(rng() % 12);
        c.ctx.longGap = rng() % 2;
        c.ctx.sayMode = rng() % 4 == 0;
        for (const char *name : names) {
            if (rng() % 2) {
                // Each value ends in a reference to one of the same names, so self reference,
                // mutual reference and deep nesting all turn up by chance.
                c.macro(name, randomText(30) + "%" + names[rng() % 5]);
            }
        }
        const std::string why = "seed " + std::to_string(seed) + " round " + std::to_string(round);
        TCWKeyer keyer(&c.ctx);
        checkList(keyer, why);
        // A fatal check inside checkList leaves only that function, so the test has to ask for it
        // here before it goes on to play a broken list.
        if (HasFatalFailure()) {
            return;
        }

        // Playback that takes every goto, bounded by a step budget.
        RecordingKeyer player(&c.ctx);
        // Random gotos can form an endless loop. The hook answers 0 to go on and -2 to stop, and
        // the count reaches zero at event 5000, so no more than that are handed out.
        int budget = 5000;
        player.react = [&budget](TCWEvent *e) {
            if (e->kind == ceGoto) {
                // Changing the kind on the event itself turns a goto into a jump that is taken.
                e->kind = ceJump;
            }
            return --budget > 0 ? 0 : -2;
        };
        player.Play();
        EXPECT_LE(player.handed.size(), 5000u) << why;
    }
}

TEST(TextCompiler, EverySingleByteAgreesWithTheMorseTable)
{
    // Fills MorseLengthTable, which has to be done before the loop reads it.
    BuildMorseLengths();
    for (int code = 0; code < 256; ++code) {
        const char ch = static_cast<char>(code);
        // These five start a token or stand for a gap, so their lists do not have the shape
        // checked below: speed, gap, start, character, perhaps elements, position, end.
        if (ch == '%' || ch == '\\' || ch == ' ' || ch == '\r' || ch == '\n') {
            continue;
        }
        Context c(std::string(1, ch));
        TCWKeyer keyer(&c.ctx);
        const auto list = events(keyer);
        ASSERT_GE(list.size(), 6u) << code;
        EXPECT_EQ(list[3]->kind, ceChar) << code;
        EXPECT_EQ(list[3]->value, static_cast<signed char>(ch)) << code;
        EXPECT_EQ(list[list.size() - 2]->kind, cePosition) << code;
        EXPECT_EQ(list[list.size() - 2]->value, 1) << code;
        // The error sign is 15 units of dits and gaps; the table gives it 0.
        const int units = ch == '&' ? 15 : MorseLengthTable[code];
        // A character of one unit such as E gives 180 + 60 = 240 ms. The error sign has eight dits
        // and seven gaps, 15 units, so 180 + 900 = 1080. A character without code leaves the
        // leading 180.
        EXPECT_EQ(keyer.runningMs, 180 + units * 60) << code;
    }
}

TEST(TextCompiler, AllBytesWithNulsInOneText)
{
    std::string text;
    // Three rounds put each byte after varied neighbours and place a NUL at positions 0, 256 and
    // 512.
    for (int round = 0; round < 3; ++round) {
        for (int code = 0; code < 256; ++code) {
            text += static_cast<char>(code);
        }
    }
    Context c(text);
    c.macro("", "%");
    TCWKeyer keyer(&c.ctx);
    EXPECT_EQ(keyer.tail->kind, ceEnd);
    // The end has to report all 768 characters, which shows that the text is read by its length
    // and does not stop at a NUL.
    EXPECT_EQ(keyer.tail->value, static_cast<int>(text.size()));
}

// Found by fuzzing: macros that use each other many times grew to gigabytes
// of events within the depth limit, from the user's own settings.
TEST(TextCompiler, MacroExpansionOfOneTextIsBounded)
{
    // Without a bound the three levels multiply to 300 * 150 * 100 * 200 = 900 million letters,
    // although the nesting is only three deep. The depth limit alone cannot stop this.
    std::string text, a, name;
    for (int i = 0; i < 300; ++i) {
        text += "%a";
    }
    for (int i = 0; i < 150; ++i) {
        a += "%name";
    }
    for (int i = 0; i < 100; ++i) {
        name += "%callsign";
    }
    Context c(text);
    c.macro("a", a);
    c.macro("name", name);
    c.macro("callsign", std::string(200, 'E'));
    TCWKeyer keyer(&c.ctx);
    EXPECT_TRUE(keyer.macrosCut);
    // A cut list still has to be well formed: marks paired, times adding up and the end event
    // last.
    checkList(keyer, "cut text");
    // Only the innermost macro holds plain letters. Nine characters of %callsign bring 200 of
    // them, so names take roughly 9 in 209 of the budget, which is why nine tenths is a fair lower
    // bound.
    long keyed = 0;
    for (const TCWEvent *e : events(keyer)) {
        keyed += e->kind == ceChar && e->value == 'E';
    }
    // The text up to the bound is sent: every budgeted character but the
    // macro names on the way down.
    EXPECT_GT(keyed, TCWKeyer::MaxMacroChars * 9 / 10);
    EXPECT_LE(keyed, TCWKeyer::MaxMacroChars);
    // The position may stop short of the end when the text is cut, but must not pass it.
    EXPECT_LE(keyer.position, c.ctx.length);

    // Each text has the whole budget again.
    c.setText("%callsign %callsign");
    // The new text has to be in the context before Rebuild, which compiles what it finds there. It
    // also clears macrosCut, and both expansions fit: 2 * 200 = 400 letters.
    keyer.Rebuild(&c.ctx);
    EXPECT_FALSE(keyer.macrosCut);
    keyed = 0;
    for (const TCWEvent *e : events(keyer)) {
        keyed += e->kind == ceChar && e->value == 'E';
    }
    EXPECT_EQ(keyed, 400);
}

// Found by fuzzing: a token at the end of the text moved the position one
// past the text, where the keying thread put the editor's caret.
TEST(TextCompiler, PositionsStayWithinTheText)
{
    // Each text ends in a token, so there is no delimiter left to step over. The two long ones
    // have a token of exactly 20 characters and one with a further character behind it.
    for (const char *text : {"E\\qrm", "\\", "%", "E%callsign", "%callsign", "\\speed(30)",
                                   "\\xxxxxxxxxxxxxxxxxxxx", "\\xxxxxxxxxxxxxxxxxxxxA", "%\t"}) {
        Context c(text);
        c.macro("callsign", "XYZ");
        TCWKeyer keyer(&c.ctx);
        for (const TCWEvent *e = keyer.GetEvents(); e; e = e->next) {
            // Only these two kinds carry a text position; in other events the value is a length, a
            // speed or a character.
            if (e->kind == cePosition || e->kind == ceEnd) {
                ASSERT_LE(e->value, static_cast<int>(c.source.size())) << text;
            }
        }
        // The end must also reach the full length: "E\qrm" has five characters and has to give 5,
        // neither less nor 6.
        EXPECT_EQ(keyer.tail->value, static_cast<int>(c.source.size())) << text;
    }
}
