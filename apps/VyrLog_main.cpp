// VyrLog's entry: the logbook window over the log database in the folder
// "VyrCW" of the user's documents folder; no arguments, no threads.
#include "core/FlanguageForm.h"
#include "logbook/Flog.h"
#include "logdb/Logutils.h"
#include "platform/Folders.h"
#include "platform/QtBridge.h"
#include "platform/TermSignals.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <exception>
#include <memory>

int main(int argc, char **argv)
{
    vyr::TermSignals::install();
    QApplication app(argc, argv);
    QApplication::setApplicationName("VyrLog");
    InstallLanguageMessageBoxes();
    try {
        const std::string docs = vyr::documentsFolder();
        if (docs.empty()) {
            QMessageBox::critical(nullptr, "VyrLog", "The documents folder cannot be found.");
            return kDbOpenFailedExitCode;
        }
        const std::string dataDir = docs + "/VyrCW/";
        vyr::makeFolders(dataDir);
        auto window = std::make_unique<TfrmLog>(vyr::programFolder(), dataDir);
        if (!window->FormShow())
            return window->Db().isOpen ? 0 : kDbOpenFailedExitCode;
        std::unique_ptr<QSocketNotifier> termNotifier;
        if (vyr::TermSignals::fd() >= 0) {
            termNotifier = std::make_unique<QSocketNotifier>(vyr::TermSignals::fd(), QSocketNotifier::Read);
            QObject::connect(termNotifier.get(), &QSocketNotifier::activated, [&] {
                vyr::TermSignals::take();
                window->close(); // the normal closing, which saves the geometry
            });
        }
        window->show();
        return app.exec();
    } catch (const std::exception &e) {
        QMessageBox::critical(nullptr, "VyrLog", vyr::toQ(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, "VyrLog", "Unexpected error");
    }
    return 1;
}
