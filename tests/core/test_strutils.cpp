/*
 * Fixes the exact results of splitting and replacing text, mostly through tables of small cases
 * that check both the return value and the changed string. Sub replaces the first occurrence in
 * place and returns 1 or 0, while GSub returns the number of replacements it made. Repeated Sub
 * serves as the reference for GSub: the two random tests run both on the same input and compare
 * text and count. The last two tests use inputs large enough to expose an early stop or a rescan
 * from the start.
 */
#include "core/StrUtils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using Pieces = std::vector<std::string>;

// The result is one more than the number of separators found, so even an empty text gives one
// piece and never none.
TEST(StrUtils, Split)
{
    struct Case {
        const char *what;
        std::string text;
        std::string separator;
        Pieces expected;
    };
    const Case cases[] = {
        {"two pieces", "a|b", "|", {"a", "b"}},
        {"empty piece between", "a||b", "|", {"a", "", "b"}},
        {"trailing separator gives an empty last piece", "a|b|", "|", {"a", "b", ""}},
        {"empty text gives one empty piece", "", "|", {""}},
        {"no separator gives the text", "x", ",", {"x"}},
        {"separators around", ",x,", ",", {"", "x", ""}},
        {"multi-character separator", "1-->2-->3", "-->", {"1", "2", "3"}},
        {"overlapping separator matches left first", "a---b", "--", {"a", "-b"}},
        {"only separators", "||", "|", {"", "", ""}},
        {"empty separator keeps the whole text", "a|b", "", {"a|b"}},
        {"bytes above 0x7F", "\xE9;\xFF", ";", {"\xE9", "\xFF"}},
    };
    for (const Case &c : cases) {
        // The list starts filled to show that Split replaces the old content instead of adding to
        // it.
        Pieces list = {"earlier", "content"};
        EXPECT_EQ(Split(c.text, list, c.separator), static_cast<int>(c.expected.size())) << c.what;
        EXPECT_EQ(list, c.expected) << c.what;
    }
}

// A null pointer counts as an empty text: the result is 1, with one empty piece, and the old
// content of the list is gone.
TEST(StrUtils, SplitOfNullPointerIsEmptyText)
{
    Pieces list = {"old"};
    EXPECT_EQ(Split(static_cast<const char *>(nullptr), list, "|"), 1);
    EXPECT_EQ(list, Pieces{""});
    EXPECT_EQ(Split("48000-1", list, "-"), 2);
    EXPECT_EQ(list, (Pieces{"48000", "1"}));
}

TEST(StrUtils, Sub)
{
    struct Case {
        const char *what;
        std::string pattern, replacement, target;
        int result;
        std::string expected;
    };
    const Case cases[] = {
        {"first occurrence only", "a", "b", "banana", 1, "bbnana"},
        {"absent pattern", "x", "y", "banana", 0, "banana"},
        {"case-sensitive", "A", "b", "banana", 0, "banana"},
        {"empty pattern finds nothing", "", "y", "abc", 0, "abc"},
        {"empty target finds nothing", "a", "y", "", 0, ""},
        {"replacement may be empty", "an", "", "banana", 1, "bana"},
        {"whole text", "abc", "XYZW", "abc", 1, "XYZW"},
    };
    // Each case is copied because Sub changes its target in place and the table is const.
    for (Case c : cases) {
        EXPECT_EQ(Sub(c.pattern, c.replacement, c.target), c.result) << c.what;
        EXPECT_EQ(c.target, c.expected) << c.what;
    }
}

// The count includes occurrences that a replacement creates: "aaab" with "ab" to "b" goes through
// "aab" and "ab" to "b", which makes 3. A replacement that holds the pattern would never finish
// that way, so there each original occurrence is replaced just once, as in "banana" to
// "baanaanaa".
TEST(StrUtils, GSub)
{
    struct Case {
        const char *what;
        std::string pattern, replacement, target;
        int result;
        std::string expected;
    };
    const Case cases[] = {
        {"every occurrence", "a", "b", "banana", 3, "bbnbnb"},
        {"empty pattern changes nothing", "", "b", "banana", 0, "banana"},
        {"empty target", "a", "b", "", 0, ""},
        {"four blanks squeeze to one", "  ", " ", "a    b", 3, "a b"},
        {"each run of blanks squeezes", "  ", " ", "  a   b  ", 4, " a b "},
        {"created occurrences are replaced too", "ab", "b", "aaab", 3, "b"},
        {"replacement moves left", "ab", "ba", "aab", 2, "baa"},
        {"line breaks", "\r\n", " ", "a\r\nb\r\n", 2, "a b "},
        {"deletion", "-\r\n", "", "con-\r\ntact", 1, "contact"},
        {"escape pairs", "\\n", "\n", "a\\nb\\n", 2, "a\nb\n"},
        {"replacement holding the pattern: once each", "a", "aa", "banana", 3, "baanaanaa"},
        {"same replacement as pattern ends", "ab", "ab", "abab", 2, "abab"},
        {"pattern longer than target", "abcd", "x", "abc", 0, "abc"},
    };
    for (Case c : cases) {
        EXPECT_EQ(GSub(c.pattern, c.replacement, c.target), c.result) << c.what;
        EXPECT_EQ(c.target, c.expected) << c.what;
    }
}

TEST(StrUtils, GSubEqualsRepeatedSubOnRandomTexts)
{
    // GSub must give exactly what calling Sub until nothing is found gives.
    const unsigned seed = std::random_device{}();
    // The seed is new in each run, so it is printed to let a failing run be repeated.
    std::printf("GSub random seed: %u\n", seed);
    std::mt19937 rng(seed);
    auto randomText = [&rng](std::size_t maxLen) {
        // The length runs from 0 to maxLen inclusive, so empty patterns, replacements and texts
        // occur too.
        std::string s(rng() % (maxLen + 1), ' ');
        for (char &ch : s) {
            // With only three characters to draw from, short patterns are found often and
            // replacements often create new occurrences.
            ch = "ab "[rng() % 3];
        }
        return s;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::string pattern = randomText(3);
        std::string replacement = randomText(2);
        // Repeated Sub would never end here, so it cannot serve as the reference.
        if (!pattern.empty() && replacement.find(pattern) != std::string::npos) {
            continue;
        }
        // Cuts the replacement to one character less than the pattern, so "ab" by "ba" becomes
        // "ab" by "b". Each step then shortens the text, and the reference loop below must end. An
        // empty pattern gets an empty replacement.
        if (replacement.size() >= pattern.size()) {
            replacement = replacement.substr(0, pattern.empty() ? 0 : pattern.size() - 1);
        }
        const std::string text = randomText(24);

        std::string reference = text;
        int referenceCount = 0;
        while (Sub(pattern, replacement, reference) == 1) {
            ++referenceCount;
        }
        std::string fast = text;
        ASSERT_EQ(GSub(pattern, replacement, fast), referenceCount)
            << "seed " << seed << " pattern '" << pattern << "' by '" << replacement << "' in '" << text
            << "'";
        ASSERT_EQ(fast, reference) << "seed " << seed;
    }
}

TEST(StrUtils, GSubWithLongerReplacementsEqualsRepeatedSub)
{
    // Replacements as long as or longer than the pattern (but never holding
    // it) may rebuild the pattern; as long as repeated Sub ends in a
    // reasonable number of steps, GSub must give the same.
    const unsigned seed = std::random_device{}();
    std::printf("GSub long replacement seed: %u\n", seed);
    std::mt19937 rng(seed);
    auto randomText = [&rng](std::size_t minLen, std::size_t maxLen) {
        std::string s(minLen + rng() % (maxLen - minLen + 1), ' ');
        for (char &ch : s) {
            ch = "ab"[rng() % 2];
        }
        return s;
    };
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        // Patterns start at one character here, because an empty one is found in every replacement
        // and the round would be skipped.
        const std::string pattern = randomText(1, 3);
        // As long as the pattern or up to two characters longer, so the text never shrinks and
        // nothing guarantees that the replacing ends.
        const std::string replacement = randomText(pattern.size(), pattern.size() + 2);
        if (replacement.find(pattern) != std::string::npos) {
            continue;
        }
        const std::string text = randomText(0, 24);
        std::string reference = text;
        int referenceCount = 0;
        // The limit is needed because some pairs run for ever: with "ab" to "bbaa", the text "aab"
        // becomes "abbaa" and then "bbaabaa", which holds "aab" again.
        while (referenceCount < 1000 && Sub(pattern, replacement, reference) == 1) {
            ++referenceCount;
        }
        if (referenceCount == 1000) {
            continue; // runs too long or for ever: only bounded, not compared
        }
        std::string fast = text;
        ASSERT_EQ(GSub(pattern, replacement, fast), referenceCount)
            << "seed " << seed << " pattern '" << pattern << "' by '" << replacement << "' in '" << text
            << "'";
        ASSERT_EQ(fast, reference) << "seed " << seed;
        ++compared;
    }
    // Many rounds are skipped above, so this makes sure that enough of them were really compared.
    EXPECT_GT(compared, 100);
}

TEST(StrUtils, GSubOfSameLengthRunsToTheEnd)
{
    // Moving every b before every a takes 100 x 100 replacements, far more
    // than the text's length; the result must still be the fully sorted text.
    std::string text = std::string(100, 'a') + std::string(100, 'b');
    // Each replacement moves one b past one a, and each of the 100 b's has to pass all 100 a's. In
    // the same way "aabb" takes 4 steps to become "bbaa".
    EXPECT_EQ(GSub("ab", "ba", text), 100 * 100);
    EXPECT_EQ(text, std::string(100, 'b') + std::string(100, 'a'));
}

TEST(StrUtils, GSubOnLargeTextIsLinear)
{
    // A megabyte of blanks squeezed to one: a rescan from the start each time
    // would take far too long.
    std::string text(1 << 20, ' ');
    // Each replacement removes one blank, so reaching a single blank from 1048576 takes 1048575 of
    // them.
    EXPECT_EQ(GSub("  ", " ", text), (1 << 20) - 1);
    EXPECT_EQ(text, " ");
}
