// TfrmGenText, the training text generator window: letter groups and
// filtered dictionary words inserted at the keyboard page's caret, under
// named configurations kept in TextGen.conf. It reaches the main window only
// through IGeneratorHost. Modal, GUI thread.
#pragma once

#include "core/Launch.h"
#include "platform/Clock.h"
#include "training/Genconf.h"
#include "training/Gentext.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class IGeneratorHost;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;

class TfrmGenText : public QDialog {
    Q_OBJECT
public:
    explicit TfrmGenText(IGeneratorHost &host, QWidget *owner = nullptr);
    ~TfrmGenText() override;

    void FormShow();
    // The question about changed configurations; runs once per closing.
    void FormClose();
    void cmdGenererClick();
    void cmdQuitterClick();
    void cmdWordFilterClick();
    void cmdGereDicosClick();
    void cmdConfAddClick();
    void cmdConfDelClick();
    void lsbConfChange(int index);
    void LoadDictionaryList();
    std::string DictionaryPath(int index);
    void LoadConfigurations();
    bool SaveConfigurations();
    std::string SettingsToString() const;
    // Sets the controls; false (after message "00211") when the string is
    // cut short.
    bool SettingsFromString(const std::string &text);
    TGenSettings ControlsToSettings() const;
    void SettingsToControls(const TGenSettings &s);
    bool Busy() const { return busy_; }
    // Seeds the random numbers again (the window does at opening and before
    // each word generation).
    void SeedRandom();

    std::string generatedText;
    std::vector<std::string> wordList;
    std::vector<std::string> dictionaryPaths;
    std::string dictionaryFile;
    std::unique_ptr<vyr::IniFile> confFile;
    TGenConfigs configs; // configurations, currentConfig, configsChanged
    std::unique_ptr<TLaunch> filterRunner;
    TGenRandom random;
    // Called while a filter run waits, after the window's own events (tests
    // act there as a user would).
    std::function<void()> onFilterPump;
    // A filter run that takes longer than this is ended and reported, so a
    // pattern the filter chokes on cannot hold the window for ever. Tests
    // give their own clock.
    std::int64_t filterTimeLimitMs = 30000;
    vyr::IClock *filterClock = &vyr::systemClock();

    // Controls, named as the form names them.
    QLabel *lblTitle = nullptr, *lblNbWords = nullptr, *lblWordsFound = nullptr;
    QGroupBox *pnlConf = nullptr;
    QComboBox *lsbConf = nullptr, *cmbGrLangue = nullptr, *cmbLangue = nullptr;
    QPushButton *cmdConfAdd = nullptr, *cmdConfDel = nullptr, *cmdGenerer = nullptr, *cmdQuitter = nullptr,
                *cmdWordFilter = nullptr, *cmdGereDicos = nullptr, *cmdGrGereDicos = nullptr;
    QTabWidget *pgcTxtGener = nullptr;
    QWidget *pgGroupes = nullptr, *pgMots = nullptr;
    QCheckBox *chkAlpha = nullptr, *chkNum = nullptr, *chkPonct = nullptr, *chkDiv = nullptr,
              *chkMots = nullptr, *chkRetCharBefore = nullptr, *chkVVV = nullptr, *chkPlus = nullptr,
              *chkRetCharAfter = nullptr, *chkTimeGroups = nullptr, *chkAccents = nullptr,
              *chkRetCharBefore2 = nullptr, *chkVVV2 = nullptr, *chkPlus2 = nullptr,
              *chkRetCharAfter2 = nullptr, *chkTimeWords = nullptr;
    QLineEdit *txtAlpha = nullptr, *txtNum = nullptr, *txtPonct = nullptr, *txtDiv = nullptr,
              *txtTailleFixe = nullptr, *txtTailleDe = nullptr, *txtTailleA = nullptr,
              *txtNbGroupes = nullptr, *txtMGroups = nullptr, *txtSGroups = nullptr, *txtBeginWith = nullptr,
              *txtContains = nullptr, *txtEndWith = nullptr, *txtSz = nullptr, *txtLMin = nullptr,
              *txtLMax = nullptr, *txtNbPerm = nullptr, *txtNbMots = nullptr, *txtMWords = nullptr,
              *txtSWords = nullptr;
    // The weight boxes with their up-down arrows.
    QSpinBox *txtForceAlpha = nullptr, *txtForceNum = nullptr, *txtForcePonct = nullptr,
             *txtForceDiv = nullptr, *txtForceMots = nullptr;
    QRadioButton *rdbFixe = nullptr, *rdbVar = nullptr, *rdbWFixe = nullptr, *rdbWVar = nullptr;
    QSlider *tbPerm = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void done(int result) override;

private:
    void BuildForm();
    bool GenerateGroups();
    bool GenerateWords();
    // Runs the outside filter; true when it ended with success, so that its
    // result file is this run's. A run past filterTimeLimitMs is ended and
    // reported ("00420"), and filterTimedOut_ set.
    bool RunWordFilter();
    void SetBusy(bool busy);
    void FillConfList();
    void chkTimeGroupsClick();
    void chkTimeWordsClick();
    void ShowMsg(const std::string &id);

    IGeneratorHost &host_;
    bool shown_ = false, closing_ = false, busy_ = false;
    std::string lastDictionaryPath_;
    std::string filterOutput_;
    std::int64_t filterDeadlineNs_ = 0;
    bool filterTimedOut_ = false;
    friend int FilterOutput(void *);
    friend int FilterError(void *);
    friend int FilterInput(void *);
};
