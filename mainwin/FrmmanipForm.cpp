// The main window's form: the menu bar, the tab pages and the right-hand
// panel (clock, keyer panel, Stop, quick phrases), built once and wired to
// the window; the panels' controls get the form's names. GUI thread only.
#include "core/Morseutl.h"
#include "decoder/DecoderPage.h"
#include "engine/EngineMessages.h"
#include "engine/Pasndthread.h"
#include "engine/Thrdplugins.h"
#include "mainwin/CommonPage.h"
#include "mainwin/Frmmanip.h"
#include "mainwin/KeyboardPage.h"
#include "mainwin/KeyerPanel.h"
#include "mainwin/MemoryPage.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <string>

namespace {

// Builds the widget tree of the main window once and connects its signals to the window's
// handlers. BuildForm sets the order: menu bar, status bar, tab pages, right-hand panel, timers.
// After a page or the keyer panel is created, a Wire method copies its control pointers into
// window members, so the rest of the window reaches the controls directly. Values that other
// threads need go out through atomics or posted messages, while lasting settings are written to
// config. The table of quick phrases drives the button grid at the bottom of the right panel.
struct FastPhrase {
    const char *name;
    const char *caption;
};

// The order of the rows is the order of the buttons in the grid. The name becomes the button's
// object name, and the caption is both its text and its tool tip.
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

// The right panel's fixed width [pixels], and what one of the quick phrases'
// four columns and a button's frame take of it.
constexpr int kRightPanelWidth = 292;
// The subtraction covers the grid's left and right margins of 4 and its three gaps of 1 pixel, so
// it must follow the spacing set in BuildFastPanel. In numbers: 292 - 8 - 4 - 3 = 277, and the
// integer division by 4 gives 69.
constexpr int kFastColumn = (kRightPanelWidth - 2 * 4 - 4 - 3) / 4;
// With columns of 69, two columns offer 138 pixels, so a caption of up to 126 pixels still fits in
// two.
constexpr int kButtonFrame = 12;

// Returns the same pointer with its own type, so a widget or action can be created, named and
// stored in one expression. The names matter beyond this code: WireAction is given such names to
// connect menu entries.
template <typename T> T *named(T *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

// Widgets are created without a parent here; the layouts, the tab widget and the window take
// ownership as each is added. It must run before the other wiring methods, which use the page and
// panel pointers set here.
void TfrmAutoManip::BuildForm()
{
    BuildMenu();
    stb = named(new QStatusBar, "stb");
    setStatusBar(stb);

    auto *central = new QWidget;
    auto *row = new QHBoxLayout(central);
    row->setContentsMargins(4, 4, 4, 4);
    pgc = named(new QTabWidget, "pgc");
    // The page pointer comes first, then the Wire call, which sets pgCommun for the addTab further
    // down. The keyboard page follows the same pattern with pgLibre.
    commonPage = new TCommonPage;
    WireCommonPage();
    // The two memory pages number their memories through, 1 to 6 and 7 to 11. WireMemoryPage
    // relies on this split when it marks which group was edited.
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
    // Connected after the tabs are added, because adding the first tab already emits
    // currentChanged. Choosing the keyboard page puts the cursor in its memo, so typing can start
    // without a click.
    connect(pgc, &QTabWidget::currentChanged, this, [this](int) {
        if (pgc->currentWidget() == pgLibre)
            memoClavier->setFocus();
    });
    // The stretch of 1 gives the tabs all spare width, since the right panel's width is fixed.
    row->addWidget(pgc, 1);
    row->addWidget(BuildRightPanel());
    setCentralWidget(central);

    // This timer and tmBreakin are only set up here and stay stopped; of the three, just the logo
    // timer is started below.
    tmCWEnvoie = named(new QTimer(this), "tmCWEnvoie");
    tmCWEnvoie->setInterval(1000);
    connect(tmCWEnvoie, &QTimer::timeout, this, [this] { tmCWEnvoieTimer(); });
    tmBreakin = named(new QTimer(this), "tmBreakin");
    tmBreakin->setInterval(10);
    // The default coarse type may shift a period by some per cent; the precise type aims at
    // millisecond accuracy, which counts at a period of 10 ms.
    tmBreakin->setTimerType(Qt::PreciseTimer);
    connect(tmBreakin, &QTimer::timeout, this, [this] { tmBreakinTimer(); });
    tmAniLogo = named(new QTimer(this), "tmAniLogo");
    tmAniLogo->setInterval(200);
    connect(tmAniLogo, &QTimer::timeout, this, [this] { tmAniLogoTimer(); });
    tmAniLogo->start(); // one frame 200 ms after creation
}

// Only Quitter and the three page toggles are connected here. The other entries get just a name,
// by which code elsewhere attaches a handler, so renaming one here means changing its WireAction
// call too.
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
    // Takes the address of the page member, not its value, because BuildForm builds the menu
    // before the pages exist. The pointer to a config member lets one lambda serve three different
    // settings.
    auto toggle = [this](const char *name, const char *caption, QWidget **page,
                         std::string TMainConfig::*value) {
        QAction *a = named(mnuView->addAction(QString::fromUtf8(caption)), name);
        a->setCheckable(true);
        // The signal is triggered and not toggled, so only a user's choice runs this; setting the
        // check mark from code changes neither the tab nor the config. Page and value are captured
        // by copy because they must outlive BuildMenu.
        connect(a, &QAction::triggered, this, [this, a, page, value](bool on) {
            // The tab's position is looked up at each click. Hiding a tab keeps the page and its
            // index, so showing it again puts it back in the same place.
            const int index = pgc->indexOf(*page);
            pgc->setTabVisible(index, on);
            // A whole string: gcc 12 warns falsely (-Wrestrict) on the literal.
            config.*value = std::string(on ? "1" : "0");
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

// The members are plain copies of the page's pointers and stay valid only as long as the page
// does. Clicks on the page's phrase buttons end in cmdDeClick, the handler the quick phrases use
// as well.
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
        // Memories are numbered from 1 and the arrays from 0, so memory 7, the first of the second
        // page, goes into slot 6. Both pages together fill slots 0 to 10.
        const auto i = static_cast<std::size_t>(n - 1);
        memoryMemos[i] = page->Memo(n);
        memoryKeyCombos[i] = page->KeyCombo(n);
        cmdPlayZ[i] = page->PlayButton(n);
    }
    connect(page, &TMemoryPage::playClicked, this, [this](int n) { cmdPlayZClick(n); });
    connect(page, &TMemoryPage::memoEdited, this, [this](int n) {
        // Memory 6 is the last of the caller page and 7 the first of the other, so this limit must
        // match the ranges given in BuildForm.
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
        // Tested at each move, because the plug-in thread need not exist; the message is then
        // simply not sent. It carries the speed together with the current tone frequency.
        if (pluginThread)
            vyr::postThreadMessage(pluginThread->ThreadID(), UM_PLG_SPEED_SET, static_cast<uintptr_t>(v),
                                   toneFreqAtomic.load());
    });
    WireFileCommands();
}

// Must run before PublishSpacing is used, as it sets the two gap sliders read there. Tone, gaps
// and rise time are written to config as they move; speed, volume and balance are not stored there
// by these handlers.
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
    // An atomic, because the manual keyers read the speed through TManualHost outside the GUI
    // thread.
    connect(p, &TKeyerPanel::speedChanged, this, [this](int v) { speedAtomic = v; });
    connect(p, &TKeyerPanel::toneFreqChanged, this, [this](int v) {
        config.toneFreq = v;
        toneFreqAtomic = v;
    });
    // The time estimates count the gaps the keyer sends with, from the move on.
    connect(p, &TKeyerPanel::charGapChanged, this, [this](int v) {
        config.interCharSpace = v;
        PublishSpacing();
    });
    connect(p, &TKeyerPanel::wordGapChanged, this, [this](int v) {
        config.interWordSpace = v;
        PublishSpacing();
    });
    connect(p, &TKeyerPanel::riseTimeChanged, this, [this](int v) {
        config.riseTime = v;
        riseTimeAtomic = v;
    });
    // Volume and balance go to the sound thread as they move.
    auto post = [this](std::atomic<int> &value, std::uint32_t msg) {
        // The returned handler lives on after this method. It may hold value by reference because
        // that refers to an atomic member of the window, while msg is a parameter and has to be
        // copied.
        return [this, &value, msg](int v) {
            // Stored before the thread is tested, so a move made while there is no sound thread
            // still leaves its value in the atomic.
            value = v;
            if (sndThread)
                PostOrShowError(sndThread->ThreadID(), msg, static_cast<std::uint32_t>(v), 0);
        };
    };
    connect(p, &TKeyerPanel::volumeChanged, this, post(volumeAtomic, UM_SND_VOLUME));
    connect(p, &TKeyerPanel::panChanged, this, post(panAtomic, UM_SND_PAN));
    connect(p, &TKeyerPanel::pan2Changed, this, post(pan2Atomic, UM_SND_PAN2));
}

void TfrmAutoManip::PublishSpacing()
{
    // Reads both sliders, so a change of either gap passes on the complete pair.
    SetMorseSpacing(tbEspInterCar->value(), tbEspInterMots->value());
}

QWidget *TfrmAutoManip::BuildRightPanel()
{
    auto *panel = named(new QWidget, "pnlRight");
    panel->setFixedWidth(kRightPanelWidth);
    auto *col = new QVBoxLayout(panel);
    // Without side margins the quick phrase box gets the full 292 pixels that kFastColumn is
    // worked out from.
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
    // A size in pixels keeps the text in proportion to the label's fixed height of 40 pixels,
    // whatever the screen's resolution.
    cf.setPixelSize(15);
    pnlUTCClock->setFont(cf);
    auto *clockCol = new QVBoxLayout;
    clockCol->addWidget(new QLabel("UTC"));
    clockCol->addWidget(pnlUTCClock);
    top->addLayout(clockCol, 1);
    col->addLayout(top);

    keyerPanel = new TKeyerPanel;
    // Has to come before the next line, since it is what sets pnlManip.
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
    // The stretch lets the quick phrases take the height left over by the rows above.
    col->addWidget(BuildFastPanel(), 1);
    return panel;
}

// Lays the buttons out in one pass, with i counting grid cells from left to right and top to
// bottom: row i / 4, column i % 4. A caption of up to 6 characters takes one cell; a longer one is
// measured in the button font.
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
        // A click then leaves the keyboard focus in the field where the operator is typing.
        b->setFocusPolicy(Qt::NoFocus);
        b->setProperty("vclClass", "TButton");
        b->setFont(f);
        b->setFixedHeight(20);
        b->setToolTip(QString::fromLatin1(p.caption));
        if (std::string(p.name) == "cmdDe")
            cmdDe = b;
        // Each handler holds its own button, which is how the shared cmdDeClick tells the phrases
        // apart.
        connect(b, &QPushButton::clicked, this, [this, b] { cmdDeClick(b); });
        // The long phrases take two of the four columns, and all four when
        // their text is wider than two.
        const int span = std::string(p.caption).size() <= 6                                           ? 1
                         : QFontMetrics(f).horizontalAdvance(b->text()) + kButtonFrame <= 2 * kFastColumn ? 2
                                                                                                        : 4;
        // A button that would run past the fourth column starts a new row. With i = 3 and a span
        // of 2, 3 + 2 is more than 4, so i grows by 1 to 4: row 1, column 0.
        if (i % 4 + span > 4)
            i += 4 - i % 4;
        g->addWidget(b, i / 4, i % 4, 1, span);
        i += span;
    }
    // This row lies below the last button and holds nothing. It takes the spare height, so the
    // button rows stay together at the top.
    g->setRowStretch(i / 4 + 1, 1);
    return pnlFast;
}
