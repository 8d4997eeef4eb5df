// The main window's side of the sound and MIDI files: the keyboard page's
// "Vers Wav/mp3" and "Vers Mid (Midi)" buttons, the recording tab that
// records the decoded keying into "test.mid" and plays it back, and the
// window values the generators read through their host interface.
#include "core/Flanguage.h"
#include "core/ListeAssoc.h"
#include "decoder/VyrDecode.h"
#include "engine/EngineMessages.h"
#include "engine/Pasndthread.h"
#include "engine/Tcwkeyer.h"
#include "mainwin/Frmmanip.h"
#include "mainwin/KeyboardPage.h"
#include "platform/BoxParent.h"
#include "platform/PathText.h"
#include "platform/QtBridge.h"
#include "training/Fgenwav.h"
#include "training/FileGenHost.h"
#include "training/Fileutl.h"
#include "training/MidiRecorder.h"
#include "training/Priority.h"
#include "waitwin/Fmsg.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <exception>
#include <filesystem>

// The window as the generators see it.
class TFileGenHost : public IFileGenHost {
public:
    // The host keeps only a reference and reads the window's members at each call, so it must not
    // be used after the window is gone; the window owns it through fileGenHost_.
    explicit TFileGenHost(TfrmAutoManip &window) : w(window) {}

    std::string MsgText(const std::string &id) override { return GetMsgText(id, w.messages.get()); }
    void ShowMessage(const std::string &text) override { w.ShowFileMessage(text); }
    bool AskYesNo(const std::string &text) override { return w.AskFileQuestion(text); }
    // The current voice set's recording, as the live sound speaks it.
    TVoiceClip VoiceClip(unsigned char character) override { return w.vocal.Clip(character); }
    std::string ExeDir() const override { return w.exeDir; }
    std::string DataDir() const override { return w.dataDir; }
    int LanguageIndex() const override { return w.config.languageIndex; }
    std::string LanguageFile() const override { return w.config.languageFile; }
    // The speed, the gaps and the rise time come from the sliders as they stand at the moment of
    // the call, not from the saved settings, so a caller that needs one steady value has to keep
    // its own copy.
    int SpeedWpm() const override { return w.tbSpeed->value(); }
    int CharGap() const override { return w.tbEspInterCar->value(); }
    int WordGap() const override { return w.tbEspInterMots->value(); }
    int RiseTime() const override { return w.tbRiseTime->value(); }
    double ToneHz() const override { return w.toneFreqAtomic.load(); }
    int SampleRate() const override { return OutputSampleRate; }
    int MidiInstrument() const override { return w.config.midiInstrument; }
    void FillContextVariables(TCWContext &context) override { w.FillContextVariables(context); }
    TCWVoiceLookup *Vocal() override { return w.Vocal(); }
    std::string KeyboardText(bool selectionOnly) const override
    {
        const QTextCursor c = w.memoClavier->textCursor();
        QString text = selectionOnly ? c.selectedText() : w.memoClavier->toPlainText();
        // selectedText() separates paragraphs with U+2029 where toPlainText() gives a newline;
        // without this step a selection of several lines would not carry newlines as the whole
        // text does.
        text.replace(QChar::ParagraphSeparator, '\n');
        return vyr::fromQ(text);
    }
    // Handed out by reference: what the caller assigns here changes the keyboard page's own file
    // name.
    std::string &TextFileName() override { return w.keyboardPage->openTextName; }
    // Gives the present number and moves on: with the counter at 3 the caller gets 3 and the next
    // call gets 4.
    int TakeFileCounter() override { return w.fileCounter++; }
    // path goes in as the proposed name and comes back as the chosen one; when the dialog is
    // cancelled the result is false and path keeps its proposal.
    bool ChooseSaveFile(const std::string &filter, const std::string &ext, std::string &path) override
    {
        // A chooser set from outside replaces the dialog entirely: its path is returned as it gave
        // it, with no folder or extension added here.
        if (w.chooseSaveFile)
            return w.chooseSaveFile(filter, ext, path);
        std::string proposal = path;
        // Only a bare name gets a folder put before it; a proposal that already holds a slash is
        // offered as it is. With "/home/waves" as an existing waves folder, "cq.mid" becomes
        // "/home/waves/cq.mid".
        if (proposal.find('/') == std::string::npos) {
            const std::string folder =
                std::filesystem::is_directory(w.config.wavesDir) ? w.config.wavesDir : w.dataDir;
            proposal = folder + (folder.ends_with('/') ? "" : "/") + proposal;
        }
        // The generators ask before replacing each file themselves.
        const QString chosen =
            QFileDialog::getSaveFileName(&w, QString(), vyr::pathToQ(proposal), vyr::dialogFilter(filter),
                                         nullptr, QFileDialog::DontConfirmOverwrite);
        if (chosen.isEmpty())
            return false;
        path = vyr::pathFromQ(chosen);
        // An unchanged name after stripping means it had no extension: "cq" with ext "mid" becomes
        // "cq.mid", while "cq.txt" is left alone.
        if (StripFileExt(path) == path)
            path += "." + ext;
        return true;
    }
    void OpenFolder(const std::string &folder) override
    {
        if (w.openFolder)
            w.openFolder(folder);
        else
            QDesktopServices::openUrl(QUrl::fromLocalFile(vyr::pathToQ(folder)));
    }

private:
    TfrmAutoManip &w;
};

void TfrmAutoManip::WireFileCommands()
{
    // The host has to exist before the buttons are connected, since the conversion handlers
    // dereference it without a check.
    fileGenHost_ = std::make_unique<TFileGenHost>(*this);
    connect(keyboardPage->cmdConvWav, &QPushButton::clicked, this, [this] { cmdConvWavClick(); });
    connect(keyboardPage->cmdConvMidi, &QPushButton::clicked, this, [this] { cmdConvMidiClick(); });
    connect(keyboardPage->cmdRecord, &QPushButton::clicked, this, [this] { cmdRecordClick(); });
    connect(keyboardPage->cmdStopRecord, &QPushButton::clicked, this, [this] { cmdStopRecordClick(); });
    connect(keyboardPage->cmdPlayMidi, &QPushButton::clicked, this, [this] { cmdPlayMidiClick(); });
    connect(keyboardPage->cmdMidiPause, &QPushButton::clicked, this, [this] { cmdMidiPauseClick(); });
}

void TfrmAutoManip::ShowFileMessage(const std::string &text)
{
    ShowBox(vyr::toQ(text));
}

bool TfrmAutoManip::AskFileQuestion(const std::string &text)
{
    return AskFileQuestion(vyr::toQ(text));
}

bool TfrmAutoManip::AskFileQuestion(const QString &text)
{
    if (options_.askYesNo)
        return options_.askYesNo(text);
    // An open modal window, such as the one cmdConvWavClick runs, blocks input to the main window,
    // so the question must belong to that window to be answered.
    QWidget *owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this;
    // Anything but Yes counts as a refusal, closing the box included.
    return QMessageBox::warning(vyr::boxParent(owner), "VyrCW", text,
                                QMessageBox::Yes | QMessageBox::Cancel) == QMessageBox::Yes;
}

void TfrmAutoManip::cmdConvWavClick()
{
    SetIdle(true);
    ClearQueue();
    TfrmMsg::SetProgramLanguage(config.languageIndex);
    {
        TfrmGenWav window(this, *fileGenHost_);
        window.lameLoader = lameLoader;
        // The pointer leads to an object on the stack, so it is valid only while exec() runs and
        // is cleared before the window is destroyed.
        frmGenWav = &window;
        window.exec();
        frmGenWav = nullptr;
    }
    memoClavier->setFocus();
}

void TfrmAutoManip::cmdConvMidiClick()
{
    // The file dialog and the boxes run their own event loops, so a second click can arrive before
    // the first has returned; the flag drops it.
    if (midiConverting_)
        return;
    midiConverting_ = true;
    ClearQueue();
    TfrmMsg::SetProgramLanguage(config.languageIndex);
    SetIdle(true);
    try {
        std::string path = ChangeFileExt(TakeDefaultFileName(*fileGenHost_), ".mid");
        // The dialog leaves replacing to us: the file written is the chosen
        // name with ".mid", which the dialog may not have named.
        auto mayWrite = [this](const std::string &file) {
            std::error_code ec;
            return !std::filesystem::exists(file, ec) ||
                   AskFileQuestion(vyr::toQ(GetMsgText("00013", messages.get()) + " : ") + vyr::pathToQ(file));
        };
        // The order matters: mayWrite needs the path that ChooseSaveFile fills in. For a chosen
        // "cq.txt" the question is about "cq.mid", and a refusal ends the conversion with nothing
        // written.
        if (fileGenHost_->ChooseSaveFile(GetMsgText("00020", messages.get()), "mid", path) &&
            mayWrite(ChangeFileExt(path, ".mid"))) {
            TWaitWindowScope wait(this, exeDir, dataDir);
            wait->cmdAnnuler->hide(); // a conversion takes moments and has no way back
            wait->ShowModeless();
            wait->AddLine(GetMsgText("00021", messages.get()));
            wait->Pump();
            TMidiWriter writer([this](const std::string &text) { ShowBox(vyr::toQ(text)); });
            // Zero means the file is open; on any other result the keying is skipped and no folder
            // is opened.
            if (writer.MidiOpenFile(path, config.midiInstrument) == 0) {
                // The keyer reads a copy: the editor stays live meanwhile.
                const std::string text = fileGenHost_->KeyboardText(false);
                TCWContext context;
                FillContextVariables(context);
                // The context holds a bare pointer into text, so that string must stay alive and
                // unchanged until the keyer has finished.
                context.text = text.c_str();
                context.length = static_cast<int>(text.size());
                context.wpm = tbSpeed->value();
                context.charGap = tbEspInterCar->value();
                context.wordGap = tbEspInterMots->value();
                context.riseTime = tbRiseTime->value();
                // The keying threads keep the processor; the wait window
                // stays drawn meanwhile.
                RunAtIdlePriority([&] {
                    TCWKeyerMidi keyer(&context, writer, midiEventWritten);
                    keyer.Play();
                });
                // The name is taken before closing because both outcomes need it: the folder to
                // open or the file named in the error box.
                const std::string file = writer.FileName();
                if (writer.MidiCloseFile() == 0)
                    fileGenHost_->OpenFolder(ExtractFileDir(file));
                else
                    ShowBox(vyr::toQ(GetMsgText("00022", messages.get()) + "\n") + vyr::pathToQ(file) +
                            vyr::toQ(" : " + writer.Error()));
            }
        }
    } catch (const std::exception &) {
        ShowBox(vyr::toQ(GetMsgText("00022", messages.get())));
    }
    // Cancelling, refusing, failing to open and a caught exception all come through here; if the
    // flag stayed set, the button would do nothing from then on.
    midiConverting_ = false;
    memoClavier->setFocus();
}

void TfrmAutoManip::KeyTone(bool on)
{
    // Each thread is told separately and only if it exists, so the tone still reaches one when the
    // other is absent.
    if (HasSoundThread())
        PostSound(on ? UM_SND_KEYDOWN : UM_SND_KEYUP, 0, 0);
    if (HasPluginThread())
        PostPlugin(on ? UM_PLG_KEYDOWN : UM_PLG_KEYUP, 0, 0);
}

void TfrmAutoManip::cmdRecordClick()
{
    // The recorder works on the decoder thread, so the buttons post to it instead of calling it: 1
    // starts, 0 stops and 2 comes from the pause button. Recording does not start during playback.
    if (decodeThread && !midiPlayback.playing)
        vyr::postThreadMessage(decodeThread->ThreadID(), UM_DEC_RECORD, 1, 0);
}

void TfrmAutoManip::cmdStopRecordClick()
{
    // The button serves both uses, playback first. Clearing the flag is enough, because
    // cmdPlayMidiClick is still running further down the stack and ends its playback by it.
    if (midiPlayback.playing) {
        midiPlayback.playing = false;
        return;
    }
    if (decodeThread && midiRecorder && midiRecorder->Recording())
        vyr::postThreadMessage(decodeThread->ThreadID(), UM_DEC_RECORD, 0, 0);
}

void TfrmAutoManip::cmdMidiPauseClick()
{
    if (midiPlayback.playing) {
        midiPlayback.paused = !midiPlayback.paused;
        return;
    }
    if (decodeThread && midiRecorder && midiRecorder->Recording())
        vyr::postThreadMessage(decodeThread->ThreadID(), UM_DEC_RECORD, 2, 0);
}

// Plays the whole file before returning. The waits run an event loop, which is how the stop and
// pause clicks and a close request get in meanwhile.
void TfrmAutoManip::cmdPlayMidiClick()
{
    if (midiPlayback.playing || (midiRecorder && midiRecorder->Recording()))
        return;
    midiPlayback.playing = true;
    midiPlayback.paused = false;
    keyboardPage->cmdRecord->setEnabled(false);
    keyboardPage->cmdPlayMidi->setEnabled(false);
    TMidiPlayer player;
    // A wait supplied in midiWait takes the place of the event loop; otherwise a single-shot timer
    // quits the loop after ms milliseconds while the window goes on handling events.
    player.waitPump = midiWait ? midiWait : [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    // Flag 1 is a sounding stretch, any other flag a silent one: flag 1 with 60 ms gives key down,
    // a 60 ms wait, key up. The key-up follows however the wait ends, so stopping in mid-tone
    // leaves no tone on.
    player.callback = [this, &player](int flag, int ms) {
        if (flag == 1)
            KeyTone(true);
        MidiWait(midiPlayback, ms, player.waitPump);
        if (flag == 1)
            KeyTone(false);
        return 0;
    };
    player.report = [this](const std::string &text) { ShowBox(vyr::toQ(text)); };
    const std::string file = midiRecorder ? midiRecorder->FileName() : dataDir + "test.mid";
    MidiPlayFile(file, midiPlayback, player);
    keyboardPage->cmdRecord->setEnabled(true);
    keyboardPage->cmdPlayMidi->setEnabled(true);
    midiPlayback.playing = false;
    midiPlayback.paused = false;
    if (closeAfterMidiPlay_) {
        closeAfterMidiPlay_ = false;
        // Queued rather than called directly, so that this method has returned before the window
        // begins to close.
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

// True tells the caller to put off closing: cmdPlayMidiClick is still on the stack and uses the
// window's members after playback. Ending playback here lets it unwind, and it then closes the
// window itself; that second attempt finds nothing playing and gets false.
bool TfrmAutoManip::DeferCloseForMidi()
{
    if (!midiPlayback.playing)
        return false;
    midiPlayback.playing = false;
    closeAfterMidiPlay_ = true;
    return true;
}
