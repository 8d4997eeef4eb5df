// Every window that translates itself, built as the programs build it: each
// named control that shows a caption or a hint finds that caption and hint in
// every language's section of the shipped window texts, and no control shows
// a caption without a name (no translation could reach it), so a control
// added without its texts fails here rather than staying French on screen.
#include "core/Flanguage.h"
#include "core/FlanguageForm.h"
#include "logbook/Flog.h"
#include "logdb/Db_utl.h"
#include "logdb/FakePrompt.h"
#include "logdb/Fchoixlog.h"
#include "logdb/Logutils.h"
#include "mainwin/Fparam.h"
#include "mainwin/WindowFixture.h"
#include "param/FakeSettingsHost.h"
#include "support/TempDir.h"
#include "training/FakeGenHost.h"
#include "training/Fgenwav.h"
#include "training/Fgeredicos.h"
#include "training/Frmgentexte.h"
#include "waitwin/Fmsg.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Controls whose caption is not a text to translate, by form and name; with
// hintToo their hint is not either.
struct Exempt {
    // The form name is also the section name in the text files.
    const char *form;
    // The object name of the control in kExempt, but the caption itself in kUnnamed, whose
    // controls have no name.
    const char *component;
    // Printed when the row names a control that the form does not have.
    const char *why;
    // Rows that leave this out still need a translated hint. cmdCorresp is excused for its caption
    // only, cmdDe for both.
    bool hintToo = false;
};
// A row takes effect only when form and name both match, and expectExemptionsExist fails for a row
// whose control is gone. Renaming a control therefore means changing its row too.
const Exempt kExempt[] = {
    {"frmAutoManip", "lblSpeedV", "shows the keyer speed"},
    {"frmAutoManip", "lblSpeedR", "shows the real speed"},
    {"frmAutoManip", "lblKbdSpeedV", "shows the text speed"},
    {"frmAutoManip", "lblNumLig", "a counter"},
    {"frmAutoManip", "lblPosCurseur", "a counter"},
    {"frmAutoManip", "lblTimeFromStart", "a counter"},
    {"frmAutoManip", "lblSelLength", "a counter"},
    {"frmAutoManip", "lblSelectedTime", "a counter"},
    {"frmAutoManip", "pnlUTCClock", "shows the time"},
    {"frmAutoManip", "lblWpm", "shows the decoded speed"},
    {"frmAutoManip", "lblSon", "shows the decoded element length"},
    {"frmAutoManip", "lblMorseTrigged", "the mark/space light"},
    {"frmAutoManip", "lblCurseur", "shows the frequency under the mouse"},
    {"frmAutoManip", "lblHz", "the unit"},
    {"frmAutoManip", "txtFreq",
     "the decoder's label shows the filter frequency; its name is the keyer's tone box's too, so an entry would "
     "give the tone box the filter's hint",
     true},
    // What the quick phrase and QSO phrase buttons show (and hint) is the
    // text they send, and the memory buttons name their memory.
    {"frmAutoManip", "cmdDe", "a phrase sent as it reads", true},
    {"frmAutoManip", "cmdDeInd", "a phrase sent as it reads", true},
    {"frmAutoManip", "cmdInd", "a phrase sent as it reads", true},
    {"frmAutoManip", "cmdQTH", "a phrase sent as it reads", true},
    {"frmAutoManip", "cmdName", "a phrase sent as it reads", true},
    {"frmAutoManip", "cmdRIG", "a phrase sent as it reads", true},
    {"frmAutoManip", "cmdPower", "a phrase sent as it reads", true},
    {"frmAutoManip", "cmdAntenna", "a phrase sent as it reads", true},
    {"frmAutoManip", "cmdWX", "a phrase sent as it reads", true},
    {"frmAutoManip", "cmdTEMP", "a phrase sent as it reads", true},
    {"frmAutoManip", "cmdLoc", "a phrase sent as it reads", true},
    {"frmAutoManip", "cmdQRL", "a phrase sent as it reads", true},
    {"frmAutoManip", "cmdQRX", "a phrase sent as it reads", true},
    {"frmAutoManip", "cmdQRM", "a phrase sent as it reads", true},
    {"frmAutoManip", "cmdQRZ", "a phrase sent as it reads", true},
    {"frmAutoManip", "cmdHW", "a phrase sent as it reads", true},
    {"frmAutoManip", "cmdOk", "a phrase sent as it reads", true},
    {"frmAutoManip", "cmdEGAL", "a phrase sent as it reads", true},
    {"frmAutoManip", "cmdPInterro", "a phrase sent as it reads", true},
    {"frmAutoManip", "cmdK", "a phrase sent as it reads", true},
    {"frmAutoManip", "cmdIS", "a phrase sent as it reads", true},
    {"frmAutoManip", "cmdErreur", "a phrase sent as it reads", true},
    {"frmAutoManip", "cmdTU", "a phrase sent as it reads", true},
    {"frmAutoManip", "cmdEE", "a phrase sent as it reads", true},
    {"frmAutoManip", "cmdCorresp", "a variable sent as it reads"},
    {"frmAutoManip", "cmdOM", "a variable sent as it reads"},
    {"frmAutoManip", "cmdCQTH", "a variable sent as it reads"},
    {"frmAutoManip", "cmdCLOC", "a variable sent as it reads"},
    {"frmAutoManip", "cmdRST", "a variable sent as it reads"},
    {"frmAutoManip", "cmdPlayZ1", "the memory's name"},
    {"frmAutoManip", "cmdPlayZ2", "the memory's name"},
    {"frmAutoManip", "cmdPlayZ3", "the memory's name"},
    {"frmAutoManip", "cmdPlayZ4", "the memory's name"},
    {"frmAutoManip", "cmdPlayZ5", "the memory's name"},
    {"frmAutoManip", "cmdPlayZ6", "the memory's name"},
    {"frmAutoManip", "cmdPlayZ7", "the memory's name"},
    {"frmAutoManip", "cmdPlayZ8", "the memory's name"},
    {"frmAutoManip", "cmdPlayZ9", "the memory's name"},
    {"frmAutoManip", "cmdPlayZ10", "the memory's name"},
    {"frmAutoManip", "cmdPlayZ11", "the memory's name"},
    // The keyboard page's menu inserts the commands it shows.
    {"frmAutoManip", "Goto01", "a command inserted as it reads"},
    {"frmAutoManip", "label01", "a command inserted as it reads"},
    {"frmAutoManip", "pmSlow2", "a command inserted as it reads"},
    {"frmAutoManip", "pmSpeed", "a command inserted as it reads"},
    {"frmAutoManip", "saya1", "a command inserted as it reads"},
    {"frmAutoManip", "sayila1", "a command inserted as it reads"},
    {"frmAutoManip", "saystart1", "a command inserted as it reads"},
    {"frmAutoManip", "saystop1", "a command inserted as it reads"},
    {"frmGenText", "chkVVV", "the call-up sign itself"},
    {"frmGenText", "chkPlus", "the end sign itself"},
    {"frmGenText", "chkVVV2", "the call-up sign itself"},
    {"frmGenText", "chkPlus2", "the end sign itself"},
    {"frmGenText", "cmdGereDicos", "\"...\" opens the dictionary editor"},
    {"frmGenText", "cmdGrGereDicos", "\"...\" opens the dictionary editor"},
    {"frmGenText", "lblNbWords", "shows the number of words found"},
    {"frmParam", "cmdChoixDirTextes", "\"...\" opens a folder dialog"},
    {"frmParam", "cmdChoixDirConfig", "\"...\" opens a folder dialog"},
    {"frmParam", "cmdChoixDirWav", "\"...\" opens a folder dialog"},
    {"frmParam", "cmdChoixDirLog", "\"...\" opens a folder dialog"},
    {"frmParam", "lblNbOutChannels", "shows the device's channel count"},
    {"frmParam", "lblWine", "the serial port explanation is a fixed text"},
    {"frmLog", "N1", "\"?\", the help menu, reads the same everywhere"},
    {"frmLog", "cmdSentDate", "\"...\" opens a calendar"},
    {"frmLog", "cmdRecvDate", "\"...\" opens a calendar"},
};

// Captions of controls without a name, which no translation can reach: only
// units and signs that read the same in every language.
const Exempt kUnnamed[] = {
    {"frmAutoManip", "UTC", "the time scale's name"},
    {"frmAutoManip", "wpm", "the speed unit"},
    {"frmAutoManip", "wpm :", "the speed unit"},
    {"frmAutoManip", "ms :", "the time unit"},
};

// Gives the first matching row, or null when the control needs its texts. The pointer leads into
// the constant table and stays valid.
const Exempt *exemption(const std::string &form, const std::string &component)
{
    for (const Exempt &e : kExempt)
        if (form == e.form && component == e.component)
            return &e;
    return nullptr;
}

// Finds the caption by the kind of widget, and gives an empty string for kinds that show none.
// User text is ruled out first, before the class of the widget is looked at. A tab page comes
// last, because its caption belongs to the tab widget and not to the page.
QString captionOf(QWidget *w)
{
    // Text the user types or picks: translation leaves it, so it needs no entry.
    if (HoldsUserText(w))
        return {};
    if (auto *m = qobject_cast<QMenu *>(w))
        return m->title();
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    // A label that shows a picture has no caption to translate.
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->pixmap().isNull() ? l->text() : QString();
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return g->title();
    // QTabWidget keeps its pages in an inner stacked widget, so the tab widget is the page's
    // grandparent. Either step may find something else, and then there is no tab text.
    auto *stack = qobject_cast<QStackedWidget *>(w->parentWidget());
    auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
    // indexOf gives -1 for a widget that is not one of the pages.
    if (tabs && tabs->indexOf(w) >= 0)
        return tabs->tabText(tabs->indexOf(w));
    return {};
}

// Captions shown by controls without a name.
std::vector<std::string> unnamedCaptions(QWidget *form)
{
    // The search goes through all levels below the form, so controls inside groups and tab pages
    // are found as well.
    std::vector<std::string> out;
    for (QWidget *w : form->findChildren<QWidget *>()) {
        if (!w->objectName().isEmpty())
            continue;
        // Only labels, buttons and group boxes are looked at; other unnamed widgets, such as plain
        // containers, are passed over.
        if (!qobject_cast<QLabel *>(w) && !qobject_cast<QAbstractButton *>(w) && !qobject_cast<QGroupBox *>(w))
            continue;
        // A tool button shows its action's text; the action carries the name.
        if (auto *t = qobject_cast<QToolButton *>(w); t && t->defaultAction())
            continue;
        // The mnemonic sign and outer blanks are dropped, so "&wpm " would match the "wpm" row in
        // kUnnamed and a blank label counts as no caption.
        const QString caption = captionOf(w).remove('&').trimmed();
        if (!caption.isEmpty())
            out.push_back(caption.toStdString());
    }
    return out;
}

// One entry stands for one text, so a control with both a caption and a hint gives two.
struct Shown {
    std::string component;
    // Chooses between the hint and the caption, both for the exemption and for the translated text
    // that is looked up.
    bool hint;
    // Kept as the control shows it, mnemonic sign included, for the failure message.
    std::string text;
};

// What the form shows by name: captions and hints of its named widgets and
// actions, the windows it keeps (dialogs, timers) left out as translation
// leaves them.
std::vector<Shown> shownTexts(QWidget *form)
{
    std::vector<Shown> out;
    // Searching for QObject and not QWidget brings in the actions, which are no widgets but carry
    // menu texts.
    for (QObject *o : form->findChildren<QObject *>()) {
        const std::string name = o->objectName().toStdString();
        // Names that begin with "qt_" are those Qt gives to its own inner widgets, such as a
        // scroll area's viewport.
        if (name.empty() || name.rfind("qt_", 0) == 0)
            continue;
        QString caption, hint;
        if (auto *a = qobject_cast<QAction *>(o)) {
            // A separator only draws a line, so it has nothing to translate.
            if (a->isSeparator())
                continue;
            caption = a->text();
            // Without a tooltip of its own, QAction hands back its text without the mnemonic sign.
            // "&Copy" with the tooltip "Copy" therefore counts as a caption with no hint, or each
            // such action would need a hint entry.
            hint = a->toolTip() == a->text().remove('&') ? QString() : a->toolTip();
        } else if (auto *w = qobject_cast<QWidget *>(o)) {
            // A menu is a window to Qt as well, but its title shows in the menu bar and must be
            // translated, so it is let through.
            if (w->isWindow() && !qobject_cast<QMenu *>(w))
                continue;
            caption = captionOf(w);
            hint = w->toolTip();
        } else {
            // Timers, layouts and other plain objects show no text.
            continue;
        }
        // Trimming serves the test for emptiness only; the text is stored unchanged.
        if (!caption.trimmed().isEmpty())
            out.push_back({name, false, caption.toStdString()});
        if (!hint.trimmed().isEmpty())
            out.push_back({name, true, hint.toStdString()});
    }
    return out;
}

std::string shipped(const char *file)
{
    // Nothing is put between the two parts, so the folder macro has to bring its own separator.
    return std::string(VYR_SHIPPED_DIR) + file;
}

// Each failure names the file, the section, the key and the design text.
void expectEveryTextTranslated(QWidget *form, const std::string &section, const char *file)
{
    // Collected once, since the texts on the form stay the same while the languages change.
    const std::vector<Shown> shown = shownTexts(form);
    // With an empty list the loops below would pass without checking anything. A failed ASSERT
    // leaves this function only, so checkForm still goes on to its other checks.
    ASSERT_FALSE(shown.empty()) << section;
    // The indexes 0 to 6 stand for the seven languages, and each one loads the file anew into its
    // own object.
    for (int lang = 0; lang < 7; ++lang) {
        TTranslation t;
        ASSERT_TRUE(t.Load(shipped(file), lang)) << file;
        // The window's own title is checked here, because shownTexts lists only what lies below
        // the form.
        EXPECT_FALSE(t.Form(section).text.empty()) << file << " [" << section << "] " << GetLangCode(lang);
        for (const Shown &s : shown) {
            const Exempt *e = exemption(section, s.component);
            // An exempt caption is always skipped, an exempt hint only when its row says so. For
            // lblSpeedV the caption is passed over while a hint, if it has one, is still looked
            // up.
            if (e && (!s.hint || e->hintToo))
                continue;
            const TTranslatedTexts texts = t.Component(section, s.component);
            // EXPECT lets the loop continue, so one run reports all missing entries in all
            // languages.
            EXPECT_FALSE((s.hint ? texts.hint : texts.text).empty())
                << file << " [" << section << "." << s.component << "] " << GetLangCode(lang)
                << (s.hint ? ".Hint" : ".Text") << " for \"" << s.text << "\"";
        }
    }
}

// The exemption table names controls that exist: a renamed control must not
// leave a stale row that would hide its successor.
void expectExemptionsExist(QWidget *form, const std::string &section)
{
    // Taken from all objects below the form, because some rows name menu actions and not widgets.
    std::set<std::string> names;
    for (QObject *o : form->findChildren<QObject *>())
        names.insert(o->objectName().toStdString());
    for (const Exempt &e : kExempt) {
        // The table covers several forms, and only the rows of the form at hand can be judged.
        if (section == e.form) {
            EXPECT_TRUE(names.count(e.component)) << section << "." << e.component << " (" << e.why << ")";
        }
    }
}

void expectNoUnnamedCaption(QWidget *form, const std::string &section)
{
    // Each caption has to match a row for this very form: "wpm" is accepted in frmAutoManip and
    // would fail in another window.
    for (const std::string &caption : unnamedCaptions(form)) {
        bool exempt = false;
        // In this table the component field holds the caption, so texts are compared here and not
        // names.
        for (const Exempt &e : kUnnamed)
            exempt = exempt || (section == e.form && caption == e.component);
        EXPECT_TRUE(exempt) << "[" << section << "] a control without a name shows \"" << caption << "\"";
    }
}

void checkForm(QWidget *form, const std::string &section, const char *file)
{
    // Adds the section to each failure below, which tells the windows apart when one test checks
    // several.
    SCOPED_TRACE(section);
    expectEveryTextTranslated(form, section, file);
    expectExemptionsExist(form, section);
    expectNoUnnamedCaption(form, section);
}

// Adds nothing to the fixture and only gives these tests their own suite name.
class WindowTexts : public vyrtest::WindowFixture {};

TEST_F(WindowTexts, MainWindow)
{
    TfrmAutoManip w("VyrTest", vyrtest::kWindowBinDir, options());
    // Built but not shown: captions and hints can be read from a window that was never on screen.
    checkForm(&w, "frmAutoManip", "vyrCwL.ini");
}

TEST(WindowTextsOf, SettingsDialog)
{
    vyrtest::TempDir dir;
    TMainConfig config;
    config.dataDir = dir.path().string() + "/";
    // The dialog gets the shipped texts, while its data folder is a fresh temporary one.
    config.languageFile = shipped("vyrCwL.ini");
    // The configuration, host and prompt stand before the dialog, so they are destroyed after it.
    FakeSettingsHost host(config);
    FakePrompt prompt;
    TfrmParam d(config, host, prompt);
    // Called directly because the test does not show the dialog itself.
    d.FormShow();
    checkForm(&d, "frmParam", "vyrCwL.ini");
}

TEST(WindowTextsOf, GeneratorWindows)
{
    vyrtest::TempDir dir;
    // One host serves both windows and outlives them, being declared first.
    FakeGenHost host(dir.path().string() + "/");
    TfrmGenText gen(host);
    checkForm(&gen, "frmGenText", "vyrCwL.ini");
    TfrmGereDicos dicos(host);
    checkForm(&dicos, "frmGereDicos", "vyrCwL.ini");
}

// Answers the wave window with fixed values and never opens a dialog, so the test runs with nobody
// at the screen. Questions get no, and choosing a file counts as given up.
class SilentFileGenHost : public IFileGenHost {
public:
    explicit SilentFileGenHost(std::string dir) : dir_(std::move(dir)) {}
    // Returns the message number itself, so no message file is needed.
    std::string MsgText(const std::string &id) override { return id; }
    void ShowMessage(const std::string &) override {}
    bool AskYesNo(const std::string &) override { return false; }
    TVoiceClip VoiceClip(unsigned char) override { return {}; }
    std::string ExeDir() const override { return dir_; }
    std::string DataDir() const override { return dir_; }
    int LanguageIndex() const override { return 0; }
    // Names a file that the test does not create. The check does not depend on it, since it loads
    // the shipped file itself.
    std::string LanguageFile() const override { return dir_ + "none.ini"; }
    int SpeedWpm() const override { return 20; }
    int CharGap() const override { return 3; }
    int WordGap() const override { return 7; }
    int RiseTime() const override { return 20; }
    double ToneHz() const override { return 700; }
    int SampleRate() const override { return 11025; }
    int MidiInstrument() const override { return 79; }
    void FillContextVariables(TCWContext &) override {}
    TCWVoiceLookup *Vocal() override { return nullptr; }
    std::string KeyboardText(bool) const override { return "PARIS"; }
    // Handed out by reference, so the name has to live in a member and keeps what a caller writes
    // to it.
    std::string &TextFileName() override { return textFile_; }
    int TakeFileCounter() override { return 1; }
    bool ChooseSaveFile(const std::string &, const std::string &, std::string &) override { return false; }
    void OpenFolder(const std::string &) override {}

private:
    std::string dir_, textFile_;
};

TEST(WindowTextsOf, WavWindow)
{
    vyrtest::TempDir dir;
    SilentFileGenHost host(dir.path().string() + "/");
    // Built without a parent; the host above it lives longer than the window.
    TfrmGenWav w(nullptr, host);
    checkForm(&w, "frmGenWav", "vyrCwL.ini");
}

TEST(WindowTextsOf, LogWindows)
{
    vyrtest::TempDir dir;
    const std::string dataDir = dir.path().string() + "/";
    FakePrompt prompt;
    clVyrDB db;
    // The prompt, the trace file and the data folder are all set before the database is opened,
    // and each file goes into the temporary folder.
    db.prompt = &prompt;
    db.traceFileName = dir.file("VyrCWDB.txt");
    db.SetDataDir(dataDir);
    TGesLog gesLog;
    // The log selection is built on this database, so the test stops here if it cannot be opened.
    ASSERT_EQ(OpenLogDatabase(db, gesLog, dataDir), 0);
    // A named string because the window is given its address; a temporary would be gone by the
    // time it is used.
    const std::string user = "F6ABC";
    TfrmChoixLog choix(nullptr, 0, &db, &gesLog, &user, "/prog/", dataDir);
    // Both programs open the log selection, each with its own text file.
    checkForm(&choix, "frmChoixLog", "vyrCwL.ini");
    // The same window is checked a second time, since an entry added to only one of the two files
    // would leave the other program untranslated.
    checkForm(&choix, "frmChoixLog", "VyrLogL.ini");
    // Needs no database, only the folders, and its section lies in the log program's file.
    TfrmMsg wait(nullptr, "/prog/", dataDir);
    checkForm(&wait, "frmMsg", "VyrLogL.ini");
    TfrmLog log(std::string(VYR_BIN_DIR) + "/", dataDir, &prompt);
    // The log window is built from the program folder, the data folder and the same fake prompt,
    // and is the last to be checked.
    checkForm(&log, "frmLog", "VyrLogL.ini");
}

} // namespace
