/*
 * Runs the settings dialog: it shows the values of the shared config_ in controls and takes
 * changes over, in memory and in the settings file, when an Apply button is pressed. The first
 * show event calls FormShow, which fills the tabs and sets initDone last; handlers that test
 * initDone mark nothing before that. On the first tab, handlers mark a group of settings through
 * MarkManip, and cmdAppliManipClick works through the marked groups and has host_ restart what
 * depends on them. The path and log tabs have their own Apply buttons, and quitting asks first
 * when something is unapplied.
 */
#include "mainwin/Fparam.h"

#include "core/DiversutlUi.h"
#include "core/Fconfig.h"
#include "core/Flanguage.h"
#include "core/FlanguageForm.h"
#include "core/Morseutl.h"
#include "engine/Pasndutils.h"
#include "logdb/Prompt.h"
#include "mainwin/SettingsHost.h"
#include "platform/PathText.h"
#include "platform/QtBridge.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>

// The constructor does not set this pointer; the destructor clears it if it still points to the
// dialog being destroyed.
TfrmParam *frmParam = nullptr;

namespace {

// The position in this list is the stored languageIndex, 0 for English to 6 for Portuguese, so the
// order must not change. FormShow checks the stored index against a literal 7, which has to follow
// the length of the list.
const char *const kLanguages[7] = {"English", "Français", "German",    "Dutch",
                                   "Italian", "Spanish",  "Portuguese"};
// The entries are the file names themselves, stored as vocalFile. FormShow falls back on the
// second one when the stored name is not listed.
const char *const kVoiceSets[2] = {"MaddoVocals.ini", "TorvelVocals.ini"};
// Serves as the design text: Translate replaces it when the language file has a text for
// lblNoSerialPort.
const char *const kNoSerialPortHint =
    "No serial port was found: the lists offer COM1 to COM20 (COM1-COM4 are /dev/ttyS0-3, COM5-COM20 "
    "/dev/ttyUSB0-15; opening them needs the group \"dialout\").";

template <typename T> T *named(T *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The caption is read as UTF-8 because the French texts carry accents; the name goes through
// Latin-1 in named.
QLabel *label(const char *name, const char *text)
{
    return named(new QLabel(QString::fromUtf8(text)), name);
}

// Gives -1 when the text is not in the list, which callers pass on as "nothing selected". The
// whole text has to match, so COM1 does not find COM10.
int indexOfText(const QComboBox *combo, const std::string &text)
{
    return combo->findText(vyr::toQ(text), Qt::MatchExactly);
}

// The form's own handlers hang on activated, which Qt sends for user choices only; the blocker
// also silences currentIndexChanged. An index of -1 clears the selection.
void selectSilently(QComboBox *combo, int index)
{
    QSignalBlocker block(combo);
    combo->setCurrentIndex(index);
}

// With the signals blocked nothing follows the new state, so callers refresh dependent controls
// themselves, for example with UpdateSerialInControls.
void setCheckedSilently(QCheckBox *box, bool on)
{
    QSignalBlocker block(box);
    box->setChecked(on);
}


// A folder typed or chosen: a path, the system's bytes.
std::string trimmedPath(const QString &text)
{
    // Both the comparison in HasUnappliedChanges and the Apply of the path tab go through here, so
    // blanks around a typed folder do not count as a change to it.
    return vyr::pathFromQ(text.trimmed());
}

} // namespace

TBinDef::TBinDef(QWidget *owner) : QWidget(owner) {}

// The dialog keeps references to config, host and prompt, so all three must outlive it. The
// controls exist after construction, but the lists that depend on the configuration, the ports and
// the devices stay empty until FormShow.
TfrmParam::TfrmParam(TMainConfig &config, ISettingsHost &host, TVyrPrompt &prompt, QWidget *owner)
    : QDialog(owner), config_(config), host_(host), prompt_(prompt)
{
    initDone = false;
    BuildForm();
    binDef = new TBinDef(this);
    binDef->setObjectName("BinDef1");
    // Zero width and height: the widget takes no room on the form.
    binDef->setGeometry(10, 300, 0, 0);
}

TfrmParam::~TfrmParam()
{
    // Another dialog may have taken the global over in the meantime; its pointer must survive the
    // end of this one.
    if (frmParam == this)
        frmParam = nullptr;
}

// Creates the four tabs and the bottom row. The Build functions set the member pointers that
// FormShow, Translate and the handlers use without a null check, so this has to run before any of
// them.
void TfrmParam::BuildForm()
{
    setObjectName("frmParam");
    setWindowTitle(QString::fromUtf8("Paramètres"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowOpacity(250 / 255.0);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(193, 211, 251));
    setPalette(pal);
    resize(665, 593);

    auto *col = new QVBoxLayout(this);
    pcParam = named(new QTabWidget, "pcParam");
    pgManip = BuildManipTab();
    pgLog = BuildLogTab();
    pgPath = BuildPathTab();
    pgMorseTab = BuildMorseTab();
    pcParam->addTab(pgManip, "Manip");
    pcParam->addTab(pgLog, "Log Setup");
    pcParam->addTab(pgPath, "Chemins");
    pcParam->addTab(pgMorseTab, QString::fromUtf8("Tables de caractères"));
    // Index 3 is the character table tab by the order of the addTab calls above; inserting a tab
    // before it means changing both numbers.
    pcParam->setTabVisible(3, false);
    pcParam->setTabEnabled(3, false);
    col->addWidget(pcParam, 1);

    auto *bottom = new QHBoxLayout;
    lblWine = named(new QLabel, "lblWine");
    lblWine->setMinimumWidth(486);
    lblWine->setWordWrap(true);
    bottom->addWidget(lblWine, 1);
    cmdAppliManip = named(new QPushButton("Appliquer"), "cmdAppliManip");
    // Stays off until MarkManip turns it on; HasUnappliedChanges reads this enabled state as
    // "there are changes".
    cmdAppliManip->setEnabled(false);
    cmdQuitter = named(new QPushButton("Quitter"), "cmdQuitter");
    bottom->addWidget(cmdAppliManip);
    bottom->addWidget(cmdQuitter);
    col->addLayout(bottom);
    connect(cmdAppliManip, &QPushButton::clicked, this, [this] { cmdAppliManipClick(); });
    connect(cmdQuitter, &QPushButton::clicked, this, [this] { cmdQuitterClick(); });
}

// Builds the first tab and connects its controls. The connections use activated and clicked, which
// Qt sends for user actions, rather than the signals that also follow code changes, so filling the
// form does not look like editing.
QWidget *TfrmParam::BuildManipTab()
{
    auto *page = named(new QWidget, "pgManip");
    auto *grid = new QGridLayout(page);

    // Language and voice set.
    auto *top = new QFormLayout;
    cmbLangue = named(new QComboBox, "cmbLangue");
    cmbVoice = named(new QComboBox, "cmbVoice");
    top->addRow(label("lblLangue", "Langue :"), cmbLangue);
    top->addRow(label("lblVoice", "Voix :"), cmbVoice);
    grid->addLayout(top, 0, 0);

    auto *in =
        named(new QGroupBox(QString::fromUtf8("Choix du port d'entrée du manipulateur CW (1)")), "grpKeyIn");
    auto *inGrid = new QGridLayout(in);
    chkJoy = named(new QCheckBox("Port JoyStick"), "chkJoy");
    chkJoy->setChecked(true);
    chkSerialIn = named(new QCheckBox(QString::fromUtf8("Port Série")), "chkSerialIn");
    cmbSerPort1 = named(new QComboBox, "cmbSerPort1");
    chkSerInRTS = named(new QCheckBox("Activer RTS"), "chkSerInRTS");
    chkSerInDTR = named(new QCheckBox("Activer DTR"), "chkSerInDTR");
    inGrid->addWidget(chkJoy, 0, 0);
    inGrid->addWidget(label("lblJoyNote", "(Le port Joystick 1 est toujours actif.)"), 0, 1, 1, 2);
    inGrid->addWidget(chkSerialIn, 1, 0);
    inGrid->addWidget(cmbSerPort1, 1, 1);
    inGrid->addWidget(chkSerInRTS, 2, 0);
    inGrid->addWidget(chkSerInDTR, 2, 1);
    grid->addWidget(in, 1, 0);

    auto *out = named(new QGroupBox("Choix du port sortie du PC vers le TX"), "grpKeyOut");
    auto *outGrid = new QGridLayout(out);
    cmbSerPort2 = named(new QComboBox, "cmbSerPort2");
    cmbSerialSignal = named(new QComboBox, "cmbSerialSignal");
    // The order fixes the stored number: index 0, RTS, is signal 1 and index 1, DTR, is signal 2.
    // UpdatePttLine compares these texts, so they must stay as they are.
    cmbSerialSignal->addItems({"RTS", "DTR"});
    chkActivePTT = named(new QCheckBox("Activer le signal PTT sur la broche :"), "chkActivePTT");
    txtSerialPTT = named(new QLineEdit, "txtSerialPTT");
    // Read-only because the line is derived: UpdatePttLine writes here the one that the CW signal
    // leaves free.
    txtSerialPTT->setReadOnly(true);
    txtSerialPTT->setMaximumWidth(60);
    cmdOutDefault = named(new QPushButton(QString::fromUtf8("Réinitialiser défaut")), "cmdOutDefault");
    outGrid->addWidget(label("lblOutPort", "Port :"), 0, 0);
    outGrid->addWidget(cmbSerPort2, 0, 1);
    outGrid->addWidget(label("lblOutSignal", "Signal CW :"), 1, 0);
    outGrid->addWidget(cmbSerialSignal, 1, 1);
    outGrid->addWidget(chkActivePTT, 2, 0);
    outGrid->addWidget(txtSerialPTT, 2, 1);
    outGrid->addWidget(cmdOutDefault, 3, 0, 1, 2);
    grid->addWidget(out, 2, 0);

    auto *key2 = named(new QGroupBox("Second keyer"), "grpKey2");
    auto *k2 = new QGridLayout(key2);
    chkKey2Active = named(new QCheckBox("Active second keyer"), "chkKey2Active");
    cmbKey2Port = named(new QComboBox, "cmbKey2Port");
    chkKey2Straight = named(new QCheckBox("Straight key"), "chkKey2Straight");
    chkSerKey2RTS = named(new QCheckBox("Set RTS high"), "chkSerKey2RTS");
    chkSerKey2DTR = named(new QCheckBox("Set DTR high"), "chkSerKey2DTR");
    auto *speed = named(new QLineEdit("25"), "txtKey2Speed");
    auto *freq = named(new QLineEdit("700"), "txtKey2Freq");
    speed->setEnabled(false);
    freq->setEnabled(false);
    speed->setMaximumWidth(60);
    freq->setMaximumWidth(60);
    k2->addWidget(chkKey2Active, 0, 0);
    k2->addWidget(cmbKey2Port, 0, 1);
    k2->addWidget(chkKey2Straight, 1, 0);
    k2->addWidget(chkSerKey2RTS, 2, 0);
    k2->addWidget(chkSerKey2DTR, 2, 1);
    k2->addWidget(label("lblKey2Speed", "Speed :"), 3, 0);
    k2->addWidget(speed, 3, 1);
    k2->addWidget(label("lblKey2Freq", "Frequence :"), 4, 0);
    k2->addWidget(freq, 4, 1);
    grid->addWidget(key2, 3, 0);

    auto *conv = named(new QGroupBox("Conversion"), "grpConversion");
    auto *cv = new QGridLayout(conv);
    cmbMidiProg = named(new QComboBox, "cmbMidiProg");
    // The position gives the instrument number less one, so the entries must stay in the order of
    // the instrument numbers.
    for (const std::string &e : GeneralMidiEntries())
        cmbMidiProg->addItem(vyr::toQ(e));
    cmdMidiDefault = named(new QPushButton(QString::fromUtf8("Par défaut")), "cmdMidiDefault");
    cv->addWidget(label("lblMidiProg", "Instrument General Midi"), 0, 0, 1, 2);
    cv->addWidget(cmbMidiProg, 1, 0);
    cv->addWidget(cmdMidiDefault, 1, 1);
    grid->addWidget(conv, 0, 1, 1, 1);

    auto *midiIn = named(new QGroupBox("Midi Input"), "grpMidiIn");
    auto *mi = new QVBoxLayout(midiIn);
    cmbMidiInDeviceList = named(new QComboBox, "cmbMidiInDeviceList");
    mi->addWidget(label("lblMidiIn", "MIDI device for input :"));
    mi->addWidget(cmbMidiInDeviceList);
    grid->addWidget(midiIn, 1, 1);

    auto *sound = named(new QGroupBox("Sound card configuration"), "grpSoundCard");
    auto *sg = new QGridLayout(sound);
    lblSoundCard = label("lblSoundCard", "Output Sound device");
    cmbPaSndOut = named(new QComboBox, "cmbPaSndOut");
    cmbPaSndOut->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmbPaSndOut->setMinimumContentsLength(20);
    cmbOutSampleRate = named(new QComboBox, "cmbOutSampleRate");
    cmbOutChannels = named(new QComboBox, "cmbOutChannels");
    lblMaxChannels = label("lblMaxChannels", "Max. channels :");
    lblNbOutChannels = label("lblNbOutChannels", "2");
    cmdShowASIO = named(new QPushButton("Show ASIO control panel"), "cmdShowASIO");
    cmdRestartASIO = named(new QPushButton("Restart ASIO"), "cmdRestartASIO");
    // The sound lists are enabled by FillSoundGroup once devices are known. Show ASIO waits for a
    // device whose text begins with "ASIO:", and Restart ASIO for a stream that cmdShowASIOClick
    // has closed.
    for (QWidget *w : std::initializer_list<QWidget *>{cmbPaSndOut, cmbOutSampleRate, cmbOutChannels,
                                                       cmdShowASIO, cmdRestartASIO})
        w->setEnabled(false);
    sg->addWidget(lblSoundCard, 0, 0, 1, 2);
    sg->addWidget(cmbPaSndOut, 1, 0, 1, 2);
    sg->addWidget(label("lblSampleRate", "Sample rate :"), 2, 0);
    sg->addWidget(cmbOutSampleRate, 2, 1);
    sg->addWidget(label("lblChannels", "Channels :"), 3, 0);
    sg->addWidget(cmbOutChannels, 3, 1);
    sg->addWidget(lblMaxChannels, 4, 0);
    sg->addWidget(lblNbOutChannels, 4, 1);
    sg->addWidget(cmdShowASIO, 5, 0, 1, 2);
    sg->addWidget(cmdRestartASIO, 6, 0, 1, 2);
    grid->addWidget(sound, 2, 1, 2, 1);
    grid->setRowStretch(4, 1);

    connect(cmbLangue, &QComboBox::activated, this, [this] { cmbLangueChange(); });
    connect(cmbVoice, &QComboBox::activated, this, [this] { cmbVoiceChange(); });
    connect(chkSerialIn, &QCheckBox::clicked, this, [this] { chkSerialInClick(); });
    connect(cmbSerPort1, &QComboBox::activated, this, [this] { cmbSerPort1Change(); });
    connect(chkSerInRTS, &QCheckBox::clicked, this, [this] { chkSerInRTSClick(); });
    connect(chkSerInDTR, &QCheckBox::clicked, this, [this] { chkSerInDTRClick(); });
    connect(cmbSerPort2, &QComboBox::activated, this, [this] { cmbSerPort2Change(); });
    connect(cmbSerialSignal, &QComboBox::activated, this, [this] { cmbSerialSignalChange(); });
    connect(chkActivePTT, &QCheckBox::clicked, this, [this] { chkActivePTTClick(); });
    connect(cmdOutDefault, &QPushButton::clicked, this, [this] { cmdOutDefaultClick(); });
    connect(chkKey2Active, &QCheckBox::clicked, this, [this] { chkKey2ActiveClick(); });
    connect(cmbKey2Port, &QComboBox::activated, this, [this] { cmbKey2PortChange(); });
    for (QCheckBox *b : {chkKey2Straight, chkSerKey2RTS, chkSerKey2DTR})
        connect(b, &QCheckBox::clicked, this, [this] { chkKey2SwitchClick(); });
    connect(cmbMidiProg, &QComboBox::activated, this, [this] { cmbMidiProgChange(); });
    connect(cmdMidiDefault, &QPushButton::clicked, this, [this] { cmdMidiDefaultClick(); });
    connect(cmbMidiInDeviceList, &QComboBox::activated, this, [this] { cmbMidiInDeviceListChange(); });
    connect(chkJoy, &QCheckBox::clicked, this, [this] { chkJoyClick(); });
    connect(cmbPaSndOut, &QComboBox::activated, this, [this] { cmbPaSndOutChange(); });
    connect(cmbOutSampleRate, &QComboBox::activated, this, [this] { cmbOutSampleRateChange(); });
    connect(cmbOutChannels, &QComboBox::activated, this, [this] { cmbOutChannelsChange(); });
    connect(cmdShowASIO, &QPushButton::clicked, this, [this] { cmdShowASIOClick(); });
    connect(cmdRestartASIO, &QPushButton::clicked, this, [this] { cmdRestartASIOClick(); });
    return page;
}

// Builds the section list, the key and value table and its buttons. The table reports itemChanged
// for changes made by code too, so loading code holds logParamsLoading set while it fills rows.
QWidget *TfrmParam::BuildLogTab()
{
    auto *page = named(new QWidget, "pgLog");
    auto *col = new QVBoxLayout(page);
    auto *row = new QHBoxLayout;
    row->addWidget(label("lblSelectLogParam", "Select data to modify :"));
    cmbSelectLogParam = named(new QComboBox, "cmbSelectLogParam");
    cmbSelectLogParam->setMinimumWidth(200);
    row->addWidget(cmbSelectLogParam);
    row->addStretch();
    col->addLayout(row);
    vleLogParam = named(new QTableWidget(0, 2), "vleLogParam");
    vleLogParam->setHorizontalHeaderLabels({"Key", "Value"});
    vleLogParam->setColumnWidth(0, 150);
    vleLogParam->setColumnWidth(1, 493);
    vleLogParam->horizontalHeader()->setStretchLastSection(true);
    vleLogParam->verticalHeader()->setVisible(false);
    col->addWidget(vleLogParam, 1);
    auto *buttons = new QHBoxLayout;
    cmdLogParamAdd = named(new QPushButton("Ajouter"), "cmdLogParamAdd");
    cmdLogParamDelete = named(new QPushButton("Supprimer"), "cmdLogParamDelete");
    cmdAppliLogParams = named(new QPushButton("Appliquer"), "cmdAppliLogParams");
    cmdAppliLogParams->setEnabled(false);
    buttons->addWidget(cmdLogParamAdd);
    buttons->addWidget(cmdLogParamDelete);
    buttons->addStretch();
    buttons->addWidget(cmdAppliLogParams);
    col->addLayout(buttons);

    connect(cmbSelectLogParam, &QComboBox::activated, this, [this] { cmbSelectLogParamSelect(); });
    connect(vleLogParam, &QTableWidget::itemChanged, this, [this] { vleLogParamStringsChange(); });
    connect(cmdLogParamAdd, &QPushButton::clicked, this, [this] {
        const int r = vleLogParam->rowCount();
        vleLogParam->insertRow(r);
        // editItem needs an item to work on, so both cells get an empty one before the key cell is
        // opened for typing.
        vleLogParam->setItem(r, 0, new QTableWidgetItem);
        vleLogParam->setItem(r, 1, new QTableWidgetItem);
        vleLogParam->setCurrentCell(r, 0);
        vleLogParam->editItem(vleLogParam->item(r, 0));
    });
    connect(cmdLogParamDelete, &QPushButton::clicked, this, [this] {
        const int r = vleLogParam->currentRow();
        // No current row, as in an empty table: there is nothing to delete.
        if (r < 0)
            return;
        vleLogParam->removeRow(r);
        // Removing a row sends no itemChanged, so the change has to be reported by hand or Apply
        // would stay off.
        vleLogParamStringsChange();
    });
    connect(cmdAppliLogParams, &QPushButton::clicked, this, [this] { cmdAppliLogParamsClick(); });
    return page;
}

// Builds four folder rows from one table. Each entry holds the addresses of the two member
// pointers to fill, so the loop creates the controls and stores them in the dialog at once.
QWidget *TfrmParam::BuildPathTab()
{
    auto *page = named(new QWidget, "pgPath");
    auto *grid = new QGridLayout(page);
    struct Row {
        const char *labelName, *caption, *editName, *buttonName;
        QLineEdit **edit;
        QPushButton **button;
    } rows[] = {
        {"lblDirTextes", "Textes", "txtDirTextes", "cmdChoixDirTextes", &txtDirTextes, &cmdChoixDirTextes},
        {"lblDirConfig", "Configurations", "txtDirConfig", "cmdChoixDirConfig", &txtDirConfig,
         &cmdChoixDirConfig},
        {"lblDirWav", "Waves/Mp3s", "txtDirWav", "cmdChoixDirWav", &txtDirWav, &cmdChoixDirWav},
        {"lblDirLog", "Log", "txtDirLog", "cmdChoixDirLog", &txtDirLog, &cmdChoixDirLog},
    };
    int r = 0;
    for (Row &row : rows) {
        QLabel *l = label(row.labelName, row.caption);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        *row.edit = named(new QLineEdit, row.editName);
        *row.button = named(new QPushButton("..."), row.buttonName);
        (*row.button)->setMaximumWidth(40);
        grid->addWidget(l, r, 0, 1, 2);
        grid->addWidget(*row.edit, r + 1, 0);
        grid->addWidget(*row.button, r + 1, 1);
        // A copy of the control's pointer for the lambda; the rows table is local and gone by the
        // time the button is clicked.
        QLineEdit *edit = *row.edit;
        connect(*row.button, &QPushButton::clicked, this, [this, edit] { cmdChoixDirClick(edit); });
        // A folder takes two grid rows, the caption and below it the box with its button. After
        // four folders r is 8, the row of the Apply button, and row 9 takes the spare height.
        r += 2;
    }
    cmdAppliPath = named(new QPushButton("Appliquer"), "cmdAppliPath");
    cmdAppliPath->setEnabled(false);
    grid->addWidget(cmdAppliPath, r, 1);
    grid->setRowStretch(r + 1, 1);
    connect(cmdAppliPath, &QPushButton::clicked, this, [this] { cmdAppliPathClick(); });
    return page;
}

// Show events also come when a minimized window is restored. With showing_ set, those do not run
// FormShow again and so do not overwrite what the user has changed.
void TfrmParam::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!showing_) {
        showing_ = true;
        FormShow();
    }
}

// Fills the controls from config_. The order matters: lists are filled before a stored value is
// selected in them, marks are cleared after the controls are set, and initDone turns true last.
// Checkboxes and lists are set silently, so the controls that depend on them are updated by
// explicit calls.
void TfrmParam::FormShow()
{
    initDone = false;
    dataDir = config_.dataDir;
    pcParam->setCurrentWidget(pgManip);
    FillMorseGrid();

    FillPortLists();
    // A port that is not in the list gives -1 and an empty selection. With COM7 stored and only
    // COM1 and COM3 present nothing is selected, and SelectedPort later hands back 7 instead of
    // losing it.
    selectSilently(cmbSerPort1, indexOfText(cmbSerPort1, "COM" + std::to_string(config_.keyInPort)));
    UpdateSerialInControls();
    setCheckedSilently(chkSerialIn, config_.serialKeyInput != 0);
    setCheckedSilently(chkSerInRTS, config_.keyInRts != 0);
    setCheckedSilently(chkSerInDTR, config_.keyInDtr != 0);
    // The silent setCheckedSilently above does not reach chkSerialInClick, so the port list's
    // enabled state is brought in line here.
    UpdateSerialInControls();

    setCheckedSilently(chkKey2Active, config_.key2Active != 0);
    UpdateKey2Controls();
    setCheckedSilently(chkKey2Straight, config_.key2Straight != 0);
    setCheckedSilently(chkSerKey2RTS, config_.key2Rts != 0);
    setCheckedSilently(chkSerKey2DTR, config_.key2Dtr != 0);
    selectSilently(cmbKey2Port, indexOfText(cmbKey2Port, "COM" + std::to_string(config_.key2Port)));
    selectSilently(cmbSerPort2, indexOfText(cmbSerPort2, "COM" + std::to_string(config_.keyOutPort)));

    const int sig = config_.keyOutSignal;
    // The stored signal counts from 1 and the list from 0: 2 selects index 1, DTR. Anything
    // outside the list, such as 0 or 3, falls back on index 0, RTS.
    selectSilently(cmbSerialSignal, sig >= 1 && sig <= cmbSerialSignal->count() ? sig - 1 : 0);
    setCheckedSilently(chkActivePTT, config_.keyOutPtt != 0);
    // Needs both the signal and the PTT checkbox set first, since the PTT line shown is worked out
    // from the two.
    UpdatePttLine();

    // Clamping keeps the index within 0 to 127: a stored 0 becomes instrument 1 at index 0, and
    // 200 becomes 128 at index 127.
    selectSilently(cmbMidiProg, std::clamp(config_.midiInstrument, 1, 128) - 1);
    {
        QSignalBlocker block(cmbMidiInDeviceList);
        cmbMidiInDeviceList->clear();
        // An empty entry stands ahead of the devices, one more reason why an entry's place is not
        // its device number.
        cmbMidiInDeviceList->addItem(QString());
        for (const std::string &item : host_.MidiInputItems())
            cmbMidiInDeviceList->addItem(vyr::toQ(item));
        // By the device number in the text: an unreadable device leaves a gap
        // in the numbers, so the entry's place is not its number.
        int selected = -1;
        for (int i = 0; i < cmbMidiInDeviceList->count() && selected < 0; ++i)
            if (MidiDeviceOfItem(vyr::fromQ(cmbMidiInDeviceList->itemText(i))) == config_.midiInDevice)
                selected = i;
        // Still -1 when no entry carries the stored number; SelectedMidiDevice then returns the
        // stored one.
        cmbMidiInDeviceList->setCurrentIndex(selected);
    }

    {
        QSignalBlocker block(cmbLangue);
        cmbLangue->clear();
        for (const char *l : kLanguages)
            cmbLangue->addItem(QString::fromUtf8(l));
        cmbLangue->setCurrentIndex(
            config_.languageIndex >= 0 && config_.languageIndex < 7 ? config_.languageIndex : 0);
    }
    {
        QSignalBlocker block(cmbVoice);
        cmbVoice->clear();
        for (const char *v : kVoiceSets)
            cmbVoice->addItem(v);
        // The second set is the default; the stored one replaces it only if the list has it.
        cmbVoice->setCurrentIndex(1);
        const int i = indexOfText(cmbVoice, config_.vocalFile);
        if (i >= 0)
            cmbVoice->setCurrentIndex(i);
    }

    // The form now shows what config_ holds, so no group may be left marked from the filling.
    langChanged = voiceChanged = portsChanged = midiChanged = soundOutChanged = key2Changed = false;
    cmdAppliManip->setEnabled(false);

    // Comes after FillPortLists because it decides by noSerialPorts_ whether the port hint needs a
    // translated text.
    Translate();

    FillSoundGroup();
    FillPathTab();
    FillLogSetup();
    initDone = true;
}

// Runs on showing the form and again after a language was applied, so it must work on controls
// that already have a text.
void TfrmParam::Translate()
{
    TranslateForm(this, config_.languageIndex, config_.languageFile, "frmParam",
                  config_.ShippedLanguageFile());
    // Texts that are no control of their own: the editor's column titles and
    // the hint shown when no serial port was found.
    TTranslation t;
    // Gives up only when loading failed and nothing was read at all; the design texts then stay. A
    // failed load that still left some texts goes on with those.
    if (!t.Load(config_.languageFile, config_.languageIndex, config_.ShippedLanguageFile()) && t.Empty())
        return;
    // Looks up one text and falls back on the built-in one, so a language file without an entry
    // never blanks a title.
    const auto text = [&](const char *name, const char *design) {
        const std::string s = t.Component("frmParam", name).text;
        return s.empty() ? QString::fromUtf8(design) : vyr::toQ(s);
    };
    vleLogParam->setHorizontalHeaderLabels(
        {text("colLogParamKey", "Key"), text("colLogParamValue", "Value")});
    if (noSerialPorts_)
        lblWine->setText(text("lblNoSerialPort", kNoSerialPortHint));
}

// Fills the three port lists with the same names. When the host finds no port, COM1 to COM20 are
// offered so that one can still be chosen, and the hint below tells why. The selection is left
// empty for the caller to set.
void TfrmParam::FillPortLists()
{
    std::vector<std::string> ports = host_.SerialPortNames();
    const bool none = ports.empty();
    if (none)
        for (int i = 1; i <= 20; ++i)
            ports.push_back("COM" + std::to_string(i));
    for (QComboBox *c : {cmbSerPort1, cmbSerPort2, cmbKey2Port}) {
        QSignalBlocker block(c);
        c->clear();
        for (const std::string &p : ports)
            c->addItem(vyr::toQ(p));
        // Qt selects the first item added to an empty list. Undoing that keeps a missing stored
        // port from silently turning into the first port found.
        c->setCurrentIndex(-1);
    }
    // Kept for Translate, which replaces the plain hint set below with the one in the user's
    // language.
    noSerialPorts_ = none;
    if (none)
        lblWine->setText(kNoSerialPortHint);
    else
        lblWine->clear();
}

// Collects the texts in list order, so an index into the result is the combo's own index.
std::vector<std::string> TfrmParam::ItemsOf(const QComboBox *combo) const
{
    std::vector<std::string> items;
    for (int i = 0; i < combo->count(); ++i)
        items.push_back(vyr::fromQ(combo->itemText(i)));
    return items;
}

int TfrmParam::SelectedPort(const QComboBox *combo, int stored) const
{
    // Nothing selected (the stored port is not present now): keep the stored number.
    if (combo->currentIndex() < 0)
        return stored;
    return PortNumberOfItem(ItemsOf(combo), combo->currentIndex());
}

int TfrmParam::SelectedMidiDevice() const
{
    // Nothing selected (the stored device is not present now): keep it.
    if (cmbMidiInDeviceList->currentIndex() < 0)
        return config_.midiInDevice;
    return MidiDeviceOfItem(vyr::fromQ(cmbMidiInDeviceList->currentText()));
}

// Only the port list depends on the checkbox; the RTS and DTR boxes stay usable.
void TfrmParam::UpdateSerialInControls()
{
    cmbSerPort1->setEnabled(chkSerialIn->isChecked());
}

// CW and PTT never share a line: with CW on RTS the PTT line is DTR, and with CW on DTR it is RTS.
// This function only shows the result; the stored number is worked out from the same rule on
// Apply.
void TfrmParam::UpdatePttLine()
{
    if (!chkActivePTT->isChecked()) {
        txtSerialPTT->clear();
        return;
    }
    const QString cw = cmbSerialSignal->currentText();
    if (cw == "RTS") {
        txtSerialPTT->setText("DTR");
    } else if (cw == "DTR") {
        txtSerialPTT->setText("RTS");
    } else {
        // Reached when the signal list holds neither text, for example with nothing selected. PTT
        // is switched off because there is no free line to derive.
        prompt_.ShowMessage("Incohérence paramètres RTS/DTR");
        txtSerialPTT->clear();
        setCheckedSilently(chkActivePTT, false);
    }
}

void TfrmParam::UpdateKey2Controls()
{
    const bool on = chkKey2Active->isChecked();
    for (QWidget *w :
         std::initializer_list<QWidget *>{cmbKey2Port, chkKey2Straight, chkSerKey2RTS, chkSerKey2DTR})
        w->setEnabled(on);
}

// Takes the group's flag by reference, so one function serves all six groups. Nothing here takes a
// mark back: a control returned to its stored value leaves its group marked until Apply.
void TfrmParam::MarkManip(bool &mark)
{
    mark = true;
    cmdAppliManip->setEnabled(true);
}

// Marks without comparing, so picking the language already in use also counts as a change.
void TfrmParam::cmbLangueChange()
{
    MarkManip(langChanged);
}

void TfrmParam::cmbVoiceChange()
{
    MarkManip(voiceChanged);
}

void TfrmParam::chkSerialInClick()
{
    if (initDone)
        MarkManip(portsChanged);
    UpdateSerialInControls();
}

// Compares port numbers, not list positions, because the list holds only the ports present.
// Picking the stored port again adds no mark.
void TfrmParam::cmbSerPort1Change()
{
    if (initDone && SelectedPort(cmbSerPort1, config_.keyInPort) != config_.keyInPort)
        MarkManip(portsChanged);
}

void TfrmParam::chkSerInRTSClick()
{
    if (chkSerInRTS->isChecked() != (config_.keyInRts != 0))
        MarkManip(portsChanged);
}

void TfrmParam::chkSerInDTRClick()
{
    if (chkSerInDTR->isChecked() != (config_.keyInDtr != 0))
        MarkManip(portsChanged);
}

void TfrmParam::cmbSerPort2Change()
{
    if (initDone && SelectedPort(cmbSerPort2, config_.keyOutPort) != config_.keyOutPort)
        MarkManip(portsChanged);
}

// Moving CW to the other line moves PTT as well, so the PTT handler is run to refresh the line
// shown; it marks the group too.
void TfrmParam::cmbSerialSignalChange()
{
    chkActivePTTClick();
    if (initDone && cmbSerialSignal->currentIndex() + 1 != config_.keyOutSignal)
        MarkManip(portsChanged);
}

void TfrmParam::chkActivePTTClick()
{
    if (initDone)
        MarkManip(portsChanged);
    UpdatePttLine();
}

// Resets the output side to the first port in the list, CW on RTS and no PTT. The first port is
// whatever the list begins with: COM3 if the list is COM3, COM7. Like other edits this takes
// effect only with Apply.
void TfrmParam::cmdOutDefaultClick()
{
    selectSilently(cmbSerPort2, 0);
    selectSilently(cmbSerialSignal, 0);
    setCheckedSilently(chkActivePTT, false);
    txtSerialPTT->clear();
    if (initDone)
        MarkManip(portsChanged);
}

void TfrmParam::chkKey2ActiveClick()
{
    if (initDone)
        MarkManip(key2Changed);
    UpdateKey2Controls();
}

void TfrmParam::cmbKey2PortChange()
{
    if (initDone && SelectedPort(cmbKey2Port, config_.key2Port) != config_.key2Port)
        MarkManip(key2Changed);
}

// Shared by the three switches of the second keyer. It tests all of them against the stored
// values, so it need not know which one was clicked.
void TfrmParam::chkKey2SwitchClick()
{
    if (chkKey2Straight->isChecked() != (config_.key2Straight != 0) ||
        chkSerKey2RTS->isChecked() != (config_.key2Rts != 0) ||
        chkSerKey2DTR->isChecked() != (config_.key2Dtr != 0))
        MarkManip(key2Changed);
}

// The list starts at 0 and the instruments at 1, hence the + 1 here and when applying.
void TfrmParam::cmbMidiProgChange()
{
    if (cmbMidiProg->currentIndex() + 1 != config_.midiInstrument)
        MarkManip(midiChanged);
}

void TfrmParam::cmdMidiDefaultClick()
{
    // Index 78 is instrument 79. The group is marked below even if that one was selected already.
    selectSilently(cmbMidiProg, 78);
    MarkManip(midiChanged);
}

void TfrmParam::cmbMidiInDeviceListChange()
{
    if (SelectedMidiDevice() != config_.midiInDevice)
        MarkManip(midiChanged);
}

// The box cannot be switched off: a click that clears it is undone at once, silently, and no group
// is marked.
void TfrmParam::chkJoyClick()
{
    if (!chkJoy->isChecked())
        setCheckedSilently(chkJoy, true);
}

// The write has already been made when this is called, since it is evaluated as the argument ok.
// This only notes the key of a failed write and passes the result through.
bool TfrmParam::Write(std::vector<std::string> &failed, bool ok, const std::string &key)
{
    if (!ok)
        failed.push_back(key);
    return ok;
}

// Applies the marked groups one after the other. In most groups the new values go into config_
// first and then to the file, so they are in use even when a write fails; the failed keys are
// gathered and reported once at the end. Marks decide what runs: an untouched group neither writes
// its keys nor restarts anything.
void TfrmParam::cmdAppliManipClick()
{
    TMainConfig &c = config_;
    // Keys whose write failed, per group: such a group stays marked.
    std::vector<std::string> failed;
    // Runs one group and clears its mark only if no failure was added meanwhile. If earlier groups
    // left two failed keys and this one adds a third, the size goes from 2 to 3 and the mark
    // stays.
    auto group = [&](bool &mark, auto &&apply) {
        if (!mark)
            return;
        const std::size_t before = failed.size();
        apply();
        if (failed.size() == before)
            mark = false;
    };

    group(key2Changed, [&] {
        c.key2Active = chkKey2Active->isChecked() ? 1 : 0;
        // With nothing selected the stored number comes back, so an absent port is not replaced.
        const int port = SelectedPort(cmbKey2Port, c.key2Port);
        if (port != c.key2Port) {
            c.key2Port = port;
            Write(failed, c.WriteConfigInteger("ManipParam", "2ndKeyerPort", port), "2ndKeyerPort");
        }
        Write(failed, c.WriteConfigInteger("ManipParam", "2ndKeyerActive", c.key2Active), "2ndKeyerActive");
        c.key2Rts = chkSerKey2RTS->isChecked() ? 1 : 0;
        Write(failed, c.WriteConfigInteger("ManipParam", "2ndKeyerRTS", c.key2Rts), "2ndKeyerRTS");
        c.key2Dtr = chkSerKey2DTR->isChecked() ? 1 : 0;
        Write(failed, c.WriteConfigInteger("ManipParam", "2ndKeyerDTR", c.key2Dtr), "2ndKeyerDTR");
        c.key2Straight = chkKey2Straight->isChecked() ? 1 : 0;
        Write(failed, c.WriteConfigInteger("ManipParam", "2ndKeyerStraight", c.key2Straight),
              "2ndKeyerStraight");
    });

    group(portsChanged, [&] {
        // Every user of a port lets go of it before any handle closes, and
        // the ports reopen only on the new settings.
        host_.StopSending();
        host_.StopKeyInputs();
        host_.CloseKeyingPorts();
        const int inPort = SelectedPort(cmbSerPort1, c.keyInPort);
        if (inPort != c.keyInPort) {
            c.keyInPort = inPort;
            Write(failed, c.WriteConfigInteger("ManipParam", "Manip_In_Com_Port", inPort),
                  "Manip_In_Com_Port");
        }
        c.serialKeyInput = chkSerialIn->isChecked() ? 1 : 0;
        Write(failed, c.WriteConfigInteger("ManipParam", "Manip_Com_Port", c.serialKeyInput),
              "Manip_Com_Port");
        c.keyInRts = chkSerInRTS->isChecked() ? 1 : 0;
        Write(failed, c.WriteConfigInteger("ManipParam", "Manip_In_Com_RTS", c.keyInRts), "Manip_In_Com_RTS");
        c.keyInDtr = chkSerInDTR->isChecked() ? 1 : 0;
        Write(failed, c.WriteConfigInteger("ManipParam", "Manip_In_Com_DTR", c.keyInDtr), "Manip_In_Com_DTR");
        const int outPort = SelectedPort(cmbSerPort2, c.keyOutPort);
        if (outPort != c.keyOutPort) {
            c.keyOutPort = outPort;
            Write(failed, c.WriteConfigInteger("ManipParam", "Manip_Out_Com_Port", outPort),
                  "Manip_Out_Com_Port");
        }
        const int sig = cmbSerialSignal->currentIndex() + 1;
        // An empty selection gives index -1 and so 0; the test keeps the stored signal in that
        // case.
        if (sig >= 1 && sig != c.keyOutSignal) {
            c.keyOutSignal = sig;
            Write(failed, c.WriteConfigInteger("ManipParam", "Manip_Out_Com_Sig", sig), "Manip_Out_Com_Sig");
        }
        c.keyOutPtt = !chkActivePTT->isChecked() ? 0 : (c.keyOutSignal == 1 ? 2 : 1);
        Write(failed, c.WriteConfigInteger("ManipParam", "Manip_Out_Com_Ptt", c.keyOutPtt),
              "Manip_Out_Com_Ptt");
        // Comes last in the group so that the fields set above are the ones the ports are opened
        // with.
        host_.OpenKeyingPorts();
    });

    group(midiChanged, [&] {
        c.midiInstrument = cmbMidiProg->currentIndex() + 1;
        c.midiInDevice = SelectedMidiDevice();
        Write(failed, c.WriteConfigInteger("Midi", "Instrument", c.midiInstrument), "Instrument");
        Write(failed, c.WriteConfigInteger("Midi", "MidiInDevice", c.midiInDevice), "MidiInDevice");
        // The input is closed and opened again after midiInDevice has changed, so that a new
        // device can take effect without a restart.
        host_.CloseMidiIn();
        host_.OpenMidiIn();
    });

    // The group call may clear the mark, so it is copied first for the restart message after it.
    const bool soundApplied = soundOutChanged;
    // No config_ field is assigned in this group: the choice goes to the file and, as the message
    // says, needs a restart. An empty rate is written as 48000 and an empty channel choice as 1-2.
    group(soundOutChanged, [&] {
        Write(failed, c.WriteConfigString("Sound", "DefaultPaSoundCard", chosenDevice), "DefaultPaSoundCard");
        Write(failed,
              c.WriteConfigString("Sound", "OutSampleRate",
                                  chosenSampleRate.empty() ? "48000" : chosenSampleRate),
              "OutSampleRate");
        Write(failed,
              c.WriteConfigString("Sound", "OutChannels", chosenChannels.empty() ? "1-2" : chosenChannels),
              "OutChannels");
    });
    if (soundApplied)
        prompt_.ShowMessage("You need to restart VyrCW for changes to apply");

    group(langChanged, [&] {
        // An empty selection, -1, becomes 0, the first language.
        c.languageIndex = std::max(0, cmbLangue->currentIndex());
        Write(failed, c.WriteConfigString("General", "Lang", GetLangCode(c.languageIndex)), "Lang");
        // The host is told after the index has changed; the dialog then translates its own texts
        // with the same index.
        host_.LanguageChanged();
        Translate();
    });

    group(voiceChanged, [&] {
        c.vocalFile = vyr::fromQ(cmbVoice->currentText());
        Write(failed, c.WriteConfigString("General", "VocalFile", c.vocalFile), "VocalFile");
        // The old keying thread ends before the voice set it reads is replaced.
        host_.StopSending();
        host_.StopKeyingThread();
        host_.ReplaceVoiceSet(c.vocalFile);
        host_.StartKeyingThread();
    });

    // A group with a failed write is still marked, which keeps Apply enabled for another try.
    cmdAppliManip->setEnabled(langChanged || voiceChanged || portsChanged || midiChanged || soundOutChanged ||
                              key2Changed);
    if (!failed.empty()) {
        std::string keys;
        // Joins the keys with commas, without one in front: "Lang" and "VocalFile" give "Lang,
        // VocalFile".
        for (const std::string &k : failed)
            keys += (keys.empty() ? "" : ", ") + k;
        prompt_.ShowMessage("The settings file " + vyr::textFromPath(c.MainConfigFile()) + " could not be written (" + keys +
                            "). The changes are in use until the program ends; Apply again to retry.");
    }
}

// The three Apply buttons double as change flags, so code that enables or disables one also
// decides whether quitting asks.
bool TfrmParam::HasUnappliedChanges() const
{
    if (cmdAppliManip->isEnabled() || cmdAppliLogParams->isEnabled() || cmdAppliPath->isEnabled())
        return true;
    // A folder typed but not applied would be lost as well.
    return trimmedPath(txtDirTextes->text()) != config_.textDir ||
           trimmedPath(txtDirConfig->text()) != config_.configDir ||
           trimmedPath(txtDirWav->text()) != config_.wavesDir || trimmedPath(txtDirLog->text()) != config_.logDir;
}

bool TfrmParam::cmdQuitterClick()
{
    // The question comes only when there are changes; answering No returns false and leaves the
    // dialog open with all edits in place.
    if (HasUnappliedChanges() && !prompt_.AskYesNo(host_.MessageText("00100")))
        return false;
    // The base class is named on purpose: the dialog's own reject calls this function, and calling
    // it here would never end.
    QDialog::reject();
    return true;
}

// QDialog ends up here for the Escape key, so that way out asks the same question as the Quit
// button.
void TfrmParam::reject()
{
    cmdQuitterClick();
}

// Sound card group.

const TDevCapa *TfrmParam::DeviceOfText(const std::string &text) const
{
    // The result points into the device list held by portAudio_ and must not outlive it. Null
    // means that there is no device list or that no device has this text.
    if (!portAudio_ || !portAudio_->devices)
        return nullptr;
    for (const auto &d : portAudio_->devices->list)
        if (DeviceIdentification(*d) == text)
            return d.get();
    return nullptr;
}

// Refills the rate and channel lists for a device and adjusts the chosen values to what it offers.
// It returns false before touching anything if there is no usable rate. The device comes from
// DeviceOfText, which is why portAudio_ is not tested again below.
bool TfrmParam::LoadDeviceChoices(const TDevCapa &device)
{
    const std::vector<std::string> rates = OutputSampleRates(device);
    if (rates.empty())
        return false;
    chosenSampleRate = PickSampleRate(rates, chosenSampleRate);
    {
        QSignalBlocker block(cmbOutSampleRate);
        cmbOutSampleRate->clear();
        for (const std::string &r : rates)
            cmbOutSampleRate->addItem(vyr::toQ(r));
        cmbOutSampleRate->setCurrentIndex(indexOfText(cmbOutSampleRate, chosenSampleRate));
    }
    lblNbOutChannels->setText(QString::number(device.maxOutputs));
    const std::vector<std::string> pairs = OutputChannelPairs(device.maxOutputs);
    // A pair that this device does not offer is replaced by its first one: with "3-4" chosen and
    // only "1-2" offered, the choice becomes "1-2". With no pairs at all it becomes empty, and
    // Apply then writes its default.
    if (std::find(pairs.begin(), pairs.end(), chosenChannels) == pairs.end())
        chosenChannels = pairs.empty() ? std::string() : pairs.front();
    {
        QSignalBlocker block(cmbOutChannels);
        cmbOutChannels->clear();
        for (const std::string &p : pairs)
            cmbOutChannels->addItem(vyr::toQ(p));
        cmbOutChannels->setCurrentIndex(indexOfText(cmbOutChannels, chosenChannels));
    }
    const std::string text = DeviceIdentification(device);
    // rfind with position 0 tests for the beginning of the text only, so "ASIO:" further inside
    // does not count.
    cmdShowASIO->setEnabled(text.rfind("ASIO:", 0) == 0);
    // Remembered for ShowAsioPanel, which passes it to the host.
    deviceIndex = portAudio_->FindDevice(text);
    return true;
}

// Starts from the stored sound settings and lists the usable devices. The chosen values are copied
// before the early return, so they hold the stored settings even when no device list is available;
// the lists are then not enabled here.
void TfrmParam::FillSoundGroup()
{
    chosenDevice = config_.paOutDevice;
    chosenSampleRate = config_.outSampleRate;
    chosenChannels = config_.outChannels;
    QSignalBlocker block(cmbPaSndOut);
    cmbPaSndOut->clear();
    portAudio_ = host_.SoundDevices();
    if (!portAudio_ || !portAudio_->ok || !portAudio_->devices)
        return;
    for (QComboBox *c : {cmbPaSndOut, cmbOutSampleRate, cmbOutChannels})
        c->setEnabled(true);
    for (const auto &d : portAudio_->devices->list)
        if (d->maxOutputs > 1)
            cmbPaSndOut->addItem(vyr::toQ(DeviceIdentification(*d)));
    const int i = indexOfText(cmbPaSndOut, chosenDevice);
    // If the stored device is absent the list shows nothing, but chosenDevice keeps its name, and
    // the rate and channel lists are not filled.
    cmbPaSndOut->setCurrentIndex(i);
    if (i >= 0)
        if (const TDevCapa *d = DeviceOfText(chosenDevice))
            LoadDeviceChoices(*d);
}

void TfrmParam::cmbPaSndOutChange()
{
    if (!initDone)
        return;
    const std::string text = vyr::fromQ(cmbPaSndOut->currentText());
    const TDevCapa *device = DeviceOfText(text);
    // LoadDeviceChoices may change both, so they are kept for going back to the old device.
    const std::string previousRate = chosenSampleRate, previousChannels = chosenChannels;
    if (!device || !LoadDeviceChoices(*device)) {
        // The device cannot play at any standard rate: the old choice stays.
        prompt_.ShowMessage("The sound device " + text +
                            " offers no usable sample rate; the previous sound settings stay.");
        chosenSampleRate = previousRate;
        chosenChannels = previousChannels;
        // The list already shows the refused device and must be set back to the one still chosen,
        // whose rates and channels are then loaded again.
        selectSilently(cmbPaSndOut, indexOfText(cmbPaSndOut, chosenDevice));
        if (const TDevCapa *old = DeviceOfText(chosenDevice))
            LoadDeviceChoices(*old);
        return;
    }
    chosenDevice = text;
    // A new device can bring another rate or channel pair with it, so all three are compared with
    // the stored settings.
    if (chosenDevice != config_.paOutDevice || chosenSampleRate != config_.outSampleRate ||
        chosenChannels != config_.outChannels)
        MarkManip(soundOutChanged);
}

void TfrmParam::cmbOutSampleRateChange()
{
    if (!initDone)
        return;
    const std::string text = vyr::fromQ(cmbOutSampleRate->currentText());
    if (text != config_.outSampleRate) {
        chosenSampleRate = text;
        MarkManip(soundOutChanged);
    }
}

void TfrmParam::cmbOutChannelsChange()
{
    if (!initDone)
        return;
    const std::string text = vyr::fromQ(cmbOutChannels->currentText());
    if (text != config_.outChannels) {
        chosenChannels = text;
        MarkManip(soundOutChanged);
    }
}

// The panel is opened only once a running sound stream has let go of the device. The close is
// merely posted, so the loop waits for it in steps of 100 ms and handles events in between to keep
// the window alive. With a limit of 1000 ms that makes at most ten rounds.
void TfrmParam::cmdShowASIOClick()
{
    if (host_.SoundStreamActive()) {
        host_.PostSoundClose();
        // Bounded: a sound thread that never lets go must not hang the window.
        int waitedMs = 0;
        while (!host_.SoundStreamClosed() && waitedMs < streamCloseWaitMs) {
            QThread::msleep(100);
            QCoreApplication::processEvents();
            waitedMs += 100;
        }
        // Asks the stream again instead of looking at the time, since it may have closed during
        // the last round.
        if (!host_.SoundStreamClosed()) {
            prompt_.ShowMessage("The sound output did not release the device.");
            return;
        }
        ShowAsioPanel();
        // Restart is offered only on this path, where a stream was closed and can be opened again.
        cmdRestartASIO->setEnabled(true);
        return;
    }
    ShowAsioPanel();
}

// Returns the host's result, 0 for success. A failure is shown with PortAudio's own text, or with
// the bare number when that function pointer is not set.
int TfrmParam::ShowAsioPanel()
{
    const int result = host_.ShowAsioControlPanel(deviceIndex);
    if (result != 0) {
        const auto errorText = PortAudioFunctionTable.Pa_GetErrorText;
        prompt_.ShowMessage(errorText ? errorText(result) : "PortAudio error " + std::to_string(result));
    }
    return result;
}

void TfrmParam::cmdRestartASIOClick()
{
    // Only posts the request and does not wait; the button goes off at once so that it is not sent
    // twice.
    host_.PostSoundReopen();
    cmdRestartASIO->setEnabled(false);
}

// Chemins tab.

void TfrmParam::FillPathTab()
{
    // Shows the folders in use, which also replaces typed text by its trimmed form after an Apply.
    // Apply is switched off here, so a caller that needs it on has to enable it afterwards.
    txtDirTextes->setText(vyr::pathToQ(config_.textDir));
    txtDirConfig->setText(vyr::pathToQ(config_.configDir));
    txtDirWav->setText(vyr::pathToQ(config_.wavesDir));
    txtDirLog->setText(vyr::pathToQ(config_.logDir));
    cmdAppliPath->setEnabled(false);
}

// One handler for the four folder buttons; edit is the box beside the one clicked. Any result but
// 0 from the folder dialog leaves the box as it is, and choosing the same folder again does not
// enable Apply.
void TfrmParam::cmdChoixDirClick(QLineEdit *edit)
{
    const std::string start = vyr::pathFromQ(edit->text());
    std::string chosen;
    if (BrowseForFolder(start, chosen, "", false) != 0)
        return;
    if (chosen != start) {
        edit->setText(vyr::pathToQ(chosen));
        cmdAppliPath->setEnabled(true);
    }
}

void TfrmParam::cmdAppliPathClick()
{
    TMainConfig &c = config_;
    // The four folders go into config_ before anything is written, so they are in use even if the
    // file cannot be changed.
    c.textDir = trimmedPath(txtDirTextes->text());
    c.wavesDir = trimmedPath(txtDirWav->text());
    c.logDir = trimmedPath(txtDirLog->text());
    c.configDir = trimmedPath(txtDirConfig->text());
    std::vector<std::string> failed;
    Write(failed, c.WriteConfigString("DefaultPathNames", "Textes", c.textDir), "Textes");
    Write(failed, c.WriteConfigString("DefaultPathNames", "Waves", c.wavesDir), "Waves");
    Write(failed, c.WriteConfigString("DefaultPathNames", "Config", c.configDir), "Config");
    Write(failed, c.WriteConfigString("DefaultPathNames", "Log", c.logDir), "Log");
    FillPathTab();
    if (!failed.empty()) {
        // Has to come after FillPathTab, which has just switched the button off.
        cmdAppliPath->setEnabled(true);
        prompt_.ShowMessage("The settings file " + vyr::textFromPath(c.MainConfigFile()) +
                            " could not be written; the folders are in use until the program ends.");
    }
}

// Log Setup tab.

void TfrmParam::FillLogSetup()
{
    cmdAppliLogParams->setEnabled(false);
    logParamsLoading = false;
    logParamsChanged = false;
    // The names are joined without a separator, so dataDir must end with one.
    logParamFile = dataDir + "LogParam.ini";
    // Held until the function returns, so neither filling the list nor selecting its first entry
    // sends a signal; the first section is loaded by an explicit call.
    QSignalBlocker block(cmbSelectLogParam);
    cmbSelectLogParam->clear();
    vyr::IniFile ini(logParamFile);
    if (ini.LoadFailed()) {
        prompt_.ShowMessage("Log parameters file is empty");
    } else {
        for (const std::string &s : LogParamSectionsOf(ini.ReadSections()))
            cmbSelectLogParam->addItem(vyr::toQ(s));
    }
    const bool any = cmbSelectLogParam->count() > 0;
    // Without a section there is nowhere to store rows.
    vleLogParam->setEnabled(any);
    cmdLogParamAdd->setEnabled(any);
    cmdLogParamDelete->setEnabled(any);
    if (!any) {
        // The flag keeps emptying the table from counting as an edit, which would enable Apply
        // with no section to write to.
        logParamsLoading = true;
        SetLogParamRows({});
        logParamsLoading = false;
        logParamOriginal.clear();
        // -1 stands for no section loaded, the same value the empty list has as its index.
        logParamSection = -1;
        return;
    }
    cmbSelectLogParam->setCurrentIndex(0);
    LoadLogParamSection(vyr::fromQ(cmbSelectLogParam->currentText()));
    logParamSection = 0;
}

// Reads the section afresh from the file. logParamOriginal keeps the rows as read, and
// cmdAppliLogParamsClick hands them over together with the edited ones.
void TfrmParam::LoadLogParamSection(const std::string &section)
{
    logParamsLoading = true;
    vyr::IniFile ini(logParamFile);
    logParamOriginal = LogParamRowsOf(ini.ReadSectionValues(section));
    SetLogParamRows(logParamOriginal);
    logParamsLoading = false;
}

// Replaces all rows. The flag is saved and restored, not simply cleared, because callers may
// already be loading: LoadLogParamSection then sees no change reported, while a call outside
// loading counts as one edit when the table is complete.
void TfrmParam::SetLogParamRows(const std::vector<TLogParamRow> &rows)
{
    const bool wasLoading = logParamsLoading;
    logParamsLoading = true;
    vleLogParam->setRowCount(0);
    vleLogParam->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        vleLogParam->setItem(r, 0, new QTableWidgetItem(vyr::toQ(rows[r].key)));
        vleLogParam->setItem(r, 1, new QTableWidgetItem(vyr::toQ(rows[r].value)));
    }
    logParamsLoading = wasLoading;
    if (!wasLoading)
        vleLogParamStringsChange();
}

// Returns the rows as they stand in the table, including those with an empty key. A cell without
// an item counts as empty text.
std::vector<TLogParamRow> TfrmParam::LogParamRows() const
{
    std::vector<TLogParamRow> rows;
    for (int r = 0; r < vleLogParam->rowCount(); ++r) {
        const QTableWidgetItem *k = vleLogParam->item(r, 0);
        const QTableWidgetItem *v = vleLogParam->item(r, 1);
        rows.push_back(
            {k ? vyr::fromQ(k->text()) : std::string(), v ? vyr::fromQ(v->text()) : std::string()});
    }
    return rows;
}

// The single place that records an edit in the table; while rows are being loaded it does nothing.
void TfrmParam::vleLogParamStringsChange()
{
    if (logParamsLoading)
        return;
    logParamsChanged = true;
    cmdAppliLogParams->setEnabled(true);
}

// The signal also comes when the current section is picked again, which reloads it, hence the two
// wordings of the question. logParamSection still holds the section whose rows are in the table.
void TfrmParam::cmbSelectLogParamSelect()
{
    const int selected = cmbSelectLogParam->currentIndex();
    if (logParamsChanged) {
        const char *question =
            selected == logParamSection
                ? "Do you want to reload this parameter section without applying modifications ?"
                : "Do you want to change parameter section without applying modifications ?";
        if (!prompt_.AskYesNo(question)) {
            // On No the list goes back to the section still shown, so that Apply does not write
            // these rows under another name.
            selectSilently(cmbSelectLogParam, logParamSection);
            return;
        }
    }
    LoadLogParamSection(vyr::fromQ(cmbSelectLogParam->currentText()));
    logParamSection = selected;
    logParamsChanged = false;
    cmdAppliLogParams->setEnabled(false);
}

// Saves the shown section. Moving the focus to the table makes an open cell editor hand in its
// text, so this has to happen before LogParamRows reads the cells.
void TfrmParam::cmdAppliLogParamsClick()
{
    // The cell being edited counts as typed.
    if (QWidget *editor = vleLogParam->focusWidget(); editor && editor != vleLogParam)
        vleLogParam->setFocus();
    const std::string section = vyr::fromQ(cmbSelectLogParam->currentText());
    // An empty result means success; otherwise it is the message for the user.
    const std::string problem = ApplyLogParamSection(logParamFile, section, logParamOriginal, LogParamRows());
    if (!problem.empty()) {
        // Nothing was written; the rows stay for the user to mend.
        prompt_.ShowMessage(problem);
        return;
    }
    // What the file now holds is the new starting point of the next Apply.
    LoadLogParamSection(section);
    // Changes are written and the table matches the file again, so neither Apply nor the question
    // on switching sections is needed.
    cmdAppliLogParams->setEnabled(false);
    logParamsChanged = false;
}
