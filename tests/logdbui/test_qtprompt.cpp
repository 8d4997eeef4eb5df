#include "logdb/QtPrompt.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Runs one box of the prompt and returns the window it belonged to.
QWidget *ParentOfTheBox(TQtPrompt &prompt, int which)
{
    QWidget *parent = nullptr;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        parent = box->parentWidget();
        box->done(0);
    });
    switch (which) {
    case 0:
        prompt.ShowMessage("Import complete");
        break;
    case 1:
        prompt.AskYesNo("Replace it?");
        break;
    default:
        prompt.AskOkCancel("Go on?");
        break;
    }
    return parent;
}

} // namespace

// A box must never open behind a window kept on top (the wait window of an
// import), where nobody can see or answer it.
TEST(QtPrompt, BoxesStandInFrontOfAWindowKeptOnTop)
{
    QWidget logWindow;
    logWindow.show();
    QDialog waitWindow(&logWindow, Qt::Dialog | Qt::WindowStaysOnTopHint);
    QDialog plainDialog(&logWindow);
    TQtPrompt prompt(&logWindow);

    const struct {
        const char *what;
        bool waitShown, plainShown;
        QWidget *expected;
    } rows[] = {
        {"nothing on top", false, false, &logWindow},
        {"a dialog that is not kept on top", false, true, &logWindow},
        {"the wait window shown", true, false, &waitWindow},
        {"the wait window hidden again", false, false, &logWindow},
    };
    for (const auto &row : rows) {
        waitWindow.setVisible(row.waitShown);
        plainDialog.setVisible(row.plainShown);
        for (int which = 0; which < 3; ++which)
            EXPECT_EQ(ParentOfTheBox(prompt, which), row.expected) << row.what << ", box " << which;
    }
}
