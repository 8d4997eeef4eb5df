// Group and word generation, the settings string and the time limit.
#include "core/Morseutl.h"
#include "training/Gentext.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>

namespace {

// Starts from the default settings and leaves digits as the one enabled character set, with the
// decorations off, so the text length depends on the count and the group size alone. The default
// fixed size is 5, so three groups take 3 * (5 + 1) = 18 characters.
TGenSettings digitsOnly(const std::string &count)
{
    TGenSettings s;
    s.chkAlpha = false;
    s.chkNum = true;
    s.txtNbGroupes = count;
    s.chkRetCharBefore = s.chkVVV = s.chkPlus = s.chkRetCharAfter = false;
    return s;
}

// The saved form of default settings: 45 fields, each closed by a bar. The final bar counts,
// because a last field without one is not read. Two bars side by side hold an empty field, which
// still takes its position.
const char *kDesign =
    "O|ABCDEFGHIJKLMNOPQRSTUVWXYZ|1|O|0123456789|1|N|(),.!'\"=-<+*/|1|N||1|N|0|1|F|5|1|27|32|O|O|O|"
    "O|0|O|32|O|O|O|O|N|05|00|N|05|00|F|5|1|27||||0|";

} // namespace

TEST(GenRandom, RandomIndexStaysInRangeAndZeroGivesZero)
{
    TGenRandom r;
    r.Seed(7);
    EXPECT_EQ(r.RandomIndex(0), 0);
    // A negative bound counts by its magnitude, so -5 gives 0 to 4. The largest int is in the list
    // to catch overflow in the scaling. The smallest int is not, since negating it below would
    // overflow.
    for (int n : {1, 2, 7, -5, 2147483647}) {
        const int m = n < 0 ? -n : n;
        for (int i = 0; i < 200; ++i) {
            const int v = r.RandomIndex(n);
            ASSERT_GE(v, 0) << n;
            ASSERT_LT(v, m) << n;
        }
    }
}

TEST(GenerateGroups, ThreeDigitGroupsWithoutDecorationsAreEighteenCharacters)
{
    TGenRandom r;
    r.Seed(1);
    std::string out;
    ASSERT_TRUE(GenerateGroups(digitsOnly("3"), {}, 18, r, out));
    ASSERT_EQ(out.size(), 18u);
    // A group is five digits and a closing space, so the spaces stand at 5, 11 and 17, the last
    // group included.
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_TRUE(i % 6 == 5 ? out[i] == ' ' : (out[i] >= '0' && out[i] <= '9')) << out;
}

TEST(GenerateGroups, SameSeedGivesSameTextAndAnotherSeedAnother)
{
    TGenSettings s;
    std::string a, b, c;
    TGenRandom r1, r2, r3;
    // Separate generators are needed: the draws advance a generator, so a second run on the same
    // one would start from another state.
    r1.Seed(99);
    r2.Seed(99);
    r3.Seed(100);
    GenerateGroups(s, {}, 18, r1, a);
    GenerateGroups(s, {}, 18, r2, b);
    GenerateGroups(s, {}, 18, r3, c);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST(GenerateGroups, EmptyPoolLeavesOnlyTheLowerCasedDecorations)
{
    TGenSettings s;
    s.chkNum = false;
    // Weight 0 puts the letters into the pool zero times although their box stays ticked. With
    // digits off too, the pool is empty.
    s.txtForceAlpha = "0";
    TGenRandom r;
    std::string out;
    ASSERT_TRUE(GenerateGroups(s, {}, 18, r, out));
    // An empty group adds no space either. The two spaces are the one that ends "vvv " and the one
    // that begins " +", with nothing between them, and the call still reports success.
    EXPECT_EQ(out, "\r\nvvv  +\r\n");
}

TEST(GenerateGroups, CountRows)
{
    // A count that reads as 0 ends the run before the decorations and returns false. A negative
    // count is not 0, so it goes on, draws no group and still gets decorated.
    struct Row {
        const char *what, *count;
        bool inserts;
        const char *text;
    } rows[] = {
        {"zero: nothing", "0", false, ""},
        {"not a number: nothing", "abc", false, ""},
        {"negative: decorations only", "-4", true, "\r\nvvv  +\r\n"},
    };
    for (const Row &row : rows) {
        TGenSettings s;
        s.txtNbGroupes = row.count;
        TGenRandom r;
        std::string out;
        EXPECT_EQ(GenerateGroups(s, {}, 18, r, out), row.inserts) << row.what;
        EXPECT_EQ(out, row.text) << row.what;
    }
}

TEST(GenerateGroups, WeightsSetTheShareOfEachCharacter)
{
    TGenSettings s = digitsOnly("2000");
    s.chkAlpha = true;
    s.txtAlpha = "A";
    s.txtForceAlpha = "3";
    s.txtNum = "0";
    s.txtTailleFixe = "5";
    // A set enters the pool as many times as its weight: "A" three times and "0" once, so a
    // uniform draw gives letters 3/4 of the time.
    EXPECT_EQ(GroupPool(s), "AAA0");
    TGenRandom r;
    r.Seed(5);
    std::string out;
    GenerateGroups(s, {}, 18, r, out);
    // The count looks for the lower-case letter because the finished groups are lower-cased, while
    // the pool still holds capitals.
    const double a = static_cast<double>(std::count(out.begin(), out.end(), 'a'));
    const double zero = static_cast<double>(std::count(out.begin(), out.end(), '0'));
    // With 2000 * 5 = 10000 characters the standard deviation of the share is about 0.004, so 0.02
    // leaves ample room for chance.
    EXPECT_NEAR(a / (a + zero), 0.75, 0.02);
}

TEST(GenerateGroups, WordsAmongGroupsFollowTheirWeight)
{
    const std::vector<std::string> words = {"Qwerty"};
    TGenSettings s = digitsOnly("32");
    s.chkMots = true;
    // Weight 33 or more: every group is a word, lower-cased like the rest.
    s.txtForceMots = "33";
    TGenRandom r;
    std::string out;
    GenerateGroups(s, words, 18, r, out);
    std::string all;
    for (int i = 0; i < 32; ++i)
        all += "qwerty ";
    EXPECT_EQ(out, all);
    // Weight 1: a word with probability 1/33.
    s.txtForceMots = "1";
    int wordsSeen = 0;
    // The generator keeps running from one call to the next, so the runs differ, while the text is
    // replaced each time. That makes 300 * 32 = 9600 groups, of which about 291 should be words.
    for (int run = 0; run < 300; ++run) {
        GenerateGroups(s, words, 18, r, out);
        for (std::size_t at = out.find("qwerty"); at != std::string::npos; at = out.find("qwerty", at + 1))
            ++wordsSeen;
    }
    EXPECT_NEAR(wordsSeen / 9600.0, 1.0 / 33, 0.01);
}

TEST(GenerateGroups, VariableSizesDefaultToOneToEightWhenTheBoundIsNotANumber)
{
    TGenSettings s = digitsOnly("2000");
    s.rdbFixe = false;
    s.txtTailleDe = "1";
    s.txtTailleA = "abc";
    TGenRandom r;
    std::string out;
    GenerateGroups(s, {}, 18, r, out);
    std::map<std::size_t, int> sizes;
    std::size_t start = 0;
    // The distance from the start of a group to its closing space is its size, and the next group
    // starts just after that space.
    for (std::size_t at = out.find(' '); at != std::string::npos; start = at + 1, at = out.find(' ', start))
        ++sizes[at - start];
    // About 250 groups of each size are expected among 2000, so a size that does not turn up
    // points to a wrong range rather than to chance.
    EXPECT_EQ(sizes.size(), 8u);
    EXPECT_EQ(sizes.begin()->first, 1u);
    EXPECT_EQ(sizes.rbegin()->first, 8u);
}

TEST(GenerateGroups, HugeCountsAndSizesStayBounded)
{
    TGenSettings s = digitsOnly("999999999");
    s.txtTailleFixe = "999999999";
    TGenRandom r;
    std::string out;
    ASSERT_TRUE(GenerateGroups(s, {}, 18, r, out));
    // The length is checked before a group is added, so the text may pass the limit by one largest
    // group and its space.
    EXPECT_LE(out.size(), kMaxGenText + kMaxGroupSize + 1);
    s.rdbFixe = false;
    // Taken as typed, upper minus lower plus one would overflow an int, so the bounds have to be
    // narrowed before the range is computed.
    s.txtTailleDe = "-2147483648";
    s.txtTailleA = "2147483647";
    s.txtNbGroupes = "50";
    ASSERT_TRUE(GenerateGroups(s, {}, 18, r, out));
    EXPECT_LE(out.size(), 50u * (kMaxGroupSize + 1));
}

TEST(GenerateGroups, AccentedCapitalsAreLowerCasedInWindows1252)
{
    TGenSettings s = digitsOnly("1");
    s.chkNum = false;
    s.chkDiv = true;
    s.txtDiv = "\xC9";    // É
    s.chkAccents = false; // kept, only lower-cased
    TGenRandom r;
    std::string out;
    GenerateGroups(s, {}, 18, r, out);
    // Letters and digits are off, so the pool is the single byte C9 and all five draws give it.
    // Lower-casing must map it to E9, which an ASCII-only conversion would leave alone.
    EXPECT_EQ(out, "\xE9\xE9\xE9\xE9\xE9 ");
    s.chkAccents = true;
    GenerateGroups(s, {}, 18, r, out);
    EXPECT_EQ(out, "eeeee ");
}

TEST(TimeLimit, CutsAfterTheCharacterThatReachesTheLimit)
{
    // The spacing is shared state that decides how long a character lasts, so the test fixes it
    // before measuring.
    SetMorseSpacing(3, 7);
    // 18 wpm, one minute: 909 units.
    EXPECT_EQ(MorseMsToUnits(60000, 18), 909);
    std::string text(400, 'E');
    std::string cut = text;
    ApplyTimeLimit(cut, "01", "00", 18);
    long sum = 0;
    std::size_t expect = 0;
    // Finds the cut independently by adding up units. The character that reaches 909 is kept,
    // hence i + 1.
    for (std::size_t i = 0; i < text.size(); ++i) {
        sum += MorseCharUnits('E');
        if (sum >= 909) {
            expect = i + 1;
            break;
        }
    }
    EXPECT_EQ(cut.size(), expect);
    // 00:00 keeps the first character; a limit not reached keeps the text.
    cut = "ABC";
    // With a limit of zero the first character already reaches it, so one character remains rather
    // than none.
    ApplyTimeLimit(cut, "00", "00", 18);
    EXPECT_EQ(cut, "A");
    cut = "ABC";
    ApplyTimeLimit(cut, "10", "xx", 18);
    EXPECT_EQ(cut, "ABC");
}

TEST(TimeLimit, GroupsAreCutBeforeTheirDecorations)
{
    TGenSettings s = digitsOnly("100");
    s.chkTimeGroups = true;
    s.txtMGroups = "00";
    s.txtSGroups = "00";
    s.chkVVV = s.chkPlus = true;
    TGenRandom r;
    std::string out;
    GenerateGroups(s, {}, 18, r, out);
    // The limit of 00:00 leaves one digit of the hundred groups. "vvv " and " +" come on top,
    // which shows that decorations are not charged to the limit.
    ASSERT_EQ(out.size(), 4u + 1 + 2);
    EXPECT_EQ(out.substr(0, 4), "vvv ");
    EXPECT_EQ(out.substr(5), " +");
}

TEST(ShuffleLetters, FirstLetterStaysAndLettersArePermuted)
{
    TGenRandom r;
    r.Seed(3);
    for (int i = 0; i < 50; ++i) {
        std::string w = ShuffleLetters("abcdefg", 3, r);
        ASSERT_EQ(w.size(), 7u);
        EXPECT_EQ(w[0], 'a');
        // Sorting gives back the alphabet only if no letter was lost or doubled. The first letter
        // has to be checked before this.
        std::sort(w.begin(), w.end());
        EXPECT_EQ(w, "abcdefg");
    }
    EXPECT_EQ(ShuffleLetters("x", 3, r), "x");
    EXPECT_EQ(ShuffleLetters("", 3, r), "");
    // The result is held to 255 characters, so a longer word comes back shortened.
    EXPECT_EQ(ShuffleLetters(std::string(300, 'a'), 1, r).size(), 255u);
}

TEST(GenerateWords, KeepsCaseShufflesAndDecorates)
{
    TGenSettings s;
    s.txtNbMots = "4";
    s.chkRetCharBefore2 = s.chkRetCharAfter2 = false;
    TGenRandom r;
    std::string out;
    ASSERT_TRUE(GenerateWords(s, {"Quai"}, 18, r, out));
    // Words keep their own case and the upper-case VVV, unlike groups. The last word's space and
    // the one in " +" make two.
    EXPECT_EQ(out, "VVV Quai Quai Quai Quai  +");
    s.chkVVV2 = s.chkPlus2 = false;
    s.tbPerm = 2;
    ASSERT_TRUE(GenerateWords(s, {"Quartz"}, 18, r, out));
    // "Quartz" and its space take seven characters, so multiples of 7 fall on first letters, which
    // the shuffle must leave in place.
    for (std::size_t i = 0; i < out.size(); i += 7)
        EXPECT_EQ(out[i], 'Q');
    // Accents go, case stays.
    s.tbPerm = 0;
    s.txtNbMots = "1";
    ASSERT_TRUE(GenerateWords(s, {"\xC9t\xE9"}, 18, r, out));
    EXPECT_EQ(out, "Ete ");
    EXPECT_FALSE(GenerateWords(s, {}, 18, r, out));
    s.txtNbMots = "0";
    EXPECT_FALSE(GenerateWords(s, {"a"}, 18, r, out));
}

TEST(SettingsString, DesignValuesGiveTheDesignString)
{
    EXPECT_EQ(SettingsToString(TGenSettings{}), kDesign);
    TGenSettings s;
    s.txtAlpha = "KMRSUAPTLOWI";
    s.tbPerm = 3;
    // The value for no selected language must survive the round trip as well.
    s.cmbLangue = -1;
    TGenSettings back;
    ASSERT_TRUE(SettingsFromString(SettingsToString(s), back));
    EXPECT_EQ(back, s);
}

TEST(SettingsString, ShortStringsTakeTheDefaultsOfTheMissingGroups)
{
    std::vector<std::string> fields;
    std::string f;
    for (char c : std::string(kDesign)) {
        if (c == '|') {
            fields.push_back(f);
            f.clear();
        } else {
            f += c;
        }
    }
    // A field is stored when its bar is met, so 45 also proves that the string ends with a bar.
    ASSERT_EQ(fields.size(), 45u);
    fields[32] = "07"; // a time that shows whether group A was read
    fields[44] = "2";  // a shuffle that shows whether group C was read
    auto join = [&](std::size_t n, bool finalBar) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i)
            s += fields[i] + (i + 1 < n || finalBar ? "|" : "");
        return s;
    };
    // Valid lengths are 31, 37, 44 and 45: the base, then groups of 6, 7 and 1 fields. Without its
    // final bar the 45th field is ignored and the string reads as 44, while 33 stops inside the
    // group of 6 and is refused.
    struct Row {
        const char *what;
        std::size_t n;
        bool finalBar, complete;
        const char *minutes, *sz;
        bool wordFixed;
        int perm;
    } rows[] = {
        {"31 fields", 31, true, true, "00", "12", false, 0},
        {"37 fields", 37, true, true, "07", "12", false, 0},
        {"44 fields", 44, true, true, "07", "5", true, 0},
        {"45 fields", 45, true, true, "07", "5", true, 2},
        {"45 fields without the final bar", 45, false, true, "07", "5", true, 0},
        {"33 fields: group cut short", 33, true, false, "07", "5", true, 0},
    };
    for (const Row &row : rows) {
        TGenSettings s;
        // Set beforehand so that the 31-field row shows the reader clearing it, not merely leaving
        // it alone.
        s.chkTimeGroups = true;
        const bool complete = SettingsFromString(join(row.n, row.finalBar), s);
        EXPECT_EQ(complete, row.complete) << row.what;
        if (!complete)
            continue;
        // The values for absent groups differ from the design ones, "00" against "05" minutes and
        // "12" against "5" letters, which is how a row tells a default from a value read.
        EXPECT_EQ(s.txtMGroups, row.minutes) << row.what;
        EXPECT_EQ(s.txtSz, row.sz) << row.what;
        EXPECT_EQ(s.rdbWFixe, row.wordFixed) << row.what;
        EXPECT_EQ(s.tbPerm, row.perm) << row.what;
        if (row.n == 31) {
            EXPECT_FALSE(s.chkTimeGroups);
            EXPECT_EQ(s.txtLMin, "2");
            EXPECT_EQ(s.txtLMax, "27");
        }
    }
}

TEST(SettingsString, FewerThanThirtyOneFieldsIsRefusedKeepingWhatWasRead)
{
    TGenSettings s;
    s.txtNbMots = "77";
    EXPECT_FALSE(SettingsFromString("N|XYZ|2|", s));
    EXPECT_FALSE(s.chkAlpha);
    EXPECT_EQ(s.txtAlpha, "XYZ");
    // Fields are stored as they are read, so a refused string changes the settings up to where it
    // stops and leaves the later ones as they were.
    EXPECT_EQ(s.txtNbMots, "77");
    // A bar would split the field in two on reading, and a line break would end the entry in the
    // settings file.
    EXPECT_FALSE(IsStorableField("a|b"));
    EXPECT_FALSE(IsStorableField("a\nb"));
    EXPECT_TRUE(IsStorableField("a b"));
}
