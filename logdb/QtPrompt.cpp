#include "logdb/QtPrompt.h"

#include "platform/OutsideClose.h"
#include "platform/QtBridge.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace {
QString Title()
{
    return QApplication::applicationDisplayName();
}
} // namespace

QWidget *TQtPrompt::BoxParent() const
{
    // A window kept on top (the wait window of a long operation) would hide
    // a box of the window under it: the box then belongs to that window and
    // stands in front of it.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog *>(w) && w->isVisible() && (w->windowFlags() & Qt::WindowStaysOnTopHint))
            return w;
    return parent_;
}

// Once the program is being ended from outside no new box opens: a
// message is dropped and a question answered No.
void TQtPrompt::ShowMessage(const std::string &text)
{
    if (vyr::endingFromOutside())
        return;
    QMessageBox::information(BoxParent(), Title(), vyr::toQ(text));
}

bool TQtPrompt::AskYesNo(const std::string &text)
{
    if (vyr::endingFromOutside())
        return false;
    return QMessageBox::question(BoxParent(), Title(), vyr::toQ(text), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

bool TQtPrompt::AskOkCancel(const std::string &text)
{
    if (vyr::endingFromOutside())
        return false;
    return QMessageBox::question(BoxParent(), Title(), vyr::toQ(text), QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}
