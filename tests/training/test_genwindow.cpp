// The generator window and the dictionary editor over a fake host and a
// temporary data folder, with the real word filter.
#include "FakeGenHost.h"
#include "platform/QtBridge.h"
#include "support/ReplaceCheck.h"
#include "support/TempDir.h"
#include "training/Fgeredicos.h"
#include "support/ScriptClock.h"
#include "training/Frmgentexte.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utility>

using vyrtest::readFile;
using vyrtest::TempDir;
using vyrtest::writeFile;

namespace {

// What the first opening must write for Default. Spelled out here rather than built from the
// settings, so a change in the saved format fails the test.
const char *kDesign =
    "O|ABCDEFGHIJKLMNOPQRSTUVWXYZ|1|O|0123456789|1|N|(),.!'\"=-<+*/|1|N||1|N|0|1|F|5|1|27|32|O|O|O|"
    "O|0|O|32|O|O|O|O|N|05|00|N|05|00|F|5|1|27||||0|";

// Gives each test its own data folder with two small dictionaries. Both hold five-letter words in
// "qu", so reading the wrong language shows in the result.
struct GenFixture : ::testing::Test {
    GenFixture() : host(dir.path().string() + "/")
    {
        std::filesystem::create_directories(dir.path() / "Dicos");
        writeFile(dir.file("Dicos/french.txt"), "quai\r\nQuint\r\nquota\r\nquatre\r\nsoleil\r\n");
        writeFile(dir.file("Dicos/5desk.txt"), "queen\r\nQuite\r\nhouse\r\n");
    }
    void open()
    {
        // The new window is built before the old one is destroyed, so a second call in a test
        // reads the files while the earlier window still exists.
        form = std::make_unique<TfrmGenText>(host);
        form->show();
    }
    void decorationsOff()
    {
        // Covers the groups' four boxes and the words' four, so the inserted text is nothing but
        // groups and words.
        for (QCheckBox *c : {form->chkRetCharBefore, form->chkVVV, form->chkPlus, form->chkRetCharAfter,
                             form->chkRetCharBefore2, form->chkVVV2, form->chkPlus2, form->chkRetCharAfter2})
            c->setChecked(false);
    }
    // The order of these members matters: the host is built from the folder's path, and the
    // window, declared last, is destroyed first while the host it refers to still exists.
    TempDir dir;
    FakeGenHost host;
    std::unique_ptr<TfrmGenText> form;
};

} // namespace

TEST_F(GenFixture, FirstOpeningWritesTheDesignDefaultAndListsTheDictionaries)
{
    open();
    vyr::IniFile conf(dir.file("TextGen.conf"));
    EXPECT_EQ(conf.ReadString("Configurations", "Default", ""), kDesign);
    EXPECT_EQ(conf.ReadString("Dicos", "English", ""), "5desk.txt");
    ASSERT_EQ(form->cmbLangue->count(), 2);
    // The file holds this name in Windows-1252, so the correct accent shows that it was converted
    // for display.
    EXPECT_EQ(form->cmbLangue->itemText(0), QString::fromUtf8("Français"));
    EXPECT_EQ(form->cmbGrLangue->itemText(1), "English");
    EXPECT_EQ(form->cmbLangue->currentIndex(), 0);
    EXPECT_TRUE(host.shown.empty());
    form->close();
    EXPECT_TRUE(host.asked.empty()); // nothing changed: no question
}

TEST_F(GenFixture, ThreeDigitGroupsAreInsertedAndTheRunReported)
{
    open();
    decorationsOff();
    form->chkAlpha->setChecked(false);
    form->txtNbGroupes->setText("3");
    form->txtNbMots->setText("0");
    form->cmdGenerer->click();
    ASSERT_EQ(host.inserted.size(), 1u);
    // Three groups of five digits with their spaces, 3 * 6. The word count of 0 adds nothing, not
    // even a second insertion.
    EXPECT_EQ(host.inserted[0].size(), 18u);
    EXPECT_EQ(host.shown, std::vector<std::string>{"00203"});
    // Counts 0 and 0: only the message.
    form->txtNbGroupes->setText("0");
    form->cmdGenerer->click();
    // The insertion count stays at one: an empty result is not sent to the host, though the run is
    // still reported.
    EXPECT_EQ(host.inserted.size(), 1u);
    EXPECT_EQ(host.shown.size(), 2u);
}

TEST_F(GenFixture, WordsBeginningWithQuOfFiveLettersKeepTheirCase)
{
    open();
    decorationsOff();
    form->txtNbGroupes->setText("0");
    form->txtNbMots->setText("40");
    // The blanks are trimmed, as the field shows after the run, and the match ignores case, since
    // both Quint and quota are found.
    form->txtBeginWith->setText("  qu ");
    form->rdbWFixe->setChecked(true);
    form->txtSz->setText("5");
    form->cmdGenerer->click();
    EXPECT_EQ(form->txtBeginWith->text(), "qu");
    ASSERT_EQ(host.inserted.size(), 1u) << testing::PrintToString(host.shown);
    // A set, because 40 draws from two words repeat them. Both are practically certain to turn up.
    std::set<std::string> seen;
    std::string word;
    // Each word is followed by a space, so the last one is stored too and nothing remains in the
    // buffer.
    for (char c : host.inserted[0]) {
        if (c == ' ') {
            seen.insert(word);
            word.clear();
        } else {
            word += c;
        }
    }
    // Of the French words, quai is too short and quatre too long. Words from the English list,
    // queen or Quite, would mean the wrong dictionary was filtered.
    EXPECT_EQ(seen, (std::set<std::string>{"Quint", "quota"}));
    // Count alone shows what the filter printed.
    form->cmdWordFilter->click();
    EXPECT_EQ(form->lblNbWords->text(), "2");
}

// The filter's result is replaced through a link to it, keeping its mode,
// and no file beside it named like an older temporary file is touched.
TEST_F(GenFixture, TheFilterResultKeepsItsLinkItsModeAndTheFilesBesideIt)
{
    namespace fs = std::filesystem;
    const fs::path dicos = dir.path() / "Dicos";
    vyrtest::layUserFiles(dicos, "wFilt.txt");
    fs::create_directory(dir.path() / "mine");
    writeFile(dir.file("mine/result.txt"), "stale\r\n");
    // An owner-only mode shows whether the result was replaced by a file with default permissions.
    ASSERT_EQ(::chmod(dir.file("mine/result.txt").c_str(), 0600), 0);
    // The target is relative, so it is resolved from the dictionary folder and not from the
    // directory the test runs in.
    fs::create_symlink("../mine/result.txt", dicos / "wFilt.txt");
    // Taken after the link and the neighbouring files are in place, so the comparison further down
    // catches an added leftover as well as a removed file.
    const auto before = vyrtest::folderListing(dicos);
    open();
    form->txtBeginWith->setText("qu");
    form->rdbWFixe->setChecked(true);
    form->txtSz->setText("5");
    form->cmdWordFilter->click();
    EXPECT_EQ(form->lblNbWords->text(), "2");
    EXPECT_EQ(vyrtest::folderListing(dicos), before);
    // The old line is gone, and the matches come in dictionary order with their case, ended by a
    // bare newline although the dictionary uses CR LF.
    EXPECT_EQ(readFile(dir.file("mine/result.txt")), "Quint\nquota\n");
    EXPECT_EQ(vyrtest::modeOf(dir.file("mine/result.txt")), 0600);
}

TEST_F(GenFixture, ABadPatternShowsTheFilterErrorAndInsertsNothingEvenWithAnOldResult)
{
    open();
    // A result left from an earlier run. If the window read the file without checking that the
    // filter had succeeded, "stale" would be inserted.
    writeFile(dir.file("Dicos/wFilt.txt"), "stale\r\n");
    form->txtNbGroupes->setText("0");
    // An unclosed parenthesis is not a valid regular expression, so the filter itself has to
    // refuse it.
    form->txtBeginWith->setText("(");
    form->cmdGenerer->click();
    EXPECT_TRUE(host.inserted.empty());
    // Three messages in order: the filter's own text, 00204, then the usual end-of-run report
    // 00203.
    ASSERT_EQ(host.shown.size(), 3u) << testing::PrintToString(host.shown);
    EXPECT_NE(host.shown[0].find("invalid pattern"), std::string::npos);
    EXPECT_EQ(host.shown[1], "00204");
    EXPECT_EQ(host.shown[2], "00203");
}

TEST_F(GenFixture, AnEmptyDictionaryForWordsAmongGroupsIsReported)
{
    // Blank lines do not count as words, so this file is as good as empty. It is written before
    // the window opens.
    writeFile(dir.file("Dicos/french.txt"), "\r\n\r\n");
    open();
    form->chkMots->setChecked(true);
    form->cmdGenerer->click();
    EXPECT_TRUE(host.inserted.empty());
    // One message means that the run ended there: the report 00203 does not follow.
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0], "00030 " + dir.file("Dicos/french.txt"));
}

TEST_F(GenFixture, SecondClickAndCloseDuringAFilterRunDoNothing)
{
    open();
    decorationsOff();
    form->txtNbGroupes->setText("0");
    form->txtNbMots->setText("2");
    int pumps = 0;
    // Called while the window waits for the filter, so the clicks below arrive in the middle of
    // the run, as a user's would.
    form->onFilterPump = [&] {
        // Acts on the first call alone. The counter also proves afterwards that the hook ran,
        // without which the checks inside would be passed over unnoticed.
        if (pumps++ == 0) {
            EXPECT_TRUE(form->Busy());
            form->cmdGenerer->click();
            form->cmdWordFilter->click();
            form->close();
            form->reject();
            EXPECT_TRUE(form->isVisible());
        }
    };
    form->cmdGenerer->click();
    EXPECT_GT(pumps, 0);
    // One insertion means that the nested Generate was ignored rather than queued for later.
    EXPECT_EQ(host.inserted.size(), 1u);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->Busy());
}

TEST_F(GenFixture, AFilterRunPastItsTimeLimitIsEndedAndReportedOnce)
{
    // A stand-in filter that leaves a half-written result, as filtText ended
    // while writing would, and then waits for ever on a pipe no one opens.
    namespace fs = std::filesystem;
    fs::create_directories(dir.path() / "bin");
    // Opening a named pipe for reading blocks until some process opens it for writing, and here
    // none does.
    ASSERT_EQ(::mkfifo(dir.file("bin/never").c_str(), 0600), 0);
    // The script's seventh argument is used as the folder prefix of the leftover. The exec
    // redirection blocks in the shell process itself, so killing that one process leaves no child
    // behind.
    writeFile(dir.file("bin/filtText"), "#!/bin/sh\n: > \"$7.wFilt.txt.vyrtmp-Xy12Ab\"\n"
                                        "exec 3< \"$(dirname \"$0\")/never\"\n");
    fs::permissions(dir.file("bin/filtText"), fs::perms::owner_all);
    // Ends like the leftover but lacks its leading dot and marker, so a clean-up matching names
    // too loosely would delete it.
    writeFile(dir.file("Dicos/wFilt.txt.Xy12Ab"), "a file of the user");
    struct Row {
        const char *what;
        bool stuck;      // the stand-in, else the real filter
        double elapsedMs; // the clock's time at the first pump of the run
        bool count;      // "Count", else "Generate"
        std::vector<std::string> shown;
        // Separates a filter stopped for lateness from one that had already ended when the clock
        // was found past the limit. The second counts as a success.
        bool late = false; // the time passes only once the filter has ended and been collected
    } rows[] = {
        {"the real filter just within the limit", false, 30000, false, {"00203"}},
        {"a stuck filter past the limit, Generate", true, 30001, false, {"00420", "00203"}},
        {"a stuck filter past the limit, Count", true, 30001, true, {"00420"}},
        // The last pass runs window events after the filter was collected:
        // its id may be another process's, and the run was not stopped.
        {"the real filter collected before the limit passed", false, 30001, false, {"00203"}, true},
    };
    open();
    decorationsOff();
    form->txtNbGroupes->setText("0");
    form->txtNbMots->setText("2");
    for (const Row &row : rows) {
        // Time moves only when the test moves it, so no row waits thirty real seconds. 30000 ms is
        // still within the limit and 30001 is past it.
        testsupport::ScriptClock clock;
        form->filterClock = &clock;
        bool first = true;
        form->onFilterPump = [&] {
            // The exchange is evaluated only when the left side holds, so a late row keeps its one
            // clock step until the filter has been collected. The factor 1e6 turns milliseconds
            // into nanoseconds.
            if ((!row.late || form->filterRunner->Collected()) && std::exchange(first, false))
                clock.waitUntil(static_cast<std::int64_t>(row.elapsedMs * 1e6), false);
        };
        // The window starts the filter from this folder, so changing it swaps the script for the
        // real program.
        host.exeDir = row.stuck ? dir.file("bin/") : std::string(VYR_BIN_DIR) + "/";
        host.shown.clear();
        host.inserted.clear();
        (row.count ? form->cmdWordFilter : form->cmdGenerer)->click();
        EXPECT_EQ(host.shown, row.shown) << row.what;
        // Text is inserted only when the real filter runs under Generate. Count inserts nothing,
        // and neither does a stopped filter.
        EXPECT_EQ(host.inserted.size(), row.stuck || row.count ? 0u : 1u) << row.what;
        EXPECT_FALSE(form->Busy()) << row.what;
        // The stand-in was killed and collected, and its leftover removed.
        errno = 0;
        // With no child left, waitpid gives -1 and ECHILD. A filter still running would give 0,
        // and one ended but not collected would give its process id.
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << row.what;
        EXPECT_EQ(errno, ECHILD) << row.what;
        EXPECT_FALSE(fs::exists(dir.file("Dicos/.wFilt.txt.vyrtmp-Xy12Ab"))) << row.what;
        EXPECT_EQ(readFile(dir.file("Dicos/wFilt.txt.Xy12Ab")), "a file of the user") << row.what;
        if (row.stuck) {
            EXPECT_TRUE(form->lblNbWords->text().isEmpty()) << row.what;
        }
    }
    EXPECT_TRUE(fs::exists(dir.file("Dicos/french.txt")));
    // The clock of the last row is gone once the loop ends, so the window must not keep pointing
    // to it.
    form->filterClock = &vyr::systemClock();
}

TEST_F(GenFixture, ConfigurationsRoundTripThroughTextGenConf)
{
    open();
    // Queued answer for the name the window asks for when a configuration is added.
    host.names = {"Koch1"};
    form->txtAlpha->setText("KMRSU");
    form->cmdConfAdd->click();
    EXPECT_EQ(form->lsbConf->count(), 2);
    EXPECT_EQ(form->lsbConf->currentText(), "Koch1");
    // Back to Default: the form shows the design values again.
    form->lsbConf->setCurrentIndex(0);
    EXPECT_EQ(form->txtAlpha->text(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    form->lsbConf->setCurrentIndex(1);
    EXPECT_EQ(form->txtAlpha->text(), "KMRSU");
    // Rename = add under the new name, delete the old one.
    host.names = {"Koch2"};
    form->cmdConfAdd->click();
    // Adding selected the new entry, so the old one has to be selected again before the deletion.
    // Koch2 then moves up to index 1.
    form->lsbConf->setCurrentIndex(1);
    form->cmdConfDel->click();
    EXPECT_EQ(form->lsbConf->count(), 2);
    EXPECT_EQ(form->lsbConf->itemText(1), "Koch2");
    // Default cannot go.
    form->lsbConf->setCurrentIndex(0);
    host.shown.clear();
    form->cmdConfDel->click();
    EXPECT_EQ(host.shown, std::vector<std::string>{"00210"});
    // Differs from the existing name by case alone and is still refused, with 00207.
    host.names = {"default"};
    form->cmdConfAdd->click();
    EXPECT_EQ(host.shown.back(), "00207");
    form->cmdQuitter->click();
    EXPECT_FALSE(form->isVisible());
    // The additions and the deletion are unsaved until now, so quitting asks first. The file read
    // below shows the outcome.
    EXPECT_EQ(host.asked.back(), "00201");
    vyr::IniFile conf(dir.file("TextGen.conf"));
    EXPECT_EQ(conf.ReadSection("Configurations"), (std::vector<std::string>{"Default", "Koch2"}));
    // Nine characters cover the letters' tick, their set and the start of the weight, enough to
    // show that the edited alphabet was saved under the new name.
    EXPECT_EQ(conf.ReadString("Configurations", "Koch2", "").substr(0, 9), "O|KMRSU|1");
    // The next opening shows the first configuration of the file.
    open();
    EXPECT_EQ(form->lsbConf->count(), 2);
    EXPECT_EQ(form->txtAlpha->text(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

TEST_F(GenFixture, ClosingWithNoKeepsTheFileAndAMalformedStringIsReported)
{
    open();
    host.names = {"Short"};
    form->cmdConfAdd->click();
    // The answer No to the question on closing. The configuration added above lived in the window
    // alone, so the file still lists just Default.
    host.answers = {false};
    form->close();
    EXPECT_EQ(vyr::IniFile(dir.file("TextGen.conf")).ReadSection("Configurations"),
              std::vector<std::string>{"Default"});
    // A string cut short: message 00211, and it is not taken silently.
    vyr::IniFile(dir.file("TextGen.conf")).WriteString("Configurations", "Cut", "N|XYZ|");
    // The entry was written behind the window's back, so a new window is needed to list it.
    open();
    host.shown.clear();
    form->lsbConf->setCurrentIndex(1);
    EXPECT_EQ(host.shown, std::vector<std::string>{"00211"});
    // The fields read before the string ran out do reach the form, so the message is the sign that
    // the rest was not loaded.
    EXPECT_EQ(form->txtAlpha->text(), "XYZ");
}

TEST_F(GenFixture, TheBarCannotBeTypedIntoATextField)
{
    open();
    form->txtAlpha->clear();
    // Typed key by key, so the field's own input check applies. The bar is dropped and the C after
    // it still gets in, since a bar in a field would shift all later fields of the saved string.
    QTest::keyClicks(form->txtAlpha, "AB|C");
    EXPECT_EQ(form->txtAlpha->text(), "ABC");
}

TEST_F(GenFixture, DictionaryEditorAppliesRowsAndCopiesAChosenFile)
{
    open();
    writeFile(dir.file("mine.txt"), "mot\r\n");
    // The editor works on its own table and also gets the generator window, which reloads its list
    // further down.
    TfrmGereDicos editor(host, form.get());
    editor.show();
    ASSERT_EQ(editor.RowCount(), 2);
    EXPECT_FALSE(editor.cmdApply->isEnabled());
    editor.cmdAdd->click();
    host.files = {dir.file("mine.txt")};
    // Calls the button's handler directly for the row just added, index 2 after the two existing
    // ones. The chosen file is copied into the dictionary folder at once, before Apply.
    editor.vlDicosEditButtonClick(2);
    editor.vlDicos->item(2, 0)->setText("Mine");
    // This row gets a name but no file. Apply leaves it out, which is why the section read back
    // holds three names and not four.
    editor.cmdAdd->click();
    editor.vlDicos->item(3, 0)->setText("No file");
    EXPECT_TRUE(editor.listChanged);
    EXPECT_EQ(readFile(dir.file("Dicos/mine.txt")), "mot\r\n");
    editor.cmdApply->click();
    // Applying clears the change mark. The edit further down sets it again, and that is what makes
    // Quit ask.
    EXPECT_FALSE(editor.listChanged);
    EXPECT_EQ(vyr::IniFile(dir.file("TextGen.conf")).ReadSection("Dicos"),
              (std::vector<std::string>{"Fran\xE7"
                                        "ais",
                                        "English", "Mine"}));
    // Quit after a change asks; No keeps the editor open.
    editor.vlDicos->item(0, 1)->setText("other.txt");
    host.answers = {false};
    editor.cmdQuit->click();
    EXPECT_TRUE(editor.isVisible());
    editor.close();
    // Reads the list again from the file, so the boxes show the two original dictionaries and the
    // added one.
    form->LoadDictionaryList();
    EXPECT_EQ(form->cmbLangue->count(), 3);
}

TEST_F(GenFixture, DictionaryEditorTakesAFileFromAnyFolderAndSaysWhatItCannotTake)
{
    // Paths come from the dialog as the system spells them (UTF-8); the list
    // holds Windows-1252 names, and the copy is named the way the generator
    // opens it.
    open();
    namespace fs = std::filesystem;
    fs::create_directories(dir.path() / "\xD0\xA1\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xB0");
    // The folder's name has no Windows-1252 form. That must not matter, because the file's own
    // name is all that is kept in the list.
    const std::string cyrillicFolder = dir.file("\xD0\xA1\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xB0/");
    writeFile(cyrillicFolder + "mine.txt", "mot\r\n");
    writeFile(cyrillicFolder + "\xC3\xA9t\xC3\xA9.txt", "chaud\r\n");
    writeFile(cyrillicFolder + "\xD1\x81\xD0\xBB.txt", "slovo\r\n");
    TfrmGereDicos editor(host, form.get());
    editor.show();
    editor.cmdAdd->click();
    const int row = editor.RowCount() - 1;
    // The cases share one row and run in order: the two refused choices expect the name left by
    // the second case, which shows that a failure does not alter the row.
    struct Case {
        const char *what;
        std::string chosen;
        const char *shownId; // nullptr: taken
        const char *listed;  // the row's name afterwards
    } cases[] = {
        {"a Cyrillic folder", cyrillicFolder + "mine.txt", nullptr, "mine.txt"},
        {"a Western European name", cyrillicFolder + "\xC3\xA9t\xC3\xA9.txt", nullptr, "\xE9t\xE9.txt"},
        {"a Cyrillic name", cyrillicFolder + "\xD1\x81\xD0\xBB.txt", "00402", "\xE9t\xE9.txt"},
        {"a file gone before the copy", cyrillicFolder + "gone.txt", "00401", "\xE9t\xE9.txt"},
    };
    for (const Case &c : cases) {
        host.shown.clear();
        host.files = {c.chosen};
        editor.vlDicosEditButtonClick(row);
        if (c.shownId) {
            EXPECT_EQ(host.shown, std::vector<std::string>{c.shownId}) << c.what;
        } else {
            EXPECT_TRUE(host.shown.empty()) << c.what;
        }
        // Converted back to Windows-1252 bytes, the encoding the list is kept in, so the accented
        // name compares with E9 and not with its UTF-8 form.
        EXPECT_EQ(vyr::fromQ(editor.vlDicos->item(row, 1)->text()), c.listed) << c.what;
    }
    EXPECT_EQ(readFile(dir.file("Dicos/mine.txt")), "mot\r\n");
    // The copy's name on disk uses the Windows-1252 bytes although the source was named in UTF-8.
    // A copy under the UTF-8 name would not be found when the generator opens the listed one.
    EXPECT_EQ(readFile(dir.file("Dicos/\xE9t\xE9.txt")), "chaud\r\n");
    // The two original dictionaries and the two copies. A fifth entry would mean that a refused
    // choice had left something behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "Dicos"), {}), 4);
    editor.close();
}
