// The keyboard page's text and the commands that act on it: erase, select,
// load, save, font, print, the clean-ups, hiding, and the counters.
#include "core/Diversutl.h"
#include "core/Flanguage.h"
#include "core/Morseutl.h"
#include "mainwin/KbdText.h"
#include "mainwin/KeyboardPage.h"
#include "platform/Memory.h"
#include "platform/PathText.h"
#include "platform/QtBridge.h"
#include "platform/ReplaceFile.h"
#include "training/Priority.h"
#include "training/Textutl.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <filesystem>

namespace {

// The hourglass for as long as a command runs.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The steps that remove line breaks take them as CR LF, so that a line
// break becomes one blank: the editor's are LF alone, which would glue
// every line to the next.
void RemoveEditorLineBreaks(std::string &utf8)
{
    std::string crlf;
    crlf.reserve(utf8.size() + utf8.size() / 4);
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r'))
            crlf += '\r';
        crlf += utf8[i];
    }
    RemoveLineBreaks(crlf);
    utf8.swap(crlf);
}

} // namespace

void TKeyboardPage::WireTextCommands()
{
    cmdGenTexte = findChild<QAction *>("cmdGenTexte");
    cmdLoadClav = findChild<QAction *>("cmdLoadClav");
    cmdSaveClav = findChild<QAction *>("cmdSaveClav");
    cmdEffManipClavier = findChild<QAction *>("cmdEffManipClavier");
    cmdSelTexte = findChild<QAction *>("cmdSelTexte");
    cmdClavPolice = findChild<QAction *>("cmdClavPolice");
    cmdPrintTexte = findChild<QAction *>("cmdPrintTexte");
    cmdDelRC = findChild<QPushButton *>("cmdDelRC");
    cmdDelAcc = findChild<QPushButton *>("cmdDelAcc");
    lblNumLig = findChild<QLabel *>("lblNumLig");
    lblPosCurseur = findChild<QLabel *>("lblPosCurseur");
    lblTimeFromStart = findChild<QLabel *>("lblTimeFromStart");
    lblSelLength = findChild<QLabel *>("lblSelLength");
    lblSelectedTime = findChild<QLabel *>("lblSelectedTime");
    mask = new THideTextMask(memoClavier);
    lastFont_ = QFont("MS Sans Serif");
    lastFont_.setPixelSize(11);

    connect(cmdGenTexte, &QAction::triggered, this, &TKeyboardPage::genTexteClicked);
    connect(cmdLoadClav, &QAction::triggered, this, [this] { cmdLoadClavierClick(); });
    connect(cmdSaveClav, &QAction::triggered, this, [this] { cmdSaveClavierClick(); });
    connect(cmdEffManipClavier, &QAction::triggered, this, [this] { cmdEffManipClavClick(); });
    connect(cmdSelTexte, &QAction::triggered, this, [this] { cmdSelTextClick(); });
    connect(cmdClavPolice, &QAction::triggered, this, [this] { cmdClavPolice2Click(); });
    connect(cmdPrintTexte, &QAction::triggered, this, [this] { cmdPrintTexte2Click(); });
    connect(cmdDelRC, &QPushButton::clicked, this, [this] { cmdDelRCClick(); });
    connect(cmdDelAcc, &QPushButton::clicked, this, [this] { cmdDelAccClick(); });
    connect(chkHideText, &QCheckBox::toggled, this, [this] { chkHideTextClick(); });
    connect(chkEnableCounters, &QCheckBox::toggled, this, [this] { chkHideTextClick(); });
    // Compiling the text before the caret costs time on a long text: a burst
    // of caret moves is counted once, after it.
    countersTimer_ = new QTimer(this);
    countersTimer_->setSingleShot(true);
    countersTimer_->setInterval(60);
    connect(countersTimer_, &QTimer::timeout, this, [this] { RefreshCounters(); });
    connect(memoClavier, &QTextEdit::cursorPositionChanged, countersTimer_, qOverload<>(&QTimer::start));
    connect(memoClavier, &QTextEdit::selectionChanged, countersTimer_, qOverload<>(&QTimer::start));
    connect(memoClavier, &QTextEdit::textChanged, this, [this] { TextSizeChanged(); });
}

void TKeyboardPage::TextSizeChanged()
{
    // A document of millions of characters leaves as many freed blocks with
    // the allocator when it goes; below this the memory is not worth a walk
    // over the heap.
    constexpr int kGiveBackChars = 1 << 20;
    const int chars = memoClavier->document()->characterCount();
    if (chars > largestChars_) {
        largestChars_ = chars;
        return;
    }
    if (largestChars_ - chars < kGiveBackChars)
        return;
    largestChars_ = chars;
    // After the editor's own clean-up of the old text (its layout goes on
    // the event loop).
    QTimer::singleShot(0, this, [] { vyr::giveBackFreedMemory(); });
}

// Text access

std::string TKeyboardPage::Text() const
{
    return vyr::fromQ(EditorText(memoClavier));
}

std::string TKeyboardPage::SelectedText() const
{
    const QTextCursor c = memoClavier->textCursor();
    const QString all = EditorText(memoClavier);
    return vyr::fromQ(all.mid(c.selectionStart(), c.selectionEnd() - c.selectionStart()));
}

int TKeyboardPage::SelStart() const
{
    return memoClavier->textCursor().selectionStart();
}

int TKeyboardPage::SelLength() const
{
    const QTextCursor c = memoClavier->textCursor();
    return c.selectionEnd() - c.selectionStart();
}

void TKeyboardPage::ReplaceSelection(const std::string &text)
{
    QTextCursor c = memoClavier->textCursor();
    // The editor keeps LF line ends; CR LF from files and the generator
    // would otherwise leave a stray CR in each line.
    QString q = vyr::toQ(text);
    q.replace("\r\n", "\n");
    c.insertText(q);
    memoClavier->setTextCursor(c);
}

void TKeyboardPage::SetText(const std::string &text)
{
    QString q = vyr::toQ(text);
    q.replace("\r\n", "\n");
    memoClavier->setPlainText(q);
}

// Commands

std::string TKeyboardPage::Msg(const std::string &id) const
{
    return hooks.msgText ? hooks.msgText(id) : id;
}

void TKeyboardPage::Show(const std::string &text)
{
    if (hooks.showMessage)
        hooks.showMessage(vyr::toQ(text));
    else
        QMessageBox::information(this, QApplication::applicationName(), vyr::toQ(text));
}

bool TKeyboardPage::Ask(const std::string &text)
{
    return Ask(vyr::toQ(text));
}

bool TKeyboardPage::Ask(const QString &text)
{
    if (hooks.askYesNo)
        return hooks.askYesNo(text);
    return QMessageBox::warning(this, QApplication::applicationName(), text,
                                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TKeyboardPage::MakeActive()
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
            tabs->setCurrentWidget(this);
            break;
        }
}

void TKeyboardPage::cmdEffManipClavClick()
{
    memoClavier->clear();
    memoClavier->setFocus();
}

void TKeyboardPage::cmdSelTextClick()
{
    memoClavier->selectAll();
    memoClavier->setFocus();
}

void TKeyboardPage::cmdLoadClavierClick()
{
    const QString filter = vyr::dialogFilter(Msg("00011"));
    const QString path = hooks.chooseOpenFile
                             ? hooks.chooseOpenFile(filter)
                             : QFileDialog::getOpenFileName(this, QString(), vyr::pathToQ(Folder()), filter);
    if (path.isEmpty())
        return;
    openTextName = vyr::pathFromQ(path);
    LoadFile(openTextName);
    memoClavier->setFocus();
}

bool TKeyboardPage::LoadFile(const std::string &path)
{
    std::string text;
    switch (LoadTextFile(path, text)) {
    case TextLoad::CannotOpen:
        Show(Msg("00012"));
        return false;
    case TextLoad::Nothing:
        return false;
    case TextLoad::Ok:
        break;
    }
    ReplaceSelection(text);
    MakeActive();
    return true;
}

void TKeyboardPage::cmdSaveClavierClick()
{
    namespace fs = std::filesystem;
    const std::string name = DefaultTextSaveName(openTextName, hooks.fileCounter, Folder());
    const QString filter = vyr::dialogFilter(Msg("00011"));
    QString path;
    if (hooks.chooseSaveFile) {
        path = hooks.chooseSaveFile(filter, vyr::pathToQ(name));
    } else {
        QFileDialog dialog(this, QString(), vyr::pathToQ(name), filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix("txt");
        // The overwrite question is ours, with the file's name.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().first();
    }
    if (path.isEmpty())
        return;
    const std::string file = vyr::pathFromQ(path);
    if (fs::exists(file) && !Ask(Msg("00013") + " : " + vyr::textFromPath(file)))
        return;
    SaveFile(file);
    MakeActive();
    memoClavier->setFocus();
}

bool TKeyboardPage::SaveFile(const std::string &path)
{
    // Characters the file's code page cannot hold would be written as "?":
    // the user decides, knowing which.
    const std::string lost = UnmappableCharacters(EditorText(memoClavier).toStdString());
    // The question names them as they are: in the file's code page they
    // would read "?" there too.
    if (!lost.empty() && !Ask("These characters cannot be stored in the file and would be saved as \"?\": " +
                              QString::fromStdString(lost) + "\nSave anyway?"))
        return false;
    std::string error;
    if (!vyr::ReplaceFile(path, ToCrLf(Text()), &error)) {
        Show(path + " : " + error);
        return false;
    }
    return true;
}

void TKeyboardPage::cmdClavPolice2Click()
{
    QFont font = lastFont_;
    bool ok = false;
    if (hooks.chooseFont)
        ok = hooks.chooseFont(font);
    else
        font = QFontDialog::getFont(&ok, lastFont_, this);
    if (ok) {
        lastFont_ = font;
        memoClavier->setFont(font);
    }
    memoClavier->setFocus();
}

void TKeyboardPage::cmdPrintTexte2Click()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName("VyrCW Workbench");
    printer.setPageOrientation(QPageLayout::Portrait);
    bool go = false;
    if (hooks.setupPrinter) {
        go = hooks.setupPrinter(printer);
    } else {
        QPrintDialog dialog(&printer, this);
        // Every line is printed whatever is chosen: offer no page range or
        // selection that would not be honoured.
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
        go = dialog.exec() == QDialog::Accepted;
    }
    if (!go)
        return;
    int pages = 0;
    {
        WaitCursor wait;
        pages = PrintTextLines(printer, memoClavier->font(), EditorText(memoClavier).split('\n'));
    }
    if (pages < 0)
        Show(Msg("00024"));
    memoClavier->setFocus();
}

void TKeyboardPage::cmdDelRCClick()
{
    // On UTF-8: every pattern is ASCII, and nothing outside the code page is
    // lost on the way.
    CleanUpText(RemoveEditorLineBreaks);
}

void TKeyboardPage::cmdDelAccClick()
{
    CleanUpText(RemoveAccentsUtf8);
}

void TKeyboardPage::CleanUpText(void (&cleanUp)(std::string &utf8))
{
    WaitCursor wait;
    std::string text = EditorText(memoClavier).toStdString();
    // A long text takes a while: the keying threads keep the processor.
    RunAtIdlePriority([&] {
        if (hooks.cleanUpRunning)
            hooks.cleanUpRunning();
        cleanUp(text);
    });
    memoClavier->setPlainText(QString::fromStdString(text));
    memoClavier->setFocus();
}

void TKeyboardPage::chkHideTextClick()
{
    mask->SetHidden(chkHideText->isChecked());
}

void TKeyboardPage::RefreshCounters()
{
    if (!chkEnableCounters->isChecked())
        return;
    const QTextCursor c = memoClavier->textCursor();
    const int start = c.selectionStart();
    lblNumLig->setText(QString::number(memoClavier->document()->findBlock(start).blockNumber() + 1));
    lblPosCurseur->setText(QString::number(start + 1));
    auto duration = [this](const std::string &text) {
        std::string out;
        const std::int64_t ms = hooks.durationMs ? hooks.durationMs(text) : 0;
        FormatDuration(static_cast<int>(ms / 1000), out);
        return vyr::toQ(out);
    };
    const QString all = EditorText(memoClavier);
    lblTimeFromStart->setText(duration(vyr::fromQ(all.left(start))));
    if (c.hasSelection()) {
        lblSelLength->setText(QString::number(c.selectionEnd() - start));
        lblSelectedTime->setText(duration(vyr::fromQ(all.mid(start, c.selectionEnd() - start))));
    } else {
        lblSelLength->setText("0");
        lblSelectedTime->setText("00:00'00\"");
    }
}
