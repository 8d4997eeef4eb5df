// TfrmParam, the settings dialog of vyrCw: tab "Manip" (language, voice set,
// keying ports, second keyer, MIDI, sound output), "Log Setup" (the lists of
// "LogParam.ini") and "Chemins" (the data folders). Changes are marked by
// group and applied group by group through ISettingsHost; each applied key
// is written at once. Created per use by the main window, modal. GUI thread.
#pragma once

#include "mainwin/ParamLogic.h"

#include <QDialog>
#include <string>
#include <vector>

class ISettingsHost;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPainter;
class QRect;
class QPushButton;
class QTableWidget;
class QTabWidget;
class QWidget;
class TDevCapa;
class TMainConfig;
class TPortAudio;
class TVyrPrompt;

// The empty control the dialog places on itself; it shows nothing.
class TBinDef : public QWidget {
public:
    explicit TBinDef(QWidget *owner);
};

class TfrmParam : public QDialog {
public:
    // prompt answers the boxes and questions; the dialog does not own it.
    TfrmParam(TMainConfig &config, ISettingsHost &host, TVyrPrompt &prompt, QWidget *owner = nullptr);
    ~TfrmParam() override;

    void FormShow();

    // Manip tab.
    void cmbLangueChange();
    void cmbVoiceChange();
    void chkSerialInClick();
    void cmbSerPort1Change();
    void chkSerInRTSClick();
    void chkSerInDTRClick();
    void cmbSerPort2Change();
    void cmbSerialSignalChange();
    void chkActivePTTClick();
    void cmdOutDefaultClick();
    void chkKey2ActiveClick();
    void cmbKey2PortChange();
    void chkKey2SwitchClick(); // straight key, RTS and DTR of the second keyer
    void cmbMidiProgChange();
    void cmdMidiDefaultClick();
    void cmbMidiInDeviceListChange();
    void chkJoyClick();
    void cmdAppliManipClick();
    // Closes unless the user keeps unapplied changes; true when closed.
    bool cmdQuitterClick();

    // Sound card group.
    void cmbPaSndOutChange();
    void cmbOutSampleRateChange();
    void cmbOutChannelsChange();
    void cmdShowASIOClick();
    void cmdRestartASIOClick();
    int ShowAsioPanel();
    // How long the sound thread gets to release the device for the panel [ms].
    int streamCloseWaitMs = 5000;

    // Chemins tab.
    void cmdChoixDirClick(QLineEdit *edit);
    void cmdAppliPathClick();

    // Log Setup tab.
    void cmbSelectLogParamSelect();
    void vleLogParamStringsChange();
    void cmdAppliLogParamsClick();
    // The editor's rows as they stand.
    std::vector<TLogParamRow> LogParamRows() const;
    void SetLogParamRows(const std::vector<TLogParamRow> &rows);

    // Hidden character table tab: one row per character code, its number,
    // its character and its Morse code as a strip of bits.
    void FillMorseGrid();
    // Paints one cell of grdMorse into rect of painter.
    void grdMorseDrawCell(QPainter &painter, int col, int row, const QRect &rect, bool selected) const;
    // 32 framed cells of 10 x 10 pixels from 10 pixels right of and 3 below
    // the cell's top left corner; cell k is filled when bit 31 - k of code
    // is set.
    static void DrawBitStrip(QPainter &painter, const QRect &cell, unsigned code);

    // True while any tab holds changes that were not applied.
    bool HasUnappliedChanges() const;

    bool initDone = false;
    bool langChanged = false, voiceChanged = false, portsChanged = false, midiChanged = false,
         soundOutChanged = false, key2Changed = false;
    std::string chosenDevice, chosenSampleRate, chosenChannels;
    int deviceIndex = -1;
    std::string dataDir;
    std::string logParamFile;
    std::vector<TLogParamRow> logParamOriginal;
    int logParamSection = -1;
    bool logParamsChanged = false;
    bool logParamsLoading = false;

    QTabWidget *pcParam = nullptr;
    QWidget *pgManip = nullptr, *pgLog = nullptr, *pgPath = nullptr, *pgMorseTab = nullptr;
    QLabel *lblWine = nullptr;
    QPushButton *cmdAppliManip = nullptr, *cmdQuitter = nullptr;
    QComboBox *cmbLangue = nullptr, *cmbVoice = nullptr;
    QCheckBox *chkJoy = nullptr, *chkSerialIn = nullptr, *chkSerInRTS = nullptr, *chkSerInDTR = nullptr;
    QComboBox *cmbSerPort1 = nullptr, *cmbSerPort2 = nullptr, *cmbSerialSignal = nullptr;
    QCheckBox *chkActivePTT = nullptr;
    QLineEdit *txtSerialPTT = nullptr;
    QPushButton *cmdOutDefault = nullptr;
    QCheckBox *chkKey2Active = nullptr, *chkKey2Straight = nullptr, *chkSerKey2RTS = nullptr,
              *chkSerKey2DTR = nullptr;
    QComboBox *cmbKey2Port = nullptr;
    QComboBox *cmbMidiProg = nullptr, *cmbMidiInDeviceList = nullptr;
    QPushButton *cmdMidiDefault = nullptr;
    QLabel *lblSoundCard = nullptr, *lblMaxChannels = nullptr, *lblNbOutChannels = nullptr;
    QComboBox *cmbPaSndOut = nullptr, *cmbOutSampleRate = nullptr, *cmbOutChannels = nullptr;
    QPushButton *cmdShowASIO = nullptr, *cmdRestartASIO = nullptr;
    QLineEdit *txtDirTextes = nullptr, *txtDirConfig = nullptr, *txtDirWav = nullptr, *txtDirLog = nullptr;
    QPushButton *cmdChoixDirTextes = nullptr, *cmdChoixDirConfig = nullptr, *cmdChoixDirWav = nullptr,
                *cmdChoixDirLog = nullptr, *cmdAppliPath = nullptr;
    QComboBox *cmbSelectLogParam = nullptr;
    QTableWidget *vleLogParam = nullptr;
    QPushButton *cmdLogParamAdd = nullptr, *cmdLogParamDelete = nullptr, *cmdAppliLogParams = nullptr;
    TBinDef *binDef = nullptr;
    QTableWidget *grdMorse = nullptr;
    QPushButton *cmdChargerJeu = nullptr, *cmdAffecter = nullptr, *cmdEnregistrer = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
    void reject() override;

private:
    void BuildForm();
    void Translate();
    QWidget *BuildManipTab();
    QWidget *BuildLogTab();
    QWidget *BuildPathTab();
    QWidget *BuildMorseTab();
    void UpdateSerialInControls();
    void UpdatePttLine();
    void UpdateKey2Controls();
    void MarkManip(bool &mark);
    void FillPortLists();
    void FillSoundGroup();
    // Fills the rates and pairs of a device; false when it offers no rate.
    bool LoadDeviceChoices(const TDevCapa &device);
    const TDevCapa *DeviceOfText(const std::string &text) const;
    void FillPathTab();
    void FillLogSetup();
    void LoadLogParamSection(const std::string &section);
    std::vector<std::string> ItemsOf(const QComboBox *combo) const;
    int SelectedPort(const QComboBox *combo, int stored) const;
    // The device number of the chosen MIDI input entry (0 for the empty one).
    int SelectedMidiDevice() const;
    bool Write(std::vector<std::string> &failed, bool ok, const std::string &key);

    TMainConfig &config_;
    ISettingsHost &host_;
    TVyrPrompt &prompt_;
    const TPortAudio *portAudio_ = nullptr;
    bool showing_ = false;
    bool noSerialPorts_ = false;
};

// The global pointer of the open dialog (null when none).
extern TfrmParam *frmParam;
