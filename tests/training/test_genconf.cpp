// TextGen.conf: the dictionary list and the named configurations.
#include "support/TempDir.h"
#include "training/Genconf.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

using vyrtest::readFile;
using vyrtest::TempDir;
using vyrtest::writeFile;

namespace {
// Split because the a after \xE7 is a hex digit and would be taken into the escape.
const std::string kFr = "Fran\xE7"
                        "ais";
}

// Starts with no TextGen.conf at all. Titles and paths run in parallel, so paths[1] belongs to
// "English". The report is empty because both default files exist.
TEST(DictionaryList, MissingSectionGetsBothDefaultsListedInOrder)
{
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "Dicos");
    writeFile(dir.file("Dicos/french.txt"), "a\r\n");
    writeFile(dir.file("Dicos/5desk.txt"), "a\r\n");
    vyr::IniFile conf(TextGenConfPath(dir.path().string()));
    const TDictionaryList list = LoadDictionaryList(conf, dir.file("Dicos/"));
    EXPECT_EQ(list.titles, (std::vector<std::string>{kFr, "English"}));
    EXPECT_EQ(list.paths[1], dir.file("Dicos/5desk.txt"));
    EXPECT_TRUE(list.report.empty());
    // A second IniFile reads the disk again, which shows that the defaults were saved and not just
    // held in conf.
    EXPECT_EQ(vyr::IniFile(dir.file("TextGen.conf")).ReadString("Dicos", kFr, ""), "french.txt");
}

// One bad entry must not cost the others: English still loads while the rest is reported.
TEST(DictionaryList, MissingOrOutsideFilesAreReportedAndLeftOut)
{
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "Dicos");
    writeFile(dir.file("Dicos/5desk.txt"), "a\r\n");
    // This file really exists, so "../secret.txt" can be left out only for lying outside Dicos,
    // not for being absent.
    writeFile(dir.file("secret.txt"), "a\r\n");
    writeFile(dir.file("TextGen.conf"), "[Dicos]\r\nEnglish=5desk.txt\r\nOut=../secret.txt\r\n");
    vyr::IniFile conf(dir.file("TextGen.conf"));
    const TDictionaryList list = LoadDictionaryList(conf, dir.file("Dicos/"));
    EXPECT_EQ(list.titles, std::vector<std::string>{"English"});
    // The section does not name french.txt, yet its absence is reported: a default is looked for
    // even when the section is already there.
    EXPECT_NE(list.report.find(dir.file("Dicos/french.txt") + " not found\n"), std::string::npos);
    EXPECT_NE(list.report.find("../secret.txt not found"), std::string::npos);
    // "Please see configuration" has 24 characters, so finding it at size - 24 means that the
    // report ends with it.
    EXPECT_EQ(list.report.rfind("Please see configuration"), list.report.size() - 24);
}

// Tells two kinds of bad row apart: one with a blank file name is dropped and the rest saved,
// while one the file could not hold faithfully makes the whole write fail.
TEST(DictionaryRows, ApplyDropsIncompleteRowsAndRefusesUnstorableOnes)
{
    TempDir dir;
    const std::string path = dir.file("TextGen.conf");
    writeFile(path, "[Dicos]\r\nEnglish=5desk.txt\r\n[Configurations]\r\nDefault=x|\r\n");
    std::string error;
    ASSERT_TRUE(
        WriteDictionaryRows(path, {{"English", "5desk.txt"}, {"No file", " "}, {"Mine", "mine.txt"}}, error));
    vyr::IniFile conf(path);
    EXPECT_EQ(conf.ReadSection("Dicos"), (std::vector<std::string>{"English", "Mine"}));
    // Only [Dicos] is rewritten; the other section must come through unchanged.
    EXPECT_EQ(conf.ReadString("Configurations", "Default", ""), "x|");
    const std::string before = readFile(path);
    // Each bad row follows a good one, and the file must stay byte for byte the same, so "Ok" is
    // not saved either. The three hold "=" in the title, a path leading out of the folder, and a
    // title starting with "[".
    for (const auto &bad : TDicoRows{{"a=b", "x.txt"}, {"Up", "../x.txt"}, {"[x", "x.txt"}}) {
        EXPECT_FALSE(WriteDictionaryRows(path, {{"Ok", "ok.txt"}, bad}, error)) << bad.first;
        EXPECT_EQ(readFile(path), before) << bad.first;
    }
}

TEST(DictionaryRows, AFileNameWithBlanksAroundItIsRefusedNotChanged)
{
    // The ini reads values trimmed: " b.txt" would be saved and then read as
    // "b.txt", another file.
    struct Case {
        const char *what, *name;
        bool stored;
    } cases[] = {
        {"a blank before", " b.txt", false},      {"a blank after", "b.txt ", false},
        {"a tab before", "\tb.txt", false},       {"blanks on both sides", "  b.txt  ", false},
        {"a blank inside", "my words.txt", true},
    };
    // Every case gets a new folder and an empty file, so nothing stored by one can be read by the
    // next.
    for (const Case &c : cases) {
        TempDir dir;
        const std::string path = dir.file("TextGen.conf");
        writeFile(path, "");
        std::string error;
        const TDicoRows rows{{"T", c.name}};
        EXPECT_EQ(WriteDictionaryRows(path, rows, error), c.stored) << c.what;
        vyr::IniFile back(path);
        if (c.stored) {
            EXPECT_EQ(ReadDictionaryRows(back), rows) << c.what;
        } else {
            EXPECT_NE(error.find("blank"), std::string::npos) << c.what << ": " << error;
            // Refused also means untouched: the file is as empty as it was made.
            EXPECT_EQ(readFile(path), "") << c.what;
        }
    }
}

// Reading is lenient and writing strict: a repeated title in the file is merged, but one among the
// rows to save is an error.
TEST(DictionaryRows, ATitleWrittenTwiceReadsOnceAndWhatIsSavedReadsBack)
{
    // Ini names ignore case: "A" is the key "a" written again.
    TempDir dir;
    const std::string path = dir.file("TextGen.conf");
    // The section name lacks its "]" and must still be found. The first "a=1" wins over the later,
    // empty "A=", giving the single row {"a", "1"}.
    writeFile(path, "[Dicos\na=1\nA=\n");
    vyr::IniFile conf(path);
    const TDicoRows rows = ReadDictionaryRows(conf);
    EXPECT_EQ(rows, (TDicoRows{{"a", "1"}}));
    std::string error;
    ASSERT_TRUE(WriteDictionaryRows(path, rows, error)) << error;
    vyr::IniFile back(path);
    EXPECT_EQ(ReadDictionaryRows(back), rows);

    // Rows typed twice in the editor are refused rather than merged.
    const std::string before = readFile(path);
    EXPECT_FALSE(WriteDictionaryRows(path, {{"Mine", "x.txt"}, {"MINE", "y.txt"}}, error));
    EXPECT_NE(error.find("twice"), std::string::npos) << error;
    EXPECT_EQ(readFile(path), before);

    // The row's value "1" is a file name, so a file of that name lets the title into the list,
    // where it must appear once.
    std::filesystem::create_directories(dir.path() / "Dicos");
    writeFile(dir.file("Dicos/1"), "a\r\n");
    const TDictionaryList list = LoadDictionaryList(conf, dir.file("Dicos/"));
    EXPECT_EQ(std::count(list.titles.begin(), list.titles.end(), "a"), 1);
}

// As for the dictionaries, the first spelling is kept: "A" and "a" load as "A", followed by
// "Default", which is added because the file has none. Saving and loading again must change
// nothing.
TEST(Configurations, ANameWrittenTwiceLoadsOnceAndSavesAsItLoaded)
{
    TempDir dir;
    const std::string path = dir.file("TextGen.conf");
    writeFile(path, "[Configurations\nA=\na=\n");
    vyr::IniFile conf(path);
    TGenConfigs first;
    first.Load(conf, "");
    EXPECT_EQ(first.names, (std::vector<std::string>{"A", "Default"}));
    std::string error;
    ASSERT_TRUE(first.Save(path, error)) << error;
    vyr::IniFile back(path);
    TGenConfigs again;
    again.Load(back, "");
    EXPECT_EQ(again.names, first.names);
}

// Takes the configurations through a full life in memory and on disk. The second object, d,
// isolates the switching, so its flag is not mixed up with the additions made to c.
TEST(Configurations, AddSwitchDeleteAndSaveRoundTrip)
{
    TempDir dir;
    const std::string path = dir.file("TextGen.conf");
    vyr::IniFile conf(path);
    TGenConfigs c;
    // The second argument becomes the value of "Default" when the file has none. It is written
    // into conf at once, but does not count as a change by the user.
    c.Load(conf, "design|");
    EXPECT_EQ(conf.ReadString("Configurations", "Default", ""), "design|");
    EXPECT_EQ(c.names, std::vector<std::string>{"Default"});
    EXPECT_FALSE(c.configsChanged);

    // None of the three refusals may set the changed flag. Names are compared without case, so
    // "default" is taken already.
    EXPECT_EQ(c.Add("default", "x|"), TGenConfigs::AddResult::Duplicate);
    EXPECT_EQ(c.Add("  ", "x|"), TGenConfigs::AddResult::Empty);
    EXPECT_EQ(c.Add("a=b", "x|"), TGenConfigs::AddResult::Unstorable);
    EXPECT_FALSE(c.configsChanged);
    // The blanks around the name are trimmed and the new entry becomes the current one, at index 1
    // after "Default".
    ASSERT_EQ(c.Add(" Koch1 ", "koch|"), TGenConfigs::AddResult::Added);
    EXPECT_EQ(c.currentConfig, 1);
    EXPECT_EQ(c.names[1], "Koch1");
    // Switching back and forth without a change stores nothing new.
    TGenConfigs d;
    d.Load(conf, "design|");
    d.Add("B", "b|");
    // Cleared so that from here on only Switch() can set it.
    d.configsChanged = false;
    // Switch() takes the index to go to and the present settings of the one being left, and
    // returns the stored settings of the one entered. B is current and still "b|", so nothing
    // changes; two calls later it is left with "b2|", which is stored and sets the flag.
    EXPECT_EQ(d.Switch(0, "b|"), "design|");
    EXPECT_EQ(d.Switch(1, "design|"), "b|");
    EXPECT_FALSE(d.configsChanged);
    EXPECT_EQ(d.Switch(0, "b2|"), "design|");
    EXPECT_TRUE(d.configsChanged);
    EXPECT_EQ(d.StringOf("B"), "b2|");

    // "Default" stays; another is deleted and the one before becomes current.
    c.currentConfig = 0;
    EXPECT_EQ(c.DeleteCurrent(), TGenConfigs::DeleteResult::IsDefault);
    std::string error;
    ASSERT_TRUE(c.Save(path, error)) << error;
    // Read from a new IniFile, so the value comes from the saved file.
    EXPECT_EQ(vyr::IniFile(path).ReadString("Configurations", "Koch1", ""), "koch|");
    c.currentConfig = 1;
    EXPECT_EQ(c.DeleteCurrent(), TGenConfigs::DeleteResult::Deleted);
    EXPECT_EQ(c.currentConfig, 0);
    ASSERT_TRUE(c.Save(path, error));
    // The deleted name must vanish from the file too: Save() removes old keys as well as writing
    // the present ones.
    EXPECT_EQ(vyr::IniFile(path).ReadSection("Configurations"), std::vector<std::string>{"Default"});
}

// The folder "missing" was never made, so the file cannot be created there. Save() must return
// false with a message and not make the folder itself.
TEST(Configurations, AFailedSaveSaysWhy)
{
    TempDir dir;
    TGenConfigs c;
    vyr::IniFile conf(dir.file("TextGen.conf"));
    c.Load(conf, "d|");
    std::string error;
    EXPECT_FALSE(c.Save(dir.file("missing/TextGen.conf"), error));
    EXPECT_FALSE(error.empty());
}
