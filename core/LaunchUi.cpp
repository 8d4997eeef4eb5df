/*
 * Supplies the two Qt callbacks of a TLaunch. Both run inside Run(), so the run stands still while
 * a message box is open, and user actions handled by the pump happen in mid-run.
 */
#include "core/LaunchUi.h"

#include "core/Launch.h"
#include "platform/QtBridge.h"

#include <QApplication>
#include <QMessageBox>

namespace {

int pumpEvents(void *)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return 0;
}

void showBox(void *, const std::string &caption, const std::string &text)
{
    // Run() passes an empty caption when a program cannot be started.
    QString title = caption.empty() ? QApplication::applicationName() : vyr::toQ(caption);
    QMessageBox::information(QApplication::activeWindow(), title, vyr::toQ(text));
}

} // namespace

void AttachLaunchToGui(TLaunch &launch)
{
    launch.pumpCallback = &pumpEvents;
    launch.pumpUser = nullptr;
    launch.messageCallback = &showBox;
    launch.messageUser = nullptr;
}
