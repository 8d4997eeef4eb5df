// The sound capture thread "VyrSndCpt": owns the input stream and the
// capture signal path (TCapturePath), starts and stops the stream on thread
// messages, relays what the audio callback detected to the decoder thread
// and the decoder panel, and writes the optional capture file
// "SoundCapture.wav".
//
// Threads:
//  - the audio callback (stream's thread) runs TCapturePath::ProcessBuffer
//    only: no lock, no allocation, no wait. Its reports go into lock-free
//    rings and flags;
//  - this thread's loop takes UM_CAP_QUIT / UM_CAP_STOP / UM_CAP_START and,
//    while the stream runs, wakes every few milliseconds to post the
//    mark/space reports to the decoder thread, pass the panel notices on and
//    write the capture file;
//  - the GUI thread calls IsStopped, StartCaptureToFile, StopCaptureToFile,
//    SetFilter and reads the path's atomics.
// The owner (the main window) ends the thread with UM_CAP_QUIT and joins it.
#pragma once

#include "decoder/CapturePath.h"
#include "decoder/DecoderPanel.h"
#include "engine/Wavgen.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// The sound input as the capture thread uses it: the PortAudio input stream
// in the program, a fake in tests. Results are PortAudio error codes (0 ok).
class ICaptureStream {
public:
    // Called on the audio thread with frames x channels interleaved floats.
    using Callback = void (*)(const float *interleaved, int frames, int channels, void *user);

    virtual ~ICaptureStream() = default;
    // Opens the input (device 0, float samples, no clipping) for channels at
    // rateHz with framesPerBuffer frames per callback. Capture thread.
    virtual int Open(int channels, double rateHz, int framesPerBuffer, Callback callback, void *user) = 0;
    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual int Close() = 0;
};

class TSoundCapThread : public vyr::Thread {
public:
    static constexpr int kChannels = 2;
    static constexpr int kFramesPerBuffer = 64;
    static constexpr int kRelayIntervalMs = 10; // [ms] between relays while running

    struct Config {
        ICaptureStream *stream = nullptr;              // not owned
        int sampleRateHz = 48000;                      // OutputSampleRate
        int toneHz = 700;                              // the keyer's tone: band toneHz +-16 Hz
        vyr::ThreadId decoderThread = 0;               // receives UM_DEC_MARKSPACE / UM_DEC_FLUSH
        IDecoderPanel *panel = nullptr;                // may be null
        vyr::ManualResetEvent *startEvent = nullptr;   // ThreadStartEvent, may be null
        std::function<void(int failCode)> audioFailed; // posts UM_AUDIO_FAILED to the main window
        std::string folder;                            // where "SoundCapture.wav" goes ("" = current)
    };

    explicit TSoundCapThread(Config config);
    ~TSoundCapThread() override;

    // GUI thread: true until an accepted UM_CAP_START, and after UM_CAP_STOP.
    bool IsStopped() const { return stopped.load(); }
    // GUI thread: opens "SoundCapture.wav" and writes its provisional header;
    // the captured channel-0 samples go into it from now on. 0, or -1.
    int StartCaptureToFile();
    // GUI thread (or this thread at its end): writes what is left, fixes the
    // header sizes and closes the file. 0, or -1 when the file failed.
    int StopCaptureToFile();
    bool CaptureToFile() const { return captureToFile.load(); }
    // GUI thread: centres the filter on toneHz (+-25 Hz, lower edge at least
    // 1 Hz); the audio thread re-designs and primes it before its next buffer.
    void SetFilter(int toneHz);
    // Decoding a WAV file is not offered: reads nothing, returns 0.
    int LoadWave(FILE *file);

    // The signal path: thresholds, spectrum and levels for the panel.
    TCapturePath &Path() { return *path; }
    bool StreamOpen() const { return streamOpen.load(); }
    int LastPaError() const { return lastPaError.load(); }

    // Runs one relay pass at once (tests drive it without timing).
    void RelayNow();

protected:
    void Execute() override;

private:
    class Relay;
    static void CaptureStreamCallback(const float *interleaved, int frames, int channels, void *user);
    int OpenInput();
    void StartStream();
    void StopStream();
    void CloseInput();
    void DrainFileLocked();

    Config config;
    std::unique_ptr<Relay> relay;
    std::unique_ptr<TCapturePath> path;
    std::atomic<bool> streamOpen{false};
    std::atomic<bool> streamStarted{false};
    std::atomic<bool> stopped{true};
    std::atomic<int> lastPaError{0};
    const int failCode = -1;

    std::mutex fileLock; // guards captureFile, captureHeader and the file ring's reading side
    FILE *captureFile = nullptr;
    WavHdr captureHeader{};
    std::atomic<bool> captureToFile{false};
};
