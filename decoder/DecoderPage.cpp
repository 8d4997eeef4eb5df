/*
 * Builds the decoder page and connects its controls to the spectrum frame, the decoder thread and
 * the text actions. Results arrive through ShowDecodedText, which appends the text and moves the
 * speed slider; the slider's change handler then refreshes both number labels, just as it does
 * when the user drags it. Saving goes through the Host callbacks where they are set and through
 * Qt's own dialogs where they are not.
 */
#include "decoder/DecoderPage.h"

#include "core/Diversutl.h"
#include "core/StrUtils.h"
#include "decoder/VyrDecode.h"
#include "platform/QtBridge.h"
#include "platform/ReplaceFile.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QSlider>
#include <QStyle>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>
#include <filesystem>

namespace {

// Hands back the pointer with its own type, so a control can be created, named and stored in one
// expression.
template <typename T> T *named(T *object, const char *name)
{
    object->setObjectName(name);
    return object;
}

} // namespace

TDecoderPage::TDecoderPage(QWidget *parent) : QWidget(parent)
{
    setObjectName("pgSpectre");
    frmSpectre = new TfrmSpc;

    tbSpeedDecode = named(new QSlider(Qt::Horizontal), "tbSpeedDecode");
    tbSpeedDecode->setRange(5, 60);
    // Set before the signals are connected, so the handler does not run and the labels keep "000"
    // until the first change.
    tbSpeedDecode->setValue(15);
    tbSpeedDecode->setToolTip("Uncheck 'Auto speed' to set the speed manually");
    ckAutoSpeedDetect = named(new QCheckBox("Auto speed detection."), "ckAutoSpeedDetect");
    ckAutoSpeedDetect->setChecked(true);
    chkNoLocalDecode = named(new QCheckBox("Decode only from LF signal"), "chkNoLocalDecode");
    chkNoLocalDecode->setToolTip("Decode only from LF signal (from sound card, not from keyer)");
    chkDecode = named(new QCheckBox("Decoder ON"), "chkDecode");
    lblMorseTrigged = named(new QLabel("O"), "lblMorseTrigged");
    lblWpm = named(new QLabel("000"), "lblWpm");
    lblSon = named(new QLabel("000"), "lblSon");
    memoDecode = named(new QTextEdit, "memoDecode");
    memoDecode->setReadOnly(true);
    memoDecode->setAcceptRichText(false);
    memoDecode->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    actDecode = named(new QToolBar, "actDecode");
    QStyle *st = style();
    acDecodeClear =
        named(actDecode->addAction(st->standardIcon(QStyle::SP_DialogResetButton), "Clear"), "acDecodeClear");
    acDecodeSave =
        named(actDecode->addAction(st->standardIcon(QStyle::SP_DialogSaveButton), "Save"), "acDecodeSave");
    acDecodePolice = named(actDecode->addAction(st->standardIcon(QStyle::SP_FileDialogContentsView), "Font"),
                           "acDecodePolice");
    acDecodePrint =
        named(actDecode->addAction(st->standardIcon(QStyle::SP_FileIcon), "Print"), "acDecodePrint");

    // clicked comes from a click, not from setChecked, so ticking the box in code would start
    // neither the decoder nor the spectrum.
    connect(chkDecode, &QCheckBox::clicked, this, [this] { chkDecodeClick(); });
    // valueChanged also fires when code moves the slider, which ShowDecodedText relies on.
    connect(tbSpeedDecode, &QSlider::valueChanged, this, [this] { tbSpeedDecodeChange(); });
    // toggled follows every change of the box, by click or by code, so the atomic copy that other
    // threads read stays in step.
    connect(chkNoLocalDecode, &QCheckBox::toggled, this, [this](bool on) { noLocalDecode = on; });
    connect(acDecodeClear, &QAction::triggered, this, [this] { acDecodeClearExecute(); });
    connect(acDecodeSave, &QAction::triggered, this, [this] { acDecodeSaveExecute(); });
    connect(acDecodePolice, &QAction::triggered, this, [this] { acDecodePoliceExecute(); });
    connect(acDecodePrint, &QAction::triggered, this, [this] { acDecodePrintExecute(); });

    auto *panel = new QGridLayout;
    panel->addWidget(chkDecode, 0, 0);
    panel->addWidget(lblMorseTrigged, 0, 1);
    panel->addWidget(new QLabel("wpm :"), 0, 2);
    panel->addWidget(lblWpm, 0, 3);
    panel->addWidget(new QLabel("ms :"), 0, 4);
    panel->addWidget(lblSon, 0, 5);
    // Row 0 fills six columns; the slider spans all of them and the two check boxes below take
    // three each.
    panel->addWidget(tbSpeedDecode, 1, 0, 1, 6);
    panel->addWidget(ckAutoSpeedDetect, 2, 0, 1, 3);
    panel->addWidget(chkNoLocalDecode, 2, 3, 1, 3);
    // The controls were created without a parent. This layout belongs to the page, so what is
    // added to it becomes a child of the page and is deleted with it.
    auto *column = new QVBoxLayout(this);
    column->addWidget(frmSpectre);
    column->addLayout(panel);
    column->addWidget(actDecode);
    // The only stretch factor in the column: extra height goes to the text box.
    column->addWidget(memoDecode, 1);
    SetMarkLamp(false);
}

void TDecoderPage::chkDecodeClick()
{
    const bool on = chkDecode->isChecked();
    // Without a decoder attached the spectrum still starts and stops.
    if (decodeThread != nullptr)
        decodeThread->decoderOn = on;
    if (on)
        frmSpectre->StartSpectrum();
    else
        frmSpectre->StopSpectrum();
}

void TDecoderPage::tbSpeedDecodeChange()
{
    const int wpm = tbSpeedDecode->value();
    lblWpm->setText(QString::number(wpm));
    // One dot is 60000 / (50 * wpm) ms: 20 wpm gives 60. The slider range of 5 to 60 keeps the
    // divisor above zero and the result between 240 and 20.
    lblSon->setText(QString::number(60000 / (wpm * 50)));
}

void TDecoderPage::ShowDecodedText(const std::string &text, int ditMs, int wpm)
{
    if (!text.empty()) {
        // textCursor returns a copy, so moving it to the end makes new text land there even if the
        // user has clicked or selected elsewhere. insertText continues the current line, where
        // append would begin a new paragraph for every few letters.
        QTextCursor c = memoDecode->textCursor();
        c.movePosition(QTextCursor::End);
        c.insertText(vyr::toQ(text));
        memoDecode->setTextCursor(c);
        memoDecode->ensureCursorVisible();
    }
    // Has to precede setValue, whose handler writes the same label when the slider moves. For
    // ditMs 62 and 19 wpm the label ends at 60000 / 950 = 63 if the speed is new and stays at 62
    // if the slider already stood at 19.
    lblSon->setText(QString::number(ditMs));
    // Its change handler shows the speed and the dot length of that speed.
    tbSpeedDecode->setValue(wpm);
}

void TDecoderPage::SetMarkLamp(bool on)
{
    lblMorseTrigged->setStyleSheet(on ? "color: red;" : "color: #b4b4b4;");
}

void TDecoderPage::acDecodeClearExecute()
{
    // Clears the shown text alone; events pending in the decoder and its speed are untouched.
    memoDecode->clear();
}

int TDecoderPage::acDecodeSaveExecute()
{
    // The name as the keyboard page proposes it, the counter not advanced.
    const QString defaultName = vyr::pathToQ(DefaultTextSaveName(host.openTextName ? host.openTextName() : "",
                                                             host.fileCounter, host.folder ? host.folder() : ""));
    const QString filter = vyr::dialogFilter(host.messageText ? host.messageText("00011") : "");
    // Qt's own overwrite question is turned off because the page asks itself further down, once
    // the final name is known; otherwise the user would be asked twice.
    QString name = host.askSaveName
                       ? host.askSaveName(defaultName, filter)
                       : QFileDialog::getSaveFileName(this, QString(), defaultName, filter, nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (name.isEmpty())
        return 1;
    // Must come before the existence test: "notes" becomes "notes.txt", and that is the file which
    // would be replaced. A name with a suffix, such as "notes.log", is kept.
    if (QFileInfo(name).suffix().isEmpty())
        name += ".txt";
    const std::string path = vyr::pathFromQ(name);
    if (std::filesystem::exists(path)) {
        const QString question =
            name + "\n" + vyr::toQ(host.messageText ? host.messageText("00013") : "Replace it?");
        const bool yes = host.askYesNo
                             ? host.askYesNo(question)
                             : QMessageBox::warning(this, "VyrCW", question,
                                                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        if (!yes)
            return 1;
    }
    // Lines with Windows line ends, as the other text files of the program.
    const std::string text = ToCrLf(vyr::fromQ(memoDecode->toPlainText()));
    std::string reason;
    // On failure reason holds the cause, which is shown after the path.
    if (!vyr::ReplaceFile(path, text, &reason)) {
        const QString error = vyr::toQ(path + " : " + reason);
        if (host.showBox)
            host.showBox(error);
        else
            QMessageBox::warning(this, "VyrCW", error);
        return -1;
    }
    return 0;
}

void TDecoderPage::acDecodePoliceExecute()
{
    bool ok = false;
    // getFont returns a font even when cancelled, so ok decides whether to apply it.
    const QFont font = QFontDialog::getFont(&ok, memoDecode->font(), this);
    if (ok)
        memoDecode->setFont(font);
    memoDecode->setFocus();
}

void TDecoderPage::acDecodePrintExecute()
{
    QPrinter printer;
    // The dialog writes the user's choices into printer, which is therefore created first and then
    // used for printing.
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        memoDecode->print(&printer);
}
