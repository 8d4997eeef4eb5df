/*
 * Measures the host's text first and renders it to sound files on demand. A change of text or
 * speed goes through UpdateSourceText, which stores the duration in textMs; a change of a cutting
 * option only reruns UpdateEstimate on that stored figure. Generate asks for consent and a file
 * name, then calls RenderText, which takes the number and length of the parts from the last
 * estimate, so an estimate must exist before a render. The busy flag spans the render: while it is
 * set the text is not read again, and Escape or closing asks for a cancel instead.
 */
#include "training/Fgenwav.h"

#include "core/Flanguage.h"
#include "core/FlanguageForm.h"
#include "platform/QtBridge.h"
#include "training/Fileutl.h"
#include "training/Priority.h"
#include "waitwin/Fmsg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>

// Not set in this file; the destructor clears it when it points at the window being destroyed.
TfrmGenWav *frmGenWav = nullptr;

namespace {

const unsigned kFormColor = 16503745;

// The lowest byte is red and the third is blue: 16503745 is 0xFBD3C1, which gives red 193, green
// 211, blue 251.
QColor VclColor(unsigned bgr)
{
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// Returns the pointer with its own type, so a widget can be created, named and stored in one
// expression.
template <typename W> W *Named(W *w, const char *name)
{
    w->setObjectName(name);
    return w;
}

QLineEdit *ReadOnlyBox(const char *name)
{
    auto *e = Named(new QLineEdit, name);
    e->setReadOnly(true);
    e->setFixedWidth(110);
    return e;
}

// An up-down beside its edit box: the arrows write the box.
QSpinBox *UpDown(const char *name, QLineEdit *buddy, int min, int max)
{
    auto *ud = Named(new QSpinBox, name);
    ud->setRange(min, max);
    ud->setWrapping(false);
    ud->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    ud->setFixedWidth(18);
    // The range is already set, so the value read from the box is clamped to it. The signal is
    // connected only afterwards, so this first value is not written back to the box.
    ud->setValue(buddy->text().toInt());
    QObject::connect(ud, qOverload<int>(&QSpinBox::valueChanged), buddy,
                     [buddy](int v) { buddy->setText(QString::number(v)); });
    return ud;
}

} // namespace

TfrmGenWav::TfrmGenWav(QWidget *owner, IFileGenHost &host_) : QDialog(owner), host(host_)
{
    setObjectName("frmGenWav");
    setWindowTitle("Wave Generator");
    // CustomizeWindowHint drops the default title bar buttons, and only the title itself is asked
    // for.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    resize(551, 346);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, VclColor(kFormColor));
    setPalette(pal);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    lblTitle = Named(new QLabel(QString::fromUtf8("Générateur de fichiers Wav et MP3")), "lblTitle");
    QFont f = lblTitle->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 3);
    lblTitle->setFont(f);
    layout->addWidget(lblTitle, 0, Qt::AlignHCenter);

    auto *speedRow = new QHBoxLayout;
    lblSpeed = Named(new QLabel("Speed"), "lblSpeed");
    txtSpeed = Named(new QLineEdit("18"), "txtSpeed");
    txtSpeed->setEnabled(false);
    txtSpeed->setFixedWidth(40);
    tbSpeedGenWav = Named(new QSlider(Qt::Horizontal), "tbSpeedGenWav");
    tbSpeedGenWav->setRange(5, 60);
    // A placeholder, like the 18 in the text box: FormShow replaces both with the host's speed. No
    // slot is connected yet, so setting it starts no timer.
    tbSpeedGenWav->setValue(12);
    speedRow->addWidget(lblSpeed);
    speedRow->addWidget(txtSpeed);
    speedRow->addWidget(tbSpeedGenWav, 1);
    layout->addLayout(speedRow);

    auto *grid = new QGridLayout;
    ckSelOnly =
        Named(new QCheckBox(QString::fromUtf8("Convertir seulement le texte sélectionné")), "ckSelOnly");
    ckMp3Conv = Named(new QCheckBox("Conversion MP3"), "ckMp3Conv");
    ckMp3Conv->setChecked(true);
    ckDelWav = Named(new QCheckBox(QString::fromUtf8("Détruire le Wav après la conversion MP3")), "ckDelWav");
    ckDelWav->setChecked(true);
    ckCutFile = Named(new QCheckBox(QString::fromUtf8("Découper en fichiers de  (minutes)")), "ckCutFile");
    ckCutFile->setChecked(true);
    txtCutFile = Named(new QLineEdit("5"), "txtCutFile");
    txtCutFile->setFixedWidth(50);
    udCutFile = UpDown("udCutFile", txtCutFile, 1, 1000);
    ckCutEqual = Named(new QCheckBox(QString::fromUtf8("Découper en fichiers de  durées égales (nombre)")),
                       "ckCutEqual");
    txtCutEqual = Named(new QLineEdit("2"), "txtCutEqual");
    txtCutEqual->setFixedWidth(50);
    // The minimum is 2 because one equal part would be no cut.
    udCutEqual = UpDown("udCutEqual", txtCutEqual, 2, 1000);
    ckSaveText = Named(new QCheckBox("Enregistrer les textes correspondants"), "ckSaveText");
    ckSilenceGen = Named(new QCheckBox(QString::fromUtf8("Générer un silence de 200 ms en début de fichier")),
                         "ckSilenceGen");
    // On lines with several widgets only the last one advances row, so a new widget must keep the
    // row++ at the end of its line.
    int row = 0;
    grid->addWidget(ckSelOnly, row++, 0, 1, 3);
    grid->addWidget(ckMp3Conv, row++, 0, 1, 3);
    grid->addWidget(ckDelWav, row++, 0, 1, 3);
    grid->addWidget(ckCutFile, row, 0);
    grid->addWidget(txtCutFile, row, 1);
    grid->addWidget(udCutFile, row++, 2);
    grid->addWidget(ckCutEqual, row, 0);
    grid->addWidget(txtCutEqual, row, 1);
    grid->addWidget(udCutEqual, row++, 2);
    grid->addWidget(ckSaveText, row++, 0, 1, 3);
    grid->addWidget(ckSilenceGen, row++, 0, 1, 3);
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);

    auto *figures = new QGridLayout;
    txtNbFiles = ReadOnlyBox("txtNbFiles");
    txtFileLasting = ReadOnlyBox("txtFileLasting");
    txtTotLasting = ReadOnlyBox("txtTotLasting");
    txtFileSize = ReadOnlyBox("txtFileSize");
    txtTotSize = ReadOnlyBox("txtTotSize");
    figures->addWidget(Named(new QLabel("Nombre de fichiers :"), "lblNbFiles"), 0, 0);
    figures->addWidget(txtNbFiles, 0, 1);
    figures->addWidget(Named(new QLabel(QString::fromUtf8("Durée d'un fichier :")), "lblFileLasting"), 1, 0);
    figures->addWidget(txtFileLasting, 1, 1);
    figures->addWidget(Named(new QLabel("Taille wav :"), "lblFileSize"), 1, 2);
    figures->addWidget(txtFileSize, 1, 3);
    figures->addWidget(Named(new QLabel(QString::fromUtf8("Durée totale :")), "lblTotLasting"), 2, 0);
    figures->addWidget(txtTotLasting, 2, 1);
    figures->addWidget(Named(new QLabel("Taille wav :"), "lblTotSize"), 2, 2);
    figures->addWidget(txtTotSize, 2, 3);
    figures->setColumnStretch(4, 1);
    layout->addLayout(figures);
    layout->addStretch();

    auto *buttons = new QHBoxLayout;
    cmdGenereWav = Named(new QPushButton(QString::fromUtf8("Générer")), "cmdGenereWav");
    cmdQuitter = Named(new QPushButton("Quitter"), "cmdQuitter");
    buttons->addStretch();
    buttons->addWidget(cmdGenereWav);
    buttons->addWidget(cmdQuitter);
    layout->addLayout(buttons);

    tmChgSpeed = Named(new QTimer(this), "tmChgSpeed");
    tmChgSpeed->setInterval(1000);

    // The check boxes use clicked, which setChecked does not emit. The two cutting options can
    // therefore clear each other in their slots without calling each other back.
    connect(cmdGenereWav, &QPushButton::clicked, this, &TfrmGenWav::cmdGenereWavClick);
    connect(cmdQuitter, &QPushButton::clicked, this, &TfrmGenWav::cmdQuitterClick);
    connect(ckMp3Conv, &QCheckBox::clicked, this, &TfrmGenWav::ckMp3ConvClick);
    connect(ckCutFile, &QCheckBox::clicked, this, &TfrmGenWav::ckCutFileClick);
    connect(ckCutEqual, &QCheckBox::clicked, this, &TfrmGenWav::ckCutEqualClick);
    // The leading silence changes the estimate, so its box shares a slot that ends in
    // UpdateEstimate.
    connect(ckSilenceGen, &QCheckBox::clicked, this, &TfrmGenWav::ckCutEqualClick);
    connect(ckSaveText, &QCheckBox::clicked, this, &TfrmGenWav::ckCutEqualClick);
    connect(ckSelOnly, &QCheckBox::clicked, this, &TfrmGenWav::ckSelOnlyClick);
    // textChanged fires for typed text and for text written by the up-down, so both routes refresh
    // the estimate.
    connect(txtCutFile, &QLineEdit::textChanged, this, &TfrmGenWav::UpdateEstimate);
    connect(txtCutEqual, &QLineEdit::textChanged, this, &TfrmGenWav::UpdateEstimate);
    connect(tbSpeedGenWav, &QSlider::valueChanged, this, &TfrmGenWav::tbSpeedGenWavChange);
    connect(tmChgSpeed, &QTimer::timeout, this, &TfrmGenWav::tmChgSpeedTimer);
    FormCreate();
}

TfrmGenWav::~TfrmGenWav()
{
    if (frmGenWav == this)
        frmGenWav = nullptr;
}

// Gives the context a complete set of values before the keyer is built on its address. The empty
// text stands until UpdateSourceText supplies the real one.
void TfrmGenWav::FormCreate()
{
    context.text = "";
    context.length = 0;
    context.wpm = 18;
    context.charGap = host.CharGap();
    context.wordGap = host.WordGap();
    host.FillContextVariables(context);
    context.vocal = host.Vocal();
    keyer = std::make_unique<TCWKeyerWav>(&context);
}

void TfrmGenWav::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Qt sends a show event each time the window is shown again; the flag keeps the set-up from
    // running twice and resetting the speed.
    if (!shownOnce) {
        shownOnce = true;
        FormShow();
    }
}

void TfrmGenWav::FormShow()
{
    TranslateForm(this, host.LanguageIndex(), host.LanguageFile(), vyr::fromQ(objectName()),
                  ShippedTextFile(host.ExeDir(), host.LanguageFile()));
    // With signals on, this would run tbSpeedGenWavChange and start the timer, measuring the text
    // a second time after the direct call below.
    tbSpeedGenWav->blockSignals(true);
    tbSpeedGenWav->setValue(host.SpeedWpm());
    tbSpeedGenWav->blockSignals(false);
    txtSpeed->setText(QString::number(host.SpeedWpm()));
    ckMp3ConvClick();
    UpdateSourceText();
}

// Reads the text, speed and gaps afresh and measures the duration. During a render it must do
// nothing, because context.text points into renderText, which the keyer is reading.
void TfrmGenWav::UpdateSourceText()
{
    if (busy)
        return;
    sourceText = host.KeyboardText(ckSelOnly->isChecked());
    renderText = sourceText;
    // The pointer is valid only until renderText is next changed, so text and length are set again
    // after each assignment.
    context.text = renderText.c_str();
    context.length = static_cast<int>(renderText.size());
    bool ok = false;
    const int wpm = txtSpeed->text().toInt(&ok);
    context.wpm = ok ? wpm : 18;
    context.charGap = host.CharGap();
    context.wordGap = host.WordGap();
    // The estimate needs the duration only: the list is built by the render.
    textMs = TCWKeyer::MeasureMs(&context);
    UpdateEstimate();
}

// Works from the stored textMs without touching the text, which keeps it cheap enough to run on
// each keystroke in the cutting boxes.
void TfrmGenWav::UpdateEstimate()
{
    estimate = EstimateWav(textMs, host.SampleRate(), ckCutFile->isChecked(),
                           CutMinutesValue(vyr::fromQ(txtCutFile->text())), ckCutEqual->isChecked(),
                           CutCountValue(vyr::fromQ(txtCutEqual->text())), ckSilenceGen->isChecked());
    txtNbFiles->setText(QString::number(estimate.fileCount));
    txtFileLasting->setText(vyr::toQ(estimate.partDurationText));
    txtFileSize->setText(vyr::toQ(estimate.partSizeText));
    QPalette p = txtFileSize->palette();
    p.setColor(QPalette::Text, estimate.partTooLarge ? Qt::red : Qt::black);
    txtFileSize->setPalette(p);
    txtTotLasting->setText(vyr::toQ(estimate.totalDurationText));
    txtTotSize->setText(vyr::toQ(estimate.totalSizeText));
    // A text per part is offered only when there are several parts. The tick survives disabling,
    // so RenderText tests isEnabled as well as isChecked.
    ckSaveText->setEnabled(estimate.fileCount > 1);
}

void TfrmGenWav::ckMp3ConvClick()
{
    // Deleting the WAV makes sense only when an MP3 replaces it. The tick is left as it was and
    // comes back into force with the conversion.
    ckDelWav->setEnabled(ckMp3Conv->isChecked());
}

void TfrmGenWav::ckCutFileClick()
{
    // Ticking one way of cutting clears the other; both may be off, which leaves the text uncut by
    // either.
    if (ckCutFile->isChecked())
        ckCutEqual->setChecked(false);
    UpdateEstimate();
}

void TfrmGenWav::ckCutEqualClick()
{
    if (ckCutEqual->isChecked())
        ckCutFile->setChecked(false);
    UpdateEstimate();
}

void TfrmGenWav::ckSelOnlyClick()
{
    UpdateSourceText();
}

void TfrmGenWav::tbSpeedGenWavChange(int position)
{
    txtSpeed->setText(QString::number(position));
    // A running timer is not restarted, so a long drag is measured about once a second instead of
    // at each step. For example, moves at 0 and 0.4 s share the timeout at 1 s, which reads the
    // latest speed from txtSpeed.
    if (!tmChgSpeed->isActive())
        tmChgSpeed->start();
}

void TfrmGenWav::tmChgSpeedTimer()
{
    UpdateSourceText();
    tmChgSpeed->stop();
}

void TfrmGenWav::cmdQuitterClick()
{
    if (!busy)
        close();
}

void TfrmGenWav::reject()
{
    // Escape during a render means Cancel; the window stays.
    if (busy) {
        // busy is set before the wait window is created, so the pointer is tested before use.
        if (frmMsg)
            frmMsg->cmdAnnulerClick();
        return;
    }
    QDialog::reject();
}

void TfrmGenWav::closeEvent(QCloseEvent *event)
{
    if (busy) {
        if (frmMsg)
            frmMsg->cmdAnnulerClick();
        // Without this the window would close under the render, which still uses its members.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmGenWav::cmdGenereWavClick()
{
    if (busy)
        return;
    // Both refusals rest on the estimate on show: a part that is too large, or nothing to write at
    // all.
    if (estimate.partTooLarge) {
        host.ShowMessage(host.MsgText("00301"));
        return;
    }
    if (estimate.totalBytes == 0) {
        host.ShowMessage(host.MsgText("00302"));
        return;
    }
    Generate();
}

void TfrmGenWav::Generate()
{
    // Reset first, so that declining the question or the file dialog reports that no render ran,
    // not the result of an earlier one.
    lastResult = 1;
    lastFiles.clear();
    const std::string question = FormatMsg(host.MsgText("00025"), estimate.totalDurationText,
                                           estimate.totalSizeText, std::to_string(estimate.fileCount));
    if (!host.AskYesNo(question))
        return;
    // Holds for the rest of the function, and the destructor ends it on each way out, early
    // returns included.
    TPriorityScope normal(kNiceNormal);
    std::string chosen;
    try {
        std::string name = ChangeFileExt(TakeDefaultFileName(host), ".wav");
        // Leaving here needs no clean-up: busy and the buttons are changed only once a name is
        // chosen.
        if (!host.ChooseSaveFile(host.MsgText("00014"), "wav", name))
            return;
        chosen = name;
        busy = true;
        cmdGenereWav->setEnabled(false);
        cmdQuitter->setEnabled(false);
        {
            // The inner block limits the life of the wait window: it ends before the buttons come
            // back and, on an exception, before the handler shows its message.
            TWaitWindowScope wait(this, host.ExeDir(), host.DataDir());
            wait->ShowModeless();
            bool ok = false;
            const int wpm = txtSpeed->text().toInt(&ok);
            options.fileName = chosen;
            lastResult = RenderText(sourceText, ok ? wpm : 0);
        }
    } catch (const std::exception &) {
        host.ShowMessage(host.MsgText("00019"));
    }
    // Reached after success, cancel and exception alike, so the window cannot stay locked.
    busy = false;
    cmdGenereWav->setEnabled(true);
    cmdQuitter->setEnabled(true);
    // The folder of a name chosen in this run, when it is there.
    const std::string folder = ExtractFileDir(chosen);
    // With an error code is_directory returns false on failure instead of throwing, which matters
    // because this runs outside the try block.
    std::error_code ec;
    if (!folder.empty() && std::filesystem::is_directory(folder, ec))
        host.OpenFolder(folder);
}

// Loads the context, rebuilds the keyer's list from it, fills the options and runs the render.
// Called from Generate while the wait window is up, since frmMsg is passed on for progress and
// cancel.
int TfrmGenWav::RenderText(const std::string &text, int wpm)
{
    // The keyer reads its own copy: the editor may change meanwhile.
    renderText = text;
    host.FillContextVariables(context);
    context.text = renderText.c_str();
    context.length = static_cast<int>(renderText.size());
    context.wpm = wpm;
    context.charGap = host.CharGap();
    context.wordGap = host.WordGap();
    context.vocal = host.Vocal();
    // Must follow the context assignments above, because the list is built from them.
    keyer->Rebuild(&context);
    options.sampleRate = host.SampleRate();
    options.toneHz = host.ToneHz();
    options.leadSilence = ckSilenceGen->isChecked();
    options.mp3Conv = ckMp3Conv->isChecked();
    // Both boxes must be ticked, since ckDelWav keeps its tick while disabled and the WAV would
    // otherwise be deleted with no MP3 made.
    options.delWav = ckMp3Conv->isChecked() && ckDelWav->isChecked();
    options.saveText = ckSaveText->isChecked() && ckSaveText->isEnabled();
    // The split is taken over from the estimate, so the files match the count the user agreed to.
    options.fileCount = estimate.fileCount;
    options.partMs = estimate.partMs;
    options.lameLoader = lameLoader;
    TWavRender render(host, frmMsg, options);
    const int result = render.Run(*keyer);
    // The duration from the full list replaces the measured one, and is read before the events are
    // freed.
    textMs = keyer->runningMs;
    // The rendered list is not kept: the window may stay open long after.
    keyer->FreeEvents();
    lastFiles = render.Files();
    return result;
}
