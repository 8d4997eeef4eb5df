#include "mainwin/Frmmanip.h"

#include "core/Diversutl.h"
#include "core/Flanguage.h"
#include "core/FlanguageForm.h"
#include "core/ListeAssoc.h"
#include "core/Morseutl.h"
#include "core/Trace.h"
#include "engine/EngineMessages.h"
#include "engine/EngineTrace.h"
#include "engine/Keyeractions.h"
#include "engine/Pasndthread.h"
#include "engine/Tcwkeyer.h"
#include "engine/Thrdplugins.h"
#include "engine/Tmanipthread.h"
#include "mainwin/Ftransp.h"
#include "mainwin/KeyingPorts.h"
#include "mainwin/LogoFrames.h"
#include "mainwin/Startup.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"
#include "platform/Joystick.h"
#include "platform/QtBridge.h"
#include "platform/QtDispatcher.h"
#include "platform/Thread.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>

TfrmAutoManip *frmAutoManip = nullptr;
const QEvent::Type THubEvent::kType = static_cast<QEvent::Type>(QEvent::registerEventType());

namespace {

// The initial memory texts; the settings file replaces them.
const char *const kMemoryDefaults[11] = {
    "CQ  CQ  CQ  de  %CALLSIGN  %CALLSIGN  PSE  K",
    "%OMCALL de %CALLSIGN \n%GD DR OM TKS FER CALL = \nUR RST IS %RST %RST =\nMY QTH IS %QTH %QTH %QTH =  \n"
    "MY NAME IS %NAME %NAME %NAME = \nHW ? \n%OMCALL de %CALLSIGN +K",
    "R R %OMCALL de %CALLSIGN\nALL OK %OM=\nMY RIG IS %RIG = \nANT %ANT = \nPWR %POW  = \nWX TODAY IS %WX = "
    "\n"
    "TEMP %TEMP C =\nTKS FOR NICE QSO=\n%OMCALL de %CALLSIGN +K\n",
    "%OMCALL de %CALLSIGN OK = \nTKS FOR NICE QSO =\nFB DR %OM =\nHPE CUAGN =\nMY QSL SURE VIA BURO =\nQRU = "
    "\n"
    "HPE CUAGN VY 73 =\nGD DX = +\n%OMCALL de %CALLSIGN *",
    "%OMCALL DE %CALLSIGN %RST %OMCALL DE %CALLSIGN",
    "QRZ ? DE %CALLSIGN",
    "%OMCALL de %CALLSIGN \n%GD 73 TKS FER REPORT = \nUR RST IS %RST %RST=\nMY QTH IS %QTH %QTH %QTH=  \n"
    "MY NAME IS %NAME %NAME %NAME = \nOK ? \n%OMCALL de %CALLSIGN +K",
    "%OMCALL de %CALLSIGN\nTKS FER INFO = \nMY RIG IS %RIG = \nANT %ANT = \nPWR %POW  = \nWX TODAY %WX = \n"
    "TEMP %TEMP C =\n%OMCALL de %CALLSIGN +K\n",
    "%OMCALL de %CALLSIGN OK = \nTNX FOR NICE QSO =\nFB DR %OM =\nHPE CUAGN =\nQSL SURE VIA BURO =\nQRU= \n"
    "BEST 73  = \nGD DX = \n%OMCALL de %CALLSIGN *",
    "UR RST %RST GD GL 73",
    "",
};

// Memories whose text is sent line by line, each line ended by CR LF.
bool sendsLinesWithBreaks(int memory)
{
    return memory == 2 || memory == 3 || memory == 4 || memory == 7 || memory == 8 || memory == 9;
}

struct FastPhrase {
    const char *name;
    const char *caption;
};

const FastPhrase kFastPhrases[] = {
    {"cmdDe", "%OMCALL DE %CALLSIGN"},
    {"cmdDeInd", "DE %CALLSIGN"},
    {"cmdInd", "%CALLSIGN"},
    {"cmdQTH", "QTH IS %QTH ="},
    {"cmdName", "NAME IS %NAME ="},
    {"cmdRIG", "RIG IS %RIG ="},
    {"cmdPower", "POWER %POW ="},
    {"cmdAntenna", "ANTENNA IS %ANT ="},
    {"cmdWX", "WX IS %WX ="},
    {"cmdTEMP", "TEMP %TEMP ="},
    {"cmdLoc", "LOC IS %LOC"},
    {"cmdQRL", "QRL?"},
    {"cmdQRX", "QRX"},
    {"cmdQRM", "QRM"},
    {"cmdQRZ", "QRZ"},
    {"cmdHW", "HW?"},
    {"cmdOk", "Ok"},
    {"cmdEGAL", "="},
    {"cmdPInterro", "?"},
    {"cmdK", "K"},
    {"cmdIS", "IS"},
    {"cmdErreur", "%ERR"},
    {"cmdTU", "TU"},
    {"cmdEE", "\\s ee "},
};

template <typename T> T *named(T *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QString memoText(const QPlainTextEdit *memo, bool linesWithBreaks)
{
    QString out;
    const QStringList lines = memo->toPlainText().split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (linesWithBreaks) {
            out += lines[i] + "\r\n";
        } else {
            if (i > 0)
                out += "\r\n";
            out += lines[i];
        }
    }
    return out;
}

QSlider *slider(const char *name, int lo, int hi, int value, Qt::Orientation o = Qt::Horizontal)
{
    auto *s = named(new QSlider(o), name);
    s->setRange(lo, hi);
    s->setValue(value);
    return s;
}

} // namespace

// What the sound output thread reads from the main window: copies made when
// the thread starts, or atomics kept up to date by the controls.
class TSndHost : public IPaSndHost {
public:
    explicit TSndHost(TfrmAutoManip &w)
        : w_(w), paOutDevice_(w.config.paOutDevice), outChannels_(w.config.outChannels)
    {
    }
    std::string PaOutDevice() const override { return paOutDevice_; }
    std::string OutChannels() const override { return outChannels_; }
    std::string SpeedCaption() const override { return std::to_string(w_.speedAtomic.load()); }
    int ToneFreq() const override { return w_.toneFreqAtomic.load(); }
    int RiseTime() const override { return w_.riseTimeAtomic.load(); }
    int VolumePosition() const override { return w_.volumeAtomic.load(); }
    int PanPosition() const override { return w_.panAtomic.load(); }
    int Pan2Position() const override { return w_.pan2Atomic.load(); }
    bool SoundKeying() const override { return true; }
    bool OnAir() const override { return w_.keyingPorts && w_.keyingPorts->OnAir(); }
    // The break-in timer follows the key; the keying port keys the transmitter.
    void KeyComLine(bool on) override
    {
        if (on)
            w_.breakin.KeyDown();
        else
            w_.breakin.KeyUp();
        if (w_.keyingPorts)
            w_.keyingPorts->KeyComLine(on);
    }
    TVoiceClip GetVoc(unsigned char) const override { return {}; }
    void PostMain(uint32_t msg, int wParam, int lParam) override { w_.PostMain(msg, wParam, lParam); }
    void ShowStatus(const std::string &text) override { w_.ShowStatus(text); }
    void ThreadStarted() override
    {
        if (w_.ThreadStartEvent)
            w_.ThreadStartEvent->set();
    }

private:
    TfrmAutoManip &w_;
    const std::string paOutDevice_, outChannels_;
};

// ---------------------------------------------------------------- creation

TfrmAutoManip::TfrmAutoManip(const std::string &dataPathName_, const std::string &exeDir_, QWidget *parent)
    : TfrmAutoManip(dataPathName_, exeDir_, Options{}, parent)
{
}

TfrmAutoManip::TfrmAutoManip(const std::string &dataPathName_, const std::string &exeDir_, Options options,
                             QWidget *parent)
    : QMainWindow(parent), exeDir(exeDir_), dataPathName(dataPathName_), options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : vyr::systemClock())
{
    frmAutoManip = this;
    // Workers reach this window through Synchronize: the program's dispatcher
    // runs their calls in this event loop.
    if (!vyr::dispatcher())
        ownDispatcher_ = std::make_unique<vyr::QtDispatcher>();
    setObjectName("TfrmAutoManip");
    setWindowTitle("VyrCW - Automatic keyer");
    keyerContext = std::make_unique<TCWContext>();
    BuildForm();
    BuildQsoPanel();
    CreateKeyingParts();
    resize(824, 624);
    qApp->installEventFilter(this);
    FormCreate();
}

TfrmAutoManip::~TfrmAutoManip()
{
    if (!closed_)
        FormClose();
    StopManualKeying();
    // The workers read what this window owns: they end first.
    manipThread.reset();
    pluginThread.reset();
    sndThread.reset();
    keyingPorts.reset();
    SetComStatusSink(nullptr);
    SetEngineTraceSink(nullptr);
    timingKeyer.reset();
    if (frmAutoManip == this)
        frmAutoManip = nullptr;
    if (traceFile == trace.get())
        traceFile = nullptr;
    ownDispatcher_.reset();
}

void TfrmAutoManip::BuildForm()
{
    BuildMenu();
    stb = named(new QStatusBar, "stb");
    setStatusBar(stb);

    auto *central = new QWidget;
    auto *row = new QHBoxLayout(central);
    row->setContentsMargins(4, 4, 4, 4);
    pgc = named(new QTabWidget, "pgc");
    pgCommun = BuildCommonPage();
    pgCaller = BuildMemoryPage(1, 6);
    pgCaller->setObjectName("pgCaller");
    pgCalled = BuildMemoryPage(7, 11);
    pgCalled->setObjectName("pgCalled");
    pgLibre = BuildKeyboardPage();
    pgSpectre = named(new QWidget, "pgSpectre");
    auto *spc = new QVBoxLayout(pgSpectre);
    spc->addWidget(new QLabel("Spectrum and decoder"));
    pgc->addTab(pgCommun, "Commun");
    pgc->addTab(pgCaller, QString::fromUtf8("Appelant"));
    pgc->addTab(pgCalled, QString::fromUtf8("Appelé"));
    pgc->addTab(pgLibre, "Clavier/Wav/Mp3");
    pgc->addTab(pgSpectre, QString::fromUtf8("Spectre/décodage"));
    connect(pgc, &QTabWidget::currentChanged, this, [this](int) {
        if (pgc->currentWidget() == pgLibre)
            memoClavier->setFocus();
    });
    row->addWidget(pgc, 1);
    row->addWidget(BuildRightPanel());
    setCentralWidget(central);

    tmCWEnvoie = named(new QTimer(this), "tmCWEnvoie");
    tmCWEnvoie->setInterval(1000);
    connect(tmCWEnvoie, &QTimer::timeout, this, [this] { tmCWEnvoieTimer(); });
    tmBreakin = named(new QTimer(this), "tmBreakin");
    tmBreakin->setInterval(10);
    tmBreakin->setTimerType(Qt::PreciseTimer);
    connect(tmBreakin, &QTimer::timeout, this, [this] { tmBreakinTimer(); });
    tmAniLogo = named(new QTimer(this), "tmAniLogo");
    tmAniLogo->setInterval(200);
    connect(tmAniLogo, &QTimer::timeout, this, [this] { tmAniLogoTimer(); });
    tmAniLogo->start(); // one frame 200 ms after creation
}

void TfrmAutoManip::BuildMenu()
{
    auto *bar = named(new QMenuBar, "mnuMain");
    setMenuBar(bar);
    mnuFile = named(bar->addMenu("Fichier"), "mnuFile");
    named(mnuFile->addAction("Open text file"), "mnuOpen");
    named(mnuFile->addAction("Save text file"), "mnuSave");
    mnuFile->addSeparator();
    cmdQuitter = named(mnuFile->addAction("Quitter"), "cmdQuitter");
    connect(cmdQuitter, &QAction::triggered, this, [this] { close(); });
    mnuView = named(bar->addMenu("Affichage"), "mnuView");
    auto toggle = [this](const char *name, const char *caption, QWidget **page,
                         std::string TMainConfig::*value) {
        QAction *a = named(mnuView->addAction(QString::fromUtf8(caption)), name);
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, a, page, value](bool on) {
            const int index = pgc->indexOf(*page);
            pgc->setTabVisible(index, on);
            config.*value = on ? "1" : "0";
            (void)a;
        });
        return a;
    };
    mnuChkCaller = toggle("mnuChkCaller", "Ecran 'Appelant'", &pgCaller, &TMainConfig::callerScreenVisible);
    mnuChkCalled = toggle("mnuChkCalled", "Ecran 'Appelé'", &pgCalled, &TMainConfig::calledScreenVisible);
    mnuChkSpectre =
        toggle("mnuChkSpectre", "Ecran 'Spectre/décodeur'", &pgSpectre, &TMainConfig::spectreScreenVisible);
    mnuTools = named(bar->addMenu("Outils"), "mnuTools");
    named(mnuTools->addAction("Options"), "mnuConfig");
    mnuTools->addSeparator();
    named(mnuTools->addAction("Recharger la configuration"), "mnuLoadConfig");
    named(mnuTools->addAction("Charger la config depuis ...."), "mnuLoadConfigFrom");
    named(mnuTools->addAction("Sauvegarder la configuration"), "mnuSaveConfig");
    named(mnuTools->addAction("Sauvegarder la config. sous ..."), "mnuSaveConfigTo");
    mnuTools->addSeparator();
    named(mnuTools->addAction(QString::fromUtf8("Générateur de textes")), "mnuGenTextes");
    named(mnuTools->addAction("Database file control"), "mnuDBControl");
    mnuAide = named(bar->addMenu("Aide"), "mnuAide");
    named(mnuAide->addAction("Help"), "mnuAideEnLigne");
    named(mnuAide->addAction("Web Site"), "mnuWebLink");
    named(mnuAide->addAction("Update VyrCW"), "mnuUpdateLink");
    mnuAide->addSeparator();
    named(mnuAide->addAction("A propos"), "mnuAPropos");
}

QWidget *TfrmAutoManip::BuildCommonPage()
{
    auto *page = named(new QWidget, "pgCommun");
    auto *col = new QVBoxLayout(page);
    auto edit = [](const char *name, const char *text) {
        auto *e = named(new QLineEdit(QString::fromLatin1(text)), name);
        return e;
    };
    auto *station = named(new QGroupBox("Station"), "grpStation");
    auto *sf = new QGridLayout(station);
    txtSIndi = edit("txtSIndi", "");
    cmbSGd = named(new QComboBox, "cmbSGd");
    cmbSGd->setEditable(true);
    cmbSGd->addItems({"GD", "GM", "GA", "GE", "GN"});
    txtQTH = edit("txtQTH", "?");
    txtLocator = edit("txtLocator", "");
    txtName = edit("txtName", "?");
    cmbWX = named(new QComboBox, "cmbWX");
    cmbWX->setEditable(true);
    cmbWX->addItems({"RAINY", "WINDY", "SUNNY", "CLOUDY", "SNOWY"});
    cmbWX->setCurrentText("CLOUDY");
    txtSTemp = edit("txtSTemp", "ABT 10");
    txtRig = edit("txtRig", "");
    txtRigPower = edit("txtRigPower", "");
    txtAntenna = edit("txtAntenna", "");
    const std::pair<const char *, QWidget *> stationRows[] = {
        {"Call", txtSIndi},     {"Greeting", cmbSGd},    {"QTH", txtQTH},     {"Locator", txtLocator},
        {"Name", txtName},      {"WX", cmbWX},           {"Temp.", txtSTemp}, {"Rig", txtRig},
        {"Power", txtRigPower}, {"Antenna", txtAntenna},
    };
    int r = 0;
    for (const auto &[label, w] : stationRows) {
        sf->addWidget(new QLabel(label), r / 2, (r % 2) * 2);
        sf->addWidget(w, r / 2, (r % 2) * 2 + 1);
        ++r;
    }
    col->addWidget(station);

    auto *qso = named(new QGroupBox("QSO"), "grpQso");
    auto *qf = new QGridLayout(qso);
    txtCIndi = edit("txtCIndi", "?");
    txtCName = edit("txtCName", "OM");
    txtCQTH = edit("txtCQTH", "?");
    txtCLocator = edit("txtCLocator", "?");
    txtSRST = edit("txtSRST", "599 5NN");
    txtHorDeb = edit("txtHorDeb", "");
    txtErr = edit("txtErr", "&");
    txtErr->setReadOnly(true);
    const std::pair<const char *, QWidget *> qsoRows[] = {
        {"Call", txtCIndi}, {"Name", txtCName},   {"QTH", txtCQTH},  {"Locator", txtCLocator},
        {"RST", txtSRST},   {"Start", txtHorDeb}, {"Error", txtErr},
    };
    r = 0;
    for (const auto &[label, w] : qsoRows) {
        qf->addWidget(new QLabel(label), r / 2, (r % 2) * 3);
        qf->addWidget(w, r / 2, (r % 2) * 3 + 1);
        ++r;
    }
    // The QSO panel's own phrases.
    auto *phr = new QHBoxLayout;
    const FastPhrase qsoPhrases[] = {{"cmdCorresp", "%OMCALL"},
                                     {"cmdOM", "%OM"},
                                     {"cmdCQTH", "%CQTH"},
                                     {"cmdCLOC", "%CLOC"},
                                     {"cmdRST", "%RST"}};
    for (const FastPhrase &p : qsoPhrases) {
        auto *b = named(new QPushButton(p.caption), p.name);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, [this, b] { cmdDeClick(b); });
        phr->addWidget(b);
    }
    qf->addLayout(phr, 4, 0, 1, 6);
    col->addWidget(qso);
    col->addStretch(1);
    return page;
}

QWidget *TfrmAutoManip::BuildMemoryPage(int first, int last)
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(4, 4, 4, 4);
    for (int n = first; n <= last; ++n) {
        const int i = n - 1;
        const int row = (n - first) * 2;
        auto *play = named(new QPushButton(QString("Z%1").arg(n)), qPrintable(QString("cmdPlayZ%1").arg(n)));
        play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        play->setToolTip("Send this memory");
        connect(play, &QPushButton::clicked, this, [this, n] { cmdPlayZClick(n); });
        cmdPlayZ[i] = play;
        auto *combo = named(new QComboBox, qPrintable(QString("cmbZ%1").arg(n)));
        combo->addItem("...");
        for (int f = 1; f <= 12; ++f)
            combo->addItem(QString("F%1").arg(f));
        memoryKeyCombos[i] = combo;
        auto *memo = named(new QPlainTextEdit, qPrintable(QString("memoZ%1").arg(n)));
        memo->setProperty("vclClass", "TMemo");
        memo->setPlainText(QString::fromLatin1(kMemoryDefaults[i]));
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        connect(memo, &QPlainTextEdit::textChanged, this, [this, n] {
            if (n <= 6)
                callerMemosChanged = true;
            else
                answerMemosChanged = true;
        });
        memoryMemos[i] = memo;
        auto *side = new QVBoxLayout;
        side->addWidget(play);
        side->addWidget(combo);
        if (n == 4 || n == 5 || n == 6 || n == 9 || n == 10 || n == 11) {
            auto *eff = named(new QPushButton("Eff."), qPrintable(QString("cmdEffZ%1").arg(n)));
            connect(eff, &QPushButton::clicked, this, [memo] {
                memo->clear();
                memo->setFocus();
            });
            side->addWidget(eff);
        }
        side->addStretch(1);
        grid->addLayout(side, row, 0, 2, 1);
        grid->addWidget(memo, row, 1, 2, 1);
        grid->setRowStretch(row + 1, 1);
    }
    return page;
}

QWidget *TfrmAutoManip::BuildKeyboardPage()
{
    auto *page = named(new QWidget, "pgLibre");
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(2, 2, 2, 2);
    auto *bar = named(new QToolBar, "actToolBarClav");
    bar->setIconSize(QSize(24, 24));
    QStyle *st = style();
    named(bar->addAction(st->standardIcon(QStyle::SP_FileDialogDetailedView), "Text generator"),
          "cmdGenTexte");
    cmdHomeText = named(bar->addAction(st->standardIcon(QStyle::SP_ArrowUp), "Home"), "cmdHomeText");
    connect(cmdHomeText, &QAction::triggered, this, [this] {
        QTextCursor c = memoClavier->textCursor();
        c.setPosition(0);
        memoClavier->setTextCursor(c);
        memoClavier->setFocus();
    });
    cmdPlayText = named(bar->addAction(st->standardIcon(QStyle::SP_MediaPlay), "Play"), "cmdPlayText");
    connect(cmdPlayText, &QAction::triggered, this, [this] { cmdPlayTextClick(); });
    named(bar->addAction(st->standardIcon(QStyle::SP_DialogOpenButton), "Open"), "cmdLoadClav");
    named(bar->addAction(st->standardIcon(QStyle::SP_DialogSaveButton), "Save"), "cmdSaveClav");
    named(bar->addAction(st->standardIcon(QStyle::SP_DialogResetButton), "Erase all the text"),
          "cmdEffManipClavier");
    named(bar->addAction(st->standardIcon(QStyle::SP_FileDialogListView), "Select all"), "cmdSelTexte");
    named(bar->addAction(st->standardIcon(QStyle::SP_FileDialogContentsView), "Font"), "cmdClavPolice");
    named(bar->addAction(st->standardIcon(QStyle::SP_DriveFDIcon), "Print"), "cmdPrintTexte");
    named(bar->addAction(st->standardIcon(QStyle::SP_ComputerIcon), "Options"), "cmdMenuOptions");
    QAction *playVoc = named(
        bar->addAction(st->standardIcon(QStyle::SP_MediaVolume), "Vocal spelling of all or selected text"),
        "cmdPlayVoc");
    connect(playVoc, &QAction::triggered, this, [this] { cmdPlayVocExecute(); });
    col->addWidget(bar);

    memoClavier = named(new QTextEdit, "memoClavier");
    memoClavier->setAcceptRichText(false);
    memoClavier->setProperty("vclClass", "TRichEdit");
    QFont f = memoClavier->font();
    f.setPixelSize(13);
    memoClavier->setFont(f);
    // Typing reaches eventFilter through the application-wide filter.
    // The keyer's backslash commands, inserted at the caret.
    popMemoClavier = named(new QMenu(memoClavier), "popMemoClavier");
    const std::pair<const char *, const char *> commands[] = {
        {"pmSpeed", "\\speed(12)"}, {"pmSlow2", "\\s"},          {"sayila1", "\\sayil(a)"},
        {"saya1", "\\sayl(a)"},     {"saystart1", "\\saystart"}, {"saystop1", "\\saystop"},
        {"label01", "\\Label(0)"},  {"Goto01", "\\Goto(0)"},
    };
    for (const auto &[name, caption] : commands) {
        QAction *a = named(popMemoClavier->addAction(QString::fromLatin1(caption)), name);
        connect(a, &QAction::triggered, this, [this, a] { pmClick(a); });
    }
    memoClavier->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(memoClavier, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { popMemoClavier->popup(memoClavier->mapToGlobal(at)); });
    col->addWidget(memoClavier, 1);

    auto *bottom = new QHBoxLayout;
    auto *speedBox = named(new QGroupBox("Keyboard speed"), "grpKbdSpeed");
    auto *sb = new QHBoxLayout(speedBox);
    tbKbdSpeed = slider("tbKbdSpeed", 5, 200, 18);
    lblKbdSpeedV = named(new QLabel("18"), "lblKbdSpeedV");
    lblKbdSpeedV->setMinimumWidth(28);
    connect(tbKbdSpeed, &QSlider::valueChanged, this, [this](int v) {
        lblKbdSpeedV->setText(QString::number(v));
        if (pluginThread)
            vyr::postThreadMessage(pluginThread->ThreadID(), UM_PLG_SPEED_SET, static_cast<uintptr_t>(v),
                                   toneFreqAtomic.load());
    });
    sb->addWidget(tbKbdSpeed, 1);
    sb->addWidget(lblKbdSpeedV);
    sb->addWidget(new QLabel("wpm"));
    bottom->addWidget(speedBox, 2);
    auto *checks = new QVBoxLayout;
    chkHideText = named(new QCheckBox("Hide text"), "chkHideText");
    chkEnableCounters = named(new QCheckBox("Enable counters"), "chkEnableCounters");
    checks->addWidget(chkHideText);
    checks->addWidget(chkEnableCounters);
    bottom->addLayout(checks);
    auto *counters = named(new QGroupBox("Offset / Selection"), "grpCounters");
    auto *cg = new QGridLayout(counters);
    const char *counterNames[] = {"lblNumLig", "lblPosCurseur", "lblTimeFromStart", "lblSelLength",
                                  "lblSelectedTime"};
    const char *counterTexts[] = {"0", "0", "00:00:00", "0", "00:00:00"};
    for (int i = 0; i < 5; ++i) {
        auto *l = named(new QLabel(counterTexts[i]), counterNames[i]);
        l->setFrameShape(QFrame::StyledPanel);
        cg->addWidget(l, i / 3, i % 3);
    }
    bottom->addWidget(counters, 2);
    col->addLayout(bottom);

    auto *pgcTxt = named(new QTabWidget, "pgcTxt");
    auto *conv = named(new QWidget, "pgTxtConv");
    auto *cl = new QGridLayout(conv);
    cl->setContentsMargins(2, 2, 2, 2);
    cl->setSpacing(2);
    cl->addWidget(named(new QPushButton("Enlever les sauts de lignes"), "cmdDelRC"), 0, 0);
    cl->addWidget(named(new QPushButton("Enlever les accents"), "cmdDelAcc"), 0, 1);
    cl->addWidget(named(new QPushButton("Vers Mid (Midi)"), "cmdConvMidi"), 1, 0);
    cl->addWidget(named(new QPushButton("Vers Wav/mp3"), "cmdConvWav"), 1, 1);
    pgcTxt->addTab(conv, "Conversions");
    pgcTxt->addTab(named(new QWidget, "pgEnreg"), "Enregistrement");
    pgcTxt->setMaximumHeight(90);
    col->addWidget(pgcTxt);
    return page;
}

QWidget *TfrmAutoManip::BuildRightPanel()
{
    auto *panel = named(new QWidget, "pnlRight");
    panel->setFixedWidth(292);
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);

    auto *top = new QHBoxLayout;
    aniLogo = named(new QLabel, "aniLogo");
    aniLogo->setFixedSize(64, 64);
    top->addWidget(aniLogo);
    pnlUTCClock = named(new QLabel("--/--/---- --:--"), "pnlUTCClock");
    pnlUTCClock->setAlignment(Qt::AlignCenter);
    pnlUTCClock->setFrameShape(QFrame::Panel);
    pnlUTCClock->setFrameShadow(QFrame::Sunken);
    pnlUTCClock->setFixedHeight(40);
    QFont cf = pnlUTCClock->font();
    cf.setBold(true);
    cf.setPixelSize(15);
    pnlUTCClock->setFont(cf);
    auto *clockCol = new QVBoxLayout;
    clockCol->addWidget(new QLabel("UTC"));
    clockCol->addWidget(pnlUTCClock);
    top->addLayout(clockCol, 1);
    col->addLayout(top);

    pnlManip = named(new QGroupBox("Keyer"), "pnlManip");
    auto *g = new QGridLayout(pnlManip);
    g->setVerticalSpacing(1);
    g->setContentsMargins(6, 4, 6, 4);
    auto small = [](QLineEdit *e) {
        e->setFixedWidth(40);
        return e;
    };
    int r = 0;
    tbSpeed = slider("tbSpeed", 5, 200, 18);
    lblSpeedV = named(new QLabel("18"), "lblSpeedV");
    lblSpeedR = named(new QLabel("18"), "lblSpeedR");
    lblSpeedR->setToolTip("Real wpm:");
    g->addWidget(new QLabel("Speed"), r, 0);
    g->addWidget(tbSpeed, r, 1);
    g->addWidget(lblSpeedV, r, 2);
    g->addWidget(lblSpeedR, r, 3);
    ++r;
    connect(tbSpeed, &QSlider::valueChanged, this, [this](int v) {
        speedAtomic = v;
        lblSpeedV->setText(QString::number(v));
        const int gaps = 4 * config.interCharSpace + config.interWordSpace + 31;
        lblSpeedR->setText(QString::number(static_cast<int>(v * 50.0 / gaps)));
    });
    tbFreq = slider("tbFreq", 500, 1000, 700);
    txtFreq = small(named(new QLineEdit("700"), "txtFreq"));
    cmdApplyFreq = named(new QPushButton("Apply"), "cmdApplyFreq");
    cmdApplyFreq->setEnabled(false);
    connect(tbFreq, &QSlider::valueChanged, this, [this](int v) {
        txtFreq->setText(QString::number(v));
        config.toneFreq = v;
        toneFreqAtomic = v;
        cmdApplyFreq->setEnabled(true);
    });
    g->addWidget(new QLabel("Tone Hz"), r, 0);
    g->addWidget(tbFreq, r, 1);
    g->addWidget(txtFreq, r, 2);
    g->addWidget(cmdApplyFreq, r, 3);
    ++r;
    tbEspInterCar = slider("tbEspInterCar", 1, 10, 3);
    txtEspCar = small(named(new QLineEdit("3"), "txtEspCar"));
    connect(tbEspInterCar, &QSlider::valueChanged, this, [this](int v) {
        txtEspCar->setText(QString::number(v));
        config.interCharSpace = v;
    });
    g->addWidget(new QLabel("Letter gap"), r, 0);
    g->addWidget(tbEspInterCar, r, 1);
    g->addWidget(txtEspCar, r, 2);
    ++r;
    tbEspInterMots = slider("tbEspInterMots", 1, 30, 7);
    txtEspMots = small(named(new QLineEdit("7"), "txtEspMots"));
    connect(tbEspInterMots, &QSlider::valueChanged, this, [this](int v) {
        txtEspMots->setText(QString::number(v));
        config.interWordSpace = v;
    });
    cmdSpcDefault = named(new QPushButton("Default"), "cmdSpcDefault");
    connect(cmdSpcDefault, &QPushButton::clicked, this, [this] {
        tbEspInterCar->setValue(3);
        tbEspInterMots->setValue(7);
    });
    g->addWidget(new QLabel("Word gap"), r, 0);
    g->addWidget(tbEspInterMots, r, 1);
    g->addWidget(txtEspMots, r, 2);
    g->addWidget(cmdSpcDefault, r, 3);
    ++r;
    tbRiseTime = slider("tbRiseTime", 0, 100, 20);
    txtRiseTime = small(named(new QLineEdit("2.0"), "txtRiseTime"));
    connect(tbRiseTime, &QSlider::valueChanged, this, [this](int v) {
        txtRiseTime->setText(QString::asprintf("%.1f", v * 0.1));
        config.riseTime = v;
        riseTimeAtomic = v;
        cmdApplyFreq->setEnabled(true);
    });
    g->addWidget(new QLabel("Rise ms"), r, 0);
    g->addWidget(tbRiseTime, r, 1);
    g->addWidget(txtRiseTime, r, 2);
    ++r;
    tbPan = slider("tbPan", -1000, 1000, 0);
    tbPan2 = slider("tbPan2", -1000, 1000, 0);
    tbPan->setToolTip("Balance of the continuous tone");
    tbPan2->setToolTip("Balance of dits, dahs and voice");
    auto *pans = new QHBoxLayout;
    pans->addWidget(tbPan);
    pans->addWidget(tbPan2);
    g->addWidget(new QLabel("Balance"), r, 0);
    g->addLayout(pans, r, 1, 1, 3);
    ++r;
    tbVol = slider("tbVol", 0, 1000, 0, Qt::Vertical);
    tbVol->setInvertedAppearance(true);
    tbVol->setTickInterval(100);
    tbVol->setTickPosition(QSlider::TicksRight);
    tbVol->setToolTip("Volume");
    // Volume and balance go to the sound thread as they move.
    auto post = [this](std::atomic<int> &value, std::uint32_t msg) {
        return [this, &value, msg](int v) {
            value = v;
            if (sndThread &&
                !vyr::postThreadMessage(sndThread->ThreadID(), msg, static_cast<std::uint32_t>(v), 0))
                stb->showMessage(
                    QString("PostThreadMessage : Err. %1! (%2)").arg(vyr::getLastError()).arg(1444));
        };
    };
    connect(tbVol, &QSlider::valueChanged, this, post(volumeAtomic, UM_SND_VOLUME));
    connect(tbPan, &QSlider::valueChanged, this, post(panAtomic, UM_SND_PAN));
    connect(tbPan2, &QSlider::valueChanged, this, post(pan2Atomic, UM_SND_PAN2));
    g->addWidget(tbVol, 0, 4, r, 1);

    auto *keys = new QGridLayout;
    keys->setVerticalSpacing(0);
    cmdTune = named(new QPushButton("Tune..."), "cmdTune");
    cmdDot = named(new QPushButton("....."), "cmdDot");
    rbPioche = named(new QRadioButton("Pioche"), "rbPioche");
    rbDouble = named(new QRadioButton("Double"), "rbDouble");
    rbDouble->setChecked(true);
    chkPaddleInv = named(new QCheckBox("Inversion paddles"), "chkPaddleInv");
    chkIambicB = named(new QCheckBox("iambic B"), "chkIambicB");
    ckStopPlayWhenManip = named(new QCheckBox("Stop play when key"), "ckStopPlayWhenManip");
    chkCom = named(new QCheckBox("On AIR !"), "chkCom");
    keys->addWidget(cmdTune, 0, 0);
    keys->addWidget(cmdDot, 0, 1);
    keys->addWidget(rbPioche, 1, 0);
    keys->addWidget(rbDouble, 1, 1);
    keys->addWidget(chkPaddleInv, 2, 0);
    keys->addWidget(chkIambicB, 2, 1);
    keys->addWidget(ckStopPlayWhenManip, 3, 0);
    keys->addWidget(chkCom, 3, 1);
    g->addLayout(keys, r, 0, 1, 5);
    col->addWidget(pnlManip);

    auto *stopRow = new QHBoxLayout;
    cmdStopCQ = named(new QPushButton(style()->standardIcon(QStyle::SP_MediaStop), "Stop"), "cmdStopCQ");
    connect(cmdStopCQ, &QPushButton::clicked, this, [this] { cmdStopCQClick(); });
    pbManip = named(new QProgressBar, "pbManip");
    pbManip->setRange(0, 20);
    pbManip->setValue(0);
    pbManip->setTextVisible(false);
    pbManip->setMaximumHeight(14);
    stopRow->addWidget(cmdStopCQ);
    stopRow->addWidget(pbManip, 1);
    col->addLayout(stopRow);
    col->addWidget(BuildFastPanel(), 1);
    return panel;
}

QWidget *TfrmAutoManip::BuildFastPanel()
{
    pnlFast = named(new QGroupBox("Quick phrases"), "pnlFast");
    auto *g = new QGridLayout(pnlFast);
    g->setSpacing(1);
    g->setContentsMargins(4, 2, 4, 2);
    QFont f = pnlFast->font();
    f.setPixelSize(11);
    int i = 0;
    for (const FastPhrase &p : kFastPhrases) {
        auto *b = named(new QPushButton(QString::fromLatin1(p.caption)), p.name);
        b->setFocusPolicy(Qt::NoFocus);
        b->setProperty("vclClass", "TButton");
        b->setFont(f);
        b->setFixedHeight(20);
        b->setToolTip(QString::fromLatin1(p.caption));
        if (std::string(p.name) == "cmdDe")
            cmdDe = b;
        connect(b, &QPushButton::clicked, this, [this, b] { cmdDeClick(b); });
        // The long phrases take two of the four columns.
        const int span = std::string(p.caption).size() > 6 ? 2 : 1;
        if (i % 4 + span > 4)
            i += 4 - i % 4;
        g->addWidget(b, i / 4, i % 4, 1, span);
        i += span;
    }
    g->setRowStretch(i / 4 + 1, 1);
    return pnlFast;
}

void TfrmAutoManip::LoadLogoFrames()
{
    imgLogo.clear();
    for (int i = 0; i < kLogoFrameCount; ++i) {
        QPixmap p;
        if (!p.loadFromData(vyrLogoFrames[i].data, vyrLogoFrames[i].size, "PNG"))
            throw std::runtime_error("logo frame");
        imgLogo.push_back(p);
    }
}

void TfrmAutoManip::FormCreate()
{
    // Until the first named step the step text is the path of dataPath.ini,
    // then the DataPath value.
    std::string step = exeDir + "dataPath.ini";
    try {
        traceLevel = 0;
        if (dataPathName.empty()) {
            vyr::IniFile dataPathIni(exeDir + "dataPath.ini");
            dataPathName = dataPathIni.ReadString("General", "DataPath", "VyrCW");
        }
        step = dataPathName;
        dataDir = dataPathName;
        if (GetDocumentsSubFolder(dataDir) != 0)
            dataDir.clear();
        std::string documents = vyr::documentsFolder();
        if (!documents.empty()) {
            documents += '/';
            vyr::makeFolders(documents + "VyrCW");
        }
        trace = std::make_unique<TVyrTrace>(documents, "VyrCW_trace.txt", false);
        traceFile = trace.get();
        step = "Set DB path";
        windowsVersionCode = GetWindowsVersion(windowsVersionName);
        step = "Detecting windows version";
        step = "Add logo images";
        LoadLogoFrames();
        step = "Loasding image list";
    } catch (...) {
        initFailed_ = true;
        failedStep_ = step;
        ShowBox(QString::fromStdString("Initialization error.\n" + step));
    }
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

// ---------------------------------------------------------------- start-up

void TfrmAutoManip::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    if (shown_)
        return;
    shown_ = true;
    if (initFailed_) {
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    inFormShow_ = true;
    FormShow();
    inFormShow_ = false;
    // A close asked for while the start-up waited (a signal, a click) is
    // carried out once the start-up is over and the event loop runs.
    if (initFailed_ || closeRequested_)
        QTimer::singleShot(0, this, [this] { close(); });
}

void TfrmAutoManip::Trace(const std::string &line)
{
    if (traceLevel == 1 && trace)
        trace->Trace(line);
}

void TfrmAutoManip::ApplyConfigToControls()
{
    // The window's saved place and size; never below its design size.
    resize(config.width, config.height);
    if (config.left != 0 || config.top != 0)
        move(config.left, config.top);
    tbSpeed->setValue(TMainConfig::SpeedValue(config.speed));
    tbKbdSpeed->setValue(TMainConfig::SpeedValue(config.kbdSpeed));
    toneFreqAtomic = config.toneFreq;
    tbFreq->setValue(config.toneFreq);
    txtFreq->setText(QString::number(config.toneFreq));
    tbRiseTime->setValue(config.riseTime);
    cmdApplyFreq->setEnabled(false);
    tbEspInterCar->setValue(config.interCharSpace);
    tbEspInterMots->setValue(config.interWordSpace);
    tbVol->setValue(config.volume);
    tbPan->setValue(config.balance);
    tbPan2->setValue(config.balanceTexte);
    rbDouble->setChecked(config.paddleKey);
    rbPioche->setChecked(!config.paddleKey);
    chkIambicB->setChecked(config.iambicB);
    chkPaddleInv->setChecked(config.paddleInv);
    ckStopPlayWhenManip->setChecked(config.stopPlayWKey);
    const TStationData &s = config.station;
    txtSIndi->setText(vyr::toQ(s.callSign));
    cmbSGd->setCurrentText(vyr::toQ(s.gd));
    txtQTH->setText(vyr::toQ(s.qth));
    txtLocator->setText(vyr::toQ(s.locator));
    txtName->setText(vyr::toQ(s.name));
    cmbWX->setCurrentText(vyr::toQ(s.wx));
    txtSTemp->setText(vyr::toQ(s.temp));
    txtRig->setText(vyr::toQ(s.rig));
    txtRigPower->setText(vyr::toQ(s.rigPower));
    txtAntenna->setText(vyr::toQ(s.antenna));
    txtCIndi->setText(vyr::toQ(config.corresp.callSign));
    txtCName->setText(vyr::toQ(config.corresp.name));
    txtCQTH->setText(vyr::toQ(config.corresp.qth));
    txtCLocator->setText(vyr::toQ(config.corresp.locator));
    for (int i = 0; i < 11; ++i)
        memoryMemos[i]->setPlainText(vyr::toQ(config.memories[i]));
    callerMemosChanged = answerMemosChanged = false;
}

void TfrmAutoManip::FormShow()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TStartupSequence seq;
    seq.Add("timeBeginPeriod", [] {});
    seq.Add("Showing splash screen", [this] {
        setMinimumSize(size());
        QCoreApplication::processEvents();
        BuildMorseLengths();
    });
    seq.Add("", [this] {
        fileCounter = 1;
        SetIdle(true);
        sendQueue.Clear();
        pgc->setCurrentWidget(pgCommun);
    });
    seq.Add("", [this] {
        tbSpeed->setRange(5, 200);
        tbKbdSpeed->setRange(5, 200);
        config.riseTime = 20;
        resize(804, 624);
    });
    seq.Add("Load config files", [this] {
        config.exeDir = exeDir;
        config.dataDir = dataDir;
        config.programName = options_.programName;
        pluginNames_.clear();
        config.hooks.loadPlugin = [this](const std::string &fileName, const std::string &) {
            pluginNames_.push_back(fileName);
        };
        config.hooks.showError = [this](const std::string &text) { ShowBox(vyr::toQ(text)); };
        // A fresh data folder gets the shipped files; the user's own stay.
        CopyMissingShippedFiles(
            exeDir, dataDir,
            {options_.programName + ".ini", options_.programName + "L.ini", "VyrMsgL.ini", "VyrLogL.ini"});
        config.LoadConfig(config.MainConfigFile());
        LoadPlugins(plugins, exeDir, config.pluginsDir, pluginNames_);
        traceLevel = config.traceLevel;
        // The engine's threads trace into the same file when the trace is on.
        SetEngineTraceSink(traceLevel == 1 ? TraceFileSink : nullptr);
        ApplyConfigToControls();
    });
    seq.Add("Opening database", [this] { OpenDatabaseStep(); });
    seq.Add("", [this] {
        const auto show = [this](QWidget *page, QAction *item, const std::string &value) {
            item->setChecked(value == "1");
            pgc->setTabVisible(pgc->indexOf(page), value == "1");
        };
        show(pgCaller, mnuChkCaller, config.callerScreenVisible);
        show(pgCalled, mnuChkCalled, config.calledScreenVisible);
        show(pgSpectre, mnuChkSpectre, config.spectreScreenVisible);
        pgc->setTabVisible(pgc->indexOf(pgSpectre), false);
    });
    seq.Add("Loading messages", [this] {
        messages = std::make_unique<TListeAssoc>();
        LoadSystemMessages(messages.get(), config.languageIndex, dataDir + "VyrMsgL.ini");
        if (txtSIndi->text() == "Q0XXX")
            ShowMessage("00001");
    });
    seq.Add("Changinf priority", [] {
        // Best effort: an unprivileged process may not raise itself.
        setpriority(PRIO_PROCESS, 0, -5);
    });
    seq.Add("", [this] { StartThreads(); });
    seq.Add("", [this] { tbSpeed->setValue(tbSpeed->value()); });
    seq.Add("Getting joystick devices setup", [this] { joystickCount = vyr::JoystickCount(); });
    seq.Add("Redefining windows message loop", [this] { hubInstalled_ = true; });
    seq.Add("JoySetCapture API", [this] { StartJoystick(); });
    seq.Add("Clear CW list", [this] {
        ClearQueue();
        tmCWEnvoie->start();
        tmCWEnvoieTimer();
    });
    seq.Add("Creating manip thread", [this] {
        CreateManipThread();
        tmBreakin->start();
        for (int n = 1; n <= 11; ++n) {
            QComboBox *combo = memoryKeyCombos[n - 1];
            combo->setCurrentIndex(0);
            const std::string z = "Z" + std::to_string(n);
            for (std::size_t k = 0; k < config.functionKeyMemories.size(); ++k)
                if (config.functionKeyMemories[k] == z) {
                    if (k > 0 && static_cast<int>(k) < combo->count())
                        combo->setCurrentIndex(static_cast<int>(k));
                    break;
                }
        }
    });
    seq.Add("Opening com ports", [this] { OpenComPorts(); });
    seq.Add("Opening midi ports", [this] { OpenMidiIn(); });
    seq.Add("Loading translations", [this] {
        TranslateForm(this, config.languageIndex, config.languageFile, "frmAutoManip");
        setWindowTitle(vyr::toQ(
            MainCaption(dataPathName, "1.07", windowsVersionName, config.paOutDevice, config.outChannels)));
    });
    seq.Add("Load text file", [this] {
        std::ifstream in(dataDir + "VyrMemo.txt", std::ios::binary);
        if (in) {
            std::ostringstream s;
            s << in.rdbuf();
            std::string text = s.str();
            std::string plain;
            for (char c : text)
                if (c != '\r')
                    plain += c;
            memoClavier->setPlainText(vyr::toQ(plain));
        }
    });
    seq.Add("Creating vocals", [] {});
    seq.Add("Time calc keyer", [this] {
        FillContextVariables(*keyerContext);
        static const char paris[] = "PARIS";
        keyerContext->text = paris;
        keyerContext->length = 5;
        keyerContext->wpm = tbSpeed->value();
        keyerContext->charGap = tbEspInterCar->value();
        keyerContext->wordGap = tbEspInterMots->value();
        keyerContext->riseTime = tbRiseTime->value();
        timingKeyer = std::make_unique<TCWKeyer>(keyerContext.get());
    });
    seq.Add("Logo splash screen", [this] { AnimateLogo(); });
    seq.Add("Closing splash screen", [this] { update(); });
    seq.Add("Checking for updates", [] {});
    seq.Add("", [this] {
        stb->showMessage("Ok.");
        initDone = true;
    });
    for (const std::string &n : seq.Names())
        if (!n.empty())
            startupSteps_.push_back(n);
    const bool ok = seq.Run();
    QApplication::restoreOverrideCursor();
    if (!ok) {
        initFailed_ = true;
        failedStep_ = seq.CurrentStep();
        ShowBox(vyr::toQ(seq.ErrorText()));
    }
}

void TfrmAutoManip::StartThreads()
{
    TThreadStartHooks h;
    h.traceLevel = traceLevel;
    h.trace = [this](const std::string &l) { Trace(l); };
    h.showMessage = [this](const std::string &t) { ShowBox(vyr::toQ(t)); };
    h.setStep = [](const std::string &) {};
    h.createStartEvent = [this] {
        ThreadStartEvent = std::make_unique<vyr::ManualResetEvent>(false);
        return true;
    };
    h.resetStartEvent = [this] { ThreadStartEvent->reset(); };
    // Threads of subsystems not built into this program signal at once.
    h.waitStart = [this](std::uint32_t ms) { return vyr::waitEventKeepingGuiAlive(*ThreadStartEvent, ms); };
    h.createSoundThread = [this] {
        sndHost_ = std::make_unique<TSndHost>(*this);
        sndThread = std::make_unique<TPaSndThread>(*sndHost_, options_.soundLibrary);
        sndThread->Start();
    };
    AddCaptureDecoderHooks(h);
    h.createKeyerObjects = [this] { CreateKeyerObjects(); };
    h.createPluginThread = [this] {
        pluginThread = std::make_unique<TthrdPlugin>(plugins, ThreadStartEvent.get(), clock_,
                                                     [this](const std::string &l) { Trace(l); });
        pluginThread->Start();
    };
    h.postPluginInit = [this] {
        if (pluginThread)
            vyr::postThreadMessage(pluginThread->ThreadID(), UM_PLG_INIT, 0, 0);
    };
    StartWorkerThreads(h);
}

void TfrmAutoManip::CreateManipThread()
{
    manipThread = std::make_unique<TManipThread>(*this, clock_);
    manipThread->Start();
}

// ---------------------------------------------------------------- queue

void TfrmAutoManip::SetIdle(bool value)
{
    idle = value;
    if (cmdPlayText) {
        cmdPlayText->setIcon(style()->standardIcon(value ? QStyle::SP_MediaPlay : QStyle::SP_MediaStop));
        cmdPlayText->setText(value ? "Play" : "Stop");
    }
}

int TfrmAutoManip::QueueText(const std::string &text, QWidget *source, int startOffset, bool follow,
                             bool sayMode)
{
    FillContextVariables(*keyerContext);
    TObjCW obj;
    obj.source = source;
    obj.startOffset = startOffset;
    obj.follow = follow;
    obj.sayMode = sayMode;
    obj.wpm = tbKbdSpeed->value();
    const int count = sendQueue.Append(text, obj);
    pbManip->setValue(std::min(count, pbManip->maximum()));
    if (manipThread) {
        manipThread->SetPendingCount(count);
        if (!vyr::postThreadMessage(manipThread->ThreadID(), UM_QUEUE_READY, 0, 0))
            ShowStatus("PostThreadMessage : Err. " + std::to_string(vyr::getLastError()) + "! (1444)");
    }
    return 0;
}

void TfrmAutoManip::ClearQueue()
{
    sendQueue.Clear();
    pbManip->setValue(0);
    SetIdle(true);
}

void TfrmAutoManip::cmdStopCQClick()
{
    SetIdle(true);
    ClearQueue();
}

void TfrmAutoManip::cmdDeClick(QPushButton *button)
{
    SetIdle(false);
    QueueText(vyr::fromQ(button->text()), cmdDe, 0, true, false);
}

void TfrmAutoManip::cmdPlayZClick(int n)
{
    if (n >= 2 && txtHorDeb->text().isEmpty())
        txtHorDeb->setText(QDateTime::currentDateTimeUtc().toString("dd/MM/yyyy hh:mm"));
    SetIdle(false);
    QPlainTextEdit *memo = memoryMemos[n - 1];
    memo->setFocus();
    QueueText(vyr::fromQ(memoText(memo, sendsLinesWithBreaks(n))), memo, 0, true, false);
}

void TfrmAutoManip::cmdPlayTextClick()
{
    if (!idle) {
        cmdStopCQClick();
        return;
    }
    SetIdle(false);
    const QTextCursor c = memoClavier->textCursor();
    const QString all = memoClavier->toPlainText();
    const int start = c.selectionStart();
    const QString text = c.hasSelection() ? all.mid(start, c.selectionEnd() - start) : all.mid(start);
    QueueText(vyr::fromQ(text), memoClavier, start, true, false);
    memoClavier->setFocus();
}

void TfrmAutoManip::cmdPlayVocExecute()
{
    SetIdle(false);
    const QTextCursor c = memoClavier->textCursor();
    const QString all = memoClavier->toPlainText();
    const int start = c.selectionStart();
    const QString text = c.hasSelection() ? all.mid(start, c.selectionEnd() - start) : all.mid(start);
    QueueText(vyr::fromQ(text), memoClavier, start, true, true);
    memoClavier->setFocus();
}

void TfrmAutoManip::pmClick(QAction *item)
{
    QString text = item->text() + " ";
    // Menus may have added an accelerator mark.
    const int amp = text.indexOf('&');
    if (amp >= 0)
        text.remove(amp, 1);
    memoClavier->textCursor().insertText(text);
}

void TfrmAutoManip::memoClavierKeyPress(const QString &keyText, int key)
{
    SetIdle(false);
    if (key == Qt::Key_Backspace) {
        if (sendQueue.RemoveLastOfSeveral())
            pbManip->setValue(std::min(sendQueue.Count(), pbManip->maximum()));
        return;
    }
    std::string c = key == Qt::Key_Return || key == Qt::Key_Enter ? std::string("\r") : vyr::fromQ(keyText);
    if (c.empty())
        return;
    QueueText(c.substr(0, 1), memoClavier, memoClavier->textCursor().selectionStart() + 1, false, false);
}

void TfrmAutoManip::FormKeyUp(int key)
{
    if (key == Qt::Key_Escape) {
        SetIdle(true);
        ClearQueue();
    }
}

bool TfrmAutoManip::eventFilter(QObject *watched, QEvent *e)
{
    // Key preview: the window sees every key released in it first.
    if (e->type() == QEvent::KeyRelease && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == this) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (!k->isAutoRepeat())
            FormKeyUp(k->key());
    }
    if (watched == memoClavier && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        const bool typed = !k->text().isEmpty() && k->text().at(0).isPrint();
        if (typed || k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)
            memoClavierKeyPress(k->text(), k->key());
    }
    return QMainWindow::eventFilter(watched, e);
}

std::vector<std::pair<std::string, std::string>> TfrmAutoManip::MacroVariables() const
{
    auto t = [](const QLineEdit *e) { return vyr::fromQ(e->text()); };
    return {
        {"callsign", t(txtSIndi)},
        {"gd", vyr::fromQ(cmbSGd->currentText())},
        {"wx", vyr::fromQ(cmbWX->currentText())},
        {"temp", t(txtSTemp)},
        {"rst", t(txtSRST)},
        {"omcall", t(txtCIndi)},
        {"om", t(txtCName)},
        {"qth", t(txtQTH)},
        {"cqth", t(txtCQTH)},
        {"cloc", t(txtCLocator)},
        {"loc", t(txtLocator)},
        {"rig", t(txtRig)},
        {"pow", t(txtRigPower)},
        {"ant", t(txtAntenna)},
        {"name", t(txtName)},
        {"err", t(txtErr)},
    };
}

void TfrmAutoManip::FillContextVariables(TCWContext &context)
{
    if (!context.lstMac)
        return;
    context.lstMac->Clear();
    for (const auto &[k, v] : MacroVariables())
        context.lstMac->Put(k, v);
}

// ---------------------------------------------------------------- host

bool TfrmAutoManip::TakeQueueHead(QueueHead &head)
{
    if (sendQueue.Empty())
        return false;
    const TSendQueue::Line &line = sendQueue.Head();
    head.text = line.text;
    head.item = line.obj;
    const auto *w = static_cast<const QWidget *>(line.obj.source);
    head.sourceClass = w ? w->property("vclClass").toString().toStdString() : std::string();
    head.charGap = tbEspInterCar->value();
    head.wordGap = tbEspInterMots->value();
    head.macros = MacroVariables();
    return true;
}

bool TfrmAutoManip::HasSoundThread() const
{
    return sndThread != nullptr;
}

bool TfrmAutoManip::PostSound(std::uint32_t msg, int wParam, int lParam)
{
    return sndThread &&
           vyr::postThreadMessage(sndThread->ThreadID(), msg, static_cast<std::uint32_t>(wParam), lParam);
}

bool TfrmAutoManip::HasPluginThread() const
{
    return pluginThread != nullptr;
}

bool TfrmAutoManip::PostPlugin(std::uint32_t msg, int wParam, int lParam)
{
    return pluginThread &&
           vyr::postThreadMessage(pluginThread->ThreadID(), msg, static_cast<std::uint32_t>(wParam), lParam);
}

void TfrmAutoManip::PostMain(std::uint32_t msg, int wParam, int lParam)
{
    QCoreApplication::postEvent(this, new THubEvent(msg, wParam, lParam));
}

void TfrmAutoManip::SendMain(std::uint32_t msg)
{
    vyr::synchronize([this, msg] {
        if (hubInstalled_)
            FormWindowProc(msg, 0, 0);
    });
}

void TfrmAutoManip::ShowMessage(const std::string &id)
{
    QMetaObject::invokeMethod(
        this, [this, id] { ShowBox(vyr::toQ(GetMsgText(id, messages.get()))); }, Qt::QueuedConnection);
}

void TfrmAutoManip::ShowStatus(const std::string &text)
{
    QMetaObject::invokeMethod(
        this, [this, text] { stb->showMessage(vyr::toQ(text)); }, Qt::QueuedConnection);
}

void TfrmAutoManip::ShowBox(const QString &text)
{
    if (options_.messageBox)
        options_.messageBox(text);
    else
        QMessageBox::warning(this, "VyrCW", text);
}

// ---------------------------------------------------------------- hub

bool TfrmAutoManip::event(QEvent *e)
{
    if (e->type() == THubEvent::kType) {
        auto *h = static_cast<THubEvent *>(e);
        if (hubInstalled_)
            FormWindowProc(h->msg, h->wParam, h->lParam);
        return true;
    }
    return QMainWindow::event(e);
}

void TfrmAutoManip::FormWindowProc(std::uint32_t msg, int wParam, int)
{
    switch (msg) {
    case MM_JOY1BUTTONDOWN:
        JoyButtonDown(wParam);
        break;
    case MM_JOY1BUTTONUP:
        JoyButtonUp(wParam);
        break;
    case UM_WORD_SHOW:
        ShowWordWindow();
        break;
    case UM_WORD_HIDE:
        HideWordWindow();
        break;
    case UM_WORD_NEXT:
        AdvanceWordWindow(wParam);
        break;
    case UM_TEXT_SENT:
        QueueAdvance();
        break;
    case UM_CHAR_SENT:
        AnimateLogo();
        break;
    case UM_CARET_POS:
        CaretFollow(wParam);
        break;
    case UM_AUDIO_FAILED:
        stb->showMessage(QString::fromStdString(
            "PortAudio Open Error : " + (sndThread ? sndThread->LastErrorText() : std::string()) +
            ". Thread terminates."));
        break;
    default:
        break;
    }
}

void TfrmAutoManip::QueueAdvance()
{
    try {
        const int left = sendQueue.DropHead();
        if (left < 0)
            return;
        pbManip->setValue(std::min(left, pbManip->maximum()));
        if (manipThread)
            manipThread->SetPendingCount(left);
        if (left > 0) {
            if (manipThread && !vyr::postThreadMessage(manipThread->ThreadID(), UM_QUEUE_READY, 0, 0))
                stb->showMessage(
                    QString("PostThreadMessage : Err. %1! (%2)").arg(vyr::getLastError()).arg(1444));
        } else {
            SetIdle(true);
        }
    } catch (...) {
    }
}

void TfrmAutoManip::CaretFollow(int index)
{
    if (!manipThread)
        return;
    const TManipThread::Record r = manipThread->GetRecord();
    auto *w = const_cast<QWidget *>(static_cast<const QWidget *>(r.source));
    if (!w || (r.caretMode != 1 && r.caretMode != 2))
        return;
    const int pos = index + r.startOffset;
    if (auto *memo = qobject_cast<QPlainTextEdit *>(w)) {
        QTextCursor c = memo->textCursor();
        c.setPosition(std::min(pos, memo->document()->characterCount() - 1));
        memo->setTextCursor(c);
    } else if (auto *edit = qobject_cast<QTextEdit *>(w)) {
        QTextCursor c = edit->textCursor();
        c.setPosition(std::min(pos, edit->document()->characterCount() - 1));
        edit->setTextCursor(c);
    }
}

void TfrmAutoManip::ShowWordWindow()
{
    if (!manipThread || !frmTransp)
        return;
    const TManipThread::Record r = manipThread->GetRecord();
    auto *w = const_cast<QWidget *>(static_cast<const QWidget *>(r.source));
    if (!w)
        return;
    QPoint pixel;
    if (r.caretMode == 1) {
        if (auto *memo = qobject_cast<QPlainTextEdit *>(w)) {
            const QTextCursor c = memo->textCursor();
            pixel = QPoint(c.positionInBlock() * 7, c.blockNumber() * 12);
        }
    } else if (r.caretMode == 2) {
        if (auto *edit = qobject_cast<QTextEdit *>(w)) {
            QTextCursor c = edit->textCursor();
            c.setPosition(std::min(r.position, edit->document()->characterCount() - 1));
            pixel = edit->cursorRect(c).topLeft();
        }
    }
    const QPoint screen = w->mapToGlobal(pixel);
    frmTransp->move(screen);
    frmTransp->setWindowOpacity(200 / 255.0);
    frmTransp->SetText(vyr::toQ(r.macroText));
    if (w->hasFocus())
        frmTransp->show();
}

void TfrmAutoManip::AdvanceWordWindow(int index)
{
    if (frmTransp)
        frmTransp->SetCurrentChar(index);
}

void TfrmAutoManip::HideWordWindow()
{
    if (manipThread)
        manipThread->ClearMacroText();
    if (frmTransp)
        frmTransp->hide();
}

void TfrmAutoManip::AnimateLogo()
{
    if (!tmAniLogo->isActive())
        tmAniLogo->start();
}

// ---------------------------------------------------------------- timers

void TfrmAutoManip::tmCWEnvoieTimer()
{
    pnlUTCClock->setText(QDateTime::currentDateTimeUtc().toString("dd/MM/yyyy hh:mm"));
}

void TfrmAutoManip::tmBreakinTimer()
{
    const int line = breakin.TickPtt(config.keyOutPtt, keyingPorts && keyingPorts->KeyOutOpen());
    if (line != 0 && keyingPorts)
        keyingPorts->DropPtt(line);
    TickDecoderSilence();
}

void TfrmAutoManip::tmAniLogoTimer()
{
    if (!imgLogo.empty()) {
        aniLogo->setPixmap(imgLogo[static_cast<std::size_t>(logoFrame)]);
        ++logoFrame;
        if (logoFrame >= static_cast<int>(imgLogo.size()))
            logoFrame = 0;
    }
    tmAniLogo->stop();
}

// ---------------------------------------------------------------- shutdown

void TfrmAutoManip::closeEvent(QCloseEvent *e)
{
    if (inFormShow_) {
        closeRequested_ = true;
        e->ignore();
        return;
    }
    if (!closed_)
        FormClose();
    e->accept();
    emit closed();
}

void TfrmAutoManip::FormClose()
{
    closed_ = true;
    hubInstalled_ = false;
    // The sound thread shuts the audio library down when it ends: the capture
    // stream is closed before that thread is told to quit.
    EndCaptureDecoderThreads();
    try {
        cmdStopCQClick();
        StopManualKeying();
        tmCWEnvoie->stop();
        SetIdle(true);
        ClearQueue();
        if (manipThread)
            manipThread->RequestEnd();
        if (sndThread)
            vyr::postThreadMessage(sndThread->ThreadID(), UM_SND_QUIT, 0, 0);
        if (pluginThread)
            vyr::postThreadMessage(pluginThread->ThreadID(), UM_PLG_CLOSE, 0, 0);
        if (initDone) {
            config.WriteConfigInteger("General", "Volume", tbVol->value());
            config.WriteConfigInteger("General", "Balance", tbPan->value());
            config.WriteConfigInteger("General", "BalanceTexte", tbPan2->value());
            config.WriteConfigString("General", "CallerScreenVisible", config.callerScreenVisible);
            config.WriteConfigString("General", "CalledScreenVisible", config.calledScreenVisible);
            config.WriteConfigString("General", "SpectreScreenVisible", config.spectreScreenVisible);
            config.WriteConfigInteger("General", "Width", width());
            config.WriteConfigInteger("General", "Height", height());
            config.WriteConfigInteger("General", "Left", x());
            config.WriteConfigInteger("General", "Top", y());
            config.WriteConfigString("ManipParam", "Speed", vyr::fromQ(lblSpeedV->text()));
            config.WriteConfigString("ManipParam", "KbdSpeed", vyr::fromQ(lblKbdSpeedV->text()));
            config.WriteConfigInteger("ManipParam", "InterCharSpace", config.interCharSpace);
            config.WriteConfigInteger("ManipParam", "InterWordSpace", config.interWordSpace);
            config.WriteConfigInteger("ManipParam", "RiseTime", config.riseTime);
            config.WriteConfigInteger("ManipParam", "Freq", config.toneFreq);
            config.WriteConfigBool("ManipParam", "iambicB", chkIambicB->isChecked());
            config.WriteConfigBool("ManipParam", "PaddleInv", chkPaddleInv->isChecked());
            config.WriteConfigBool("ManipParam", "PaddleKey", rbDouble->isChecked());
            config.WriteConfigBool("ManipParam", "StopPlayWKey", ckStopPlayWhenManip->isChecked());
            if (callerMemosChanged || answerMemosChanged) {
                for (int i = 0; i < 11; ++i)
                    config.memories[i] = vyr::fromQ(memoryMemos[i]->toPlainText());
                config.SaveMemosToMainFile(callerMemosChanged, answerMemosChanged);
            }
            std::ofstream out(dataDir + "VyrMemo.txt", std::ios::binary | std::ios::trunc);
            std::string text = vyr::fromQ(memoClavier->toPlainText());
            std::string crlf;
            for (char c : text) {
                if (c == '\n')
                    crlf += '\r';
                crlf += c;
            }
            out << crlf;
            if (!out)
                ShowBox("Impossible to save text");
        }
    } catch (...) {
    }
    // The keying thread may be inside a synchronous call to this window:
    // the waits keep the event loop turning.
    if (manipThread)
        manipThread->WaitFor();
    if (pluginThread)
        pluginThread->WaitFor();
    if (sndThread)
        sndThread->WaitFor();
    CloseLogDatabase(db);
}
