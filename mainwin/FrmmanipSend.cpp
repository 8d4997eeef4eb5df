// The main window's send queue: the commands that queue text (quick
// phrases, memories, keyboard text), the macro variables, the head the
// keying thread takes, and the progress, caret and word window that follow
// what it reports. GUI thread, except TakeQueueHead (see IManipHost).
#include "core/ListeAssoc.h"
#include "engine/EngineMessages.h"
#include "engine/Tcwkeyer.h"
#include "engine/Tmanipthread.h"
#include "mainwin/Frmmanip.h"
#include "mainwin/Ftransp.h"
#include "mainwin/KeyboardPage.h"
#include "platform/Memory.h"
#include "platform/QtBridge.h"

#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextEdit>
#include <algorithm>

namespace {

// Memories whose text is sent line by line, each line ended by CR LF.
bool sendsLinesWithBreaks(int memory)
{
    // Numbers count from 1, as cmdPlayZClick passes them: memory 2 is memoryMemos[1].
    return memory == 2 || memory == 3 || memory == 4 || memory == 7 || memory == 8 || memory == 9;
}

// With linesWithBreaks each line gets its own CR LF, so "A", "B" becomes "A\r\nB\r\n" and an empty
// memo still gives one "\r\n". Without it CR LF only separates lines: "A\r\nB", and an empty memo
// gives an empty text.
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

// The flag decides what the next cmdPlayTextClick does: start when idle, stop when not.
void TfrmAutoManip::SetIdle(bool value)
{
    idle = value;
    if (keyboardPage)
        keyboardPage->ShowIdle(value);
}

namespace {

// [bytes] From this size a text's copies and event list are worth giving
// back to the system once it is done.
constexpr std::size_t kLongTextBytes = 1 << 20;

} // namespace

// The common way into the queue for buttons, memories and typed keys. The macro list is refilled
// from the boxes before the text is appended, and the keying thread is then told that there is
// work. The result is 0 in every case.
int TfrmAutoManip::QueueText(const std::string &text, QWidget *source, int startOffset, bool follow,
                             bool sayMode)
{
    FillContextVariables(*keyerContext);
    TObjCW obj;
    obj.source = source;
    obj.startOffset = startOffset;
    obj.follow = follow;
    obj.sayMode = sayMode;
    // The speed is fixed here, when the text is queued; the gaps are read later, in TakeQueueHead.
    obj.wpm = tbKbdSpeed->value();
    const int count = sendQueue.Append(text, obj);
    if (text.size() >= kLongTextBytes)
        longTextQueued_ = true;
    // QProgressBar ignores a value above its maximum, so a larger count is cut to a full bar: 130
    // shows as 100 when the maximum is 100.
    pbManip->setValue(std::min(count, pbManip->maximum()));
    if (manipThread) {
        manipThread->SetPendingCount(count);
        PostOrShowError(manipThread->ThreadID(), UM_QUEUE_READY, 0, 0);
    }
    return 0;
}

void TfrmAutoManip::ClearQueue()
{
    // longTextQueued_ stays set, so the next QueueAdvance that finds nothing left gives memory
    // back once more.
    sendQueue.Clear();
    // A long text stopped: its copy here goes back to the system. The
    // keying thread's events follow when it reports the text done.
    if (longTextQueued_)
        vyr::giveBackFreedMemory();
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
    // Memory 1 leaves the start time alone. From memory 2 on, an empty box gets the current UTC
    // time, and a time already there is kept.
    if (n >= 2 && txtHorDeb->text().isEmpty())
        txtHorDeb->setText(QDateTime::currentDateTimeUtc().toString("dd/MM/yyyy hh:mm"));
    SetIdle(false);
    QPlainTextEdit *memo = memoryMemos[n - 1];
    memo->setFocus();
    QueueText(vyr::fromQ(memoText(memo, sendsLinesWithBreaks(n))), memo, 0, true, false);
}

void TfrmAutoManip::cmdPlayTextClick()
{
    // While something is being sent, the same command stops it and queues nothing.
    if (!idle) {
        cmdStopCQClick();
        return;
    }
    SetIdle(false);
    int start = 0;
    const QString text = keyboardPage->TextFromCaret(start);
    // start goes along as the offset that CaretFollow adds to each reported index, since the text
    // sent need not begin at the editor's first character.
    QueueText(vyr::fromQ(text), memoClavier, start, true, false);
    memoClavier->setFocus();
}

// Unlike cmdPlayTextClick this does not look at idle: the text joins the queue behind whatever is
// there, marked with sayMode.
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
    // Backspace queues nothing; the bar moves only when the queue reports that it took a character
    // back.
    if (key == Qt::Key_Backspace) {
        if (sendQueue.RemoveLastOfSeveral())
            pbManip->setValue(std::min(sendQueue.Count(), pbManip->maximum()));
        return;
    }
    std::string c = key == Qt::Key_Return || key == Qt::Key_Enter ? std::string("\r") : vyr::fromQ(keyText);
    // Keys without text, such as Shift or the arrows, queue nothing.
    if (c.empty())
        return;
    // Windows-1252 uses one byte per character, so taking one byte cannot split a letter. follow
    // is false here, unlike for the other commands.
    QueueText(c.substr(0, 1), memoClavier, memoClavier->textCursor().selectionStart() + 1, false, false);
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
    // Emptied first, so that the list holds nothing but the current contents of the boxes.
    context.lstMac->Clear();
    for (const auto &[k, v] : MacroVariables())
        context.lstMac->Put(k, v);
}

// Copies the head without removing it; QueueAdvance drops it later. On an empty queue head is left
// untouched.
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
    // Read when the head is taken, so a box changed after queueing still counts for a text that
    // was waiting.
    head.macros = MacroVariables();
    return true;
}

void TfrmAutoManip::QueueAdvance()
{
    try {
        const int left = sendQueue.DropHead();
        // A negative count passes here too, so the memory is also given back when ClearQueue has
        // already emptied the queue.
        if (left <= 0 && longTextQueued_) {
            // The keying thread has sent or dropped the last text and freed
            // its events: what the long text took goes back to the system.
            longTextQueued_ = false;
            vyr::giveBackFreedMemory();
        }
        if (left < 0)
            return;
        pbManip->setValue(std::min(left, pbManip->maximum()));
        if (manipThread)
            manipThread->SetPendingCount(left);
        // Each finished text triggers the message for the next one; idle returns only when none is
        // left.
        if (left > 0) {
            if (manipThread)
                PostOrShowError(manipThread->ThreadID(), UM_QUEUE_READY, 0, 0);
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
    // With a start offset of 40, index 3 puts the caret at 43.
    const int pos = index + r.startOffset;
    if (auto *memo = qobject_cast<QPlainTextEdit *>(w)) {
        QTextCursor c = memo->textCursor();
        // characterCount includes the closing paragraph mark: "CQ" counts 3 and its last valid
        // position is 2. A position past the end would be refused, hence the limit.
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
    // Stays (0, 0) when neither case below applies, which places the window at the source's top
    // left corner.
    QPoint pixel;
    if (r.caretMode == 1) {
        if (auto *memo = qobject_cast<QPlainTextEdit *>(w)) {
            const QTextCursor c = memo->textCursor();
            // An estimate of 7 pixels a column and 12 a line: column 10 in block 3 gives (70, 36).
            pixel = QPoint(c.positionInBlock() * 7, c.blockNumber() * 12);
        }
    } else if (r.caretMode == 2) {
        if (auto *edit = qobject_cast<QTextEdit *>(w)) {
            // A copy of the cursor: moving it to measure the place leaves the editor's own caret
            // where it is.
            QTextCursor c = edit->textCursor();
            c.setPosition(std::min(r.position, edit->document()->characterCount() - 1));
            pixel = edit->cursorRect(c).topLeft();
        }
    }
    const QPoint screen = w->mapToGlobal(pixel);
    frmTransp->move(screen);
    frmTransp->setWindowOpacity(200 / 255.0);
    frmTransp->SetText(vyr::toQ(r.macroText));
    // Text and place are updated in any case, but the window is brought up only while the source
    // has the focus.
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
