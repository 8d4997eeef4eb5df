// Clean-ups, text files and the case tables.
#include "core/StrUtils.h"
#include "platform/Case1252.h"
#include "platform/ReplaceFile.h"
#include "support/TempDir.h"
#include "engine/Tcwkeyer.h"
#include "training/Textutl.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

using vyrtest::readFile;
using vyrtest::TempDir;
using vyrtest::writeFile;

// Both directions use the same bytes, so the pairs and the exceptions can be read off column by
// column.
TEST(Case1252, AccentedCapitalsAndTheSpecialPairs)
{
    // Capitals from C0 to DE move up by hex 20 (C9 becomes E9), except D7, the multiplication
    // sign, which is no letter. 8A, 8C and 8E move up by hex 10, and 9F goes to FF, so one fixed
    // offset cannot serve the whole table.
    EXPECT_EQ(vyr::AnsiLowerCase("AZ\xC0\xC9\xDE\x8A\x8C\x8E\x9F\xD7\xDF"),
              "az\xE0\xE9\xFE\x9A\x9C\x9E\xFF\xD7\xDF");
    // On the way back F7, the division sign, must stay although it sits hex 20 above D7, and DF,
    // the sharp s, has no capital in this code page.
    EXPECT_EQ(vyr::AnsiUpperCase("az\xE0\xE9\xFE\x9A\x9C\x9E\xFF\xF7\xDF"),
              "AZ\xC0\xC9\xDE\x8A\x8C\x8E\x9F\xF7\xDF");
}

TEST(RemoveAccents, TableRows)
{
    // The table is uneven on purpose of the rule it pins: capital D3 loses its accent while small
    // F3 keeps it. 9C turns one byte into two, so the text can grow.
    struct Row {
        const char *in, *out;
    } rows[] = {
        {"\xD3", "O"},    // Ó
        {"\x9C", "oe"},   // œ
        {"\xF3", "\xF3"}, // ó stays
        {"\xE9\xE8\xEA\xEB", "eeee"},
        {"\xC0\xC1\xC2\xC3\xC4\xC5", "AAAAAA"},
        {"\x91q\x92 \x93q\x94 \x96\x97", "'q' \"q\" --"},
        {"\xE1\xED\xFA\xF2\xEC\xE3\xF5\xE5\xF8\xE6\xDF\xFF",
         "\xE1\xED\xFA\xF2\xEC\xE3\xF5\xE5\xF8\xE6\xDF\xFF"},
        {"\xE7\xC7\xF1\xD1\xD0\x9A\xD7\xDD\x9E", "cCnNDsxYz"},
    };
    for (const Row &row : rows) {
        std::string t = row.in;
        // The result is 0 for rows that change and for rows that stay, so it does not tell whether
        // anything was replaced.
        EXPECT_EQ(RemoveAccents(t), 0);
        EXPECT_EQ(t, row.out) << row.in;
    }
}

TEST(RemoveLineBreaks, Rows)
{
    // The rows depend on the order of the steps. The hyphen goes together with its line end before
    // CR LF can become a blank, or "continue" would read "conti- nue". Blanks are merged before
    // tabs turn into blanks, so a blank beside a tab ends as two.
    struct Row {
        const char *what, *in, *out;
    } rows[] = {
        {"hyphen at a line end joins", "conti-\r\nnue", "continue"},
        {"CR LF becomes a blank", "one\r\ntwo", "one two"},
        {"lone LF goes", "one\ntwo", "onetwo"},
        {"three blanks become one", "a   b", "a b"},
        {"tab beside a blank leaves two", "a \tb", "a  b"},
        {"hyphen then LF joins", "a-\nb", "ab"},
    };
    for (const Row &row : rows) {
        std::string t = row.in;
        RemoveLineBreaks(t);
        EXPECT_EQ(t, row.out) << row.what;
    }
}

TEST(RemoveLineBreaks, SameAsTheStepsAppliedOneByOne)
{
    // The reference: each step as a plain loop of single replacements.
    auto reference = [](std::string t) {
        // Longer patterns stand before their parts: were a lone CR removed first, neither CR LF
        // pattern could match any more.
        const std::pair<const char *, const char *> steps[] = {{"-\r\n", ""}, {"\r\n", " "}, {"-\r", ""},
                                                               {"-\n", ""},   {"\r", ""},    {"\n", ""},
                                                               {"  ", " "},   {"\t", " "}};
        // Each step searches again until nothing matches, so it also catches matches that its own
        // removals create. Two hyphens followed by two CR LF shrink to one hyphen and one CR LF,
        // then to nothing; a single pass would leave the second pair.
        for (const auto &[p, r] : steps)
            while (Sub(p, r, t) == 1) {
            }
        return t;
    };
    // The fixed seed gives the same 500 texts on each run, so a failure can be repeated.
    std::mt19937 gen(11);
    // Five of the six characters take part in the patterns, which makes touching and overlapping
    // matches frequent even in short texts.
    const char alphabet[] = {'-', '\r', '\n', ' ', '\t', 'a'};
    for (int i = 0; i < 500; ++i) {
        std::string t;
        // Lengths run from 0 to 29, so an empty text is allowed too.
        const int n = static_cast<int>(gen() % 30);
        for (int k = 0; k < n; ++k)
            t += alphabet[gen() % 6];
        std::string fast = t;
        RemoveLineBreaks(fast);
        ASSERT_EQ(fast, reference(t)) << testing::PrintToString(t);
    }
}

TEST(TextFile, LoadAndSaveKeepEveryWindows1252Byte)
{
    TempDir dir;
    std::string bytes;
    // Zero is left out because loading stops at a zero byte, as LoadRows shows. The 255 other
    // values include CR and LF, so a line end conversion on either side would show.
    for (int c = 1; c < 256; ++c)
        bytes += static_cast<char>(c);
    std::string error;
    ASSERT_TRUE(vyr::ReplaceFile(dir.file("t.txt"), bytes, &error)) << error;
    std::string back;
    ASSERT_EQ(LoadTextFile(dir.file("t.txt"), back), TextLoad::Ok);
    EXPECT_EQ(back, bytes);
    // A save over an existing file replaces it whole and leaves no temporary.
    ASSERT_TRUE(vyr::ReplaceFile(dir.file("t.txt"), "new", &error));
    EXPECT_EQ(readFile(dir.file("t.txt")), "new");
    // The directory iterator skips the dot entries, so a count of 1 is t.txt alone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    // Into a folder that does not exist: refused, nothing written.
    EXPECT_FALSE(vyr::ReplaceFile(dir.file("no/t.txt"), "x", &error));
    EXPECT_FALSE(error.empty());
}

TEST(TextFile, LoadRows)
{
    TempDir dir;
    writeFile(dir.file("empty.txt"), "");
    // The explicit length carries the zero byte into the string; without it the file would hold
    // only "ab".
    writeFile(dir.file("nul.txt"), std::string("ab\0cd", 5));
    {
        writeFile(dir.file("big.txt"), "");
        // One byte over the limit, reached by resizing instead of building such a text in memory.
        std::filesystem::resize_file(dir.file("big.txt"), kMaxTextFileBytes + 1);
    }
    // A marker that shows whether a load which brings no text touches the caller's string.
    std::string t = "keep";
    EXPECT_EQ(LoadTextFile(dir.file("missing.txt"), t), TextLoad::CannotOpen);
    EXPECT_EQ(LoadTextFile(dir.file("big.txt"), t), TextLoad::CannotOpen);
    EXPECT_EQ(LoadTextFile(dir.file("empty.txt"), t), TextLoad::Nothing);
    // Checked after a missing, an oversized and an empty file: all three leave the string as it
    // was.
    EXPECT_EQ(t, "keep");
    EXPECT_EQ(LoadTextFile(dir.file("nul.txt"), t), TextLoad::Ok);
    EXPECT_EQ(t, "ab");
}

TEST(TextFile, CharactersWindows1252CannotHoldAreNamedOnce)
{
    EXPECT_EQ(UnmappableCharacters("a\xC3\xA9\xE2\x82\xAC x"), ""); // é and € fit
    // The input is UTF-8. The repeated letter is listed at its first place only, the hyphens fit
    // and are not listed, and the four-byte sequence counts as one character.
    EXPECT_EQ(UnmappableCharacters("\xD0\x96-\xD0\x96-\xF0\x9F\x98\x80"), "\xD0\x96\xF0\x9F\x98\x80");
    EXPECT_EQ(ToCrLf("a\nb\n"), "a\r\nb\r\n");
}

TEST(RemoveAccents, Utf8TextKeepsWhatWindows1252CannotHold)
{
    std::string t = "\xC3\x89t\xC3\xA9 \xC5\x93uf \xD0\x96 \xF0\x9F\x98\x80 \xC3\xB3";
    RemoveAccentsUtf8(t);
    // The last letter keeps its accent because the byte table above leaves F3 alone, not because
    // Windows-1252 lacks it.
    EXPECT_EQ(t, "Ete oeuf \xD0\x96 \xF0\x9F\x98\x80 \xC3\xB3");
}

TEST(TextDuration, TheFigureOfTheCompiledListWithoutKeepingIt)
{
    // The counters' figure, for a table of texts, macros and settings, is
    // the running time of the list the keyer compiles from the same context.
    struct Row {
        const char *what;
        std::string text;
        int wpm, charGap, wordGap;
    };
    const Row rows[] = {
        {"empty", "", 20, 3, 7},
        {"plain words and line ends", "CQ CQ DE F4XYZ\r\nPSE K", 18, 3, 7},
        {"macros, nested and unknown", "%callsign de %name %nothing K", 25, 4, 9},
        {"speed and sleep commands", "\\speed(40) PARIS \\sleep(3) \\s AB", 12, 3, 5},
        {"spoken letters without a voice", "\\sayl(a) \\saystart AB\\saystop E", 20, 0, 0},
        {"out-of-range speed", "EEE TTT", 0, 1, 1},
    };
    for (const Row &row : rows) {
        // Each side gets a context of its own, since a speed command changes wpm: with a shared
        // one, the second run of the 12 wpm row would start from the speed the first had left. The
        // name macro contains another macro, which gives the nested case.
        auto fill = [&](TCWContext &c) {
            c.wpm = row.wpm;
            c.charGap = row.charGap;
            c.wordGap = row.wordGap;
            c.lstMac->Put("callsign", "F4XYZ");
            c.lstMac->Put("name", "JO %callsign");
        };
        TCWContext measured;
        fill(measured);
        const std::int64_t ms = TextDurationMs(measured, row.text);
        // The text is passed as an argument, and the context must come back without a pointer to
        // it.
        EXPECT_EQ(measured.text, nullptr) << row.what;
        EXPECT_EQ(measured.length, 0) << row.what;

        TCWContext compiled;
        fill(compiled);
        // The context only borrows the characters, so row.text has to outlive the keyer.
        compiled.text = row.text.c_str();
        compiled.length = static_cast<int>(row.text.size());
        TCWKeyer keyer(&compiled);
        EXPECT_EQ(ms, keyer.runningMs) << row.what;
        // A speed command writes its speed back, as compiling does.
        EXPECT_EQ(measured.wpm, compiled.wpm) << row.what;
    }
}
