/*
 * Builds a page for typing text to be sent, with a tool bar, a command menu, a speed slider,
 * counters and tabs for conversion and recording. The constructor creates, names and connects the
 * controls. The text box is the shared state: InsertCommand writes into it, TextFromCaret reads
 * its selection or the text after its caret, and eventFilter watches its keys and focus. Play,
 * vocal spelling, speed changes and typed keys leave as signals for the owner to act on.
 */
#include "mainwin/KeyboardPage.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>
#include <utility>

namespace {

// Returns the pointer it was given, so a control can be created, named and stored in one
// expression. Where the caller keeps no pointer, the object name is the way to find the control
// again.
template <typename T> T *named(T *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

TKeyboardPage::TKeyboardPage(QWidget *parent) : QWidget(parent)
{
    setObjectName("pgLibre");
    // Most controls below are created without a parent; putting them in a layout of this page
    // makes them its children, which Qt deletes with it.
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(2, 2, 2, 2);
    actToolBarClav = named(new QToolBar, "actToolBarClav");
    QToolBar *bar = actToolBarClav;
    bar->setIconSize(QSize(24, 24));
    QStyle *st = style();
    named(bar->addAction(st->standardIcon(QStyle::SP_FileDialogDetailedView), "Text generator"),
          "cmdGenTexte");
    cmdHomeText = named(bar->addAction(st->standardIcon(QStyle::SP_ArrowUp), "Home"), "cmdHomeText");
    // memoClavier is still null at this point; the lambda reads it only when the action is
    // triggered, after it has been created.
    connect(cmdHomeText, &QAction::triggered, this, [this] {
        QTextCursor c = memoClavier->textCursor();
        // Moving without keeping the anchor drops any selection, so TextFromCaret then gives the
        // whole text. textCursor() returns a copy, so the move takes effect only through
        // setTextCursor.
        c.setPosition(0);
        memoClavier->setTextCursor(c);
        memoClavier->setFocus();
    });
    cmdPlayText = named(bar->addAction(st->standardIcon(QStyle::SP_MediaPlay), "Play"), "cmdPlayText");
    connect(cmdPlayText, &QAction::triggered, this, &TKeyboardPage::playTextClicked);
    named(bar->addAction(st->standardIcon(QStyle::SP_DialogOpenButton), "Open"), "cmdLoadClav");
    named(bar->addAction(st->standardIcon(QStyle::SP_DialogSaveButton), "Save"), "cmdSaveClav");
    named(bar->addAction(st->standardIcon(QStyle::SP_DialogResetButton), "Erase all the text"),
          "cmdEffManipClavier");
    named(bar->addAction(st->standardIcon(QStyle::SP_FileDialogListView), "Select all"), "cmdSelTexte");
    named(bar->addAction(st->standardIcon(QStyle::SP_FileDialogContentsView), "Font"), "cmdClavPolice");
    named(bar->addAction(st->standardIcon(QStyle::SP_DriveFDIcon), "Print"), "cmdPrintTexte");
    named(bar->addAction(st->standardIcon(QStyle::SP_ComputerIcon), "Options"), "cmdMenuOptions");
    cmdPlayVoc = named(
        bar->addAction(st->standardIcon(QStyle::SP_MediaVolume), "Vocal spelling of all or selected text"),
        "cmdPlayVoc");
    connect(cmdPlayVoc, &QAction::triggered, this, &TKeyboardPage::playVocClicked);
    col->addWidget(bar);

    memoClavier = named(new QTextEdit, "memoClavier");
    memoClavier->setAcceptRichText(false);
    memoClavier->setProperty("vclClass", "TRichEdit");
    QFont f = memoClavier->font();
    f.setPixelSize(13);
    memoClavier->setFont(f);
    memoClavier->installEventFilter(this);
    // The keyer's backslash commands, inserted at the caret.
    popMemoClavier = named(new QMenu(memoClavier), "popMemoClavier");
    // The first of each pair is the object name, the second the caption. InsertCommand takes its
    // text from the caption, so changing a caption also changes what goes into the text.
    const std::pair<const char *, const char *> commands[] = {
        {"pmSpeed", "\\speed(12)"}, {"pmSlow2", "\\s"},          {"sayila1", "\\sayil(a)"},
        {"saya1", "\\sayl(a)"},     {"saystart1", "\\saystart"}, {"saystop1", "\\saystop"},
        {"label01", "\\Label(0)"},  {"Goto01", "\\Goto(0)"},
    };
    for (const auto &[name, caption] : commands) {
        QAction *a = named(popMemoClavier->addAction(QString::fromLatin1(caption)), name);
        connect(a, &QAction::triggered, this, [this, a] { InsertCommand(a); });
    }
    // This policy puts popMemoClavier in place of the text box's standard menu. popup() returns
    // without waiting for a choice; that arrives through the triggered connections made above.
    memoClavier->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(memoClavier, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { popMemoClavier->popup(memoClavier->mapToGlobal(at)); });
    col->addWidget(memoClavier, 1);

    auto *bottom = new QHBoxLayout;
    auto *speedBox = named(new QGroupBox("Keyboard speed"), "grpKbdSpeed");
    auto *sb = new QHBoxLayout(speedBox);
    tbKbdSpeed = named(new QSlider(Qt::Horizontal), "tbKbdSpeed");
    tbKbdSpeed->setRange(5, 200);
    tbKbdSpeed->setValue(18);
    lblKbdSpeedV = named(new QLabel("18"), "lblKbdSpeedV");
    lblKbdSpeedV->setMinimumWidth(28);
    // Connected after setValue(18), so building the page emits no kbdSpeedChanged. The label got
    // its own "18", and the two starting values have to be changed together.
    connect(tbKbdSpeed, &QSlider::valueChanged, this, [this](int v) {
        lblKbdSpeedV->setText(QString::number(v));
        emit kbdSpeedChanged(v);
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
    // Names and starting texts belong together by index. Three labels fill a row, so i = 4 lands
    // in row 1, column 1.
    for (int i = 0; i < 5; ++i) {
        auto *l = named(new QLabel(counterTexts[i]), counterNames[i]);
        l->setFrameShape(QFrame::StyledPanel);
        cg->addWidget(l, i / 3, i % 3);
    }
    bottom->addWidget(counters, 2);
    col->addLayout(bottom);

    pgcTxt = named(new QTabWidget, "pgcTxt");
    auto *conv = named(new QWidget, "pgTxtConv");
    auto *cl = new QGridLayout(conv);
    cl->setContentsMargins(2, 2, 2, 2);
    cl->setSpacing(2);
    cl->addWidget(named(new QPushButton("Enlever les sauts de lignes"), "cmdDelRC"), 0, 0);
    cl->addWidget(named(new QPushButton("Enlever les accents"), "cmdDelAcc"), 0, 1);
    cmdConvMidi = named(new QPushButton("Vers Mid (Midi)"), "cmdConvMidi");
    cmdConvMidi->setToolTip(QString::fromUtf8(
        "Permet de convertir le contenu de la zone texte en un fichier au format 'general midi'"));
    cmdConvWav = named(new QPushButton("Vers Wav/mp3"), "cmdConvWav");
    cl->addWidget(cmdConvMidi, 1, 0);
    cl->addWidget(cmdConvWav, 1, 1);
    pgcTxt->addTab(conv, "Conversions");
    pgEnreg = named(new QWidget, "pgEnreg");
    auto *rl = new QHBoxLayout(pgEnreg);
    rl->setContentsMargins(2, 2, 2, 2);
    rl->setSpacing(2);
    cmdRecord = named(new QPushButton("Enregistrer"), "cmdRecord");
    cmdRecord->setToolTip("Pour enregistrer votre manipulation");
    cmdStopRecord = named(new QPushButton("Stop"), "cmdStopRecord");
    cmdStopRecord->setToolTip(QString::fromUtf8("Arrêt de l'enregistrement ou de la lecture"));
    cmdPlayMidi = named(new QPushButton("Lecture"), "cmdPlayMidi");
    cmdPlayMidi->setToolTip(QString::fromUtf8("Lecture de l'enregistrement précédent"));
    cmdMidiPause = named(new QPushButton("Pause"), "cmdMidiPause");
    cmdMidiPause->setToolTip("Pause, rappuyez pour faire repartir la lecture");
    cmdSaveMidi = named(new QPushButton("Save to midi file"), "cmdSaveMidi");
    cmdSaveMidi->setEnabled(false);
    for (QPushButton *b : {cmdRecord, cmdStopRecord, cmdPlayMidi, cmdMidiPause, cmdSaveMidi})
        rl->addWidget(b);
    pgcTxt->addTab(pgEnreg, "Enregistrement");
    pgcTxt->setMaximumHeight(90);
    col->addWidget(pgcTxt);
    WireTextCommands();
}

void TKeyboardPage::ShowIdle(bool idle)
{
    // One action serves as both Play and Stop and emits playTextClicked in either state, so the
    // receiver has to know whether it is sending.
    cmdPlayText->setIcon(style()->standardIcon(idle ? QStyle::SP_MediaPlay : QStyle::SP_MediaStop));
    cmdPlayText->setText(idle ? "Play" : "Stop");
}

void TKeyboardPage::InsertCommand(QAction *item)
{
    QString text = item->text() + " ";
    // Menus may have added an accelerator mark.
    const int amp = text.indexOf('&');
    if (amp >= 0)
        text.remove(amp, 1);
    // Inserting replaces the selection if there is one. The caption "\s" ends up as "\s " in the
    // text, and so does "\&s", as the first '&' has been removed.
    memoClavier->textCursor().insertText(text);
}

QString TKeyboardPage::TextFromCaret(int &start) const
{
    const QTextCursor c = memoClavier->textCursor();
    const QString all = memoClavier->toPlainText();
    // This is the smaller end whichever way the selection was made, or the caret when there is
    // none. For "CQ DE F" with the caret at 3, start is 3 and the result "DE F"; with the first
    // two characters selected, they are 0 and "CQ".
    start = c.selectionStart();
    return c.hasSelection() ? all.mid(start, c.selectionEnd() - start) : all.mid(start);
}

bool TKeyboardPage::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == memoClavier && e->type() == QEvent::FocusIn)
        RefreshCounters();
    if (watched == memoClavier && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        // Arrow keys carry no text, and a shortcut such as Ctrl+C usually carries a control
        // character, so neither counts as typed.
        const bool typed = !k->text().isEmpty() && k->text().at(0).isPrint();
        // Backspace and the two return keys, main and keypad, are named one by one because their
        // text is not printable.
        if (typed || k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)
            emit keyTyped(k->text(), k->key());
    }
    // The base class does not hold the event back, so the text box still handles the key. keyTyped
    // has gone out by then, before the key has changed the text.
    return QWidget::eventFilter(watched, e);
}
