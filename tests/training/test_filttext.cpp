// The outside word filter, run as the built program, and its patterns
// against the C library's matcher they replaced.
#include "core/Launch.h"
#include "platform/Case1252.h"
#include "support/TempDir.h"
#include "tools/filtText/FilterPattern.h"

#include <clocale>
#include <filesystem>
#include <gtest/gtest.h>
#include <locale.h>
#include <regex.h>
#include <sys/stat.h>

using vyrtest::readFile;
using vyrtest::TempDir;
using vyrtest::writeFile;

namespace {

// What one run of the program left behind. exitCode stays -1 until runFilter() copies the real
// one, so an unset result equals none of the codes 0, 1 and 2 the tests expect.
struct Result {
    int exitCode = -1;
    std::string out, err;
};

// Runs the built filtText with the given arguments and collects its exit code and both output
// streams. A failed launch is recorded as a test failure here but does not stop the caller, which
// still gets a Result to check.
Result runFilter(const std::vector<std::string> &args)
{
    TLaunch launch;
    Result r;
    // The callback captures nothing, so what it needs travels through the user pointer: the launch
    // whose buffer holds the new bytes, and the string that collects them. Both sinks are locals
    // of this function and must stay alive until Run() has returned.
    struct Sink {
        TLaunch *launch;
        std::string *text;
    } out{&launch, &r.out}, err{&launch, &r.err};
    auto append = [](void *user) {
        auto *s = static_cast<Sink *>(user);
        // Appended by count, not as a C string, so a chunk needs no terminator. Both streams are
        // read from the same buffer fields, and only the sink tells them apart.
        s->text->append(s->launch->outputBuffer, s->launch->outputCount);
        return 0;
    };
    launch.outputCallback = append;
    launch.outputUser = &out;
    launch.errorCallback = append;
    launch.errorUser = &err;
    // The program's path is the first element and the arguments follow, each as its own element,
    // so an empty pattern or one with a blank, such as "y z", needs no quoting.
    std::vector<std::string> line{std::string(VYR_BIN_DIR) + "/filtText"};
    line.insert(line.end(), args.begin(), args.end());
    launch.SetCommandLine(line);
    EXPECT_EQ(launch.Run(), 0);
    r.exitCode = launch.exitCode;
    return r;
}

} // namespace

// Runs the whole program once per row over one dictionary and checks three outputs: the words in
// wFilt.txt, their number on standard output, and a silent error stream. The arguments go in the
// order dictionary, begin, contains, end, shortest length, longest length, output folder.
TEST(FiltText, SelectionTable)
{
    TempDir dir;
    const std::string dict = dir.file("dict.txt");
    // CR LF lines, an empty line, mixed case and Windows-1252 accents.
    writeFile(
        dict,
        "quai\r\nQuint\r\nquatre\r\n\r\nessai\r\nclassent\r\nsoient\r\n\xE9t\xE9\r\nxy z\r\nabcdefg\r\n");
    // No slash at the end here, while the tests below add one, so both spellings of the output
    // folder are exercised.
    const std::string out = dir.path().string();
    // words is the exact content expected in wFilt.txt: dictionary order and case are kept, the
    // empty line is gone, and lines end in LF although the dictionary has CR LF.
    struct Row {
        const char *what, *begin, *contains, *end, *min, *max, *words;
    } rows[] = {
        {"defaults mean no restriction", ".", ".+", ".", "0", "999",
         "quai\nQuint\nquatre\nessai\nclassent\nsoient\n\xE9t\xE9\nxy z\nabcdefg\n"},
        {"empty patterns mean no restriction", "", "", "", "7", "7", "abcdefg\n"},
        {"begins with qu, length 5, any case", "qu", ".+", ".", "5", "5", "Quint\n"},
        {"upper-case pattern", "QU", ".+", ".", "4", "6", "quai\nQuint\nquatre\n"},
        {"contains ss", ".", "ss", ".", "0", "99", "essai\nclassent\n"},
        {"ends with ent", ".", ".+", "ent", "0", "99", "classent\nsoient\n"},
        {"accented letters without case", "\xC9", ".+", ".", "0", "99", "\xE9t\xE9\n"},
        {"a blank inside a pattern", ".", "y z", ".", "0", "99", "xy z\n"},
        {"min above max", ".", ".+", ".", "6", "2", ""},
        {"negative lengths count as 0", ".", ".+", ".", "-3", "-1", ""},
    };
    for (const Row &row : rows) {
        // Without this, a run that wrote nothing could pass on the file of the row before.
        std::filesystem::remove(dir.file("wFilt.txt"));
        const Result r = runFilter({dict, row.begin, row.contains, row.end, row.min, row.max, out});
        EXPECT_EQ(r.exitCode, 0) << row.what << r.err;
        EXPECT_EQ(readFile(dir.file("wFilt.txt")), row.words) << row.what;
        const std::string words = row.words;
        // The program prints the bare count with no line end. "Quint\n" has one line feed, so "1"
        // is expected; the row with min 6 above max 2 expects an empty file and "0".
        EXPECT_EQ(r.out, std::to_string(std::count(words.begin(), words.end(), '\n'))) << row.what;
        EXPECT_TRUE(r.err.empty()) << row.what;
    }
}

// Arguments the program cannot use end with code 2, files or folders it cannot use with code 1.
// Either way it must explain itself on the error stream, print no count and leave no wFilt.txt.
TEST(FiltText, FailuresWriteNoResultAndSayWhy)
{
    TempDir dir;
    const std::string dict = dir.file("dict.txt");
    writeFile(dict, "word\r\n");
    const std::string out = dir.path().string() + "/";
    struct Row {
        const char *what;
        std::vector<std::string> args;
        int code;
    } rows[] = {
        {"invalid pattern", {dict, "(", ".+", ".", "0", "9", out}, 2},
        {"length not a number", {dict, ".", ".+", ".", "x", "9", out}, 2},
        {"six arguments", {dict, ".", ".+", ".", "0", "9"}, 2},
        {"missing dictionary", {dir.file("none.txt"), ".", ".+", ".", "0", "9", out}, 1},
        {"output folder missing", {dict, ".", ".+", ".", "0", "9", dir.file("no/")}, 1},
    };
    // No file is removed between rows: none of these runs may create one, so a wFilt.txt left by
    // any row fails that row and the ones after it.
    for (const Row &row : rows) {
        const Result r = runFilter(row.args);
        EXPECT_EQ(r.exitCode, row.code) << row.what;
        EXPECT_FALSE(r.err.empty()) << row.what;
        EXPECT_TRUE(r.out.empty()) << row.what;
        EXPECT_FALSE(std::filesystem::exists(dir.file("wFilt.txt"))) << row.what;
    }
    // Only the result file is left in the folder after a success.
    EXPECT_EQ(runFilter({dict, ".", ".+", ".", "0", "9", out}).exitCode, 0);
    // The two entries are dict.txt and wFilt.txt; a working file left behind by this or an earlier
    // run would make it three.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// Fixes the meaning of everyday patterns by listing the words each must select. The program runs
// for every row, so argument passing, case folding and the result file are covered along with the
// matcher.
TEST(FiltText, OrdinaryPatternsSelectTheWordsTheyAlwaysDid)
{
    // The words the C library's matcher selected for these patterns.
    TempDir dir;
    const std::string dict = dir.file("dict.txt");
    // The literal is split after \xEF because a hex escape takes every hex digit that follows:
    // "\xEFeul" would be read as \xEFe and then "ul". The expected words below are split for the
    // same reason.
    writeFile(dict, "maison\r\nMaisonnette\r\n\xE9t\xE9\r\n\xC9l\xE8ve\r\ngar\xE7on\r\nc\x9Cur\r\na\xEF"
                    "eul\r\noiseau\r\nABBA\r\nbaobab\r\nzoo\r\na-b\r\nl'eau\r\nx1\r\nrue\r\nessai\r\n");
    const std::string out = dir.path().string() + "/";
    // A word must satisfy all three patterns at once. For "MAI" with "SS", the begin pattern alone
    // would take maison and Maisonnette, but neither has a double s, so nothing is left. Word
    // characters are ASCII only: in a\xEF eul the byte \xEF is not one, which puts a word edge
    // before the e and lets "\\be" select it.
    struct Row {
        const char *what, *begin, *contains, *end, *words;
    } rows[] = {
        {"letters", "mai", ".+", ".", "maison\nMaisonnette\n"},
        {"letters in upper case", "MAI", "SS", ".", ""},
        {"contains", ".", "ss", ".", "essai\n"},
        {"ends with", ".", ".+", "eau", "oiseau\nl'eau\n"},
        {"a class", "[bcz]", ".+", ".", "c\x9Cur\nbaobab\nzoo\n"},
        {"a negated class", ".", ".+", "[^aeiou]",
         "maison\n\xE9t\xE9\ngar\xE7on\nc\x9Cur\na\xEF"
         "eul\nbaobab\na-b\nx1\n"},
        {"a range", ".", "[w-z]", ".", "zoo\nx1\n"},
        {"a named class", ".", "[[:digit:]]", ".", "x1\n"},
        {"alternatives", ".", ".+", "(ve|on)", "maison\n\xC9l\xE8ve\ngar\xE7on\n"},
        {"alternatives at the start", "zoo|ba", ".+", ".", "baobab\nzoo\n"},
        {"an exact count", ".", "o{2}", ".", "zoo\n"},
        {"a count range", ".", "[aeiou]{3,}", ".", "oiseau\nl'eau\n"},
        {"a count on any character", ".", "b.{2,}b", ".", "baobab\n"},
        {"an optional letter", ".", ".+", "eaux?", "oiseau\nl'eau\n"},
        {"star and plus", ".", "ab+a", ".", "ABBA\n"},
        {"anchors", ".", "^.{3}$", ".", "\xE9t\xE9\nzoo\na-b\nrue\n"},
        {"anchors around a star", ".", "^a.*l$", ".", "a\xEF"
                                                      "eul\n"},
        {"a group repeated", ".", "(ba|o){2}", ".", "baobab\nzoo\n"},
        {"an accented letter", ".", "\xE9", ".", "\xE9t\xE9\n\xC9l\xE8ve\n"},
        {"an accented capital", "\xC9", ".+", ".", "\xE9t\xE9\n\xC9l\xE8ve\n"},
        {"an accented range", ".", "[\xE0-\xEF]", ".", "\xE9t\xE9\n\xC9l\xE8ve\ngar\xE7on\na\xEF"
                                                    "eul\n"},
        {"an accented range in capitals", ".", "[\xC0-\xCF]", ".",
         "\xE9t\xE9\n\xC9l\xE8ve\ngar\xE7on\na\xEF"
         "eul\n"},
        {"accented letters in a class", ".", "[\xE7\xEF]", ".", "gar\xE7on\na\xEF"
                                                                 "eul\n"},
        {"no accented letter at all", ".", "^[^\xE0-\xFF]+$", ".",
         "maison\nMaisonnette\nc\x9Cur\noiseau\nABBA\nbaobab\nzoo\na-b\nl'eau\nx1\nrue\nessai\n"},
        {"the oe ligature in capitals", ".", "\x8C", ".", "c\x9Cur\n"},
        {"hyphen and apostrophe", ".", "[-']", ".", "a-b\nl'eau\n"},
        {"word characters", ".", "^\\w+$", ".",
         "maison\nMaisonnette\noiseau\nABBA\nbaobab\nzoo\nx1\nrue\nessai\n"},
        {"a word edge", ".", "\\be", ".", "a\xEF"
                                        "eul\nl'eau\nessai\n"},
        {"an escaped dot", ".", "\\.", ".", ""},
        {"a dot in a class", ".", "[.]", ".", ""},
    };
    for (const Row &row : rows) {
        std::filesystem::remove(dir.file("wFilt.txt"));
        // Lengths 0 to 99 restrict nothing here, as the longest word, Maisonnette, has 11 letters.
        const Result r = runFilter({dict, row.begin, row.contains, row.end, "0", "99", out});
        EXPECT_EQ(r.exitCode, 0) << row.what << ": " << r.err;
        EXPECT_EQ(readFile(dir.file("wFilt.txt")), row.words) << row.what;
    }
}

// Guards against patterns that make a matcher run away or grow without bound. Accepted rows must
// finish with the right words; refused rows must fail as invalid patterns before anything is
// written.
TEST(FiltText, RepetitionsOfAnyShapeEndOrAreRefused)
{
    // The matcher's time grows with the words, not with the pattern: counts
    // stacked or concatenated by the hundred run like any pattern. Refused
    // are counts no word of 255 bytes can use, counts whose product passes
    // 1000, and compiled forms over the memory budget.
    TempDir dir;
    const std::string dict = dir.file("dict.txt");
    // 47 times a and one b: 48 bytes on which nested or stacked loops over a have very many ways
    // to split the run.
    const std::string longA = std::string(47, 'a') + "b";
    // 125 + 124 + 1 = 250 bytes, near the 255 a word can have, with its only z at the very end, so
    // a search for z has to cross the whole word.
    const std::string long250 = std::string(125, 'x') + std::string(124, 'y') + "z";
    writeFile(dict, "maison\n" + longA + "\nbaobab\nzoo\n" + long250 + "\n");
    // The same text as the dictionary. Rows whose pattern can match the empty string expect it
    // back unchanged, since such a pattern restricts nothing.
    const std::string all = "maison\n" + longA + "\nbaobab\nzoo\n" + long250 + "\n";
    const std::string out = dir.path().string() + "/";
    // Repeats a piece n times, so that patterns of thousands of characters stay readable:
    // times("a?", 3) gives "a?a?a?".
    auto times = [](const std::string &part, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += part;
        return s;
    };
    // The patterns are strings because many are built with times(). The limits show in pairs:
    // "a{1,255}" is accepted and "a{1,256}" refused. Counts inside counts multiply: two levels of
    // 60 already give 3600, and 255 stacked on 255 gives 65025, both past 1000. The 200 intervals
    // at the end have no count over 255 and no nesting, so it is their compiled size that refuses
    // them.
    struct Row {
        const char *what;
        std::string begin, contains, end;
        std::string words; // "-": refused
    } rows[] = {
        {"optional letter intervals, end", ".", ".+", times("[a-z]{0,255}", 15), all},
        {"many short intervals, end", ".", ".+", times("[a-z]{0,15}", 240), all},
        {"negated class intervals, end", ".", ".+", times("[^x]{0,255}", 15), all},
        {"optional letters, end", ".", ".+", times("a?", 2000), all},
        {"any character intervals, end", ".", ".+", times(".{0,255}", 15), all},
        {"stars, end", ".", ".+", times("[a-z]*", 2000), all},
        {"any character intervals then a letter", ".", times(".{0,255}", 15) + "z", ".", "zoo\n" + long250 + "\n"},
        {"20 stacked plus signs", "a" + std::string(20, '+'), ".+", ".", longA + "\n"},
        {"nested plus signs", ".", "((((((((((((b+)+)+)+)+)+)+)+)+)+)+)+)+", ".", longA + "\nbaobab\n"},
        {"a loop over a part that can be empty", ".", "(a*){1,60}+*++", ".", all},
        {"an optional letter repeated", ".", "(a?){1,20}", "o", "zoo\n"},
        {"a loop over a part that cannot be empty", ".", "^((a*b){1,10}+){1,10}+$", ".", longA + "\n"},
        {"the longest word as a count", ".", "^[a-z]{6}$", ".", "maison\nbaobab\n"},
        {"the largest count", ".", "^a{1,255}b$", ".", longA + "\n"},
        {"a count past the largest", ".", "^a{1,256}b$", ".", "-"},
        {"one large count", ".", "a{32767}", ".", "-"},
        {"nested counts", ".", "((a{1,60}){1,60}){1,60}", ".", "-"},
        {"stacked counts", ".", "(ab|cd|ef|gh|ij|kl|mn|op){1,255}{1,255}", ".", "-"},
        {"a compiled form past the budget", ".", times("[a-z]{0,255}", 200), ".", "-"},
        {"a back-reference", ".", "(a*)*\\1b", ".", "-"},
    };
    for (const Row &row : rows) {
        std::filesystem::remove(dir.file("wFilt.txt"));
        // The upper length is 999, not 99 as in most tests, or the 250-byte word would be dropped
        // by its length and the patterns never tried on it.
        const Result r = runFilter({dict, row.begin, row.contains, row.end, "0", "999", out});
        // "-" can stand for a refusal because it is not a word of this dictionary and lacks the
        // line feed that ends every expected list.
        if (row.words == "-") {
            EXPECT_EQ(r.exitCode, 2) << row.what;
            EXPECT_NE(r.err.find("invalid pattern"), std::string::npos) << row.what << ": " << r.err;
            EXPECT_TRUE(r.out.empty()) << row.what;
            EXPECT_FALSE(std::filesystem::exists(dir.file("wFilt.txt"))) << row.what;
        } else {
            EXPECT_EQ(r.exitCode, 0) << row.what << ": " << r.err;
            EXPECT_EQ(readFile(dir.file("wFilt.txt")), row.words) << row.what;
        }
    }
}

// Covers spellings that POSIX extended expressions and the filter's engine could read differently.
// Each must either select the words POSIX gives it or be refused; quietly selecting other words is
// the failure looked for.
TEST(FiltText, PosixFormsTheEngineReadsOtherwiseAreMadeEqualOrRefused)
{
    TempDir dir;
    const std::string dict = dir.file("dict.txt");
    // Each odd word carries a character that some row spells in a special way: ")" in ma)i, a
    // backslash in a\b, "]" and "{" at the start of a word. A row that reads its character wrongly
    // then picks a different list.
    writeFile(dict, "ma)i\nmaison\na\\b\na1\nabc\n]ab\n{ab\nab\n");
    const std::string out = dir.path().string() + "/";
    // A null pointer means refused, while an empty string means accepted but selecting nothing, as
    // in the last row: the escaped letter is valid, only no word here contains it. In "[\\1]" the
    // backslash is a plain member of the class, so both a\b and a1 are selected.
    struct Row {
        const char *what, *begin, *contains, *end;
        const char *words; // nullptr: refused
    } rows[] = {
        // The begin and end fields are wrapped in a group: a ')' of theirs
        // would close it ("a)|(b" would select every word with a b).
        {"a lone ')', begin", "ma)i", ".+", ".", nullptr},
        {"a lone ')' escaping the group, begin", "z)|(b", ".+", ".", nullptr},
        {"a lone ')' escaping the group, end", ".", ".+", "z)|(b", nullptr},
        {"a lone ')' repeating the group, begin", "|b*){15}+", ".+", ".", nullptr},
        {"a lone ')', contains", ".", "|b*){15}+", ".", nullptr},
        {"an escaped ')' is the character", ".", "a\\)i", ".", "ma)i\n"},
        {"a ')' in a class is the character", ".", "[)]", ".", "ma)i\n"},
        {"a backslash in a class is the character", ".", "[\\]", ".", "a\\b\n"},
        {"a backslash and a digit in a class", ".", "[\\1]", ".", "a\\b\na1\n"},
        {"a ']' first in a class", "[]{]", ".+", ".", "]ab\n{ab\n"},
        {"an equivalence class of one letter", ".", "[[=c=]]", ".", "abc\n"},
        {"a collating element of one letter", ".", "[[.c.]]", ".", "abc\n"},
        {"a collating element of several letters", ".", "[[.ch.]]", ".", nullptr},
        {"an unknown class name", ".", "[[:vowel:]]", ".", nullptr},
        {"a count without its low end", ".", "^a{,1}b$", ".", "ab\n"},
        {"a count with a leading zero", ".", "^a{01}b$", ".", "ab\n"},
        {"a brace that starts no count", ".", "a{", ".", nullptr},
        {"an escaped brace", ".", "\\{", ".", "{ab\n"},
        {"GNU word start", ".", "\\<ab", ".", nullptr},
        {"GNU word end", ".", "ab\\>", ".", nullptr},
        {"GNU buffer end", ".", "ab\\'", ".", nullptr},
        {"a backslash at the end", ".", "a\\", ".", nullptr},
        {"an escaped accented letter is the letter", ".", "\\\xE9", ".", ""},
    };
    for (const Row &row : rows) {
        std::filesystem::remove(dir.file("wFilt.txt"));
        const Result r = runFilter({dict, row.begin, row.contains, row.end, "0", "99", out});
        if (!row.words) {
            EXPECT_EQ(r.exitCode, 2) << row.what;
            // rfind() with position 0 can only match at the start, so this asks whether the
            // message begins with this text; 0 is returned if so and npos otherwise.
            EXPECT_EQ(r.err.rfind("filtText: invalid pattern \"", 0), 0u) << row.what << ": " << r.err;
            EXPECT_TRUE(r.out.empty()) << row.what;
            EXPECT_FALSE(std::filesystem::exists(dir.file("wFilt.txt"))) << row.what;
        } else {
            EXPECT_EQ(r.exitCode, 0) << row.what << ": " << r.err;
            EXPECT_EQ(readFile(dir.file("wFilt.txt")), row.words) << row.what;
        }
    }
}

// Alternatives sharing a first byte from 0x80 up must each still select their words, at either end
// of the word and in either case. The words come out in dictionary order, whatever the order of
// the alternatives.
TEST(FiltText, AlternativesThatBeginAlikeSelectTheirWords)
{
    // Windows-1252: sharp s, oe and OE, s caron and S caron, y and Y diaeresis.
    const std::string ss = "\xDF", oe = "\x9C", OE = "\x8C", sc = "\x9A", SC = "\x8A", yd = "\xFF",
                      YD = "\x9F";
    TempDir dir;
    const std::string dict = dir.file("dict.txt");
    writeFile(dict, "stra" + ss + "e\r\nstra" + ss + "en\r\nfu" + ss + "ball\r\nfu" + ss + "\r\n" + oe +
                        "uf\r\n" + oe + "il\r\nSTRA" + ss + "E\r\n" + OE + "UF\r\n" + SC + "ARKA\r\n" + sc +
                        "arka\r\n" + yd + "\r\n" + YD + "\r\n");
    const std::string out = dir.path().string() + "/";
    // There is no contains column, since ".+" is passed for every row. Sharp s has no capital in
    // Windows-1252, so STRA\xDF E differs from stra\xDF e only in its ASCII letters, and either
    // spelling of the pattern selects both. The y diaeresis does have one, \x9F for \xFF, so the
    // lower-case pattern must find both words.
    struct Row {
        std::string what, begin, end, words;
    } rows[] = {
        {"sharp s, begin", "stra" + ss + "e|stra" + ss + "en", ".",
         "stra" + ss + "e\nstra" + ss + "en\nSTRA" + ss + "E\n"},
        {"sharp s, end", ".", "fu" + ss + "ball|fu" + ss, "fu" + ss + "ball\nfu" + ss + "\n"},
        {"oe ligature", oe + "uf|" + oe + "il", ".", oe + "uf\n" + oe + "il\n" + OE + "UF\n"},
        {"oe ligature in capitals", OE + "UF|" + OE + "IL", ".", oe + "uf\n" + oe + "il\n" + OE + "UF\n"},
        {"capitals, end", ".", "STRA" + ss + "E|STRA" + ss + "EN",
         "stra" + ss + "e\nstra" + ss + "en\nSTRA" + ss + "E\n"},
        {"s caron in either case", SC + "a|" + sc + "x", ".", SC + "ARKA\n" + sc + "arka\n"},
        {"y diaeresis", yd + "|" + yd, ".", yd + "\n" + YD + "\n"},
    };
    for (const Row &row : rows) {
        std::filesystem::remove(dir.file("wFilt.txt"));
        const Result r = runFilter({dict, row.begin, ".+", row.end, "0", "99", out});
        EXPECT_EQ(r.exitCode, 0) << row.what << ": " << r.err;
        EXPECT_EQ(readFile(dir.file("wFilt.txt")), row.words) << row.what;
    }
}

namespace {

// The C library's matcher as the filter ran it: REG_EXTENDED|REG_ICASE in
// the C locale (whatever the test program's), the pattern's bytes from 0x80
// in lower case, the words folded.
class CLibraryPattern {
public:
    // Takes the complete expression, with the field's prefix and suffix already joined. A pattern
    // the C library refuses does not throw: Ok() turns false, and Matches() must then not be
    // called.
    CLibraryPattern(const std::string &full)
    {
        std::string folded = full;
        // REG_ICASE in the C locale pairs ASCII letters only, so a capital from 0x80 up would
        // never meet the folded words: "[\xC0-\xDE]" has to become "[\xE0-\xFE]". ASCII bytes are
        // left alone, because lowering them would turn "\\W" into "\\w", its opposite.
        for (char &c : folded)
            if (static_cast<unsigned char>(c) >= 0x80)
                c = static_cast<char>(vyr::AnsiLowerChar(static_cast<unsigned char>(c)));
        // regcomp() reads the calling thread's locale for case pairs and classes. The guard
        // restores the earlier one when the constructor ends.
        CLocale c;
        ok_ = regcomp(&re_, folded.c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB) == 0;
    }
    ~CLibraryPattern()
    {
        // After a failed regcomp() the contents of re_ are undefined and must not be passed to
        // regfree().
        if (ok_)
            regfree(&re_);
    }
    // A copied regex_t would share its buffers, and both destructors would free them.
    CLibraryPattern(const CLibraryPattern &) = delete;
    CLibraryPattern &operator=(const CLibraryPattern &) = delete;
    bool Ok() const { return ok_; }
    // Needs Ok() and a word already in lower case. The match may lie anywhere in the word; only
    // the "^" or "$" in the pattern ties it to an end. No match positions are asked for, in
    // keeping with REG_NOSUB.
    bool Matches(const std::string &foldedWord) const
    {
        CLocale c;
        return regexec(&re_, foldedWord.c_str(), 0, nullptr, 0) == 0;
    }

private:
    // Switches this thread, and no other, to the C locale for the guard's lifetime.
    struct CLocale {
        // Members are initialised in the order declared, so c must stay above before, whose
        // initialiser already uses it.
        locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
        locale_t before = uselocale(c);
        ~CLocale()
        {
            // The old locale goes back first: one still in use by the thread must not be freed.
            uselocale(before);
            freelocale(c);
        }
    };
    regex_t re_{};
    bool ok_ = false;
};

// How one field becomes a full expression: the typed pattern goes between prefix and suffix. The
// group makes the anchor hold for each alternative: "zoo|ba" in the begin field becomes
// "^(zoo|ba)", where a bare "^zoo|ba" would also take words with ba inside. The placeholder is
// handed to Compile() with them.
struct FieldForm {
    const char *name, *placeholder, *prefix, *suffix;
};
// The order matters: the next test picks a form by index, 0 for begin, 1 for contains and 2 for
// end.
constexpr FieldForm kFieldForms[] = {
    {"begin", ".", "^(", ")"}, {"contains", ".+", "", ""}, {"end", ".", "(", ")$"}};

} // namespace

// Compares the filter with the C library word by word, without starting the program. No expected
// lists are kept, because the reference supplies each answer.
TEST(FilterPattern, SelectsWhatTheCLibrarySelects)
{
    // Words with the bytes that once went wrong (from 0x80 up without a
    // case pair), both cases, ASCII classes and punctuation; folded as
    // filtText folds them.
    const std::string ss = "\xDF", nbsp = "\xA0", times = "\xD7", zc = "\x9E", SC = "\x8A", A_ = "\xC0";
    // Both matchers take folded words, so each goes through AnsiLowerCase() as it is added. Some
    // then coincide, such as "D" with "d"; they are simply compared twice.
    std::vector<std::string> words;
    for (const std::string &w : {"stra" + ss + "e",
                                 "stra" + ss + "en",
                                 "STRA" + ss + "EN",
                                 "fu" + ss + "ball",
                                 "fu" + ss,
                                 std::string("\x9Cuf"),
                                 std::string("\x9Cil"),
                                 std::string("\x8CUF"),
                                 SC + "ARKA",
                                 zc + "ena",
                                 std::string("\xFF"),
                                 std::string("\x9F"),
                                 times + "2",
                                 std::string("\xF7"),
                                 "a" + nbsp + "b",
                                 std::string("\xB5"),
                                 std::string("\xAA"),
                                 std::string("\x80uro"),
                                 std::string("\xE9t\xE9"),
                                 std::string("\xC9T\xC9"),
                                 A_ + "b",
                                 std::string("\xFE"),
                                 std::string("\xDE"),
                                 std::string("a\xC3\xA9")})
        words.push_back(vyr::AnsiLowerCase(w));
    for (const char *w :
         {"x1",          "a_b", "a-b", "l'eau", "tab\there", "v\vt", "ab",  "AB",  "`{",  "[x]",
          "back\\slash", "0",   "d",   "D",     "n",         "a.b",  "x+y", "(z)", "a b", "@"})
        words.push_back(vyr::AnsiLowerCase(w));
    // {field, pattern}: 0 begin, 1 contains, 2 end.
    const std::string oe = "\x9C", OE = "\x8C", yd = "\xFF", e_ = "\xE9", E_ = "\xC9";
    // A new row needs only a field and a pattern, but the C library must accept it, the filter
    // must accept it, and at least one word above must match it.
    struct Row {
        int field;
        std::string pattern;
    } rows[] = {
        // Alternatives that begin with the same byte from 0x80 up.
        {0, "stra" + ss + "e|stra" + ss + "en"},
        {0, "STRA" + ss + "E|STRA" + ss + "EN"},
        {1, "fu" + ss + "ball|fu" + ss},
        {2, "fu" + ss + "ball|fu" + ss},
        {0, oe + "uf|" + oe + "il"},
        {0, OE + "UF|" + OE + "IL"},
        {1, times + "|" + times},
        {1, nbsp + "|" + nbsp},
        {1, "\x80|\x80u"},
        {1, yd + "|" + yd},
        {1, "\x9F|" + yd},
        {1, zc + "ena|\x8E"},
        {1, "(" + times + "|\xF7)"},
        {1, ss + "|ss"},
        {2, e_ + "|" + E_},
        {1, "a|a\xC3"},
        {1, "(" + e_ + "t|" + e_ + "n)" + e_},
        // Escapes the C library reads as the character, and the ASCII classes.
        {1, "\\."},
        {1, "\\" + e_},
        {1, "\\" + E_},
        {1, "\\_"},
        {1, "\\-"},
        {1, "\\ "},
        {1, "\\+"},
        {1, "\\("},
        {1, "\\["},
        {1, "\\\\"},
        {1, "^\\w+$"},
        {1, "\\W"},
        {1, "\\s"},
        {1, "^\\S+$"},
        {1, "\\bd"},
        {1, "a\\B"},
        // Bracket expressions: ranges by the byte value of their upper case,
        // classes without case, ASCII only.
        {1, "[`-{]"},
        {1, "[@-[]"},
        {1, "[[:upper:]]"},
        {1, "^[[:lower:]]+$"},
        {1, "[^[:alpha:]]"},
        {1, "[[:punct:]]"},
        {1, "[[:space:]]"},
        {1, "[[:xdigit:]]"},
        {1, "[[=E=]]"},
        {1, "[[.-.]]"},
        {1, "[\xC0-\xDE]"},
        {1, "[\xE0-\xFE]"},
        {1, "[^a-z]"},
        {1, "[]a]"},
        {1, "[^]a]"},
        {1, "[\\w]"},
        {1, "[!--]"},
        {1, "[" + ss + "-" + yd + "]"},
        {1, "[" + OE + "]"},
        {1, "[\x9A-\x9E]"},
        {1, "[a-]"},
        {1, "[[.a.]-c]"},
        {1, "[[:alpha:]-]"},
        {1, "a|^[^\x01-\xFF]"},
        {1, "."},
        {1, "^.{3}$"},
        {1, "a{,1}b"},
    };
    for (const Row &row : rows) {
        const FieldForm &form = kFieldForms[row.field];
        TFilterPattern filter;
        std::string error;
        // A refusal ends the whole test here, so the remaining rows are not tried: Matches() would
        // mean nothing without a compiled pattern.
        ASSERT_TRUE(filter.Compile(row.pattern, form.placeholder, form.prefix, form.suffix, error))
            << form.name << " " << row.pattern << ": " << error;
        // The reference gets the same parts joined by hand: "a|b" in the end field would become
        // "(a|b)$".
        const CLibraryPattern reference(form.prefix + row.pattern + form.suffix);
        ASSERT_TRUE(reference.Ok()) << row.pattern;
        int selected = 0;
        for (const std::string &word : words) {
            EXPECT_EQ(filter.Matches(word), reference.Matches(word))
                << form.name << " \"" << row.pattern << "\", word \"" << word << "\"";
            selected += filter.Matches(word);
        }
        // Two matchers that both say no to every word would agree without proving anything, so
        // each pattern must select something.
        EXPECT_GT(selected, 0) << form.name << " \"" << row.pattern << "\" selects nothing";
    }
}

// The counterpart of the test above: patterns whose reading could differ from the C library's, or
// which it does not take, must fail to compile instead of selecting unexpected words.
TEST(FilterPattern, RefusesWhatItWouldReadOtherwise)
{
    // The C library reads "\1".."\9" as back-references and other escaped
    // letters and digits as the letter itself (with its case folding, a
    // lower-case one then matches nothing); the rest is what it refuses.
    const char *const refused[] = {
        "\\1",           "(.)\\10",  "\\17",     "\\123", "\\0",   "\\d",         "\\n",
        "\\x41",         "\\D",      "\\t",      "\\<a",  "a\\'",  "a\\",         "[[:ALPHA:]]",
        "[[:vowel:]]",   "[a-c-e]",  "[]-a]",    "[`-A]", "[Z-a]", "[\xE9-\xE0]", "[[=a=]-c]",
        "[a-[:alpha:]]", "[[.ab.]]", "[[=ab=]]", "[a",    "^*",    "a$?",         "\\b+",
        "\\B{2}",        "a{",       "a)",       "*a",
    };
    // Ranges are ordered by the upper case of their ends, which makes "[Z-a]" run backwards: Z is
    // 0x5A, while a counts as A, 0x41. By plain byte values it would have been a valid range, 0x5A
    // to 0x61.
    for (const char *pattern : refused) {
        // Every pattern is tried in all three fields, since the text around it could hide the
        // fault: the group of the begin and end fields offers "a)" a parenthesis to close.
        for (const FieldForm &form : kFieldForms) {
            TFilterPattern filter;
            std::string error;
            EXPECT_FALSE(filter.Compile(pattern, form.placeholder, form.prefix, form.suffix, error))
                << form.name << " \"" << pattern << "\"";
            // The message must quote the pattern as typed, without the prefix and suffix of its
            // field, and go on with a reason, whose wording is left open.
            EXPECT_EQ(error.rfind("invalid pattern \"" + std::string(pattern) + "\": ", 0), 0u) << error;
        }
    }
}
