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

TEST(FiltText, PatternsThatWouldCostTooMuchAreRefusedAsInvalid)
{
    // The C library's compiler copies what "+" and "{m,n}" repeat: stacked or
    // nested repetitions grow with the product of their counts (22 "+" took
    // gigabytes), the closures of "x{m,n}" grow with the square of n - m,
    // loops over parts that can be empty make them explode, and
    // back-references match by trying every split of a word.
    TempDir dir;
    const std::string dict = dir.file("dict.txt");
    writeFile(dict, "maison\naaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab\nbaobab\n");
    const std::string out = dir.path().string() + "/";
    const std::string a20 = "a" + std::string(20, '+'), a22 = "a" + std::string(22, '+');
    std::string a255x15;
    for (int i = 0; i < 15; ++i)
        a255x15 += "a{1,255}";
    struct Row {
        const char *what;
        std::string begin, contains, end;
        const char *words; // nullptr: refused
    } rows[] = {
        {"20 stacked plus signs", a20, ".+", ".", nullptr},
        {"22 stacked plus signs", ".", a22, ".", nullptr},
        {"nested plus signs", ".", "((((((((((((a+)+)+)+)+)+)+)+)+)+)+)+)+", ".", nullptr},
        {"nested intervals", ".", "((a{1,60}){1,60}){1,60}", ".", nullptr},
        {"one large interval", ".", "a{32767}", ".", nullptr},
        {"a wide interval of optional copies", ".", "a\xB0{1,4039}0}", ".", nullptr},
        {"a count just past the largest", ".", "^a{1,256}b$", ".", nullptr},
        {"a wide interval with an escaped comma", ".", "a{1\\,4039}2}B", ".", nullptr},
        {"a wide interval with an escaped zero", ".", "a{\\0,8800}", ".", nullptr},
        {"plus signs on an open interval", ".", "a{,}" + std::string(10, '+'), ".", nullptr},
        {"plus signs stacked on a lone ')'", ".", "a)" + std::string(20, '+'), ".", nullptr},
        {"an interval on a lone ')'", ".", "(a{11,}){1}){1,6060}\x90,6060}\x90", ".", nullptr},
        {"a long alternation repeated", ".", "(ab|cd|ef|gh|ij|kl|mn|op){1,255}{1,255}", ".", nullptr},
        {"groups nested too deep", std::string(200, '(') + "a" + std::string(200, ')'), ".+", ".", nullptr},
        {"a back-reference", ".", "(a*)*\\1b", ".", nullptr},
        {"a loop over a part that can be empty", ".", "(a*){1,60}+*++", ".", nullptr},
        {"empty alternatives repeated", ".", "(a*|b*){1,10}+*+", ".", nullptr},
        {"an optional letter repeated", ".", "(a?){1,20}", ".", nullptr},
        // The begin pattern goes into "^(...)" and the end pattern into
        // "(...)$": there a lone ')' closes that group and repeats it.
        {"a lone ')' repeating an empty group, begin", "|b*){15}+", ".+", ".", nullptr},
        {"the same without the bar the window's boxes refuse", "b*){15}+", ".+", ".", nullptr},
        {"a lone ')' repeating an empty group, end", ".", ".+", "|b*)+", nullptr},
        {"a lone ')' repeating a long group, begin", a255x15 + "){1,255}", ".+", ".", nullptr},
        {"a lone ')' repeating a long group, end", ".", ".+", a255x15 + "){1,255}", nullptr},
        {"a lone ')' is a plain character in the contains pattern", ".", "|b*){15}+", ".",
         "maison\naaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab\nbaobab\n"},
        {"a lone ')' closing the begin group without repeating it", "ma)i", ".+", ".", ""},
        {"a star on a plus", "ma+*", ".+", ".", "maison\n"},
        {"a loop over a part that cannot be empty", ".", "^((a*b){1,10}+){1,10}+$", ".",
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab\n"},
        {"a few stacked plus signs", "ma+++", ".+", ".", "maison\n"},
        {"one level of intervals", ".", "^(a{1,60}){1,60}b$", ".",
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab\n"},
        {"the longest word as an interval", ".", "^[a-z]{6}$", ".", "maison\nbaobab\n"},
        {"the largest count", ".", "^a{1,255}b$", ".", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab\n"},
        {"a count of escaped zeros and commas", ".", "^ba{\\0\\,1}o", ".", "baobab\n"},
        {"an open interval", ".", "^a{,}b$", ".", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab\n"},
        {"an escaped digit in a bracket is no back-reference", ".", "[\\1]", ".", ""},
        {"an escaped bracket", ".", "\\[", ".", ""},
    };
    for (const Row &row : rows) {
        std::filesystem::remove(dir.file("wFilt.txt"));
        const Result r = runFilter({dict, row.begin, row.contains, row.end, "0", "99", out});
        if (!row.words) {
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
