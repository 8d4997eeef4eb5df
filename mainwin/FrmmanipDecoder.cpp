// The main window's side of the sound capture and decoder threads: creating
// them during start-up, wiring them to the decoder page, ending and joining
// them at shutdown.
#include "core/Flanguage.h"
#include "decoder/DecoderPage.h"
#include "decoder/DecoderPanel.h"
#include "decoder/PaCaptureStream.h"
#include "decoder/SoundCap.h"
#include "decoder/VyrDecode.h"
#include "engine/EngineMessages.h"
#include "engine/Pasndthread.h"
#include "mainwin/Frmmanip.h"
#include "mainwin/KeyboardPage.h"
#include "mainwin/Startup.h"
#include "platform/QtBridge.h"
#include "training/MidiRecorder.h"

#include <QApplication>
#include <QCheckBox>
#include <QObject>
#include <QStatusBar>
#include <algorithm>
#include <atomic>
#include <memory>

// The threads, their input stream and the panel they report to. Panel calls
// come from the capture and decoder threads; each only sets a flag or queues
// work for the GUI thread, coalesced, and never waits for it.
struct TfrmAutoManip::DecoderParts : public IDecoderPanel {
    explicit DecoderParts(TfrmAutoManip &window) : w(window), frame(window.decoderPage->frmSpectre) {}

    // The frame takes them at its next screen frame.
    void SpectrumReady() override { frame->SpectrumNotice(); }
    void AmplitudeReady() override { frame->LevelsNotice(); }
    void ProcessingFailed() override { w.ShowMessage("00028"); }
    void DecodedTextReady() override
    {
        Queue(textQueued, [this] { w.TakeDecodedText(); });
    }
    void MarkLampChanged() override
    {
        Queue(lampQueued, [this] {
            if (w.decodeThread)
                w.decoderPage->SetMarkLamp(w.decodeThread->markOn);
        });
    }
    void Beep() override
    {
        QMetaObject::invokeMethod(
            &guard, [] { QApplication::beep(); }, Qt::QueuedConnection);
    }

    // One queued call at a time per kind; it clears its flag before running.
    template <typename F> void Queue(std::atomic<bool> &queued, F f)
    {
        if (queued.exchange(true))
            return;
        QMetaObject::invokeMethod(
            &guard,
            [&queued, f] {
                queued = false;
                f();
            },
            Qt::QueuedConnection);
    }

    TfrmAutoManip &w;
    TfrmSpc *frame;
    QObject guard; // queued calls die with it
    std::atomic<bool> textQueued{false}, lampQueued{false};
    bool captureWaitDue = false; // the next start wait is the capture thread's
    // Declared in the order they may be destroyed last to first: the
    // threads go before the stream and the panel they use.
    std::unique_ptr<TPaCaptureStream> paStream;
    std::unique_ptr<TMidiDecodeRecorder> recorder;
    std::unique_ptr<TVyrDecode> decoder;
    std::unique_ptr<TSoundCapThread> capture;
};

void TfrmAutoManip::DecoderPartsDeleter::operator()(DecoderParts *p) const
{
    delete p;
}

void TfrmAutoManip::AddCaptureDecoderHooks(TThreadStartHooks &h)
{
    decoderParts_.reset(new DecoderParts(*this));
    DecoderParts &parts = *decoderParts_;
    WireDecoderPage();

    h.createCaptureThread = [this, &parts] {
        // The decoder's queue exists from its construction: the capture
        // thread can be told where to post before the decoder runs.
        // The recorder reports from the decoder thread: its texts go to a
        // box on the GUI thread.
        parts.recorder = std::make_unique<TMidiDecodeRecorder>(
            dataDir, config.midiInstrument, [&parts](const std::string &text) {
                QMetaObject::invokeMethod(
                    &parts.guard, [&parts, text] { parts.w.ShowBox(vyr::toQ(text)); }, Qt::QueuedConnection);
            });
        midiRecorder = parts.recorder.get();
        parts.decoder =
            std::make_unique<TVyrDecode>(clock_, &parts, parts.recorder.get(),
                                         decoderPage->ckAutoSpeedDetect->isChecked(), ThreadStartEvent.get());
        decodeThread = parts.decoder.get();
        decoderPage->AttachDecoder(decodeThread);
        decoderThreadId_ = decodeThread->ThreadID();
        ICaptureStream *stream = options_.captureStream;
        if (stream == nullptr) {
            parts.paStream = std::make_unique<TPaCaptureStream>();
            stream = parts.paStream.get();
        }
        TSoundCapThread::Config c;
        c.stream = stream;
        c.sampleRateHz = OutputSampleRate;
        c.toneHz = config.toneFreq;
        c.decoderThread = parts.decoder->ThreadID();
        c.panel = &parts;
        c.startEvent = ThreadStartEvent.get();
        c.audioFailed = [this](int failCode) { PostMain(UM_AUDIO_FAILED, failCode, 0); };
        c.folder = dataDir;
        parts.capture = std::make_unique<TSoundCapThread>(std::move(c));
        capThread = parts.capture.get();
        decoderPage->frmSpectre->Attach(capThread, OutputSampleRate);
        parts.captureWaitDue = true;
        capThread->Start();
    };
    h.createDecoderThread = [&parts] {
        parts.decoder->decoderSilenceTicks = 0;
        parts.decoder->Start();
    };
    // Tests shorten the capture thread's wait; the others keep theirs.
    h.waitStart = [this, &parts, wait = h.waitStart](std::uint32_t ms) {
        if (parts.captureWaitDue) {
            parts.captureWaitDue = false;
            ms = std::min(ms, options_.captureStartWaitMs);
            // A capture thread that cannot open the input ends without a
            // start signal: waiting on for it would only delay the program,
            // and so would waiting on once the program is closing.
            return vyr::waitEventKeepingGuiAlive(*ThreadStartEvent, ms,
                                                 [this] { return capThread->Finished() || closeRequested_; });
        }
        return wait(ms);
    };
}

void TfrmAutoManip::WireDecoderPage()
{
    TfrmSpc *frame = decoderPage->frmSpectre;
    frame->host.started = [this] { decoderPage->chkNoLocalDecode->setChecked(true); };
    frame->host.showBox = [this](const QString &text) { ShowBox(text); };
    frame->host.showMessage = [this](const std::string &id) { ShowMessage(id); };
    frame->host.showStatus = [this](const QString &text) { stb->showMessage(text); };
    frame->host.toneHz = [this] { return toneFreqAtomic.load(); };
    TDecoderPage::Host &host = decoderPage->host;
    host.messageText = [this](const std::string &id) { return GetMsgText(id, messages.get()); };
    host.showBox = [this](const QString &text) { ShowBox(text); };
    host.fileCounter = [this] { return fileCounter; };
    host.openTextName = [this] { return keyboardPage->openTextName; };
    host.folder = [this] { return config.textDir; };
    connect(decoderPage->chkNoLocalDecode, &QCheckBox::toggled, this,
            [this](bool on) { noLocalDecode_ = on; });
}

void TfrmAutoManip::EndCaptureDecoderThreads()
{
    // The page lets go first: nothing draws from or switches the threads now.
    decoderThreadId_ = 0;
    decoderPage->frmSpectre->Detach();
    decoderPage->AttachDecoder(nullptr);
    // The objects stay until the window goes: posts to them fail from now on.
    if (capThread) {
        vyr::postThreadMessage(capThread->ThreadID(), UM_CAP_QUIT, 0, 0);
        capThread->WaitFor();
    }
    if (decodeThread)
        decodeThread->Stop();
}

void TfrmAutoManip::TickDecoderSilence()
{
    // The decoder marks the silence after each mark; 1.5 s of it ends the
    // letter, unless only the sound input is decoded (it flushes by itself).
    if (decodeThread && TBreakin::TickDecoder(decodeThread->decoderSilenceTicks, noLocalDecode_))
        PostOrShowError(decodeThread->ThreadID(), UM_DEC_FLUSH, 0, 0);
}

void TfrmAutoManip::KeyToDecoder(bool down)
{
    const vyr::ThreadId id = decoderThreadId_;
    if (id != 0 && !noLocalDecode_)
        vyr::postThreadMessage(id, UM_DEC_KEY, down ? 1 : 0, 0);
}

void TfrmAutoManip::TakeDecodedText()
{
    if (!decodeThread)
        return;
    std::string text;
    if (decodeThread->TakeDecodedText(text, decodedDitMs, decodedWpm)) {
        decodedText += text;
        decoderPage->ShowDecodedText(text, decodedDitMs, decodedWpm);
    }
}
