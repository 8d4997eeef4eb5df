/*
 * Tests how message texts are read from ini files into a TListeAssoc, how their %s and %d slots
 * are filled, and how TTranslation looks up the texts of forms and components. The fixture tests
 * write small files into a temporary folder, load them and compare what the table or translation
 * then answers. What the language functions want to show goes through a notifier into one shared
 * list, which a test takes out and compares. Two tests go further: one feeds random bytes, the
 * other reads a table from several threads while it is reloaded.
 */
#include "core/Flanguage.h"
#include "core/ListeAssoc.h"
#include "support/TempDir.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <regex>
#include <thread>
#include <vector>

namespace {

// What the language functions asked to show, in order.
std::mutex noticesLock;
// Read and written only with noticesLock held. SetUp() empties it, so the notices of one test do
// not reach the next.
std::vector<std::string> notices;

// A free function because SetLanguageNotifier() is given its address, which is why the list lives
// outside the fixture. It locks since GetMsgText() also runs on reader threads in one test, and a
// missing id would report from there.
void recordNotice(const std::string &text)
{
    std::lock_guard<std::mutex> guard(noticesLock);
    notices.push_back(text);
}

class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::lock_guard<std::mutex> guard(noticesLock);
        notices.clear();
        SetLanguageNotifier(&recordNotice);
    }
    // Takes recordNotice out again, so that code run outside this fixture no longer adds to the
    // list.
    void TearDown() override { SetLanguageNotifier(nullptr); }

    // Hands over the notices and empties the list under one lock, so a second call gives only what
    // came in between.
    std::vector<std::string> takeNotices()
    {
        std::lock_guard<std::mutex> guard(noticesLock);
        return std::exchange(notices, {});
    }
    // The name is the same on each call: a test that loops over bodies counts on the new file
    // taking the place of the last.
    std::string writeMessages(const std::string &body)
    {
        std::string path = dir.file("VyrMsgL.ini");
        vyrtest::writeFile(path, body);
        return path;
    }
    // Get() answers a negative index for an absent id. Turning that into a marker keeps a missing
    // text apart from one that is present but empty.
    static std::string text(TListeAssoc &table, const std::string &id)
    {
        std::string value;
        return table.Get(id, value) >= 0 ? value : std::string("<absent>");
    }

    // GoogleTest builds a new fixture object for each test, so no test finds the files of another.
    vyrtest::TempDir dir;
};

} // namespace

TEST(LangCode, IndexToCodeAndBack)
{
    struct Row {
        int index;
        const char *code;
    } rows[] = {{0, "EN"}, {1, "FR"}, {2, "DE"}, {3, "NL"},  {4, "IT"},
                {5, "ES"}, {6, "PO"}, {7, "EN"}, {-1, "EN"}, {1000, "EN"}};
    for (auto &row : rows)
        EXPECT_EQ(GetLangCode(row.index), row.code) << row.index;
    // The way back holds for 0 to 6 only: index 7 gives "EN", which would come back as 0.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(GetLangIndex(GetLangCode(i)), i);
    // An unknown code answers 0, the same as "EN", so the result alone does not tell the two
    // apart.
    EXPECT_EQ(GetLangIndex("fr"), 0) << "codes compare exactly";
    EXPECT_EQ(GetLangIndex("English"), 0);
    EXPECT_EQ(GetLangIndex(""), 0);
}

// Slots are filled from left to right, and %s and %d alike take the next string. In "%%s" the
// first percent is followed by neither s nor d and stays, while the second opens a slot, so "A"
// gives "%A".
TEST(FormatMsg, FillsOnlyPercentSAndPercentD)
{
    struct Row {
        const char *what;
        std::string text;
        std::vector<std::string> args;
        std::string expected;
    } rows[] = {
        {"two slots in order", "%s (%d)", {"Writing sound file", "3"}, "Writing sound file (3)"},
        {"three %s slots", "A %s B %s C %s", {"1", "2", "3"}, "A 1 B 2 C 3"},
        {"missing argument gives empty", "File %s not found %s", {"x"}, "File x not found "},
        {"no arguments at all", "Overwrite %s?", {}, "Overwrite ?"},
        {"extra arguments dropped", "Replace it?", {"/tmp/a", "b"}, "Replace it?"},
        {"other conversions stay", "%n %x %p %.*s %%s 100%", {"A"}, "%n %x %p %.*s %A 100%"},
        {"lone percent at the end", "50%", {"A"}, "50%"},
        {"adjacent slots", "%s%s%d", {"a", "b", "7"}, "ab7"},
        {"argument with percent is not rescanned", "%s-%s", {"%s", "x"}, "%s-x"},
        {"Windows-1252 bytes pass through", "Ouvrir %s \xE9t\xE9", {"\xC7"}, "Ouvrir \xC7 \xE9t\xE9"},
    };
    for (auto &row : rows)
        EXPECT_EQ(FormatMsgList(row.text, row.args), row.expected) << row.what;
    // Here the arguments keep their own types and are turned into text by them, not by the slot:
    // the unsigned 4294967295 under %d does not become -1.
    EXPECT_EQ(FormatMsg("%s (%d)", std::string("Part"), 12), "Part (12)");
    EXPECT_EQ(FormatMsg("%d/%d", -1, 4294967295u), "-1/4294967295");
}

TEST_F(LanguageTest, LoadsOneLanguageWithLineBreaks)
{
    auto path = writeMessages("[SystemMessages]\n"
                              "EN_M00013=File exists\\nReplace?\n"
                              "EN_X00014=wrong prefix\n"
                              "en_M00015=wrong case\n"
                              "FR_M00013=Le fichier existe\n"
                              "EN_M00016=  trimmed  \n"
                              "EN_M00017=\n"
                              "[Other]\n"
                              "EN_M00018=other section\n");
    TListeAssoc table;
    EXPECT_EQ(LoadSystemMessages(&table, liEN, path), 0);
    EXPECT_EQ(text(table, "00013"), "File exists\nReplace?");
    EXPECT_EQ(text(table, "00014"), "<absent>");
    EXPECT_EQ(text(table, "00015"), "<absent>");
    EXPECT_EQ(text(table, "00016"), "trimmed");
    EXPECT_EQ(text(table, "00017"), "") << "an empty text is still a text";
    EXPECT_EQ(text(table, "00018"), "<absent>");
    // 00013, 00016 and 00017. The count would also show a rejected line stored under some
    // unexpected id.
    EXPECT_EQ(table.Count(), 3);
    EXPECT_TRUE(takeNotices().empty());
}

TEST_F(LanguageTest, SecondLanguageKeepsTextsItLacks)
{
    auto path = writeMessages("[SystemMessages]\n"
                              "EN_M00001=one\nEN_M00002=two\n"
                              "FR_M00001=un\n");
    TListeAssoc table;
    LoadSystemMessages(&table, liEN, path);
    // Loading adds to the table instead of clearing it first: French replaces 00001 and leaves the
    // English 00002 in place.
    LoadSystemMessages(&table, liFR, path);
    EXPECT_EQ(text(table, "00001"), "un");
    EXPECT_EQ(text(table, "00002"), "two");
    // An index out of range reads English.
    LoadSystemMessages(&table, 9, path);
    EXPECT_EQ(text(table, "00001"), "one");
}

TEST_F(LanguageTest, MissingFileShowsItsNameAndKeepsTheTable)
{
    TListeAssoc table;
    table.Put("00001", "kept");
    std::string path = dir.file("absent.ini");
    // The result is 0 here as after a good load, so only the notice tells that the file was
    // missing.
    EXPECT_EQ(LoadSystemMessages(&table, liFR, path), 0);
    EXPECT_EQ(text(table, "00001"), "kept");
    EXPECT_EQ(takeNotices(), std::vector<std::string>{"File " + path + " not found"});
}

TEST_F(LanguageTest, MissingIdGivesItsOwnText)
{
    TListeAssoc table;
    table.Put("00013", "there");
    EXPECT_EQ(GetMsgText("00013", &table), "there");
    EXPECT_TRUE(takeNotices().empty());
    EXPECT_EQ(GetMsgText("00999", &table), "Message not found : 00999");
    // A null table is answered like a table that lacks the id.
    EXPECT_EQ(GetMsgText("00998", nullptr), "Message not found : 00998");
    // One notice for each failed lookup, in the order of the calls; the lookup that succeeded
    // added none.
    EXPECT_EQ(takeNotices(),
              (std::vector<std::string>{"Message not found : 00999", "Message not found : 00998"}));
    // An id holding a format character is shown as it is.
    EXPECT_EQ(GetMsgText("%s%n", &table), "Message not found : %s%n");
}

TEST_F(LanguageTest, BadFilesLoadWithoutHarm)
{
    // 1048576 characters, used as a value, as a section name and as a key, to go past any small
    // fixed line length.
    std::string longLine(1 << 20, 'x');
    struct Row {
        const char *what;
        std::string body;
        int expectedCount;
    } rows[] = {
        {"empty file", "", 0},
        {"no section", "EN_M00001=a\n", 0},
        {"garbage lines around a good key",
         "\x01\x02garbage\n[Sys\n]]]\n=novalue\n[SystemMessages]\nnoequals\nEN_M00001=good\n==\n", 1},
        {"very long value", "[SystemMessages]\nEN_M00001=" + longLine + "\n", 1},
        {"very long key and section",
         "[" + longLine + "]\n" + longLine + "=1\n[SystemMessages]\nEN_M" + longLine + "=2\n", 1},
        {"bytes outside Windows-1252 and UTF-8",
         "[SystemMessages]\nEN_M00001=\x81\x8D\x8F\x90\x9D\xC3\xA9\xFF\n\xFE\xFF=x\n", 1},
        {"NUL bytes",
         std::string("[SystemMessages]\nEN_M00001=a") + std::string(1, '\0') + "b\nEN_M00002=c\n", 2},
        {"short keys", "[SystemMessages]\nEN_M=empty id\nEN_M1=short\n", 1},
        {"CR LF line ends", "[SystemMessages]\r\nEN_M00001=crlf\r\n", 1},
    };
    for (auto &row : rows) {
        // A fresh table for each row, since loading keeps what is already there and the counts
        // would add up.
        TListeAssoc table;
        EXPECT_EQ(LoadSystemMessages(&table, liEN, writeMessages(row.body)), 0) << row.what;
        EXPECT_EQ(table.Count(), row.expectedCount) << row.what;
    }
    // The count in the CR LF row would be 1 even if the carriage return stayed in the value, so
    // the text itself is compared here.
    TListeAssoc table;
    LoadSystemMessages(&table, liEN, writeMessages("[SystemMessages]\r\nEN_M00001=crlf\r\n"));
    EXPECT_EQ(text(table, "00001"), "crlf");
}

TEST_F(LanguageTest, RandomBytesNeverCrash)
{
    unsigned seed = std::random_device{}();
    if (const char *fixed = std::getenv("VYR_TEST_SEED"))
        seed = static_cast<unsigned>(std::strtoul(fixed, nullptr, 10));
    std::printf("RandomBytesNeverCrash seed %u (set VYR_TEST_SEED to repeat)\n", seed);
    std::mt19937 rng(seed);
    // Bytes drawn at random would hardly ever spell the section header or a key prefix. Mixing in
    // these pieces about one time in three takes the input further into the loader.
    const std::string pieces[] = {
        "[SystemMessages]", "\n", "\r\n", "=", "EN_M", "FR_M", "\\n", "%s", "[", "]", ";"};
    for (int round = 0; round < 200; ++round) {
        std::string body;
        int n = static_cast<int>(rng() % 400);
        for (int i = 0; i < n; ++i) {
            if (rng() % 3 == 0)
                body += pieces[rng() % std::size(pieces)];
            else
                body += static_cast<char>(rng() % 256);
        }
        TListeAssoc table;
        // The index runs from -1 to 7, one step beyond the valid 0 to 6 on either side.
        LoadSystemMessages(&table, static_cast<int>(rng() % 9) - 1, writeMessages(body));
        // Nothing is compared here: the loop passes if reading back and formatting each stored
        // text ends normally.
        for (int i = 0; i < table.Count(); ++i) {
            std::string key, value;
            table.GetAt(i, key, value);
            FormatMsg(value, "a", 1, "b"); // a damaged text is never a printf format
        }
        TTranslation translation;
        translation.Load(dir.file("VyrMsgL.ini"), static_cast<int>(rng() % 7));
        translation.Component("frmAutoManip", "cmdStopCQ");
    }
    SUCCEED();
}

TEST_F(LanguageTest, ReadersNeverSeeAHalfLoadedTable)
{
    std::string body = "[SystemMessages]\n";
    for (int i = 0; i < 300; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "%05d", i);
        body += std::string("EN_M") + id + "=english\n";
        // The literal is split because a hex escape takes in every hex digit that follows, and the
        // "a" of "ais" is one.
        body += std::string("FR_M") + id + "=fran\xE7" + "ais\n";
    }
    auto path = writeMessages(body);
    TListeAssoc table;
    // English must be in before the readers start. On an empty table they would get "Message not
    // found" and count it as bad.
    LoadSystemMessages(&table, liEN, path);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    // The reader number t is captured by value because the loop changes it while the threads run.
    // The rest is captured by reference and outlives the threads, which are joined below.
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&, t] {
            int i = t;
            while (!stop.load()) {
                char id[8];
                std::snprintf(id, sizeof id, "%05d", i++ % 300);
                std::string got = GetMsgText(id, &table);
                if (got != "english" && got != "fran\xE7"
                                               "ais")
                    ++bad;
            }
        });
    // Even rounds load French and odd ones English, so a reader may see either text but never a
    // missing id.
    for (int round = 0; round < 40; ++round)
        LoadSystemMessages(&table, round % 2 ? liEN : liFR, path);
    // Must come before the joins: the readers loop until they see it.
    stop = true;
    for (auto &r : readers)
        r.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(table.Count(), 300);
}

TEST_F(LanguageTest, TranslationLooksUpFormAndComponent)
{
    std::string path = dir.file("progL.ini");
    // A form has a section of its own name, a component one named form.component, and the language
    // code starts each key. FRMMAIN.cmdGo stands before frmMain.cmdGo, and since case does not
    // count the first of the two wins.
    vyrtest::writeFile(path, "[frmMain]\nEN.Text=Main\nFR.Text=Principal\nFR.Hint=Astuce\n"
                             "[FRMMAIN.cmdGo]\nFR.Text=Aller\n"
                             "[frmMain.cmdEmpty]\nFR.Text=\nFR.Hint=\n"
                             "[frmMain.cmdGo]\nFR.Text=second section loses\n");
    TTranslation fr;
    ASSERT_TRUE(fr.Load(path, liFR));
    EXPECT_EQ(fr.Form("frmMain").text, "Principal");
    EXPECT_EQ(fr.Form("frmMain").hint, "Astuce");
    EXPECT_EQ(fr.Component("frmMain", "cmdGo").text, "Aller") << "section names compare without case";
    EXPECT_EQ(fr.Component("frmMain", "cmdEmpty").text, "");
    // An empty component name does not fall back to the form's own "Principal".
    EXPECT_EQ(fr.Component("frmMain", "").text, "");
    EXPECT_EQ(fr.Form("frmOther").text, "");
    TTranslation de;
    // True means that the file was read, not that it holds texts in this language.
    ASSERT_TRUE(de.Load(path, liDE));
    EXPECT_EQ(de.Form("frmMain").text, "") << "no German entry: the design text stays";
    TTranslation none;
    EXPECT_FALSE(none.Load(dir.file("absent.ini"), liEN));
}

// A data folder made by an older version: what its files lack comes from
// the files shipped beside the program, and the user's own texts win.
TEST_F(LanguageTest, TextsTheDataFolderLacksComeFromTheShippedFile)
{
    const std::string shipped = dir.file("bin/VyrMsgL.ini");
    std::filesystem::create_directories(dir.file("bin"));
    vyrtest::writeFile(shipped, "[SystemMessages]\nFR_M00001=livr\xE9\nFR_M00440=Nouveau %s (%s)\\nperdu\n"
                                "EN_M00441=English only\n");
    // 00001 is in both files, 00002 only here and 00440 only in the shipped one, so each way of
    // merging shows.
    const std::string own = writeMessages("[SystemMessages]\nFR_M00001=le mien\nFR_M00002=ancien\n");
    TListeAssoc table;
    LoadSystemMessages(&table, liFR, own, shipped);
    EXPECT_EQ(text(table, "00001"), "le mien");
    EXPECT_EQ(text(table, "00002"), "ancien");
    EXPECT_EQ(text(table, "00440"), "Nouveau %s (%s)\nperdu");
    EXPECT_EQ(text(table, "00441"), "<absent>") << "another language's text is not taken";
    EXPECT_TRUE(takeNotices().empty());
    // Without the user's file the shipped texts still serve, and the
    // missing file is named; a relative or absent shipped file adds nothing.
    TListeAssoc alone;
    LoadSystemMessages(&alone, liFR, dir.file("absent.ini"), shipped);
    EXPECT_EQ(text(alone, "00001"), "livr\xE9");
    EXPECT_EQ(takeNotices(), std::vector<std::string>{"File " + dir.file("absent.ini") + " not found"});
    for (const std::string &none : {std::string("VyrMsgL.ini"), dir.file("bin/none.ini"), std::string()}) {
        TListeAssoc t;
        // The user's file is present each time, so 00440 could only have come from the third path.
        LoadSystemMessages(&t, liFR, own, none);
        EXPECT_EQ(text(t, "00440"), "<absent>") << none;
    }

    const std::string shippedL = dir.file("bin/progL.ini");
    vyrtest::writeFile(shippedL, "[frmMain.cmdNew]\nFR.Text=Nouveau\nFR.Hint=Astuce livr\xE9"
                                 "e\n"
                                 "[frmMain.cmdGo]\nFR.Text=Aller livr\xE9\nFR.Hint=Aide livr\xE9"
                                 "e\n");
    const std::string ownL = dir.file("progL.ini");
    // Only the text is given here, not the hint. The lookup below finds "Mon aller" with the
    // shipped hint, so the files are merged key by key and not section by section.
    vyrtest::writeFile(ownL, "[frmMain.cmdGo]\nFR.Text=Mon aller\n");
    TTranslation fr;
    ASSERT_TRUE(fr.Load(ownL, liFR, shippedL));
    EXPECT_EQ(fr.Component("frmMain", "cmdNew").text, "Nouveau");
    EXPECT_EQ(fr.Component("frmMain", "cmdGo").text, "Mon aller");
    EXPECT_EQ(fr.Component("frmMain", "cmdGo").hint, "Aide livr\xE9"
                                                     "e");
    TTranslation missing;
    // False reports the user's missing file, yet the shipped texts are loaded and can be looked
    // up.
    EXPECT_FALSE(missing.Load(dir.file("absent.ini"), liFR, shippedL));
    EXPECT_EQ(missing.Component("frmMain", "cmdGo").text, "Aller livr\xE9");
}
