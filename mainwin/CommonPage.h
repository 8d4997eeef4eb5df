// The "Commun" page of the main window: the station group and the QSO panel
// (correspondent fields, QSO number and times, the log buttons). The page
// says what is clicked or edited; the window runs the log code and queues
// the phrases. GUI thread only.
#pragma once

#include <QWidget>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TMainConfig;

class TCommonPage : public QWidget {
    Q_OBJECT
public:
    explicit TCommonPage(QWidget *parent = nullptr);

    // The station and correspondent fields of the settings on the controls.
    void LoadSettings(const TMainConfig &config);

    // Controls, named as the form names them.
    QGroupBox *grpStation = nullptr, *grpQso = nullptr;
    QLineEdit *txtSIndi = nullptr, *txtSTemp = nullptr, *txtSRST = nullptr, *txtCIndi = nullptr,
              *txtCName = nullptr, *txtQTH = nullptr, *txtCQTH = nullptr, *txtCLocator = nullptr,
              *txtLocator = nullptr, *txtRig = nullptr, *txtRigPower = nullptr, *txtAntenna = nullptr,
              *txtName = nullptr, *txtErr = nullptr, *txtHorDeb = nullptr;
    QComboBox *cmbSGd = nullptr, *cmbWX = nullptr;
    QLineEdit *txtNoQSO = nullptr, *txtHorFin = nullptr;
    QComboBox *cmbQRG = nullptr;
    QPlainTextEdit *memoCorresp = nullptr;
    QPushButton *cmdHorDeb = nullptr, *cmdHorFin = nullptr, *cmdEnregQSO = nullptr, *cmdResetCorresp = nullptr,
                *cmdViewLog = nullptr, *cmdChoixLog = nullptr;

signals:
    // One of the QSO panel's phrase buttons (its caption is the phrase).
    void phraseClicked(QPushButton *button);
    // A station field changed (call, QTH, name, rig...).
    void stationEdited();
    // The correspondent's call was left after an edit.
    void correspondentCallEdited();
    void startTimeClicked();
    void endTimeClicked();
    void saveQsoClicked();
    void resetCorrespondentClicked();
    void viewLogClicked();
    void chooseLogClicked();
};
