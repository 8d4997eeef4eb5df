#include "mainwin/Frmmanip.h"

#include "core/Diversutl.h"
#include "platform/QtBridge.h"

#include <QCloseEvent>

#ifndef VYR_VERSION
#define VYR_VERSION "0.0.0"
#endif
#ifndef VYR_BUILD_DATE
#define VYR_BUILD_DATE "unknown"
#endif

TfrmAutoManip *frmAutoManip = nullptr;

TfrmAutoManip::TfrmAutoManip(const std::string &dataPathName_, const std::string &exeDir_, QWidget *parent)
    : QMainWindow(parent), exeDir(exeDir_), dataPathName(dataPathName_)
{
    setObjectName("TfrmAutoManip");
    setWindowTitle("VyrCW - Automatic keyer");
    resize(824, 624);
    frmAutoManip = this;

    dataDir = dataPathName;
    if (GetDocumentsSubFolder(dataDir) != 0)
        dataDir.clear();
    windowsVersionCode = GetWindowsVersion(windowsVersionName);
    // The language comes with the settings; until they load it is English.
    setWindowTitle(
        vyr::toQ(MainCaption(dataPathName, VYR_VERSION, VYR_BUILD_DATE, windowsVersionName, "EN")));
}

TfrmAutoManip::~TfrmAutoManip()
{
    if (frmAutoManip == this)
        frmAutoManip = nullptr;
}

std::string TfrmAutoManip::MainCaption(const std::string &dataPath, const std::string &version,
                                       const std::string &buildDate, const std::string &systemName,
                                       const std::string &language)
{
    // The same text as "* %s Version : %s / %s / %s (%s)" filled in order.
    return "* " + dataPath + " Version : " + version + " / " + buildDate + " / " + systemName + " (" +
           language + ")";
}

void TfrmAutoManip::BringToFront()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void TfrmAutoManip::closeEvent(QCloseEvent *event)
{
    event->accept();
    emit closed();
}
