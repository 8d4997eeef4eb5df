#include "logdb/QtPrompt.h"

#include "platform/QtBridge.h"

#include <QApplication>
#include <QMessageBox>

namespace {
QString Title()
{
    return QApplication::applicationDisplayName();
}
} // namespace

void TQtPrompt::ShowMessage(const std::string &text)
{
    QMessageBox::information(parent_, Title(), vyr::toQ(text));
}

bool TQtPrompt::AskYesNo(const std::string &text)
{
    return QMessageBox::question(parent_, Title(), vyr::toQ(text), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

bool TQtPrompt::AskOkCancel(const std::string &text)
{
    return QMessageBox::question(parent_, Title(), vyr::toQ(text), QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}
