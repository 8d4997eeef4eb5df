/*
 * Checks reading, editing and saving of INI files, first on text in memory and then on real files.
 * An IniFile holds the lines of the text, lookups search them, and edits change single lines so
 * that the rest stays as it was. In write-through mode an edit is saved as part of the call, while
 * a buffered object collects edits until UpdateFile. Saving puts a new file in place of the old
 * one, so a failed save has to leave the old file, its neighbours and its permissions alone.
 */
#include "platform/IniFile.h"
#include "support/ReplaceCheck.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using vyr::IniFile;
using vyrtest::readFile;
using vyrtest::TempDir;
using vyrtest::writeFile;

namespace {

// Holds what a rewrite could easily lose: a comment, blanks around '=', an empty line and a line
// that is no key. Several tests compare whole files with it byte for byte, so a change here also
// changes their expected texts.
const char *kSample = "; settings\n"
                      "[General]\n"
                      "Volume = 800 \n"
                      "Lang=FR\n"
                      "\n"
                      "[ManipParam]\n"
                      "Speed=22\n"
                      "a line without equals\n"
                      "Freq=700\n";

TEST(IniFile, ReadsTable)
{
    // The last section repeats the first in another case. A lookup stops at the first section that
    // matches, so Late is not found although its line is there.
    IniFile ini = IniFile::FromText("[Sec]\n"
                                    "Plain=abc\n"
                                    "Padded=  a b  \n"
                                    "\tTabbed\t=\tx\t\n"
                                    "Empty=\n"
                                    "Eq=a=b\n"
                                    "Quoted=\"q\"\n"
                                    "Dup=first\n"
                                    "Dup=second\n"
                                    "Bytes=\xE9\x80\x81\n"
                                    "noequals\n"
                                    ";C=comment\n"
                                    "=novalue\n"
                                    "[Other]\n"
                                    "Plain=other\n"
                                    "[sec]\n"
                                    "Late=hidden by the first [Sec]\n");
    struct Row {
        const char *what;
        const char *section;
        const char *key;
        const char *expected;
    } rows[] = {
        {"plain value", "Sec", "Plain", "abc"},
        {"section and key without case", "SEC", "plain", "abc"},
        {"blanks around the value trimmed, inner kept", "Sec", "Padded", "a b"},
        {"tabs trimmed around key and value", "Sec", "Tabbed", "x"},
        {"empty value is not the default", "Sec", "Empty", ""},
        {"only the first '=' splits", "Sec", "Eq", "a=b"},
        {"quotes are part of the value", "Sec", "Quoted", "\"q\""},
        {"first of two equal keys wins", "Sec", "Dup", "first"},
        {"bytes are not converted", "Sec", "Bytes", "\xE9\x80\x81"},
        {"line without '=' is no key", "Sec", "noequals", "DEF"},
        {"comment is no key", "Sec", ";C", "DEF"},
        {"missing key", "Sec", "Nope", "DEF"},
        {"missing section", "Nope", "Plain", "DEF"},
        {"second copy of a section is not read", "Sec", "Late", "DEF"},
        {"same key in another section", "Other", "Plain", "other"},
        {"padded names are trimmed", " Sec ", " Plain ", "abc"},
    };
    // The default DEF separates a missing key from one that is present but empty, which reads as
    // "".
    for (const Row &r : rows)
        EXPECT_EQ(ini.ReadString(r.section, r.key, "DEF"), r.expected) << r.what;
}

TEST(IniFile, CaseFoldingCoversWindows1252Capitals)
{
    // In Windows-1252 the capital \xC9 and the small \xE9 are the same letter. Folding only A to Z
    // would miss both the section and the key.
    IniFile ini = IniFile::FromText("[\xC9t\xE9]\nCl\xC9=1\n");
    EXPECT_EQ(ini.ReadString("\xE9T\xC9", "cl\xE9", ""), "1");
}

TEST(IniFile, ReadIntegerTable)
{
    // The whole value has to be a number that fits an int, otherwise the default -1 comes back;
    // there is no partial result, so "12abc" does not give 12. A sign goes before the 0x, not
    // after it.
    struct Row {
        const char *what;
        const char *text;
        int expected;
    } rows[] = {
        {"decimal", "42", 42},
        {"negative", "-17", -17},
        {"plus sign", "+5", 5},
        {"hex after 0x", "0x1F", 31},
        {"hex after 0X upper case", "0XfF", 255},
        {"hex after $", "$10", 16},
        {"negative hex", "-0x10", -16},
        {"trailing garbage", "12abc", -1},
        {"leading garbage", "abc12", -1},
        {"empty", "", -1},
        {"only 0x", "0x", -1},
        {"blank inside", "1 2", -1},
        {"decimal point", "1.5", -1},
        {"int max", "2147483647", 2147483647},
        {"int min", "-2147483648", -2147483647 - 1},
        {"above int max", "2147483648", -1},
        {"far too long", "99999999999999999999999", -1},
        {"two signs", "--3", -1},
        {"sign after 0x", "0x-3", -1},
    };
    for (const Row &r : rows) {
        IniFile ini = IniFile::FromText(std::string("[S]\nK=") + r.text + "\n");
        EXPECT_EQ(ini.ReadInteger("S", "K", -1), r.expected) << r.what;
    }
}

TEST(IniFile, ReadBoolAndFloatTable)
{
    // A bool is read as an integer, where anything but zero is true. The value "yes" is no integer
    // and gives the default, which is why it appears with both defaults; "0x0" is a valid zero and
    // overrides the default true.
    struct BoolRow {
        const char *text;
        bool def;
        bool expected;
    } bools[] = {
        {"1", false, true},  {"0", true, false},    {"2", false, true}, {"-1", false, true},
        {"yes", true, true}, {"yes", false, false}, {"", true, true},   {"0x0", true, false},
    };
    for (const BoolRow &r : bools) {
        IniFile ini = IniFile::FromText(std::string("[S]\nK=") + r.text + "\n");
        EXPECT_EQ(ini.ReadBool("S", "K", r.def), r.expected) << "'" << r.text << "' default " << r.def;
    }
    // The point is the decimal sign, whatever the user's language, so "1,5" falls back to 9.0.
    // "nan" is refused too, although the C library would parse it.
    struct FloatRow {
        const char *text;
        double expected;
    } floats[] = {
        {"1.5", 1.5}, {"-0.25", -0.25}, {"3", 3.0}, {"1e3", 1000.0}, {"+2.5", 2.5},
        {"1,5", 9.0}, {"abc", 9.0},     {"", 9.0},  {"nan", 9.0},    {"1.5x", 9.0},
    };
    for (const FloatRow &r : floats) {
        IniFile ini = IniFile::FromText(std::string("[S]\nK=") + r.text + "\n");
        EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "K", 9.0), r.expected) << "'" << r.text << "'";
    }
}

TEST(IniFile, ListsSectionsKeysAndValuesInFileOrder)
{
    // The first line lies before any section and belongs to none. The second [b] is neither listed
    // nor read, as the first [B] already has that name.
    IniFile ini = IniFile::FromText("top=no section\n[B]\nz=1\na=2\nno key line\n[A]\nk= v \n[b]\nlate=3\n");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(ini.ReadSection("b"), (std::vector<std::string>{"z", "a"}));
    // Values are listed in normalised form: the blanks of "k= v " are gone.
    EXPECT_EQ(ini.ReadSectionValues("A"), (std::vector<std::string>{"k=v"}));
    EXPECT_TRUE(ini.ReadSection("missing").empty());
    EXPECT_TRUE(ini.SectionExists("a"));
    EXPECT_FALSE(ini.SectionExists("C"));
    EXPECT_TRUE(ini.ValueExists("B", "Z"));
    EXPECT_FALSE(ini.ValueExists("B", "top"));
}

TEST(IniFile, WritesKeepPlacesAndAppend)
{
    IniFile ini = IniFile::FromText(kSample);
    // The line is rebuilt from the caller's spelling, so "Volume = 800 " turns into "VOLUME=900".
    EXPECT_TRUE(ini.WriteString("general", "VOLUME", "900"));    // replaced in place
    // The new key goes after the last line with content, before the empty line that separates the
    // sections.
    EXPECT_TRUE(ini.WriteString("General", "Balance", "-3"));    // appended to its section
    EXPECT_TRUE(ini.WriteInteger("ManipParam", "RiseTime", 20)); // appended, section at file end
    // A new section goes to the end of the text with an empty line before it.
    EXPECT_TRUE(ini.WriteBool("Debug", "Trace", true));          // new section
    // Written as 0.1, a short form that still reads back as the same double.
    EXPECT_TRUE(ini.WriteFloat("Debug", "Ratio", 0.1));
    EXPECT_EQ(ini.Text(), "; settings\n"
                          "[General]\n"
                          "VOLUME=900\n"
                          "Lang=FR\n"
                          "Balance=-3\n"
                          "\n"
                          "[ManipParam]\n"
                          "Speed=22\n"
                          "a line without equals\n"
                          "Freq=700\n"
                          "RiseTime=20\n"
                          "\n"
                          "[Debug]\n"
                          "Trace=1\n"
                          "Ratio=0.1\n");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("debug", "ratio", 0), 0.1);
}

TEST(IniFile, DeleteKeyAndEraseSection)
{
    // A second [general] is added because erasing has to treat copies differently from reading: a
    // lookup stops at the first one, but a copy left behind would become readable after the erase.
    IniFile ini = IniFile::FromText(std::string(kSample) + "[general]\nExtra=1\n");
    EXPECT_TRUE(ini.DeleteKey("GENERAL", "lang"));
    // Deleting something that is not there counts as success, since the wanted state is already
    // reached.
    EXPECT_TRUE(ini.DeleteKey("General", "absent"));
    EXPECT_TRUE(ini.DeleteKey("Absent", "absent"));
    EXPECT_FALSE(ini.ValueExists("General", "Lang"));
    EXPECT_TRUE(ini.EraseSection("General")); // both copies go
    EXPECT_TRUE(ini.EraseSection("Absent"));
    // The empty line before [ManipParam] belonged to General and goes with it; the comment above
    // the first section stays.
    EXPECT_EQ(ini.Text(), "; settings\n[ManipParam]\nSpeed=22\na line without equals\nFreq=700\n");
}

TEST(IniFile, RefusesWhatAnIniLineCannotHold)
{
    // Each of these inputs would be read back as something else, for instance the key "a=b" as a
    // key a with a value starting with "b=". They are refused before the text is touched.
    IniFile ini = IniFile::FromText("[S]\nK=v\n");
    struct Row {
        const char *what;
        std::string section, key, value;
    } rows[] = {
        {"line feed in value", "S", "K", "a\nb"},
        {"carriage return in value", "S", "K", "a\rb"},
        {"NUL in value", "S", "K", std::string("a\0b", 3)},
        {"'=' in key", "S", "a=b", "v"},
        {"empty key", "S", "", "v"},
        {"blank key", "S", "  ", "v"},
        {"key starting a section", "S", "[x", "v"},
        {"key starting a comment", "S", ";x", "v"},
        {"']' in section", "a]b", "K", "v"},
        {"empty section", "", "K", "v"},
        {"line feed in section", "a\nb", "K", "v"},
    };
    for (const Row &r : rows) {
        EXPECT_FALSE(ini.WriteString(r.section, r.key, r.value)) << r.what;
        EXPECT_FALSE(ini.LastError().empty()) << r.what;
    }
    EXPECT_EQ(ini.Text(), "[S]\nK=v\n");
}

// No writer can store a NUL, so a value read with NULs is read without them
// (found by fuzzing: a value of NULs was not empty, but saved as empty).
TEST(IniFile, NulBytesInAValueAreNotPartOfIt)
{
    // The length is given because the text contains NULs, at which a plain literal would end: 4 +
    // 8 + 12 + 10 = 34 bytes.
    const std::string text("[S]\nnuls=\0\0\nmixed= a\0b \nblank=\0 \0\n", 34);
    IniFile ini = IniFile::FromText(text);
    EXPECT_EQ(ini.ReadString("S", "nuls", "def"), "");
    EXPECT_EQ(ini.ReadString("S", "mixed", "def"), "ab");
    // Once the NULs are dropped a single blank is left, and trimming removes that as well.
    EXPECT_EQ(ini.ReadString("S", "blank", "def"), "");
    EXPECT_EQ(ini.Text(), text) << "the lines themselves stay as they were";
}

// Found by fuzzing: a CR before the line end was part of the value, and the
// text written back (with LF lines) lost it, so the value changed.
TEST(IniFile, CarriageReturnsAtTheLineEndAreNoPartOfAValue)
{
    // The third text has a section line without its closing bracket; it still opens section S.
    for (const char *text : {"[S]\nk=FR\r\r\n", "[S]\nx=1\nk=FR\r\n", "[S\r\r\nk=FR\r\n"}) {
        IniFile ini = IniFile::FromText(text);
        EXPECT_EQ(ini.ReadString("S", "k", "def"), "FR") << text;
        // The text written out must read the same again, so a value cannot change merely by being
        // saved.
        EXPECT_EQ(IniFile::FromText(ini.Text()).ReadString("S", "k", "def"), "FR") << text;
    }
}

TEST(IniFile, KeepsCrLfLineEnds)
{
    IniFile ini = IniFile::FromText("[S]\r\nK=v\r\n");
    EXPECT_EQ(ini.ReadString("S", "K", ""), "v");
    // The added line takes over the CR LF of the existing ones, so the file does not end up with
    // mixed line ends.
    ini.WriteString("S", "L", "w");
    EXPECT_EQ(ini.Text(), "[S]\r\nK=v\r\nL=w\r\n");
}

// Files as other editors save them: with a UTF-8 byte-order mark (which hid
// the first section), with CR-only line ends, or with a lone CR in a line
// (which stayed inside the value, and no writer could store it again).
TEST(IniFile, ReadsLineEndsAndByteOrderMarksAsEditorsSaveThem)
{
    // A CR with no LF behind it ends a line by itself, while several CRs directly before an LF
    // belong to that one line end. So "[S]\r\r\rK=v\r" has two empty lines after the section, and
    // "[S]\r\r\nK=v\r\r\n" has none.
    struct Row {
        const char *what;
        std::string text;
        const char *section, *key, *value;
        std::string written; // Text(): LF lines unless the first line ends in CR LF
    } rows[] = {
        {"byte-order mark before the first section", "\xEF\xBB\xBF[General]\nVolume=100\n[User]\nCall=F1\n",
         "General", "Volume", "100", "[General]\nVolume=100\n[User]\nCall=F1\n"},
        {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF[General]\nVolume=100\n", "General", "Volume", "100",
         "[General]\nVolume=100\n"},
        {"byte-order mark and CR LF lines", "\xEF\xBB\xBF[General]\r\nVolume=100\r\n", "General", "Volume",
         "100", "[General]\r\nVolume=100\r\n"},
        {"CR-only line ends", "[General]\rVolume=100\rLang=FR\r", "General", "Lang", "FR",
         "[General]\nVolume=100\nLang=FR\n"},
        {"CR-only, no end on the last line", "[General]\rLang=FR", "General", "Lang", "FR",
         "[General]\nLang=FR\n"},
        {"CR runs are empty lines", "[S]\r\r\rK=v\r", "S", "K", "v", "[S]\n\n\nK=v\n"},
        {"a lone CR inside an LF line ends it", "[User]\nName=a\rb=c\n", "User", "b", "c",
         "[User]\nName=a\nb=c\n"},
        {"CRs piled before an LF are one line end", "[S]\r\r\nK=v\r\r\n", "S", "K", "v", "[S]\r\nK=v\r\n"},
    };
    for (const Row &r : rows) {
        IniFile ini = IniFile::FromText(r.text);
        EXPECT_EQ(ini.ReadString(r.section, r.key, "<none>"), r.value) << r.what;
        const std::vector<std::string> sections = ini.ReadSections();
        // With a byte-order mark taken as part of the line, "[General]" would not start with a
        // bracket and the section would be missing here.
        EXPECT_TRUE(!sections.empty() && sections.front() == r.section) << r.what;
        EXPECT_EQ(ini.Text(), r.written) << r.what;
    }
}

// The path is built from dir, so dir has to be declared first. The file itself is not created; a
// test that needs one writes it.
class IniFileOnDisk : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("settings.ini");
};

TEST_F(IniFileOnDisk, MissingFileReadsEmptyAndFirstWriteCreatesIt)
{
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("S", "K", "def"), "def");
    // Opening and reading must not create the file; the first write does.
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(ini.WriteString("S", "K", "v"));
    EXPECT_EQ(readFile(path), "[S]\nK=v\n");
}

TEST_F(IniFileOnDisk, EveryWriteReachesTheFile)
{
    writeFile(path, kSample);
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteString("General", "Lang", "DE"));
    // Reading through a new object shows what is on disk, not what ini has in memory.
    EXPECT_EQ(IniFile(path).ReadString("General", "Lang", ""), "DE");
    ASSERT_TRUE(ini.DeleteKey("General", "Volume"));
    EXPECT_FALSE(IniFile(path).ValueExists("General", "Volume"));
    ASSERT_TRUE(ini.EraseSection("ManipParam"));
    EXPECT_FALSE(IniFile(path).SectionExists("ManipParam"));
    // The empty line at the end belongs to General, so erasing ManipParam leaves it.
    EXPECT_EQ(readFile(path), "; settings\n[General]\nLang=DE\n\n");
}

TEST_F(IniFileOnDisk, TwoWriteThroughObjectsSeeEachOther)
{
    // The settings writers open the file once per key while a caller may hold
    // another object on it: neither may undo the other's write.
    IniFile a(path);
    IniFile b(path);
    ASSERT_TRUE(a.WriteString("S", "A", "1"));
    // Object b was created before a wrote, so it cannot answer from what it loaded at the start.
    EXPECT_EQ(b.ReadString("S", "A", ""), "1");
    ASSERT_TRUE(b.WriteString("S", "B", "2"));
    // If a saved its own older text here, the key B written by b would be lost.
    ASSERT_TRUE(a.WriteString("S", "C", "3"));
    EXPECT_EQ(readFile(path), "[S]\nA=1\nB=2\nC=3\n");
}

TEST_F(IniFileOnDisk, BufferedWritesOnlyOnUpdateFile)
{
    writeFile(path, kSample);
    IniFile ini(path, IniFile::Mode::Buffered);
    // New keys join in the order they are written, and none of the fifty writes reaches the file
    // yet.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(ini.WriteInteger("Memo", "L" + std::to_string(i), i));
    EXPECT_TRUE(ini.Modified());
    EXPECT_EQ(readFile(path), kSample);
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_FALSE(ini.Modified());
    // A second object reads the saved file, and the older section has to be in it too.
    IniFile back(path);
    EXPECT_EQ(back.ReadInteger("memo", "l49", -1), 49);
    EXPECT_EQ(back.ReadString("ManipParam", "Speed", ""), "22");

    ASSERT_TRUE(ini.WriteString("General", "Lang", "NL"));
    // Reload reads the file again, and there Lang is still FR.
    ASSERT_TRUE(ini.Reload()); // drops the unsaved change
    EXPECT_EQ(ini.ReadString("General", "Lang", ""), "FR");
}

TEST_F(IniFileOnDisk, MemoryTextSavedUnderAName)
{
    IniFile ini = IniFile::FromText("[S]\nK=v\n");
    // Text from memory has no file behind it, so saving fails until SetFileName gives it one.
    EXPECT_FALSE(ini.UpdateFile()); // no name yet
    ini.SetFileName(path);
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(readFile(path), "[S]\nK=v\n");
}

TEST_F(IniFileOnDisk, FailedWritesAreReportedAndChangeNothing)
{
    IniFile ini(dir.file("no such folder/settings.ini"));
    EXPECT_FALSE(ini.WriteString("S", "K", "v"));
    EXPECT_NE(ini.LastError().find("no such folder"), std::string::npos);
    // A write-through edit that cannot be saved is not kept in memory either, so the object does
    // not show a value the file lacks.
    EXPECT_EQ(ini.ReadString("S", "K", "def"), "def");

    IniFile buffered(dir.file("no such folder/other.ini"), IniFile::Mode::Buffered);
    // A buffered write succeeds because it touches memory alone; the bad path comes to light in
    // UpdateFile.
    EXPECT_TRUE(buffered.WriteString("S", "K", "v"));
    EXPECT_FALSE(buffered.UpdateFile());
    EXPECT_FALSE(buffered.LastError().empty());
}

TEST_F(IniFileOnDisk, PathsThatCannotHoldAFileFailCleanly)
{
    writeFile(dir.file("plain"), "x");
    // The path runs through a regular file as if it were a folder, which fails for root as well.
    IniFile underFile(dir.file("plain/settings.ini"));
    EXPECT_FALSE(underFile.WriteString("S", "K", "v"));
    EXPECT_EQ(readFile(dir.file("plain")), "x");

    // A folder has the name of the settings file. Reading gives the default, and writing must not
    // put a file in the folder's place.
    std::filesystem::create_directory(path);
    IniFile onFolder(path);
    EXPECT_EQ(onFolder.ReadString("S", "K", "def"), "def");
    EXPECT_FALSE(onFolder.WriteString("S", "K", "v"));
    EXPECT_FALSE(onFolder.LastError().empty());
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

// Opening a pipe to read it waited for a writer without end (the settings
// save hung the window); a device is not opened at all.
TEST_F(IniFileOnDisk, APipeOrADeviceIsNotOpened)
{
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    for (const std::string &name : {path, std::string("/dev/null")}) {
        for (IniFile::Mode mode : {IniFile::Mode::WriteThrough, IniFile::Mode::Buffered}) {
            // On a pipe, opening for reading blocks until someone opens it for writing. No one
            // does here, so the test would hang in this constructor if the file type were not
            // checked first.
            IniFile ini(name, mode);
            EXPECT_TRUE(ini.LoadFailed()) << name;
            EXPECT_NE(ini.LastError().find("Not a regular file"), std::string::npos) << name;
            EXPECT_EQ(ini.ReadString("S", "K", "def"), "def") << name;
            // Write-through fails in WriteString, buffered at the latest in UpdateFile. The
            // combined condition covers both modes, and && skips UpdateFile when the write has
            // already failed.
            EXPECT_FALSE(ini.WriteString("S", "K", "v") && ini.UpdateFile()) << name;
        }
    }
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The pipe must still be a pipe; saving by rename would have replaced it with a regular file.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The first section of a file with a byte-order mark takes a write in its
// place (it was added again at the end, and the old lines stayed first).
TEST_F(IniFileOnDisk, AWriteKeepsTheFirstSectionOfAFileWithAByteOrderMark)
{
    writeFile(path, std::string("\xEF\xBB\xBF") + kSample);
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteString("General", "Lang", "DE"));
    std::string expected = kSample;
    // The expected text comes from kSample without the mark, so the byte-order mark is gone after
    // the save while all other lines keep their bytes.
    expected.replace(expected.find("Lang=FR"), 7, "Lang=DE");
    EXPECT_EQ(readFile(path), expected);
}

TEST_F(IniFileOnDisk, WriteIntoReadOnlyFolderFailsAndLeavesFile)
{
    // Root ignores the permission bits, so the write would succeed and the test would prove
    // nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    writeFile(path, kSample);
    IniFile ini(path);
    // The file itself stays writable. It is the new file beside it that cannot be created in a
    // folder with mode 0500.
    ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
    EXPECT_FALSE(ini.WriteString("General", "Lang", "DE"));
    // Write permission has to come back before the test ends, or the temporary folder could not be
    // emptied.
    chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(ini.ReadString("General", "Lang", ""), "FR");
    EXPECT_EQ(readFile(path), kSample);
}

TEST_F(IniFileOnDisk, ReadOnlyFileIsLeftAsItIs)
{
    // Also for root: the file's own mark decides, as for the profile functions.
    writeFile(path, kSample);
    // Renaming a new file into place needs rights on the folder alone, so the system would let a
    // read-only file be replaced. The refusal has to come from a look at the file's own mode.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    IniFile ini(path);
    EXPECT_FALSE(ini.WriteString("General", "Lang", "DE"));
    EXPECT_FALSE(ini.LastError().empty());
    EXPECT_EQ(ini.ReadString("General", "Lang", ""), "FR");
    IniFile buffered(path, IniFile::Mode::Buffered);
    // In buffered mode the read-only mark does not matter until the save.
    ASSERT_TRUE(buffered.WriteString("General", "Lang", "DE"));
    EXPECT_FALSE(buffered.UpdateFile());
    chmod(path.c_str(), 0644);
    EXPECT_EQ(readFile(path), kSample);
    // The same object that was refused before can write once the mark is gone, so a failure does
    // not stick to it.
    EXPECT_TRUE(ini.WriteString("General", "Lang", "DE"));
}

// What a caller shows the user: the system's reason alone, the file name
// being its own to place.
TEST_F(IniFileOnDisk, AFailedSaveGivesTheSystemsReason)
{
    writeFile(path, kSample);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    IniFile readOnly(path, IniFile::Mode::Buffered);
    readOnly.WriteString("General", "Lang", "DE");
    EXPECT_FALSE(readOnly.UpdateFile());
    EXPECT_EQ(readOnly.LastReason(), std::strerror(EACCES));
    chmod(path.c_str(), 0644);

    // A full disk, as a file size limit gives it to root as well.
    IniFile full(path, IniFile::Mode::Buffered);
    // 4096 letters are well over the limit of 1024 bytes set below, while the old file is far
    // under it.
    full.WriteString("General", "Lang", std::string(4096, 'x'));
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return with EFBIG, which is
    // the error under test.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, because a process without privileges could not raise the
    // hard limit again.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit is restored, since the limit holds for the
    // whole process and would also hit test output sent to a file.
    const bool saved = full.UpdateFile();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(full.LastReason(), std::strerror(EFBIG));
    EXPECT_EQ(readFile(path), kSample);
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path(), path) << "left behind";
}

TEST(IniFileReplace, SavesGoThroughTheOneWriter)
{
    // The helper gets a function that saves one file in a given folder and returns whether that
    // worked. Both modes are run, as they reach the save by different calls.
    vyrtest::ExpectReplacedLikeTheWriter({"write-through", "vyrCw.ini", [](const std::string &folder) {
                                              return IniFile(folder + "vyrCw.ini").WriteString("General", "Lang", "FR");
                                          }});
    vyrtest::ExpectReplacedLikeTheWriter({"buffered", "VyrLog.ini", [](const std::string &folder) {
                                              IniFile ini(folder + "VyrLog.ini", IniFile::Mode::Buffered);
                                              ini.WriteString("Log", "Active", "2");
                                              return ini.UpdateFile();
                                          }});
}

TEST_F(IniFileOnDisk, UnreadableFileIsNeverOverwritten)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    writeFile(path, kSample);
    // Mode 0200 allows writing but not reading. A write that took the unreadable file for an empty
    // one would replace all settings with a single key.
    ASSERT_EQ(chmod(path.c_str(), 0200), 0);
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("General", "Lang", "def"), "def");
    EXPECT_FALSE(ini.WriteString("General", "Lang", "DE"));
    chmod(path.c_str(), 0600);
    EXPECT_EQ(readFile(path), kSample);
}

TEST_F(IniFileOnDisk, ReplacementIsAtomicAndKeepsPermissions)
{
    writeFile(path, kSample);
    // Mode 0640 has to be carried over to the replacement explicitly, as a new file gets its own
    // mode from the process.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteString("General", "Lang", "IT"));
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // The old file exists until the rename, so its inode number cannot be reused for the new one,
    // and different numbers prove a replacement.
    EXPECT_NE(before.st_ino, after.st_ino); // a new file renamed into place
    EXPECT_EQ(after.st_mode & 0777, 0640u);
    // No temporary file left behind.
    int count = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
        count += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(count, 1);
}

TEST_F(IniFileOnDisk, WritesThroughASymlinkToItsTarget)
{
    writeFile(path, kSample);
    std::string link = dir.file("link.ini");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    IniFile ini(link);
    ASSERT_TRUE(ini.WriteString("General", "Lang", "ES"));
    // A rename onto the link's own name would turn the link into a regular file and leave the
    // target with the old text.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(IniFile(path).ReadString("General", "Lang", ""), "ES");
}

// Random garbage must load, answer reads and take writes without crashing,
// and what it writes must read back.
TEST(IniFileFuzz, GarbageNeverCrashes)
{
    // The seed differs from run to run and is printed, so a failure can be repeated by putting the
    // same number here.
    unsigned seed = std::random_device{}();
    std::printf("IniFileFuzz seed %u\n", seed);
    std::mt19937 rng(seed);
    auto byte = [&] { return static_cast<char>(rng() & 0xFF); };
    // Pieces of INI syntax are mixed in because purely random bytes would seldom form a section or
    // a key, and most of the parser would go untested.
    const char *pieces[] = {"[", "]", "=", ";", "\n", "\r\n", "\r", " ", "\t", "0x", "$", "-", "Sec", "Key"};
    for (int round = 0; round < 200; ++round) {
        std::string text;
        int parts = static_cast<int>(rng() % 200);
        for (int i = 0; i < parts; ++i) {
            switch (rng() % 4) {
            case 0:
                text += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
                break;
            case 1:
                // Built with a length, because appending the literal "\0" would add nothing.
                text += std::string(1, '\0');
                break;
            case 2:
                // Now and then a run of 70000 letters makes a very long line; otherwise the run
                // has at most 39.
                text += std::string(rng() % 40 == 0 ? 70000 : rng() % 40, 'x');
                break;
            default:
                text += byte();
            }
        }
        IniFile ini = IniFile::FromText(text);
        for (const std::string &s : ini.ReadSections()) {
            for (const std::string &k : ini.ReadSection(s)) {
                // The results are ignored on purpose: any value will do as long as the call
                // returns.
                ini.ReadInteger(s, k, 0);
                ini.ReadFloat(s, k, 0);
                ini.ReadString(s, k, "");
            }
            ini.ReadSectionValues(s);
        }
        std::string value(rng() % 20, 'v');
        // The random last byte may be a line feed, a CR or a NUL. The write is then refused, and
        // the comparison below is skipped.
        value += byte();
        bool ok = ini.WriteString("Sec", "Key", value);
        if (ok) {
            IniFile back = IniFile::FromText(ini.Text());
            std::string expected = value;
            // Repeats the trimming that reading does, because a value ending in a blank or a tab
            // comes back without it.
            while (!expected.empty() && (expected.back() == ' ' || expected.back() == '\t'))
                expected.pop_back();
            size_t b = 0;
            // Leading blanks can remain only if the value has no 'v' and its one byte is a blank;
            // the loop above has then emptied it already, so b stays 0.
            while (b < expected.size() && (expected[b] == ' ' || expected[b] == '\t'))
                ++b;
            EXPECT_EQ(back.ReadString("Sec", "Key", "?"), expected.substr(b)) << "seed " << seed;
        }
        // Both calls also run after a refused write, when the section may not exist.
        ini.DeleteKey("Sec", "Key");
        ini.EraseSection("Sec");
    }
}

} // namespace
