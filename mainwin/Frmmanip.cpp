#include "mainwin/Frmmanip.h"

#include "core/Diversutl.h"
#include "core/Flanguage.h"
#include "core/FlanguageForm.h"
#include "core/ListeAssoc.h"
#include "core/Morseutl.h"
#include "core/Trace.h"
#include "core/Version.h"
#include "decoder/DecoderPage.h"
#include "engine/EngineMessages.h"
#include "engine/EngineTrace.h"
#include "engine/Keyeractions.h"
#include "engine/Pasndthread.h"
#include "engine/Tcwkeyer.h"
#include "engine/Thrdplugins.h"
#include "engine/Tmanipthread.h"
#include "mainwin/CommonPage.h"
#include "mainwin/Fsplash.h"
#include "mainwin/Ftransp.h"
#include "mainwin/KbdText.h"
#include "mainwin/KeyboardPage.h"
#include "mainwin/KeyerPanel.h"
#include "mainwin/KeyingPorts.h"
#include "mainwin/LogoFrames.h"
#include "mainwin/MemoryPage.h"
#include "mainwin/Startup.h"
#include "mainwin/UpdateCheckNet.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"
#include "platform/Joystick.h"
#include "platform/QtBridge.h"
#include "platform/QtDispatcher.h"
#include "platform/Thread.h"
#include "training/Textutl.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QThread>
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
#include <QScreen>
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
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>

TfrmAutoManip *frmAutoManip = nullptr;
const QEvent::Type THubEvent::kType = static_cast<QEvent::Type>(QEvent::registerEventType());

namespace {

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
        w_.KeyToDecoder(on);
        if (w_.keyingPorts)
            w_.keyingPorts->KeyComLine(on);
    }
    TVoiceClip GetVoc(unsigned char character) const override { return w_.vocal.Clip(character); }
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
    WireKeysVoicesAndHelp();
    WireParamAndHelp();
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
    commonPage = new TCommonPage;
    WireCommonPage();
    callerPage = named(new TMemoryPage(1, 6), "pgCaller");
    pgCaller = callerPage;
    WireMemoryPage(callerPage);
    calledPage = named(new TMemoryPage(7, 11), "pgCalled");
    pgCalled = calledPage;
    WireMemoryPage(calledPage);
    keyboardPage = new TKeyboardPage;
    WireKeyboardPage();
    decoderPage = new TDecoderPage;
    pgSpectre = decoderPage;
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

void TfrmAutoManip::WireCommonPage()
{
    TCommonPage *p = commonPage;
    pgCommun = p;
    txtSIndi = p->txtSIndi;
    txtSTemp = p->txtSTemp;
    txtSRST = p->txtSRST;
    txtCIndi = p->txtCIndi;
    txtCName = p->txtCName;
    txtQTH = p->txtQTH;
    txtCQTH = p->txtCQTH;
    txtCLocator = p->txtCLocator;
    txtLocator = p->txtLocator;
    txtRig = p->txtRig;
    txtRigPower = p->txtRigPower;
    txtAntenna = p->txtAntenna;
    txtName = p->txtName;
    txtErr = p->txtErr;
    txtHorDeb = p->txtHorDeb;
    cmbSGd = p->cmbSGd;
    cmbWX = p->cmbWX;
    connect(p, &TCommonPage::phraseClicked, this, [this](QPushButton *b) { cmdDeClick(b); });
}

void TfrmAutoManip::WireMemoryPage(TMemoryPage *page)
{
    for (int n = page->First(); n <= page->Last(); ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        memoryMemos[i] = page->Memo(n);
        memoryKeyCombos[i] = page->KeyCombo(n);
        cmdPlayZ[i] = page->PlayButton(n);
    }
    connect(page, &TMemoryPage::playClicked, this, [this](int n) { cmdPlayZClick(n); });
    connect(page, &TMemoryPage::memoEdited, this, [this](int n) {
        if (n <= 6)
            callerMemosChanged = true;
        else
            answerMemosChanged = true;
    });
}

void TfrmAutoManip::WireKeyboardPage()
{
    TKeyboardPage *p = keyboardPage;
    pgLibre = p;
    memoClavier = p->memoClavier;
    popMemoClavier = p->popMemoClavier;
    cmdPlayText = p->cmdPlayText;
    cmdHomeText = p->cmdHomeText;
    tbKbdSpeed = p->tbKbdSpeed;
    lblKbdSpeedV = p->lblKbdSpeedV;
    chkHideText = p->chkHideText;
    chkEnableCounters = p->chkEnableCounters;
    connect(p, &TKeyboardPage::playTextClicked, this, [this] { cmdPlayTextClick(); });
    connect(p, &TKeyboardPage::playVocClicked, this, [this] { cmdPlayVocExecute(); });
    WireKeyboardText();
    connect(p, &TKeyboardPage::keyTyped, this,
            [this](const QString &text, int key) { memoClavierKeyPress(text, key); });
    connect(p, &TKeyboardPage::kbdSpeedChanged, this, [this](int v) {
        if (pluginThread)
            vyr::postThreadMessage(pluginThread->ThreadID(), UM_PLG_SPEED_SET, static_cast<uintptr_t>(v),
                                   toneFreqAtomic.load());
    });
    WireFileCommands();
}

void TfrmAutoManip::WireKeyerPanel()
{
    TKeyerPanel *p = keyerPanel;
    pnlManip = p;
    tbSpeed = p->tbSpeed;
    tbFreq = p->tbFreq;
    tbEspInterCar = p->tbEspInterCar;
    tbEspInterMots = p->tbEspInterMots;
    tbRiseTime = p->tbRiseTime;
    tbVol = p->tbVol;
    tbPan = p->tbPan;
    tbPan2 = p->tbPan2;
    lblSpeedV = p->lblSpeedV;
    lblSpeedR = p->lblSpeedR;
    txtFreq = p->txtFreq;
    txtEspCar = p->txtEspCar;
    txtEspMots = p->txtEspMots;
    txtRiseTime = p->txtRiseTime;
    cmdApplyFreq = p->cmdApplyFreq;
    cmdSpcDefault = p->cmdSpcDefault;
    cmdTune = p->cmdTune;
    cmdDot = p->cmdDot;
    rbPioche = p->rbPioche;
    rbDouble = p->rbDouble;
    chkPaddleInv = p->chkPaddleInv;
    chkIambicB = p->chkIambicB;
    ckStopPlayWhenManip = p->ckStopPlayWhenManip;
    chkCom = p->chkCom;
    connect(p, &TKeyerPanel::speedChanged, this, [this](int v) { speedAtomic = v; });
    connect(p, &TKeyerPanel::toneFreqChanged, this, [this](int v) {
        config.toneFreq = v;
        toneFreqAtomic = v;
    });
    connect(p, &TKeyerPanel::charGapChanged, this, [this](int v) { config.interCharSpace = v; });
    connect(p, &TKeyerPanel::wordGapChanged, this, [this](int v) { config.interWordSpace = v; });
    connect(p, &TKeyerPanel::riseTimeChanged, this, [this](int v) {
        config.riseTime = v;
        riseTimeAtomic = v;
    });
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
    connect(p, &TKeyerPanel::volumeChanged, this, post(volumeAtomic, UM_SND_VOLUME));
    connect(p, &TKeyerPanel::panChanged, this, post(panAtomic, UM_SND_PAN));
    connect(p, &TKeyerPanel::pan2Changed, this, post(pan2Atomic, UM_SND_PAN2));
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

    keyerPanel = new TKeyerPanel;
    WireKeyerPanel();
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
    // The window's saved place and size; never below its design size, and
    // held inside the screens (a damaged file must not give a window out of
    // reach). Screens smaller than 1024 x 768 count as that size.
    const QRect area = screen() ? screen()->availableVirtualGeometry() : QRect(0, 0, 1024, 768);
    const int maxWidth = std::max(area.width(), 1024), maxHeight = std::max(area.height(), 768);
    resize(std::clamp(config.width, 1, maxWidth), std::clamp(config.height, 1, maxHeight));
    if (config.left != 0 || config.top != 0) {
        // At least the title bar's start stays on a screen.
        const int x = std::clamp(config.left, area.left(), std::max(area.left(), area.right() - 100));
        const int y = std::clamp(config.top, area.top(), std::max(area.top(), area.bottom() - 50));
        move(x, y);
    }
    // The tone reaches the sound thread before the tone slider moves.
    toneFreqAtomic = config.toneFreq;
    keyerPanel->LoadSettings(config);
    tbKbdSpeed->setValue(TMainConfig::SpeedValue(config.kbdSpeed));
    commonPage->LoadSettings(config);
    callerPage->LoadMemories(config);
    calledPage->LoadMemories(config);
    callerMemosChanged = answerMemosChanged = false;
}

void TfrmAutoManip::FormShow()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TStartupSequence seq;
    seq.Add("timeBeginPeriod", [] {});
    seq.Add("Showing splash screen", [this] {
        ShowSplash();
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
            {options_.programName + ".ini", options_.programName + "L.ini", "VyrMsgL.ini", "VyrLogL.ini",
             "LogParam.ini", "TextGen.conf", "Dicos/5desk.txt", "Dicos/5desk.copyright", "Dicos/french.txt",
             "Dicos/french.copyright", "Dicos/GPL-2"});
        if (!vyr::folderWritable(dataDir))
            readOnlyFolder_ = dataDir;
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
        // The decoder page always starts hidden; its menu item says so, so
        // that the first click shows it.
        pgc->setTabVisible(pgc->indexOf(pgSpectre), false);
        mnuChkSpectre->setChecked(false);
    });
    seq.Add("Loading messages", [this] {
        messages = std::make_unique<TListeAssoc>();
        LoadSystemMessages(messages.get(), config.languageIndex, dataDir + "VyrMsgL.ini");
        if (txtSIndi->text() == "Q0XXX")
            ShowMessage("00001");
    });
    seq.Add("Changinf priority", [this] {
        // Best effort: an unprivileged process may not raise itself.
        errno = 0;
        const int found = getpriority(PRIO_PROCESS, 0);
        if (errno == 0 && setpriority(PRIO_PROCESS, 0, -5) == 0) {
            startPriority_ = found;
            priorityRaised_ = true;
        }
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
        functionKeys.Load(config.functionKeyNames, config.functionKeyMemories);
        callerPage->ShowFunctionKeys(config.functionKeyMemories);
        calledPage->ShowFunctionKeys(config.functionKeyMemories);
    });
    seq.Add("Opening com ports", [this] { OpenComPorts(); });
    seq.Add("Opening midi ports", [this] { OpenMidiIn(); });
    seq.Add("Loading translations", [this] {
        TranslateForm(this, config.languageIndex, config.languageFile, "frmAutoManip");
        setWindowTitle(vyr::toQ(
            MainCaption(dataPathName, kVyrCwVersion, windowsVersionName, config.paOutDevice, config.outChannels)));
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
    seq.Add("Creating vocals", [this] { CreateVocals(); });
    seq.Add("Time calc keyer", [this] {
        FillContextVariables(*keyerContext);
        static const char paris[] = "PARIS";
        keyerContext->text = paris;
        keyerContext->length = 5;
        keyerContext->wpm = tbSpeed->value();
        keyerContext->charGap = tbEspInterCar->value();
        keyerContext->wordGap = tbEspInterMots->value();
        keyerContext->riseTime = tbRiseTime->value();
        keyerContext->vocal = &vocal;
        timingKeyer = std::make_unique<TCWKeyer>(keyerContext.get());
    });
    seq.Add("Logo splash screen", [this] { AnimateLogo(); });
    seq.Add("Closing splash screen", [this] {
        CloseSplash();
        update();
    });
    seq.Add("Checking for updates", [this] { StartUpdateCheck(); });
    seq.Add("", [this] {
        stb->showMessage("Ok.");
        initDone = true;
    });
    for (const std::string &n : seq.Names())
        if (!n.empty())
            startupSteps_.push_back(n);
    // A close asked for meanwhile (a signal, the window manager, a box
    // answered by it) ends the start-up before its next step.
    seq.stopWhen = [this] { return closeRequested_; };
    const bool ok = seq.Run();
    QApplication::restoreOverrideCursor();
    if (seq.Stopped())
        CloseSplash();
    if (!ok) {
        initFailed_ = true;
        failedStep_ = seq.CurrentStep();
        CloseSplash();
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
    h.waitStart = [this](std::uint32_t ms) {
        return vyr::waitEventKeepingGuiAlive(*ThreadStartEvent, ms, [this] { return closeRequested_; });
    };
    h.stopRequested = [this] { return closeRequested_; };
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
    if (keyboardPage)
        keyboardPage->ShowIdle(value);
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
    int start = 0;
    const QString text = keyboardPage->TextFromCaret(start);
    QueueText(vyr::fromQ(text), memoClavier, start, true, false);
    memoClavier->setFocus();
}

void TfrmAutoManip::cmdPlayVocExecute()
{
    SetIdle(false);
    int start = 0;
    const QString text = keyboardPage->TextFromCaret(start);
    QueueText(vyr::fromQ(text), memoClavier, start, true, true);
    memoClavier->setFocus();
}

void TfrmAutoManip::pmClick(QAction *item)
{
    keyboardPage->InsertCommand(item);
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
    } else if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        PlayMemoryForKey("F" + std::to_string(key - Qt::Key_F1 + 1));
    }
}

bool TfrmAutoManip::eventFilter(QObject *watched, QEvent *e)
{
    // Key preview: the window sees every key released in it first.
    if (e->type() == QEvent::KeyRelease && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == this) {
        auto *k = static_cast<QKeyEvent *>(e);
        auto *w = static_cast<QWidget *>(watched);
        // A release nobody takes travels up to the parents, and this filter
        // sees it at each: it counts once.
        const bool again = k == lastKeyUp_.event && k->key() == lastKeyUp_.key &&
                           k->timestamp() == lastKeyUp_.timestamp && lastKeyUp_.widget &&
                           w->isAncestorOf(lastKeyUp_.widget);
        lastKeyUp_ = {k, k->key(), k->timestamp(), w};
        if (!again && !k->isAutoRepeat())
            FormKeyUp(k->key());
    }
    // A Tune press whose release never reaches the button still ends.
    if (watched == this && (e->type() == QEvent::WindowDeactivate || e->type() == QEvent::Hide))
        cmdTuneUp();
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
    TSplashAside aside(frmSplash.get());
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

void TfrmAutoManip::CloseFromOutside()
{
    closeFromOutside_ = true;
    // A close already running waits in a box of its own: answer it, the
    // close goes on from there.
    if (closed_)
        DismissModalWidgets();
    else
        close();
}

bool TfrmAutoManip::KeyboardTextMayBeSaved()
{
    // "VyrMemo.txt" holds Windows-1252 only: the user decides before other
    // characters turn into "?", seeing which.
    const std::string lost = UnmappableCharacters(EditorText(memoClavier).toStdString());
    if (lost.empty())
        return true;
    const QString text = "These characters of the keyboard text cannot be stored in VyrMemo.txt and would be "
                         "saved as \"?\": " +
                         QString::fromStdString(lost) + "\nClose anyway?";
    if (options_.askYesNo)
        return options_.askYesNo(text);
    return QMessageBox::warning(this, "VyrCW", text, QMessageBox::Yes | QMessageBox::Cancel) ==
           QMessageBox::Yes;
}

int TfrmAutoManip::DismissModalWidgets()
{
    int dismissed = 0;
    // Each answer closes one box; a box that refuses to go stops the loop.
    for (QWidget *m = QApplication::activeModalWidget(); m && m != this && dismissed < 16;
         m = QApplication::activeModalWidget()) {
        if (auto *dialog = qobject_cast<QDialog *>(m))
            dialog->done(QDialog::Rejected);
        else
            m->close();
        ++dismissed;
        if (QApplication::activeModalWidget() == m)
            break;
    }
    return dismissed;
}

void TfrmAutoManip::CloseAfterLoopsReturn(int loopLevel)
{
    // The loops of the dismissed boxes return first, so that the code that
    // opened them ends before the window's objects go.
    QTimer::singleShot(0, this, [this, loopLevel] {
        if (QThread::currentThread()->loopLevel() > loopLevel)
            CloseAfterLoopsReturn(loopLevel);
        else
            close();
    });
}

void TfrmAutoManip::closeEvent(QCloseEvent *e)
{
    // A close from outside (a signal, the window manager) while boxes or
    // dialogs are open: they are answered as cancelled, then the close runs.
    if (const int dismissed = DismissModalWidgets(); dismissed > 0) {
        closeFromOutside_ = true;
        e->ignore();
        if (inFormShow_)
            closeRequested_ = true;
        else
            CloseAfterLoopsReturn(QThread::currentThread()->loopLevel() - dismissed);
        return;
    }
    if (DeferCloseForMidi()) {
        e->ignore();
        return;
    }
    if (inFormShow_) {
        closeRequested_ = true;
        e->ignore();
        return;
    }
    if (!closed_ && !closeFromOutside_ && initDone && !KeyboardTextMayBeSaved()) {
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
    // No hub message is handled from here on.
    hubInstalled_ = false;
    // The sound thread shuts the audio library down when it ends: the capture
    // stream is closed before that thread is told to quit.
    EndCaptureDecoderThreads();
    try {
        // Start-up raised the priority: the rest of the program's life runs
        // at the one it found. A held Tune button lets go of the tone.
        if (priorityRaised_)
            setpriority(PRIO_PROCESS, 0, startPriority_);
        cmdTuneUp();
        cmdStopCQClick();
        tmCWEnvoie->stop();
        SetIdle(true);
        ClearQueue();
        if (manipThread)
            manipThread->RequestEnd();
        // The manual inputs end after the keying thread was asked to end and
        // before the sound and plug-in threads are told to quit.
        StopManualKeying();
        if (sndThread)
            vyr::postThreadMessage(sndThread->ThreadID(), UM_SND_QUIT, 0, 0);
        if (pluginThread)
            vyr::postThreadMessage(pluginThread->ThreadID(), UM_PLG_CLOSE, 0, 0);
        // Defaults on the controls of a start-up that failed early must not
        // replace the user's settings and text.
        if (initDone) {
            WriteClosingSettings();
            // Nobody may be there to answer a box after a signal: the
            // message then goes to the error output and the trace.
            if (!SaveKeyboardText()) {
                if (!closeFromOutside_) {
                    ShowBox("Impossible to save text");
                } else {
                    std::fprintf(stderr, "vyrCw: Impossible to save text (%s)\n",
                                 (dataDir + "VyrMemo.txt").c_str());
                    Trace("Impossible to save text");
                }
            }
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

void TfrmAutoManip::WriteClosingSettings()
{
    config.WriteConfigInteger("General", "Volume", keyerPanel->VolumePosition());
    config.WriteConfigInteger("General", "Balance", tbPan->value());
    config.WriteConfigInteger("General", "BalanceTexte", tbPan2->value());
    config.WriteConfigString("General", "CallerScreenVisible", config.callerScreenVisible);
    config.WriteConfigString("General", "CalledScreenVisible", config.calledScreenVisible);
    config.WriteConfigString("General", "SpectreScreenVisible", config.spectreScreenVisible);
    config.WriteConfigInteger("General", "Width", width());
    config.WriteConfigInteger("General", "Height", height());
    config.WriteConfigInteger("General", "Left", x());
    config.WriteConfigInteger("General", "Top", y());
    config.WriteConfigString("General", "VocalFile", config.vocalFile);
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
    config.WriteConfigInteger("Logs", "Selected", activeLogId);
    if (stationChanged) {
        config.WriteConfigInteger("General", "Volume", keyerPanel->VolumePosition());
        const auto text = [](const QLineEdit *e) { return vyr::fromQ(e->text()); };
        const std::pair<const char *, std::string> user[] = {
            {"CallSign", text(txtSIndi)},
            {"Gd", vyr::fromQ(cmbSGd->currentText())},
            {"Qth", text(txtQTH)},
            {"Locator", text(txtLocator)},
            {"Name", text(txtName)},
            {"Wx", vyr::fromQ(cmbWX->currentText())},
            {"Temp", text(txtSTemp)},
            {"Rig", text(txtRig)},
            {"RigPower", text(txtRigPower)},
            {"Antenna", text(txtAntenna)},
        };
        for (const auto &[key, value] : user)
            config.WriteConfigString("User", key, value);
    }
    if (callerMemosChanged || answerMemosChanged) {
        for (int i = 0; i < 11; ++i)
            config.memories[i] = vyr::fromQ(memoryMemos[i]->toPlainText());
        config.SaveMemosToMainFile(callerMemosChanged, answerMemosChanged);
    }
    if (functionKeys.changed) {
        config.functionKeyNames = functionKeys.names;
        config.functionKeyMemories = functionKeys.memories;
        vyr::IniFile ini(config.MainConfigFile(), vyr::IniFile::Mode::Buffered);
        if (config.SaveFunctionKeys(ini))
            ini.UpdateFile();
    }
}

bool TfrmAutoManip::SaveKeyboardText()
{
    // Through a temporary file: a failed write keeps the old text.
    std::string error;
    return SaveFileAtomic(dataDir + "VyrMemo.txt", ToCrLf(keyboardPage->Text()), error);
}
