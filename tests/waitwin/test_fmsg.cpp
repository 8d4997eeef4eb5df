/*
 * Exercises the wait window in its two roles, on text files written to a temporary folder for each
 * test. During work it is shown modeless, and cancelling, closing or Escape only raises a flag
 * that the working code reads, while the window stays. As a modal question it ends on a spare
 * button or on closing. The program language is shared by all windows, so the fixture puts it back
 * after each test. The scope object publishes its window through the global frmMsg and clears that
 * when it ends.
 */
#include "platform/QtBridge.h"
#include "support/TempDir.h"
#include "waitwin/Fmsg.h"

#include <QApplication>
#include <QDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// A click through the window system, which blocks windows that a modal
// window shuts out (a click sent to the widget itself would not be).
void SystemClick(QWidget *button)
{
    QWidget *top = button->window();
    // The window handle exists only once the window has been created, so it must be shown before
    // this call. The click takes window coordinates, hence the mapping of the button's centre.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, button->mapTo(top, button->rect().center()));
}

using vyrtest::TempDir;
using vyrtest::writeFile;

class WaitWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The trailing slash is needed because file names are appended directly.
        dataDir = tmp.path().string() + "/";
        writeFile(dataDir + "VyrLogL.ini",
                  "[frmMsg]\nEN.Text=Please wait ...\nFR.Text=Veuillez patienter ...\n");
        // The French text differs from a plain "Annuler", so finding it on the button points to
        // this file.
        writeFile(dataDir + "VyrMsgL.ini", "[SystemMessages]\nEN_M00027=Cancel\nFR_M00027=Annuler tout\n");
    }
    // The language is static and outlives the window; without the reset a French test would change
    // the texts of the tests after it.
    void TearDown() override { TfrmMsg::SetProgramLanguage(0); }

    TempDir tmp;
    std::string dataDir;
};

TEST_F(WaitWindowTest, TextsComeFromTheDataFolderInTheProgramLanguage)
{
    TfrmMsg::SetProgramLanguage(1);
    TfrmMsg w(nullptr, "/prog/", dataDir);
    EXPECT_EQ(w.windowTitle(), "Veuillez patienter ...");
    EXPECT_EQ(w.cmdAnnuler->text(), "Annuler tout");
    // isHidden tells a button hidden by itself, whereas isVisible would be false for every child
    // of a window not yet shown.
    EXPECT_TRUE(w.cmdLibre1->isHidden());
    EXPECT_TRUE(w.cmdLibre2->isHidden());
}

TEST_F(WaitWindowTest, MissingFilesKeepTheDesignTextsAndTheWindowWorks)
{
    TfrmMsg w(nullptr, "/prog/", dataDir + "absent/");
    // The language is 0 here, for which the file would give "Please wait ...", so the French title
    // can only be the design text.
    EXPECT_EQ(w.windowTitle(), "Veuillez patienter ...");
    EXPECT_EQ(w.cmdAnnuler->text(), "Message not found : 00027");
    w.ShowModeless();
    QTest::mouseClick(w.cmdAnnuler, Qt::LeftButton);
    EXPECT_TRUE(w.CancelFlag());
}

TEST_F(WaitWindowTest, CancelOnlyRaisesTheFlagAndTheWindowStays)
{
    TfrmMsg w(nullptr, "/prog/", dataDir);
    w.ShowModeless();
    EXPECT_FALSE(w.CancelRequested());
    QTest::mouseClick(w.cmdAnnuler, Qt::LeftButton);
    // The second click shows that the button sets the flag and does not toggle it.
    QTest::mouseClick(w.cmdAnnuler, Qt::LeftButton);
    EXPECT_TRUE(w.CancelFlag());
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.Libre1Flag());
    EXPECT_FALSE(w.Libre2Flag());
}

TEST_F(WaitWindowTest, ClosingOrEscapeDuringTheWorkMeansCancel)
{
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "title bar close" : "escape");
        TfrmMsg w(nullptr, "/prog/", dataDir);
        w.ShowModeless();
        if (way == 0)
            w.close();
        else
            QTest::keyClick(&w, Qt::Key_Escape);
        EXPECT_TRUE(w.CancelFlag());
        // The close is refused: the working code decides when the window goes.
        EXPECT_TRUE(w.isVisible());
    }
}

TEST_F(WaitWindowTest, SpareButtonsSetTheirFlagAndEndTheQuestion)
{
    for (int which = 1; which <= 2; ++which) {
        SCOPED_TRACE(which);
        TfrmMsg w(nullptr, "/prog/", dataDir);
        w.cmdLibre1->setText("Ok for import");
        w.cmdLibre2->setText("Cancel");
        // Both spare buttons start hidden, so they are shown before one can be clicked.
        w.cmdLibre1->show();
        w.cmdLibre2->show();
        w.ShowModeless();
        QPushButton *button = which == 1 ? w.cmdLibre1 : w.cmdLibre2;
        // Queued beforehand because ShowModalQuestion blocks; the click runs inside its event loop
        // and is what ends it.
        QTimer::singleShot(0, &w, [button] { QTest::mouseClick(button, Qt::LeftButton); });
        w.ShowModalQuestion();
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(w.Libre1Flag(), which == 1);
        EXPECT_EQ(w.Libre2Flag(), which == 2);
        EXPECT_FALSE(w.CancelFlag());
    }
}

TEST_F(WaitWindowTest, ClosingTheQuestionEndsItWithoutAFlag)
{
    TfrmMsg w(nullptr, "/prog/", dataDir);
    QTimer::singleShot(0, &w, [&w] { w.close(); });
    w.ShowModalQuestion();
    EXPECT_FALSE(w.isVisible());
    // The same close that raises CancelFlag in the modeless role leaves all three flags down here.
    EXPECT_FALSE(w.Libre1Flag() || w.Libre2Flag() || w.CancelFlag());
}

TEST_F(WaitWindowTest, CancelIsReachableWhileItsOwnerIsModal)
{
    // The generator window is modal; the wait window it owns must still
    // take clicks, while an unrelated window is blocked.
    QDialog generator;
    generator.setModal(true);
    QWidget other;
    // The button belongs to its parent window, which deletes it.
    auto *otherButton = new QPushButton("x", &other);
    bool otherClicked = false;
    QObject::connect(otherButton, &QPushButton::clicked, [&] { otherClicked = true; });
    other.show();
    bool cancelled = false;
    // Runs inside exec below, when the generator is already modal. The wait window is its child
    // and so is not blocked by it.
    QTimer::singleShot(0, &generator, [&] {
        TWaitWindowScope wait(&generator, "/prog/", dataDir);
        wait->ShowModeless();
        SystemClick(otherButton);
        SystemClick(wait->cmdAnnuler);
        // Copied out because the wait window ends with this function.
        cancelled = wait->CancelRequested();
        // Ends exec, which would otherwise never return.
        generator.accept();
    });
    generator.exec();
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(otherClicked);
}

TEST_F(WaitWindowTest, ScopeHoldsTheGlobalAndClearsItOnEveryWayOut)
{
    // Asking without a window is allowed and gives false, so working code can ask whether or not a
    // window is open.
    EXPECT_FALSE(WaitCancelled(frmMsg));
    {
        TWaitWindowScope wait(nullptr, "/prog/", dataDir);
        EXPECT_EQ(frmMsg, wait.get());
        wait->cmdAnnulerClick();
        EXPECT_TRUE(WaitCancelled(frmMsg));
    }
    EXPECT_EQ(frmMsg, nullptr);
    EXPECT_FALSE(WaitCancelled(frmMsg));
    try {
        TWaitWindowScope wait(nullptr, "/prog/", dataDir);
        // Unwinding destroys the scope, which must clear the global just as a normal exit does.
        throw std::runtime_error("render failed");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(frmMsg, nullptr);
}

TEST_F(WaitWindowTest, ProgressBeyondTheIntRangeIsScaled)
{
    TfrmMsg w(nullptr, "/prog/", dataDir);
    // An int ends at 2,147,483,647, so the bar needs a smaller maximum and scaled values.
    const std::int64_t total = 6'000'000'000; // a 6 GB file
    w.SetProgressRange(total);
    EXPECT_EQ(w.pBar->minimum(), 0);
    EXPECT_GT(w.pBar->maximum(), 0);
    w.StepProgress(total / 2);
    // Compared as a ratio, since the scaled maximum is the window's own choice; the tolerance
    // leaves room for whole-number rounding.
    EXPECT_NEAR(double(w.pBar->value()) / w.pBar->maximum(), 0.5, 0.001);
    w.StepProgress(total); // past the end stays at the end
    EXPECT_EQ(w.pBar->value(), w.pBar->maximum());
    w.SetProgressRange(100);
    EXPECT_EQ(w.pBar->value(), 0);
    w.StepProgress(7);
    // A range of 100 fits, so 7 shows as 7 and nothing of the earlier scale remains.
    EXPECT_EQ(w.pBar->value(), 7);
}

TEST_F(WaitWindowTest, LinesAreShownAsPlainText)
{
    TfrmMsg w(nullptr, "/prog/", dataDir);
    w.AddLine("Part <b>1</b>");
    w.AddLine("Converting \xE9t\xE9");
    // Read as rich text, the tags would vanish and leave "Part 1". The E9 bytes are Windows-1252
    // and must come out as accented letters.
    EXPECT_EQ(w.memo->toPlainText(), QString::fromUtf8("Part <b>1</b>\nConverting été"));
}

} // namespace
