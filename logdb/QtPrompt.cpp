#include "logdb/QtPrompt.h"

#include "platform/BoxParent.h"
#include "platform/OutsideClose.h"
#include "platform/QtBridge.h"

#include <QApplication>
#include <QMessageBox>

namespace {
QString Title()
{
    return QApplication::applicationDisplayName();
}
} // namespace

// Once the program is being ended from outside no new box opens: a
// message is dropped and a question answered No.
void TQtPrompt::ShowMessage(const std::string &text)
{
    if (vyr::endingFromOutside())
        return;
    QMessageBox::information(vyr::boxParent(parent_), Title(), vyr::toQ(text));
}

bool TQtPrompt::AskYesNo(const std::string &text)
{
    if (vyr::endingFromOutside())
        return false;
    return QMessageBox::question(vyr::boxParent(parent_), Title(), vyr::toQ(text),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool TQtPrompt::AskOkCancel(const std::string &text)
{
    if (vyr::endingFromOutside())
        return false;
    return QMessageBox::question(vyr::boxParent(parent_), Title(), vyr::toQ(text),
                                 QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}
