/*
 * Connects a real-time audio callback to a message-driven thread. The callback feeds the signal
 * path, whose detections land in the Relay's ring and flags; Execute wakes on messages or a short
 * timeout and hands them to the decoder thread and the panel. The same relay pass empties the
 * path's sample ring into the capture file under fileLock, which the start and stop calls for that
 * file also take. Stream errors are thrown inside the loop and end in one catch block that closes
 * the stream and file and reports the failure.
 */
#include "decoder/SoundCap.h"

#include "engine/EngineMessages.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

const char *const kCaptureFileName = "SoundCapture.wav";
// Data length put in the header while the real one is still unknown; StopCaptureToFile replaces
// it.
constexpr uint32_t kProvisionalDataBytes = 1000000;

struct Report {
    uint32_t message;
    int32_t wParam;
    int32_t lParam;
};

} // namespace

// What the audio callback hands to the capture thread: decoder reports in a
// lock-free ring, panel notices as flags. The capture thread forwards both.
class TSoundCapThread::Relay : public IMarkSpaceSink, public IDecoderPanel {
public:
    // Audio thread.
    void MarkSpace(int state, int blocks) override { Push({UM_DEC_MARKSPACE, state, blocks}); }
    void Silence(int blocks) override { Push({UM_DEC_FLUSH, 0, blocks}); }
    // A flag holds one notice, so several raised between two relay passes reach the panel as a
    // single call.
    void SpectrumReady() override { spectrum.store(true, std::memory_order_release); }
    void AmplitudeReady() override { amplitude.store(true, std::memory_order_release); }
    void ProcessingFailed() override { failed.store(true, std::memory_order_release); }
    // Never called on the capture side.
    void DecodedTextReady() override {}
    void MarkLampChanged() override {}
    void Beep() override {}

    // Capture thread.
    void Forward(vyr::ThreadId decoder, IDecoderPanel *panel)
    {
        Report r[64];
        // Pop returns 0 once the ring is empty, which ends the loop; a backlog of 150 reports goes
        // out as 64, 64 and 22.
        for (size_t n; (n = reports.Pop(r, 64)) > 0;)
            for (size_t i = 0; i < n; ++i)
                vyr::postThreadMessage(decoder, r[i].message, static_cast<uintptr_t>(r[i].wParam),
                                       r[i].lParam);
        // The decoder thread gets its reports even without a panel, so this test comes after the
        // loop.
        if (panel == nullptr)
            return;
        // The flag is cleared before the panel is called, so a notice raised during the call stays
        // set for the next pass.
        if (spectrum.exchange(false, std::memory_order_acq_rel))
            panel->SpectrumReady();
        if (amplitude.exchange(false, std::memory_order_acq_rel))
            panel->AmplitudeReady();
        if (failed.exchange(false, std::memory_order_acq_rel))
            panel->ProcessingFailed();
    }

private:
    void Push(const Report &r) { reports.Push(r); } // a full ring (nobody relaying) drops reports

    // The ring rounds its size up to a power of two and keeps one cell free: 4096 gives 8192
    // cells, room for 8191 reports.
    TSpscRing<Report> reports{4096};
    std::atomic<bool> spectrum{false}, amplitude{false}, failed{false};
};

TSoundCapThread::TSoundCapThread(Config config_)
    : config(std::move(config_)), relay(std::make_unique<Relay>())
{
    // The path keeps working with the raw relay pointer, so the relay is built first; being
    // declared before the path, it is also destroyed after it.
    path = std::make_unique<TCapturePath>(config.sampleRateHz, config.toneHz, relay.get(),
                                          config.panel != nullptr ? relay.get() : nullptr);
    SetName("VyrSndCpt");
    SetPriority(vyr::tpHigher);
}

TSoundCapThread::~TSoundCapThread()
{
    // The flag is set first, then the thread is woken so that a blocked wait sees it, then joined.
    // The last call closes a file that Execute did not, for example when it returned early because
    // the input failed to open.
    Terminate();
    vyr::kickThread(ThreadID());
    WaitFor();
    StopCaptureToFile();
}

void TSoundCapThread::CaptureStreamCallback(const float *interleaved, int frames, int channels, void *user)
{
    static_cast<TSoundCapThread *>(user)->path->ProcessBuffer(interleaved, frames, channels);
}

int TSoundCapThread::OpenInput()
{
    if (config.stream == nullptr)
        return -1;
    const int rc =
        config.stream->Open(kChannels, config.sampleRateHz, kFramesPerBuffer, &CaptureStreamCallback, this);
    // Keeps the PortAudio code for LastPaError, since the caller learns no more than 0 or -1.
    lastPaError = rc;
    if (rc != 0)
        return -1;
    streamOpen = true;
    return 0;
}

void TSoundCapThread::StartStream()
{
    // A second start of a running stream changes nothing.
    if (streamStarted)
        return;
    // A failure leaves streamStarted false and throws, which ends the loop in Execute through its
    // catch block.
    lastPaError = config.stream->Start();
    if (lastPaError != 0)
        throw std::runtime_error("capture stream start");
    streamStarted = true;
}

void TSoundCapThread::StopStream()
{
    // A stop request for a stream that never started, or has already stopped, does nothing.
    if (!streamOpen || !streamStarted)
        return;
    lastPaError = config.stream->Stop();
    if (lastPaError != 0)
        throw std::runtime_error("capture stream stop");
    streamStarted = false;
}

void TSoundCapThread::CloseInput()
{
    if (streamOpen) {
        StopStream();
        lastPaError = config.stream->Close();
        // Cleared before the throw so that the catch block in Execute does not close the stream
        // twice. If StopStream throws instead, the flag is still true and the catch block does
        // close it.
        streamOpen = false;
        if (lastPaError != 0)
            throw std::runtime_error("capture stream close");
    }
}

void TSoundCapThread::Execute()
{
    if (OpenInput() != 0)
        return; // no start signal and no message: the start-up wait times out
    // Signalled once the input is open, so a waiter knows that the device was accepted.
    if (config.startEvent != nullptr)
        config.startEvent->set();
    try {
        while (!Terminated()) {
            // The timed wait keeps the rings drained while samples may arrive; otherwise the
            // thread sleeps until a message comes.
            if (streamStarted || captureToFile)
                vyr::waitMessageFor(kRelayIntervalMs);
            else
                vyr::waitMessage();
            vyr::Msg m;
            // Takes every queued message in order before relaying. A quit request sets the
            // terminate flag but does not leave this loop, so messages queued behind it are still
            // handled.
            while (vyr::peekMessage(m, UM_CAP_FIRST, UM_CAP_LAST, true)) {
                if (m.message == UM_CAP_QUIT) {
                    Terminate();
                } else if (m.message == UM_CAP_STOP) {
                    stopped = true;
                    StopStream();
                } else if (m.message == UM_CAP_START) {
                    stopped = false;
                    StartStream();
                }
            }
            RelayNow();
        }
        // Closing comes first so that the relay pass after it picks up the last reports, and the
        // file is finished last.
        CloseInput();
        RelayNow();
        StopCaptureToFile();
    } catch (...) {
        // Closed even so: left open it would hold the device and, after a stop
        // that failed, go on calling into this object.
        if (streamOpen)
            config.stream->Close();
        streamOpen = false;
        streamStarted = false;
        RelayNow();
        StopCaptureToFile();
        if (config.audioFailed)
            config.audioFailed(failCode);
    }
}

void TSoundCapThread::RelayNow()
{
    // Runs before fileLock is taken, so the panel is not called with the lock held.
    relay->Forward(config.decoderThread, config.panel);
    std::lock_guard<std::mutex> lock(fileLock);
    DrainFileLocked();
}

void TSoundCapThread::DrainFileLocked()
{
    int16_t buffer[4096];
    // The caller holds fileLock. Samples are taken even with no file open and then discarded,
    // which empties the ring.
    for (size_t n; (n = path->TakeFileSamples(buffer, 4096)) > 0;)
        if (captureFile != nullptr)
            WavDataWrite(buffer, n * sizeof(int16_t), captureFile);
}

int TSoundCapThread::StartCaptureToFile()
{
    std::lock_guard<std::mutex> lock(fileLock);
    // A second start while a file is open reports success and leaves that file as it is.
    if (captureFile != nullptr)
        return 0;
    const std::string name = config.folder + kCaptureFileName;
    FILE *f = std::fopen(name.c_str(), "wb");
    if (f == nullptr)
        return -1;
    WavHdrInit(captureHeader, kProvisionalDataBytes, 1, 2, config.sampleRateHz);
    if (WavHdrWrite(captureHeader, f) != 1) {
        std::fclose(f);
        return -1;
    }
    DrainFileLocked(); // samples left from an earlier capture are not this file's
    // Capture in the path is switched on last, when the stale samples are gone and the file is in
    // place.
    captureFile = f;
    captureToFile = true;
    path->SetFileCapture(true);
    return 0;
}

int TSoundCapThread::StopCaptureToFile()
{
    // Switched off before the final drain so that the ring stops filling.
    path->SetFileCapture(false);
    std::lock_guard<std::mutex> lock(fileLock);
    captureToFile = false;
    if (captureFile == nullptr)
        return 0;
    DrainFileLocked();
    int rc = 0;
    // The position after the last write gives the data length: header size plus 8000 means 8000
    // bytes, or 4000 samples. An ftell error returns -1, which fails the first test and skips the
    // header rewrite.
    const long size = std::ftell(captureFile);
    if (size < static_cast<long>(sizeof(WavHdr)) ||
        WavHdrInit(captureHeader, static_cast<uint64_t>(size) - sizeof(WavHdr), 1, 2, config.sampleRateHz) !=
            0 ||
        WavHdrWrite(captureHeader, captureFile) != 1)
        rc = -1;
    // The file is closed and forgotten even if the header could not be rewritten, so a new capture
    // can start.
    if (std::fclose(captureFile) != 0)
        rc = -1;
    captureFile = nullptr;
    return rc;
}

void TSoundCapThread::SetFilter(int toneHz)
{
    // In double, so that no tone overflows.
    const double low = std::max(toneHz - 25.0, 1.0);
    // A tone of 700 asks for 675 to 725 Hz; a tone of 10 asks for 1 to 35 Hz.
    path->RequestBand(low, toneHz + 25.0);
}

int TSoundCapThread::LoadWave(FILE *)
{
    return 0;
}
