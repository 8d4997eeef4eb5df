// The keyboard page's text commands on the page alone, with scripted
// dialogs, and Play from a hidden text in the main window.
#include "WindowFixture.h"
#include "mainwin/Frmmanip.h"
#include "mainwin/KbdText.h"
#include "mainwin/KeyboardPage.h"
#include "platform/VirtualClock.h"
#include "support/TempDir.h"
#include "training/Frmgentexte.h"
#include "training/Priority.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTextEdit>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

using vyrtest::readFile;
using vyrtest::TempDir;
using vyrtest::writeFile;

namespace {

// Runs the page without a window or real dialogs. A test sets answer, openPath and savePath before
// it triggers a command; the hooks then record messages in shown, questions in asked and the
// suggested save name in proposed.
struct PageFixture : ::testing::Test {
    PageFixture()
    {
        // Message ids stand for their texts here, so tests expect strings such as "00012" whatever
        // the language files say.
        page.hooks.msgText = [](const std::string &id) { return id; };
        page.hooks.showMessage = [this](const QString &t) { shown.push_back(t.toStdString()); };
        page.hooks.askYesNo = [this](const QString &t) {
            asked.push_back(t.toStdString());
            return answer;
        };
        page.hooks.chooseOpenFile = [this](const QString &) { return QString::fromStdString(openPath); };
        page.hooks.chooseSaveFile = [this](const QString &, const QString &name) {
            proposed = name.toStdString();
            return QString::fromStdString(savePath);
        };
        // The fixed counter gives the default save name its number: 7 becomes "VyrCW007.txt" in
        // the save test.
        page.hooks.fileCounter = [] { return 7; };
        page.resize(600, 400);
    }
    // Puts the anchor at `from` and the caret at `to`; equal values only place the caret.
    // textCursor() returns a copy, so nothing changes in the editor until setTextCursor.
    void select(int from, int to)
    {
        QTextCursor c = page.memoClavier->textCursor();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        page.memoClavier->setTextCursor(c);
    }
    TempDir dir;
    TKeyboardPage page;
    std::vector<std::string> shown, asked;
    // Read through `this` when a question comes, so a test can change it between two commands.
    bool answer = true;
    std::string openPath, savePath, proposed;
};

} // namespace

TEST_F(PageFixture, LoadAndSaveRoundTripWindows1252Bytes)
{
    std::string bytes;
    // The 224 codes from 0x20 to 0xFF, with CR LF after each 32: the first after 0x3F, the last
    // after 0xFF, 238 bytes in all. The range takes in the non-breaking space 0xA0 and the codes
    // that Windows-1252 leaves unassigned. The counter is an int because a char could not reach
    // 0x100.
    for (int c = 0x20; c < 0x100; ++c) {
        bytes += static_cast<char>(c);
        if (c % 32 == 31)
            bytes += "\r\n";
    }
    writeFile(dir.file("in.txt"), bytes);
    openPath = dir.file("in.txt");
    page.cmdLoadClav->trigger();
    EXPECT_TRUE(shown.empty());
    savePath = dir.file("out.txt");
    page.cmdSaveClav->trigger();
    // After a load the save dialog proposes that file's name, without its folder.
    EXPECT_EQ(proposed, "in.txt");
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(readFile(savePath), bytes);
}

TEST_F(PageFixture, LoadRows)
{
    page.SetText("xABCy");
    // Positions 1 to 4 cover "ABC", so loading "Z" replaces the selection and gives "xZy".
    select(1, 4);
    writeFile(dir.file("one.txt"), "Z");
    openPath = dir.file("one.txt");
    page.cmdLoadClavierClick();
    EXPECT_EQ(page.Text(), "xZy");
    // An empty file leaves the text as it is and is no error; only the missing file below brings a
    // message.
    writeFile(dir.file("empty.txt"), "");
    openPath = dir.file("empty.txt");
    page.cmdLoadClavierClick();
    EXPECT_EQ(page.Text(), "xZy");
    EXPECT_TRUE(shown.empty());
    openPath = dir.file("missing.txt");
    page.cmdLoadClavierClick();
    EXPECT_EQ(shown, std::vector<std::string>{"00012"});
    openPath.clear(); // cancelled
    page.cmdLoadClavierClick();
    EXPECT_EQ(page.Text(), "xZy");
}

TEST_F(PageFixture, SaveAsksBeforeReplacingAndBeforeLosingCharacters)
{
    page.SetText("abc");
    savePath = dir.file("VyrCW007.txt");
    page.cmdSaveClavierClick();
    EXPECT_EQ(proposed, "VyrCW007.txt");
    EXPECT_EQ(readFile(savePath), "abc");
    // The file now exists, so this save also asks about replacing it. The answer is still yes, and
    // the content is the same "abc".
    page.hooks.folder = [this] { return dir.file("Text"); };
    page.cmdSaveClavierClick();
    EXPECT_EQ(proposed, dir.file("Text") + "/VyrCW007.txt") << "the text folder is the dialog's first folder";
    page.hooks.folder = nullptr;
    asked.clear(); // the replace question of that second save
    // Existing file, No: unchanged.
    page.SetText("new");
    answer = false;
    page.cmdSaveClavierClick();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "00013 : " + savePath);
    EXPECT_EQ(readFile(savePath), "abc");
    // Characters outside the code page: named in the question, No keeps
    // the file.
    answer = true;
    // SetText takes Windows-1252 bytes and could not carry this character, so it goes straight
    // into the editor.
    page.memoClavier->setPlainText(QString::fromUtf8("new \xD0\x96"));
    answer = false;
    asked.clear();
    // Called with the path itself, SaveFile asks only about the lost character, although the file
    // exists.
    page.SaveFile(savePath);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("\xD0\x96"), std::string::npos) << asked[0];
    EXPECT_EQ(readFile(savePath), "abc");
}

TEST_F(PageFixture, EraseSelectAndCleanUps)
{
    page.SetText("conti-\nnue  a\tb \xC9t\xE9 \x9C");
    // One click does three things: the hyphen and line break vanish, the two blanks shrink to one,
    // and the tab becomes a blank. The accented letters stay.
    page.cmdDelRC->click();
    EXPECT_EQ(page.Text(), "continue a b \xC9t\xE9 \x9C");
    page.cmdDelAcc->click();
    EXPECT_EQ(page.Text(), "continue a b Ete oe");
    page.cmdSelTexte->trigger();
    // 19 counts the text after both clean-ups; the single character \x9C has become the two
    // letters "oe".
    EXPECT_EQ(page.SelLength(), 19);
    EXPECT_EQ(page.SelectedText(), page.Text());
    page.cmdEffManipClavier->trigger();
    EXPECT_EQ(page.Text(), "");
}

// The text as users bring it: typed, pasted with CR LF or lone CR line
// ends, with tabs and blank lines. Every line break becomes one blank, a
// hyphen at a line end joins the word.
TEST_F(PageFixture, RemovingLineBreaksKeepsTheWordsApart)
{
    struct Row {
        const char *what;
        const char *pasted;
        const char *result;
    } rows[] = {
        {"a word list", "a\nabaca\nabacule\nmai-\nson", "a abaca abacule maison"},
        {"CR LF line ends", "one\r\ntwo\r\nthree", "one two three"},
        {"lone CR line ends", "one\rtwo\rthree", "one two three"},
        {"a last line with its break", "one\ntwo\n", "one two "},
        {"blank lines", "one\n\n\r\n\ntwo", "one two"},
        {"a hyphen at a CR LF line end", "conti-\r\nnue", "continue"},
        {"a hyphen inside a line stays", "well-known\nword", "well-known word"},
        {"a tab", "a\tb", "a b"},
        {"a tab beside a blank, also a line break's, leaves two", "a \tb\n\tc", "a  b  c"},
        {"one line", "abacule", "abacule"},
    };
    // The rows with tabs fix an order of work: blanks in a row shrink to one, but a blank made
    // from a tab is kept beside its neighbour. So "a \tb" gives two blanks, while four line breaks
    // in a row give one.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Paste inserts at the caret, so the result of the row before must go first.
        page.cmdEffManipClavier->trigger();
        // The text comes through the clipboard so that the editor's own handling of pasted CR and
        // CR LF is part of the test.
        QApplication::clipboard()->setText(QString::fromUtf8(r.pasted));
        page.memoClavier->paste();
        page.cmdDelRC->click();
        EXPECT_EQ(page.Text(), r.result);
    }
}

TEST_F(PageFixture, CleanUpsRunOnAThreadAtTheLowestPriority)
{
    // The lowest priority needs no right: this holds for any user, with the
    // default nice limit that allows no way back.
    const int before = getpriority(PRIO_PROCESS, 0);
    const pid_t gui = gettid();
    struct Seen {
        pid_t thread;
        int nice;
    };
    std::vector<Seen> seen;
    // Runs on the thread that does the clean-up. On Linux, getpriority with 0 reads the nice value
    // of the calling thread, not of the whole process.
    page.hooks.cleanUpRunning = [&] { seen.push_back({gettid(), getpriority(PRIO_PROCESS, 0)}); };
    const struct {
        const char *what;
        QPushButton *button;
        const char *result;
    } rows[] = {{"Remove line breaks", page.cmdDelRC, "continue \xC9t\xE9"},
                {"Remove accents", page.cmdDelAcc, "conti-\nnue Ete"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        page.SetText("conti-\nnue \xC9t\xE9");
        seen.clear();
        row.button->click();
        // Nothing pumps events between the click and this check, so the click must return only
        // when the thread has finished and its result is in the editor.
        EXPECT_EQ(page.Text(), row.result);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NE(seen[0].thread, gui);
        EXPECT_EQ(seen[0].nice, kNiceIdle);
        // The GUI thread must keep its own nice value: without the right to raise its priority
        // again, it would stay slow.
        EXPECT_EQ(getpriority(PRIO_PROCESS, 0), before);
    }
}

TEST_F(PageFixture, CountersShowLineCaretAndSendingTimes)
{
    std::vector<std::string> estimated;
    // 61 seconds a character makes the labels easy to work out: 3 characters give 3'03 and 5 give
    // 5'05. The list keeps which texts were estimated.
    page.hooks.durationMs = [&](const std::string &t) -> std::int64_t {
        estimated.push_back(t);
        return static_cast<std::int64_t>(t.size()) * 61000;
    };
    page.SetText("ab\nPARIS");
    select(0, 0);
    page.RefreshCounters(); // counters off: nothing
    EXPECT_EQ(page.lblNumLig->text(), "0");
    page.chkEnableCounters->setChecked(true);
    EXPECT_TRUE(estimated.empty()); // checking it does not count
    page.RefreshCounters();
    EXPECT_EQ(page.lblNumLig->text(), "1");
    EXPECT_EQ(page.lblPosCurseur->text(), "1");
    EXPECT_EQ(page.lblTimeFromStart->text(), "00:00'00''");
    EXPECT_EQ(page.lblSelLength->text(), "0");
    // With no selection the time ends in one double quote mark, while a counted time ends in two
    // single ones; the comparison is exact.
    EXPECT_EQ(page.lblSelectedTime->text(), "00:00'00\"");
    // Positions 3 to 8 are "PARIS" on the second line. The caret is at 8, yet the position label
    // shows 4, the selection's start counted from 1. The time from the start covers the three
    // characters "ab\n".
    select(3, 8);
    page.RefreshCounters();
    EXPECT_EQ(page.lblNumLig->text(), "2");
    EXPECT_EQ(page.lblPosCurseur->text(), "4");
    EXPECT_EQ(page.lblTimeFromStart->text(), "00:03'03''");
    EXPECT_EQ(page.lblSelLength->text(), "5");
    EXPECT_EQ(page.lblSelectedTime->text(), "00:05'05''");
    EXPECT_EQ(estimated.back(), "PARIS");
}

TEST_F(PageFixture, HideShowsTheMaskAndKeepsTheText)
{
    page.show();
    page.SetText("CQ");
    page.chkHideText->setChecked(true);
    EXPECT_TRUE(page.mask->Hidden());
    // The mask has one "?" for each character of "CQ"; Text() still returns the real text, which
    // is what gets sent.
    EXPECT_EQ(page.mask->MaskedText(), "??");
    EXPECT_EQ(page.Text(), "CQ");
    page.chkHideText->setChecked(false);
    EXPECT_FALSE(page.mask->Hidden());
}

TEST_F(PageFixture, PrintGoesToThePrinterTheDialogSetUp)
{
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QString("line %1").arg(i);
    page.memoClavier->setPlainText(lines.join('\n'));
    const std::string pdf = dir.file("page.pdf");
    // Takes the place of the printer dialog: it sends the output to a PDF file, and returning true
    // accepts the print. The document name is already set when it is called.
    page.hooks.setupPrinter = [&](QPrinter &p) {
        EXPECT_EQ(p.docName(), "VyrCW Workbench");
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(pdf));
        return true;
    };
    page.cmdPrintTexte->trigger();
    EXPECT_TRUE(shown.empty());
    // file_size throws if the file does not exist, so this also fails when nothing was printed.
    EXPECT_GT(std::filesystem::file_size(pdf), 1000u);
    // Cancelled: nothing printed.
    std::filesystem::remove(pdf);
    // The earlier PDF was removed first, so a file found afterwards could only come from this
    // cancelled print.
    page.hooks.setupPrinter = [](QPrinter &) { return false; };
    page.cmdPrintTexte->trigger();
    EXPECT_FALSE(std::filesystem::exists(pdf));
}

namespace {

using KeyboardWindowTest = vyrtest::WindowFixture;

} // namespace

TEST_F(KeyboardWindowTest, HiddenTextIsSentAsItIsAndTheGeneratorInsertsAtTheCaret)
{
    TfrmAutoManip w("VyrTest", vyrtest::kWindowBinDir, options());
    w.show();
    ASSERT_FALSE(w.InitFailed()) << w.FailedStep();
    // A fresh data folder has the generator's files.
    EXPECT_TRUE(std::filesystem::exists(docs + "/VyrTest/TextGen.conf"));
    EXPECT_TRUE(std::filesystem::exists(docs + "/VyrTest/Dicos/5desk.txt"));
    EXPECT_TRUE(std::filesystem::exists(docs + "/VyrTest/Dicos/5desk.copyright"));

    w.keyboardPage->SetText("PARIS");
    w.keyboardPage->chkHideText->setChecked(true);
    QTextCursor c = w.memoClavier->textCursor();
    c.setPosition(0);
    w.memoClavier->setTextCursor(c);
    w.SetIdle(true);
    w.cmdPlayTextClick();
    // An ASSERT, because the next line reads the head of the queue and needs an entry there.
    ASSERT_GE(w.sendQueue.Count(), 1);
    EXPECT_EQ(w.sendQueue.Head().text, "PARIS");
    w.cmdStopCQClick();
    w.keyboardPage->chkHideText->setChecked(false);

    // The generator opens over a stopped keyer and inserts at the caret.
    c.setPosition(2);
    w.memoClavier->setTextCursor(c);
    std::vector<std::string> genBoxes;
    w.generatorDialogs.showMessage = [&](const QString &t) { genBoxes.push_back(t.toStdString()); };
    w.generatorDialogs.askYesNo = [](const QString &) { return false; };
    // Takes the place of the modal run: it fills in the form, generates and closes it before
    // returning, so the result can be checked right after the trigger. The cast relies on the
    // dialog passed here being a TfrmGenText.
    w.generatorDialogs.runGenerator = [](QDialog &d) {
        auto &form = static_cast<TfrmGenText &>(d);
        form.show();
        // These options are switched off so that the length of the generated text depends on the
        // groups alone.
        for (QCheckBox *box :
             {form.chkAlpha, form.chkRetCharBefore, form.chkVVV, form.chkPlus, form.chkRetCharAfter})
            box->setChecked(false);
        form.txtNbGroupes->setText("3");
        form.txtNbMots->setText("0");
        form.cmdGenerer->click();
        form.close();
    };
    w.keyboardPage->cmdGenTexte->trigger();
    EXPECT_TRUE(w.Idle());
    EXPECT_EQ(w.sendQueue.Count(), 0);
    ASSERT_EQ(genBoxes.size(), 1u);
    const std::string text = w.keyboardPage->Text();
    // Three groups give 18 characters, inserted at position 2 of "PARIS": "PA" stays in front and
    // "RIS" starts at 2 + 18 = 20. The ASSERT keeps substr(20) from throwing on a shorter text.
    ASSERT_EQ(text.size(), 5u + 18u);
    EXPECT_EQ(text.substr(0, 2), "PA");
    EXPECT_EQ(text.substr(20), "RIS");
    w.close();
}
