// The main window of vyrCw. For now the shell that the program entry creates:
// its identity, folders, caption and the hand-over from a second start.
// GUI thread only.
#pragma once

#include <QMainWindow>
#include <string>

class TfrmAutoManip : public QMainWindow {
    Q_OBJECT
public:
    // dataPathName: DataPath from dataPath.ini; exeDir: the program folder.
    TfrmAutoManip(const std::string &dataPathName, const std::string &exeDir, QWidget *parent = nullptr);
    ~TfrmAutoManip() override;

    // A second start asked us to come forward (wParam 0 of WM_VYRCW).
    void BringToFront();

    // "* %s Version : %s / %s / %s (%s)" of DataPath, program version, build
    // date, system name and language code.
    static std::string MainCaption(const std::string &dataPath, const std::string &version,
                                   const std::string &buildDate, const std::string &systemName,
                                   const std::string &language);

    std::string exeDir;             // program folder, ends with '/'
    std::string dataDir;            // data folder, ends with '/'
    std::string dataPathName;       // DataPath, default "VyrCW"
    std::string windowsVersionName; // system name of GetWindowsVersion
    int windowsVersionCode = 0;     // its code

signals:
    // The window has accepted a close: the program ends.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
};

// The program's one main window (null before creation and after destruction).
extern TfrmAutoManip *frmAutoManip;
