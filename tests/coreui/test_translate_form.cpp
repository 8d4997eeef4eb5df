/*
 * Runs TranslateForm on small forms built in code and reads the widgets back to see which texts
 * changed. Most tests build a fresh TestForm, write an ini body into the fixture's temporary
 * folder and translate from that file. Sections are found by object name, "form" for the form
 * itself and "form.widget" for what it contains, so the names set here must match the file bodies.
 * Notices from the language code go through a plain function into one shared vector, which the
 * fixture empties and hooks up before each test and unhooks afterwards. The last test reads the
 * shipped language file instead.
 */
#include "core/Flanguage.h"
#include "core/FlanguageForm.h"
#include "platform/QtBridge.h"
#include "support/TempDir.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Lives at namespace scope because recordNotice is a free function without access to the fixture.
// SetUp has to clear it, or notices of one test would be counted in the next.
std::vector<std::string> notices;
void recordNotice(const std::string &text)
{
    notices.push_back(text);
}

// A small form with one widget of each kind that translation treats apart.
struct TestForm {
    // Owns the whole tree: the raw pointers below belong to their Qt parents and become invalid
    // when this form is destroyed.
    std::unique_ptr<QWidget> form = std::make_unique<QWidget>();
    QPushButton *cmdGo;
    QLabel *lblTitle;
    QCheckBox *chkOn;
    QLineEdit *txtCall;
    QComboBox *cmbWX;
    QSpinBox *spnCount;
    QPlainTextEdit *memoUser;
    QPlainTextEdit *memoInfo;
    QGroupBox *grpBox;
    QTabWidget *pgc;
    QWidget *pgOne;
    QMenu *mnuFile;
    QAction *mnuOpen;
    QTimer *tmTick;
    QDialog *dlgOpen;

    // Names the widget and hands it to the form, since addWidget gives it the layout's widget as
    // parent. The form must already have its layout, as layout() would otherwise return null.
    template <typename W> W *add(W *w, const char *name)
    {
        w->setObjectName(name);
        form->layout()->addWidget(w);
        return w;
    }

    TestForm()
    {
        form->setObjectName("frmTest");
        form->setWindowTitle("Design title");
        new QVBoxLayout(form.get());
        cmdGo = add(new QPushButton("Go"), "cmdGo");
        lblTitle = add(new QLabel("Title"), "lblTitle");
        chkOn = add(new QCheckBox("On"), "chkOn");
        txtCall = add(new QLineEdit("F6ABC"), "txtCall");
        cmbWX = add(new QComboBox, "cmbWX");
        // setEditText has an effect only on an editable box, so this comes first. The box has no
        // items; "SUNNY" is purely typed text.
        cmbWX->setEditable(true);
        cmbWX->setEditText("SUNNY");
        spnCount = add(new QSpinBox, "spnCount");
        // 5 differs from the 99 in the file, and 99 is within a spin box's default range of 0 to
        // 99. A wrongly applied entry would therefore show up and not be cut off by the range.
        spnCount->setValue(5);
        memoUser = add(new QPlainTextEdit("CQ CQ de F6ABC"), "memoUser");
        memoInfo = add(new QPlainTextEdit("info"), "memoInfo");
        // Being read-only is what separates this memo from memoUser: its text is a caption of the
        // program and is translated, while an editable memo holds the user's text.
        memoInfo->setReadOnly(true);
        grpBox = add(new QGroupBox("Group"), "grpBox");
        pgc = add(new QTabWidget, "pgc");
        // The page's caption is kept by the tab widget, not by the page, so the section named
        // after pgOne has to change tabText(0).
        pgOne = new QWidget;
        pgOne->setObjectName("pgOne");
        pgc->addTab(pgOne, "One");
        auto *bar = add(new QMenuBar, "mnuMain");
        mnuFile = bar->addMenu("File");
        mnuFile->setObjectName("mnuFile");
        mnuOpen = mnuFile->addAction("Open");
        mnuOpen->setObjectName("mnuOpen");
        // The timer and the dialog are children of the form without being in its layout. A walk
        // over the child objects meets both, and the file has an entry for each, so leaving them
        // alone must be a decision of the translation.
        tmTick = new QTimer(form.get());
        tmTick->setObjectName("tmTick");
        dlgOpen = new QDialog(form.get());
        dlgOpen->setObjectName("dlgOpen");
        dlgOpen->setWindowTitle("Open dialog");
    }
};

class TranslateFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        notices.clear();
        SetLanguageNotifier(&recordNotice);
    }
    // Removes the hook so that language code run by later tests does not add to this vector.
    void TearDown() override { SetLanguageNotifier(nullptr); }
    // Returns the same path on each call, so a test works with one language file at a time; a test
    // with several bodies translates from one before writing the next.
    std::string writeFile(const std::string &body)
    {
        std::string path = dir.file("testL.ini");
        vyrtest::writeFile(path, body);
        return path;
    }
    vyrtest::TempDir dir;
};

// The accented letters are single bytes, \xE9 for é and \xEA for ê, as in Latin-1, while the tests
// expect proper Unicode text, so the conversion is tested too. "REPLACED" marks entries that must
// never appear. When editing, mind that a \x escape swallows all hex digits after it: a letter
// from a to f directly behind one needs a split string.
const char *kFile = "[frmTest]\nFR.Text=Titre \xE9t\xE9\nFR.Hint=Fen\xEAtre\n"
                    "[frmTest.cmdGo]\nFR.Text=Aller\nFR.Hint=Lancer\n"
                    "[frmTest.lblTitle]\nFR.Text=Titre\n"
                    "[frmTest.chkOn]\nFR.Text=Actif\n"
                    "[frmTest.txtCall]\nFR.Text=REPLACED\nFR.Hint=Votre indicatif\n"
                    "[frmTest.cmbWX]\nFR.Text=REPLACED\n"
                    "[frmTest.spnCount]\nFR.Text=99\n"
                    "[frmTest.memoUser]\nFR.Text=REPLACED\n"
                    "[frmTest.memoInfo]\nFR.Text=Renseignements\n"
                    "[frmTest.grpBox]\nFR.Text=Groupe\n"
                    "[frmTest.pgOne]\nFR.Text=Un\n"
                    "[frmTest.mnuFile]\nFR.Text=&Fichier\n"
                    "[frmTest.mnuOpen]\nFR.Text=Ouvrir\nFR.Hint=Ouvrir un fichier\n"
                    "[frmTest.tmTick]\nFR.Text=REPLACED\n"
                    "[frmTest.dlgOpen]\nFR.Text=REPLACED\n";

} // namespace

TEST_F(TranslateFormTest, SetsCaptionsAndHintsByKind)
{
    TestForm f;
    // 0 is also the result for a missing file, so the return value alone does not prove success;
    // the texts and the empty notice list do.
    EXPECT_EQ(TranslateForm(f.form.get(), liFR, writeFile(kFile)), 0);
    EXPECT_EQ(f.form->windowTitle(), QString::fromUtf8("Titre été"));
    EXPECT_EQ(f.form->toolTip(), QString::fromUtf8("Fenêtre"));
    EXPECT_EQ(f.cmdGo->text(), "Aller");
    EXPECT_EQ(f.cmdGo->toolTip(), "Lancer");
    EXPECT_EQ(f.lblTitle->text(), "Titre");
    EXPECT_EQ(f.chkOn->text(), "Actif");
    EXPECT_EQ(f.memoInfo->toPlainText(), "Renseignements");
    EXPECT_EQ(f.grpBox->title(), "Groupe");
    EXPECT_EQ(f.pgc->tabText(0), "Un");
    EXPECT_EQ(f.mnuFile->title(), "&Fichier");
    EXPECT_EQ(f.mnuOpen->text(), "Ouvrir");
    EXPECT_EQ(f.mnuOpen->toolTip(), "Ouvrir un fichier");
    EXPECT_TRUE(notices.empty());
}

// All four input widgets have a text entry in the file, so an unchanged value means the entry was
// skipped and not that it was absent.
TEST_F(TranslateFormTest, NeverOverwritesWhatTheUserTyped)
{
    TestForm f;
    TranslateForm(f.form.get(), liFR, writeFile(kFile));
    EXPECT_EQ(f.txtCall->text(), "F6ABC");
    EXPECT_EQ(f.txtCall->toolTip(), "Votre indicatif") << "the hint of an edit box still applies";
    EXPECT_EQ(f.cmbWX->currentText(), "SUNNY");
    EXPECT_EQ(f.spnCount->value(), 5);
    EXPECT_EQ(f.memoUser->toPlainText(), "CQ CQ de F6ABC");
}

// The dialog is a window of its own and keeps its title despite the entry for it. The timer has no
// caption at all; its presence checks that the walk gets past an object that is not a widget.
TEST_F(TranslateFormTest, NonVisualComponentsAndWindowsAreLeftAlone)
{
    TestForm f;
    TranslateForm(f.form.get(), liFR, writeFile(kFile));
    EXPECT_EQ(f.dlgOpen->windowTitle(), "Open dialog");
    EXPECT_EQ(f.tmTick->objectName(), "tmTick");
}

TEST_F(TranslateFormTest, MissingEntriesKeepTheDesignTexts)
{
    // Three oversized parts: a section name that matches no form, a value under it, and a value in
    // the real cmdGo section but for English while French is asked for. None of them may reach the
    // form. The string is a named variable because the row stores just its c_str().
    const std::string longLines =
        "[" + std::string(300000, 'f') + "]\nFR.Text=" + std::string(300000, '\x81') +
        "\n[frmTest.cmdGo]\nEN.Text=" + std::string(300000, 'x') + "\n\x9D\x8F=\xFF\n";
    struct Row {
        const char *what;
        int lang;
        const char *body;
    } rows[] = {
        {"language without entries", liDE, kFile},
        {"no section for the form", liFR, "[frmOther]\nFR.Text=Autre\n[frmOther.cmdGo]\nFR.Text=Autre\n"},
        {"empty values", liFR, "[frmTest]\nFR.Text=\n[frmTest.cmdGo]\nFR.Text=\nFR.Hint=\n"},
        {"garbage file", liFR, "\x01\x02\xFF[[[\n=\n[frmTest.cmdGo\nFR.Text\n"},
        {"very long lines and stray bytes", liFR, longLines.c_str()},
    };
    for (auto &row : rows) {
        // A new form for each row, so a text wrongly set by one row cannot affect the checks of
        // the next.
        TestForm f;
        TranslateForm(f.form.get(), row.lang, writeFile(row.body));
        EXPECT_EQ(f.form->windowTitle(), "Design title") << row.what;
        EXPECT_EQ(f.cmdGo->text(), "Go") << row.what;
        EXPECT_TRUE(f.cmdGo->toolTip().isEmpty()) << row.what;
        EXPECT_EQ(f.pgc->tabText(0), "One") << row.what;
        EXPECT_EQ(f.mnuFile->title(), "File") << row.what;
    }
    // Checked once for all rows: an entry that is absent, empty or malformed is no reason for a
    // notice, unlike the missing file in the next test.
    EXPECT_TRUE(notices.empty());
}

TEST_F(TranslateFormTest, MissingFileIsReported)
{
    TestForm f;
    std::string path = dir.file("absentL.ini");
    EXPECT_EQ(TranslateForm(f.form.get(), liFR, path), 0);
    EXPECT_EQ(f.cmdGo->text(), "Go");
    // ASSERT stops the test here if there is no notice, since reading notices[0] of an empty
    // vector is undefined.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "File " + path + " not found");
}

TEST_F(TranslateFormTest, ShippedMainWindowTextsApplyToNamedWidgets)
{
    // The shipped file in the program folder, on a form named like the main window.
    QWidget form;
    // This name selects the shipped file's sections. The widgets have the form as parent but no
    // layout, so the translation must find them by parentage.
    form.setObjectName("frmAutoManip");
    auto *stop = new QPushButton("x", &form);
    stop->setObjectName("cmdStopCQ");
    auto *call = new QLineEdit("F6ABC", &form);
    call->setObjectName("txtSIndi");
    // The folder macro and the file name are joined without a separator, so the macro's value has
    // to end in one.
    std::string path = std::string(VYR_SHIPPED_DIR) + "vyrCwL.ini";
    TranslateForm(&form, liDE, path);
    EXPECT_EQ(stop->text(), "Stopp");
    EXPECT_EQ(call->text(), "F6ABC");
    EXPECT_TRUE(notices.empty());
}
