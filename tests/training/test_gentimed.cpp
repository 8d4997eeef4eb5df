// Generation under a time limit stops at the limit; the text must be what
// drawing every group or word and then cutting gave, for the same seed.
#include "core/Morseutl.h"
#include "platform/Case1252.h"
#include "training/Gentext.h"
#include "training/Textutl.h"

#include <algorithm>
#include <climits>
#include <gtest/gtest.h>

namespace {

// The generators as they were: the whole text first, the limit after.
std::string referenceGroups(const TGenSettings &s, const std::vector<std::string> &words, int wpm,
                            TGenRandom &random)
{
    std::string out;
    const int typed = BoxNumber(s.txtNbGroupes, 0);
    // Zero, or text that is not a number, returns before the decorations. A negative count passes
    // here and through the minimum below, so the loop runs no turn but the decorations are still
    // added.
    if (typed == 0)
        return out;
    const int n = std::min(typed, kMaxGenCount);
    const std::string pool = GroupPool(s);
    const int poolLength = static_cast<int>(std::min<std::size_t>(pool.size(), INT_MAX));
    // With both bounds within 2^29, the range is at most 2^30 + 1 and fits an int.
    constexpr int sizeBound = 1 << 29;
    const int minSize = std::clamp(BoxNumber(s.txtTailleDe, 1), -sizeBound, sizeBound);
    const int maxSize = std::clamp(BoxNumber(s.txtTailleA, 8), -sizeBound, sizeBound);
    const int range = maxSize - minSize + 1;
    const int fixedSize = BoxNumber(s.txtTailleFixe, 5);
    const int weight = std::clamp(BoxNumber(s.txtForceMots, 1), 1, 100);
    const bool withWords = s.chkMots && !words.empty();
    for (int g = 0; g < n && out.size() < kMaxGenText; ++g) {
        // Drawn for each group even when words are off. Skipping it then would shift the later
        // draws and change the text a seed gives.
        const int r = random.RandomIndex(n + 1);
        // With n = 3000 and weight 40, r runs from 0 to 3000 and 2961 to 3000 give a word, 40
        // chances in 3001.
        if (withWords && n - weight < r) {
            out += words[static_cast<std::size_t>(random.RandomIndex(static_cast<int>(words.size())))];
            out += ' ';
            continue;
        }
        // Reversed bounds still work, as the random index takes the magnitude of the range: from 8
        // to 3 the range is -4, the index 0 to 3 and the size 8 to 11.
        int size = s.rdbFixe ? fixedSize : minSize + random.RandomIndex(range);
        size = std::clamp(size, 0, kMaxGroupSize);
        // The size has been drawn by now, so an empty pool uses up random numbers but adds neither
        // characters nor a space.
        if (poolLength == 0)
            continue;
        for (int k = 0; k < size; ++k)
            out += pool[static_cast<std::size_t>(random.RandomIndex(poolLength))];
        out += ' ';
    }
    // Groups are timed with their accents still on and before the decorations, so neither accent
    // removal nor VVV and + affects where the cut falls.
    if (s.chkTimeGroups)
        ApplyTimeLimit(out, s.txtMGroups, s.txtSGroups, wpm);
    Decorate(out, s.chkRetCharBefore, s.chkVVV, s.chkPlus, s.chkRetCharAfter);
    if (s.chkAccents)
        RemoveAccents(out);
    // Lower-casing comes last and so covers the decorations too.
    return vyr::AnsiLowerCase(out);
}

std::string referenceWords(const TGenSettings &s, const std::vector<std::string> &words, int wpm,
                           TGenRandom &random)
{
    std::string out;
    const int typed = BoxNumber(s.txtNbMots, 0);
    if (typed == 0 || words.empty())
        return out;
    const int n = std::min(typed, kMaxGenCount);
    const int count = static_cast<int>(words.size());
    for (int w = 0; w < n && out.size() < kMaxGenText; ++w) {
        const std::string &word = words[static_cast<std::size_t>(random.RandomIndex(count))];
        // The word's index is drawn before its shuffle, both from the same generator. The order
        // matters for matching a seed.
        out += s.tbPerm != 0 ? ShuffleLetters(word, s.tbPerm, random) : word;
        out += ' ';
    }
    // Words lose their accents before they are timed, the reverse of the order for groups, so the
    // cut is measured on the final letters.
    if (s.chkAccents)
        RemoveAccents(out);
    if (s.chkTimeWords)
        ApplyTimeLimit(out, s.txtMWords, s.txtSWords, wpm);
    Decorate(out, s.chkRetCharBefore2, s.chkVVV2, s.chkPlus2, s.chkRetCharAfter2);
    return out;
}

// The bytes above 7F are Windows-1252 letters and quotes, which give accent removal, lower-casing
// and timing something to disagree on. Mixed case shows that groups are lower-cased and words are
// not.
const std::vector<std::string> kWords = {"caf\xE9",  "na\xEFve",    "\x9C"
                                                                  "uvre",
                                         "QSO",      "\xC9t\xC9",   "PARIS",
                                         "a",        "longerword", "\x93quoted\x94"};

// A named change to fresh settings in which both time limits are already on. The lambdas capture
// nothing, so they convert to a plain function pointer.
struct Row {
    const char *what;
    void (*set)(TGenSettings &);
};

const Row kRows[] = {
    {"one hour of letter groups asked as 100 000",
     [](TGenSettings &s) {
         s.chkNum = false;
         s.txtNbGroupes = "100000";
         s.txtMGroups = "60";
     }},
    {"a limit the text does not reach",
     [](TGenSettings &s) {
         s.txtNbGroupes = "20";
         s.txtMGroups = "30";
         s.txtNbMots = "20";
         s.txtMWords = "30";
     }},
    {"a limit of 00:00 keeps the first character",
     [](TGenSettings &s) {
         s.txtMGroups = s.txtSGroups = "00";
         s.txtMWords = s.txtSWords = "00";
     }},
    {"variable sizes, punctuation, free set with accents and blanks",
     [](TGenSettings &s) {
         s.rdbFixe = false;
         s.txtTailleDe = "1";
         s.txtTailleA = "9";
         s.chkPonct = true;
         s.chkDiv = true;
         s.txtDiv = "\xE9\xC7 \x9C";
         s.txtNbGroupes = "5000";
         s.txtMGroups = "02";
         s.txtSGroups = "17";
     }},
    {"words among groups, accents kept, shuffled words",
     [](TGenSettings &s) {
         s.chkMots = true;
         s.txtForceMots = "40";
         s.chkAccents = false;
         s.tbPerm = 3;
         s.txtNbGroupes = "3000";
         s.txtMGroups = "01";
         s.txtSGroups = "30";
         s.txtNbMots = "3000";
         s.txtMWords = "01";
         s.txtSWords = "45";
     }},
    {"accents removed before the words are timed",
     [](TGenSettings &s) {
         s.chkAccents = true;
         s.txtNbMots = "100000";
         s.txtMWords = "10";
         s.txtSWords = "xx";
     }},
    {"text that is not a number in the boxes",
     [](TGenSettings &s) {
         s.txtMGroups = "abc";
         s.txtSGroups = "7";
         s.txtMWords = "";
         s.txtSWords = "9";
     }},
};

} // namespace

TEST(GenerateTimed, StopsAtTheLimitWithTheTextOfTheWholeDrawCut)
{
    // Lengths and spacing are shared by both sides of the comparison, so they are set once, ahead
    // of any timing.
    BuildMorseLengths();
    SetMorseSpacing(3, 7);
    for (const Row &row : kRows) {
        for (const int wpm : {5, 18, 40}) {
            for (const std::uint32_t seed : {1u, 99u}) {
                // Fresh settings for each combination, so one row's changes cannot leak into the
                // next.
                TGenSettings s;
                s.chkTimeGroups = true;
                s.chkTimeWords = true;
                row.set(s);
                TGenRandom a, b;
                // Twin generators with one seed: the texts can agree only if both sides make the
                // same draws in the same order up to the cut.
                a.Seed(seed);
                b.Seed(seed);
                std::string groups;
                GenerateGroups(s, kWords, wpm, a, groups);
                EXPECT_EQ(groups, referenceGroups(s, kWords, wpm, b)) << row.what << " at " << wpm;
                // The window seeds again before the words, as here.
                a.Seed(seed + 1);
                b.Seed(seed + 1);
                std::string words;
                GenerateWords(s, kWords, wpm, a, words);
                EXPECT_EQ(words, referenceWords(s, kWords, wpm, b)) << row.what << " at " << wpm;
            }
        }
    }
}

TEST(GenerateTimed, TheOneHourCaseDrawsAboutAnHourOfGroups)
{
    BuildMorseLengths();
    SetMorseSpacing(3, 7);
    TGenSettings s;
    s.chkNum = false;
    s.txtNbGroupes = "100000";
    s.chkTimeGroups = true;
    s.txtMGroups = "60";
    s.txtSGroups = "00";
    // The decorations contain spaces, which would be counted as groups below.
    s.chkRetCharBefore = s.chkVVV = s.chkPlus = s.chkRetCharAfter = false;
    TGenRandom random;
    random.Seed(1);
    std::string out;
    ASSERT_TRUE(GenerateGroups(s, {}, 20, random, out));
    // Each group ends with one space, so the spaces count the groups, give or take one split by
    // the cut.
    const auto groups = std::count(out.begin(), out.end(), ' ');
    EXPECT_GT(groups, 500);
    // At 20 words of five characters a minute, an hour is about 1200 groups, fewer as random
    // letters take longer than common text. The bounds are wide but far below the 100000 asked
    // for.
    EXPECT_LT(groups, 2000);
}
