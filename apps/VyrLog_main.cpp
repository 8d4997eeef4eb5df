// VyrLog's entry: the logbook window over the log database in the folder
// "VyrCW" of the user's documents folder; no arguments, no threads.
// SIGTERM, SIGINT, SIGHUP and the window manager's close over a box end it in
// order with exit code 0, boxes open or not, as they end vyrCw.
#include "core/FlanguageForm.h"
#include "logbook/Flog.h"
#include "logdb/Logutils.h"
#include "platform/Folders.h"
#include "platform/OutsideClose.h"
#include "platform/QtBridge.h"
#include "platform/TermSignals.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <memory>

int main(int argc, char **argv)
{
    // Before anything can be seen from outside: a signal that comes early
    // then waits in the pipe for the first event loop instead of killing us.
    vyr::TermSignals::install();
    QApplication app(argc, argv);
    QApplication::setApplicationName("VyrLog");
    InstallLanguageMessageBoxes();
    try {
        // A path: the system's bytes, never passed through the text codec.
        const std::string docs = vyr::documentsFolder();
        if (docs.empty()) {
            QMessageBox::critical(nullptr, "VyrLog", "The documents folder cannot be found.");
            return kDbOpenFailedExitCode;
        }
        const std::string dataDir = docs + "/VyrCW/";
        vyr::makeFolders(dataDir);
        auto window = std::make_unique<TfrmLog>(vyr::programFolder(), dataDir);
        // Listening from before the first box: the start-up's own boxes
        // (a database that cannot be opened, no log) end on a signal too.
        vyr::OutsideClose outsideClose(window.get(), [&] { window->CloseFromOutside(); });
        if (!window->FormShow()) {
            if (vyr::endingFromOutside())
                return 0;
            return window->Db().isOpen ? 0 : kDbOpenFailedExitCode;
        }
        if (vyr::endingFromOutside())
            return 0;
        window->show();
        return app.exec();
    } catch (const std::exception &e) {
        QMessageBox::critical(nullptr, "VyrLog", vyr::toQ(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, "VyrLog", "Unexpected error");
    }
    return 1;
}
