/*
 * Builds a small log-and-progress dialog and turns clicks into flags for a working caller to poll.
 * Construction lays out the widgets first, then loads translated texts over them. While work runs,
 * the caller adds lines and steps the bar, and Pump lets Qt deliver the clicks that set the flags.
 * The askingQuestion state decides whether Escape and the title bar raise the cancel flag or
 * really close the window. The scope class at the end ties a window's life to the global pointer.
 */
#include "waitwin/Fmsg.h"

#include "core/Flanguage.h"
#include "core/FlanguageForm.h"
#include "core/ListeAssoc.h"
#include "platform/QtBridge.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <atomic>
#include <climits>
#include <exception>

// Constructing a TfrmMsg leaves this alone; TWaitWindowScope sets it.
TfrmMsg *frmMsg = nullptr;

namespace {

// Each window copies this at construction, so a later change does not reach windows already built.
std::atomic<int> programLanguage{0};

// The form colour as the VCL stores it (0x00BBGGRR).
const unsigned kFormColor = 16503745;

// The lowest byte is red: kFormColor is 0xFBD3C1, which gives red 193, green 211, blue 251.
QColor VclColor(unsigned bgr)
{
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

QPushButton *MakeButton(QWidget *panel, const char *name, int x, int width, const QString &caption)
{
    auto *b = new QPushButton(caption, panel);
    b->setObjectName(name);
    b->setGeometry(x, 8, width, 25);
    return b;
}

} // namespace

void TfrmMsg::SetProgramLanguage(int languageIndex)
{
    programLanguage = languageIndex;
}

int TfrmMsg::ProgramLanguage()
{
    return programLanguage;
}

TfrmMsg::TfrmMsg(QWidget *owner) : QDialog(owner), languageIndex(programLanguage)
{
    Build();
}

// Build must come first: FormCreate passes the object name set there to TranslateForm and writes
// to cmdAnnuler.
TfrmMsg::TfrmMsg(QWidget *owner, const std::string &programDir_, const std::string &dataDir_)
    : QDialog(owner), programDir(programDir_), dataDir(dataDir_), languageIndex(programLanguage)
{
    Build();
    FormCreate();
}

TfrmMsg::~TfrmMsg()
{
    // Clears the global only when it points here, so destroying another window leaves it intact.
    if (frmMsg == this)
        frmMsg = nullptr;
}

void TfrmMsg::Build()
{
    setObjectName("frmMsg");
    setWindowTitle(QString::fromUtf8("Veuillez patienter ..."));
    // A dialog of its owner stays reachable while the owner is modal; on
    // top so that a long operation cannot hide it.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    resize(379, 209);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, VclColor(kFormColor));
    setPalette(pal);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    memo = new QTextEdit(this);
    memo->setObjectName("memo");
    memo->setReadOnly(true);
    memo->setAcceptRichText(false);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setLineWrapMode(QTextEdit::NoWrap);
    layout->addWidget(memo, 1);

    pBar = new QProgressBar(this);
    pBar->setObjectName("pBar");
    pBar->setFixedHeight(13);
    pBar->setRange(0, 100);
    pBar->setValue(0);
    pBar->setTextVisible(false);
    layout->addWidget(pBar);

    pnl1 = new QWidget(this);
    pnl1->setObjectName("pnl1");
    pnl1->setFixedHeight(41);
    cmdAnnuler = MakeButton(pnl1, "cmdAnnuler", 290, 75, "Annuler");
    cmdLibre1 = MakeButton(pnl1, "cmdLibre1", 16, 119, QString());
    cmdLibre2 = MakeButton(pnl1, "cmdLibre2", 156, 119, QString());
    cmdLibre1->hide();
    cmdLibre2->hide();
    // QDialog lets Enter press an auto-default button; switching that off keeps a stray Enter from
    // cancelling the work.
    cmdAnnuler->setAutoDefault(false);
    cmdLibre1->setAutoDefault(false);
    cmdLibre2->setAutoDefault(false);
    layout->addWidget(pnl1);

    connect(cmdAnnuler, &QPushButton::clicked, this, &TfrmMsg::cmdAnnulerClick);
    connect(cmdLibre1, &QPushButton::clicked, this, &TfrmMsg::cmdLibre1Click);
    connect(cmdLibre2, &QPushButton::clicked, this, &TfrmMsg::cmdLibre2Click);
}

// A standard exception here ends in a message box, not in a failed constructor, so the window
// still exists with the texts it has so far.
void TfrmMsg::FormCreate()
{
    try {
        TranslateForm(this, languageIndex, dataDir + "VyrLogL.ini", vyr::fromQ(objectName()),
                      programDir + "VyrLogL.ini");
        messages = std::make_unique<TListeAssoc>();
        LoadSystemMessages(messages.get(), languageIndex, dataDir + "VyrMsgL.ini",
                           programDir + "VyrMsgL.ini");
        cmdAnnuler->setText(vyr::toQ(GetMsgText("00027", messages.get())));
    } catch (const std::exception &) {
        QMessageBox::critical(this, windowTitle(), "Form creation error");
    }
}

void TfrmMsg::cmdAnnulerClick()
{
    cancelFlag = true;
}

void TfrmMsg::cmdLibre1Click()
{
    // Set before done, so the flag is already there when exec returns to the caller.
    libre1Flag = true;
    done(QDialog::Accepted);
    hide();
}

void TfrmMsg::cmdLibre2Click()
{
    libre2Flag = true;
    done(QDialog::Accepted);
    hide();
}

void TfrmMsg::reject()
{
    // Escape: while the work runs it means Cancel and the window stays.
    if (askingQuestion) {
        QDialog::reject();
        return;
    }
    cmdAnnulerClick();
}

void TfrmMsg::closeEvent(QCloseEvent *event)
{
    if (askingQuestion) {
        QDialog::closeEvent(event);
        return;
    }
    // The title bar's close during the work: Cancel, and the window stays
    // until its creator closes it.
    cmdAnnulerClick();
    event->ignore();
}

void TfrmMsg::ShowModeless()
{
    setModal(false);
    show();
    raise();
    activateWindow();
    Pump();
}

void TfrmMsg::ShowModalQuestion()
{
    // Qt ignores a change of modality on a visible window, so it is hidden before exec shows it
    // again as modal.
    hide();
    askingQuestion = true;
    exec();
    askingQuestion = false;
}

void TfrmMsg::AddLine(const std::string &text)
{
    AddShownLine(vyr::toQ(text));
}

void TfrmMsg::AddShownLine(const QString &line)
{
    // As plain text: a line that looks like markup is shown as it stands.
    // The log shows the start of its last line: a long path would otherwise
    // scroll the beginnings of all lines out of the narrow window.
    QTextCursor cursor(memo->document());
    cursor.movePosition(QTextCursor::End);
    // The first line goes into the block an empty document already has, which avoids a blank line
    // at the top.
    if (!memo->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
    cursor.movePosition(QTextCursor::StartOfBlock);
    memo->setTextCursor(cursor);
    memo->ensureCursorVisible();
}

void TfrmMsg::SetProgressRange(std::int64_t totalUnits)
{
    progressTotal = totalUnits > 0 ? totalUnits : 0;
    progressPos = 0;
    // Keeps the bar's maximum within int: a total of 5,000,000,000 gives scale 2 + 1 = 3 and
    // maximum 1,666,666,666. Small totals keep scale 1, and the + 1 rules out division by zero. A
    // total of 0 gives the range 0 to 0, which Qt shows as a busy indicator.
    progressScale = progressTotal / INT_MAX + 1;
    pBar->setMinimum(0);
    pBar->setMaximum(static_cast<int>(progressTotal / progressScale));
    ShowPosition();
}

void TfrmMsg::StepProgress(std::int64_t units)
{
    if (units <= 0)
        return;
    // Compares with what remains, so the sum cannot overflow or pass the total: at 90 of 100, a
    // step of 20 exceeds the remaining 10 and lands on 100.
    progressPos = units > progressTotal - progressPos ? progressTotal : progressPos + units;
    ShowPosition();
}

void TfrmMsg::ShowPosition()
{
    pBar->setValue(static_cast<int>(progressPos / progressScale));
}

void TfrmMsg::Pump()
{
    // Slots run inside this call, so the cancel flag may have changed when it returns.
    QCoreApplication::processEvents();
}

// previous takes the old frmMsg before the body replaces it, so scopes can nest.
TWaitWindowScope::TWaitWindowScope(QWidget *owner, const std::string &programDir, const std::string &dataDir)
    : window(new TfrmMsg(owner, programDir, dataDir)), previous(frmMsg)
{
    frmMsg = window;
}

TWaitWindowScope::~TWaitWindowScope()
{
    window->hide();
    delete window;
    // Must follow the delete, because the window's destructor sets frmMsg to null when it still
    // points to that window.
    frmMsg = previous;
}
