// vyrCw's entry: picks the data folder from dataPath.ini, lets one copy run
// per data folder (a later start hands over to it and exits 0), creates the
// main window and the floating word window and runs the event loop.
#include "core/FlanguageForm.h"
#include "mainwin/Frmmanip.h"
#include "mainwin/Ftransp.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"
#include "platform/QtBridge.h"
#include "platform/QtDispatcher.h"
#include "platform/SingleInstance.h"
#include "platform/OutsideClose.h"
#include "platform/TermSignals.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <exception>
#include <memory>

namespace {

// How long a later start waits for the running copy to answer [ms].
constexpr uint32_t kHandOverWaitMs = 10000;

std::string readDataPath(const std::string &exeDir)
{
    const vyr::IniFile ini(exeDir + "dataPath.ini");
    return ini.ReadString("General", "DataPath", "VyrCW");
}

int run(int argc, char **argv)
{
    // Before anything can be seen from outside: a signal that comes early
    // then waits in the pipe for the event loop instead of killing us.
    vyr::TermSignals::install();
    const std::string exeDir = vyr::programFolder();
    const std::string dataPath = readDataPath(exeDir);

    vyr::SingleInstance instance(dataPath);
    if (!instance.acquire()) {
        // Another copy runs on this data folder: it comes to the front, we
        // leave without a window, whether or not it answered.
        instance.activateFirst(kHandOverWaitMs);
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("VyrCW");
    QApplication::setQuitOnLastWindowClosed(false);
    vyr::QtDispatcher dispatcher;
    InstallLanguageMessageBoxes();

    int exitCode = 0;
    try {
        auto mainWindow = std::make_unique<TfrmAutoManip>(dataPath, exeDir);
        auto wordWindow = std::make_unique<TfrmTransp>();
        QObject::connect(mainWindow.get(), &TfrmAutoManip::closed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);

        std::unique_ptr<QSocketNotifier> activation;
        if (instance.listenFd() >= 0) {
            activation = std::make_unique<QSocketNotifier>(instance.listenFd(), QSocketNotifier::Read);
            QObject::connect(activation.get(), &QSocketNotifier::activated,
                             [&] { instance.handlePending([&] { mainWindow->BringToFront(); }); });
        }
        // A signal, or the window manager's close while a box is open, ends
        // the program through the normal shutdown, which ends the loop.
        vyr::OutsideClose outsideClose(mainWindow.get(), [&] { mainWindow->CloseFromOutside(); });

        mainWindow->show();
        app.exec();
        exitCode = mainWindow->ExitCode();
    } catch (const std::exception &e) {
        QMessageBox::critical(nullptr, "VyrCW", vyr::toQ(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, "VyrCW", QString());
    }
    return exitCode;
}

} // namespace

int main(int argc, char **argv)
{
    return run(argc, argv);
}
