// The main window's shutdown: the close and its question, the boxes a
// close from outside answers, the order in which the threads end, and the
// settings and keyboard text written on the way out. GUI thread only.
#include "core/Flanguage.h"
#include "engine/EngineMessages.h"
#include "engine/Pasndthread.h"
#include "engine/Thrdplugins.h"
#include "engine/Tmanipthread.h"
#include "mainwin/CommonPage.h"
#include "mainwin/Frmmanip.h"
#include "mainwin/KbdText.h"
#include "mainwin/KeyboardPage.h"
#include "mainwin/KeyerPanel.h"
#include "platform/OutsideClose.h"
#include "platform/QtBridge.h"
#include "platform/ReplaceFile.h"
#include "training/Textutl.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <initializer_list>
#include <sys/resource.h>
#include <utility>
#include <vector>

void TfrmAutoManip::CloseFromOutside()
{
    closeFromOutside_ = true;
    // A close already running waits in a box of its own: answer it, the
    // close goes on from there. A second close() would not even reach
    // closeEvent while the first one is still in it.
    if (closed_ || inCloseEvent_)
        DismissModalWidgets();
    else
        close();
}

namespace {

// A message with its "%s" filled in order by texts that may hold any
// character (a path, the characters that would be lost).
QString FillMessage(const std::string &message, std::initializer_list<QString> values)
{
    QString text = vyr::toQ(message);
    qsizetype from = 0; // a value holding "%s" itself stays as it is
    for (const QString &v : values) {
        const qsizetype at = text.indexOf("%s", from);
        if (at < 0)
            break;
        text.replace(at, 2, v);
        from = at + v.size();
    }
    return text;
}

QString WithoutMnemonic(QString caption)
{
    return caption.remove('&');
}

} // namespace

QString TfrmAutoManip::UnkeepableClosingTexts()
{
    // "VyrMemo.txt" and the settings file hold Windows-1252 only: one line
    // per text that would lose characters, naming them and the file. The
    // station fields and memories count only when the close writes them,
    // that is when they were changed.
    QString lost;
    const auto check = [&](const QString &field, const QString &file, const QString &text) {
        const std::string chars = UnmappableCharacters(text.toStdString());
        if (!chars.empty())
            lost += field + " (" + file + "): " + QString::fromStdString(chars) + "\n";
    };
    const QString settingsFile = vyr::pathToQ(config.programName + ".ini");
    check(WithoutMnemonic(pgc->tabText(pgc->indexOf(pgLibre))), "VyrMemo.txt", EditorText(memoClavier));
    if (stationChanged) {
        const QString station = WithoutMnemonic(commonPage->grpStation->title());
        const std::pair<QWidget *, QString> fields[] = {
            {txtSIndi, txtSIndi->text()},       {cmbSGd, cmbSGd->currentText()},
            {txtQTH, txtQTH->text()},           {txtLocator, txtLocator->text()},
            {txtName, txtName->text()},         {cmbWX, cmbWX->currentText()},
            {txtSTemp, txtSTemp->text()},       {txtRig, txtRig->text()},
            {txtRigPower, txtRigPower->text()}, {txtAntenna, txtAntenna->text()},
        };
        for (const auto &[box, text] : fields) {
            const auto *label = findChild<QLabel *>("lbl" + box->objectName().mid(3));
            check(station + " - " + (label ? WithoutMnemonic(label->text()) : box->objectName()),
                  settingsFile, text);
        }
    }
    for (int i = 0; i < 11; ++i)
        if (i < 6 ? callerMemosChanged : answerMemosChanged)
            check(WithoutMnemonic(cmdPlayZ[static_cast<std::size_t>(i)]->text()), settingsFile,
                  memoryMemos[static_cast<std::size_t>(i)]->toPlainText());
    lost.chop(1);
    return lost;
}

bool TfrmAutoManip::ClosingTextsMayBeSaved()
{
    // The user decides before other characters turn into "?"; after a
    // signal nobody may be there to answer, so the lines are only named.
    const QString lost = UnkeepableClosingTexts();
    if (lost.isEmpty())
        return true;
    if (closeFromOutside_) {
        NameUnkeepableTexts(lost);
        return true;
    }
    const QString text = FillMessage(GetMsgText("00441", messages.get()), {lost});
    bool yes = false;
    if (options_.askYesNo)
        yes = options_.askYesNo(text);
    else
        yes = QMessageBox::warning(CloseBoxParent(), "VyrCW", text, QMessageBox::Yes | QMessageBox::Cancel) ==
              QMessageBox::Yes;
    // A signal that came while the box was open answered it: nobody may be
    // there any more, so the close goes on and names what became "?".
    if (closeFromOutside_) {
        NameUnkeepableTexts(lost);
        return true;
    }
    return yes;
}

void TfrmAutoManip::NameUnkeepableTexts(const QString &lost)
{
    const QString text = "These characters cannot be stored in their files and are saved as \"?\":\n" + lost;
    std::fprintf(stderr, "vyrCw: %s\n", text.toUtf8().constData());
    Trace(vyr::fromQ(text));
}

QWidget *TfrmAutoManip::CloseBoxParent()
{
    // Inside the window's own close event, X11 leaves a box that belongs to
    // the window unpainted: the close's boxes stand on their own.
    return inCloseEvent_ ? nullptr : this;
}

void TfrmAutoManip::ReportClosingFailure(const QString &text)
{
    // Nobody may be there to answer a box after a signal: the message then
    // goes to the error output and the trace.
    if (!closeFromOutside_) {
        ShowBox(text, CloseBoxParent());
        return;
    }
    std::fprintf(stderr, "vyrCw: %s\n", text.toUtf8().constData());
    Trace(vyr::fromQ(text));
}

int TfrmAutoManip::DismissModalWidgets()
{
    return vyr::dismissModalWidgets(this);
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
    const bool wasInCloseEvent = inCloseEvent_;
    inCloseEvent_ = true;
    if (!closed_ && initDone && !ClosingTextsMayBeSaved()) {
        inCloseEvent_ = wasInCloseEvent;
        e->ignore();
        return;
    }
    if (!closed_)
        FormClose();
    inCloseEvent_ = wasInCloseEvent;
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
            std::vector<std::pair<std::string, std::string>> failed;
            std::string failure;
            if (!WriteClosingSettings(failure))
                failed.emplace_back(config.MainConfigFile(), failure);
            if (!SaveKeyboardText(failure))
                failed.emplace_back(dataDir + "VyrMemo.txt", failure);
            if (!failed.empty())
                ReportClosingFailure(ClosingFailureText(failed));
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

bool TfrmAutoManip::WriteClosingSettings(std::string &failure)
{
    // One replacement of the file for all of it: an end half-way leaves the
    // old settings whole, and a failure is told once.
    config.BeginBatch();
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
        config.SaveFunctionKeysToMainFile();
    }
    return config.CommitBatch(failure);
}

bool TfrmAutoManip::SaveKeyboardText(std::string &failure)
{
    // Unchanged: no write, as for the settings, so a data folder the user
    // keeps read-only gives no complaint, and a file start-up could not
    // read is not replaced by an empty text.
    failure.clear();
    const std::string text = keyboardPage->Text();
    if (text == keyboardTextAtStart_)
        return true;
    // Through a temporary file: a failed write keeps the old text.
    return vyr::ReplaceFile(dataDir + "VyrMemo.txt", ToCrLf(text), &failure);
}

QString TfrmAutoManip::ClosingFailureText(const std::vector<std::pair<std::string, std::string>> &failed)
{
    // The settings alone keep their own message; more files, or another
    // one, are named one a line in a single message.
    const auto reason = [](const std::string &r) { return QString::fromLocal8Bit(r.c_str()); };
    if (failed.size() == 1 && failed[0].first == config.MainConfigFile())
        return FillMessage(GetMsgText("00440", messages.get()),
                           {vyr::pathToQ(failed[0].first), reason(failed[0].second)});
    QString lines;
    for (const auto &[path, why] : failed)
        lines += vyr::pathToQ(path) + " (" + reason(why) + ")\n";
    lines.chop(1);
    return FillMessage(GetMsgText("00442", messages.get()), {lines});
}
