// The outside word filter, run as the built program.
#include "core/Launch.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using vyrtest::readFile;
using vyrtest::TempDir;
using vyrtest::writeFile;

namespace {

struct Result {
    int exitCode = -1;
    std::string out, err;
};

Result runFilter(const std::vector<std::string> &args)
{
    TLaunch launch;
    Result r;
    struct Sink {
        TLaunch *launch;
        std::string *text;
    } out{&launch, &r.out}, err{&launch, &r.err};
    auto append = [](void *user) {
        auto *s = static_cast<Sink *>(user);
        s->text->append(s->launch->outputBuffer, s->launch->outputCount);
        return 0;
    };
    launch.outputCallback = append;
    launch.outputUser = &out;
    launch.errorCallback = append;
    launch.errorUser = &err;
    std::vector<std::string> line{std::string(VYR_BIN_DIR) + "/filtText"};
    line.insert(line.end(), args.begin(), args.end());
    launch.SetCommandLine(line);
    EXPECT_EQ(launch.Run(), 0);
    r.exitCode = launch.exitCode;
    return r;
}

} // namespace

TEST(FiltText, SelectionTable)
{
    TempDir dir;
    const std::string dict = dir.file("dict.txt");
    // CR LF lines, an empty line, mixed case and Windows-1252 accents.
    writeFile(
        dict,
        "quai\r\nQuint\r\nquatre\r\n\r\nessai\r\nclassent\r\nsoient\r\n\xE9t\xE9\r\nxy z\r\nabcdefg\r\n");
    const std::string out = dir.path().string();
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
        std::filesystem::remove(dir.file("wFilt.txt"));
        const Result r = runFilter({dict, row.begin, row.contains, row.end, row.min, row.max, out});
        EXPECT_EQ(r.exitCode, 0) << row.what << r.err;
        EXPECT_EQ(readFile(dir.file("wFilt.txt")), row.words) << row.what;
        const std::string words = row.words;
        EXPECT_EQ(r.out, std::to_string(std::count(words.begin(), words.end(), '\n'))) << row.what;
        EXPECT_TRUE(r.err.empty()) << row.what;
    }
}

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
    for (const Row &row : rows) {
        const Result r = runFilter(row.args);
        EXPECT_EQ(r.exitCode, row.code) << row.what;
        EXPECT_FALSE(r.err.empty()) << row.what;
        EXPECT_TRUE(r.out.empty()) << row.what;
        EXPECT_FALSE(std::filesystem::exists(dir.file("wFilt.txt"))) << row.what;
    }
    // Only the result file is left in the folder after a success.
    EXPECT_EQ(runFilter({dict, ".", ".+", ".", "0", "9", out}).exitCode, 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(FiltText, OrdinaryPatternsSelectTheWordsTheyAlwaysDid)
{
    // The words the C library's matcher selected for these patterns.
    TempDir dir;
    const std::string dict = dir.file("dict.txt");
    writeFile(dict, "maison\r\nMaisonnette\r\n\xE9t\xE9\r\n\xC9l\xE8ve\r\ngar\xE7on\r\nc\x9Cur\r\na\xEF"
                    "eul\r\noiseau\r\nABBA\r\nbaobab\r\nzoo\r\na-b\r\nl'eau\r\nx1\r\nrue\r\nessai\r\n");
    const std::string out = dir.path().string() + "/";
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
        const Result r = runFilter({dict, row.begin, row.contains, row.end, "0", "99", out});
        EXPECT_EQ(r.exitCode, 0) << row.what << ": " << r.err;
        EXPECT_EQ(readFile(dir.file("wFilt.txt")), row.words) << row.what;
    }
}

TEST(FiltText, RepetitionsOfAnyShapeEndOrAreRefused)
{
    // The matcher's time grows with the words, not with the pattern: counts
    // stacked or concatenated by the hundred run like any pattern. Refused
    // are counts no word of 255 bytes can use, counts whose product passes
    // 1000, and compiled forms over the memory budget.
    TempDir dir;
    const std::string dict = dir.file("dict.txt");
    const std::string longA = std::string(47, 'a') + "b";
    const std::string long250 = std::string(125, 'x') + std::string(124, 'y') + "z";
    writeFile(dict, "maison\n" + longA + "\nbaobab\nzoo\n" + long250 + "\n");
    const std::string all = "maison\n" + longA + "\nbaobab\nzoo\n" + long250 + "\n";
    const std::string out = dir.path().string() + "/";
    auto times = [](const std::string &part, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += part;
        return s;
    };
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
        const Result r = runFilter({dict, row.begin, row.contains, row.end, "0", "999", out});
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

TEST(FiltText, PosixFormsTheEngineReadsOtherwiseAreMadeEqualOrRefused)
{
    TempDir dir;
    const std::string dict = dir.file("dict.txt");
    writeFile(dict, "ma)i\nmaison\na\\b\na1\nabc\n]ab\n{ab\nab\n");
    const std::string out = dir.path().string() + "/";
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
            EXPECT_EQ(r.err.rfind("filtText: invalid pattern \"", 0), 0u) << row.what << ": " << r.err;
            EXPECT_TRUE(r.out.empty()) << row.what;
            EXPECT_FALSE(std::filesystem::exists(dir.file("wFilt.txt"))) << row.what;
        } else {
            EXPECT_EQ(r.exitCode, 0) << row.what << ": " << r.err;
            EXPECT_EQ(readFile(dir.file("wFilt.txt")), row.words) << row.what;
        }
    }
}
