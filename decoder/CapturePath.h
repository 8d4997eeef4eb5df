// The capture signal path: what the audio callback does with every buffer.
// It filters channel 0 around the tone, measures the level of each
// one-millisecond block, follows it with an envelope that sets the detection
// threshold, decides mark or space per block and reports every finished run
// to the decoder; every other buffer it also computes the spectrum for the
// view, when the view has taken the previous one.
//
//        level of a block (peak |filtered| / block length)
//          |      ____________                ________
//          |     /            \              /        \        threshold =
//   thr ---|----/--------------\------------/----------\---    envelope / 2
//   4/5 thr|- -/- - - - - - - - \- - - - - / - - - - - -\ -    (>= floor)
//          |___/                 \_________/              \_
//              ^ mark begins      ^ mark ends: MarkSpace(1, blocks)
//              MarkSpace(0, blocks of the space before it)
//
// A mark begins above the threshold and ends at 4/5 of it or below, so that
// noise dips inside an element do not cut it.
//
// Thread use: ProcessBuffer runs on the audio callback thread only; it never
// blocks, allocates or logs. The GUI talks to it through atomics
// (thresholds, auto threshold, band requests) and takes the spectrum, the
// level columns and the capture-file samples through lock-free hand-overs.
// All memory is allocated by the constructor.
#pragma once

#include "decoder/Fft.h"
#include "decoder/FiltreBP.h"
#include "decoder/SpscRing.h"

#include <atomic>
#include <cstdint>

class IDecoderPanel;

// Where the path sends what it detected. Called on the audio thread; the
// implementation must not block (the capture thread posts thread messages).
class IMarkSpaceSink {
public:
    virtual ~IMarkSpaceSink() = default;
    // A run ended: state 1 a mark, 0 a space; its length in blocks [ms].
    virtual void MarkSpace(int state, int blocks) = 0;
    // The space after a mark has lasted flushBlocks [ms] and goes on: the
    // decoder should decode what is pending.
    virtual void Silence(int blocks) = 0;
};

// One column of the amplitude strip.
struct TLevelPoint {
    int level;     // block level [16-bit units / block length]
    int threshold; // decodeThreshold at that step
};

class TCapturePath {
public:
    static constexpr int kSpectrumInput = 64;        // samples per spectrum block
    static constexpr int kBins = 256;                // magnitude bins
    static constexpr int kRingSize = 64;             // raw samples kept for priming
    static constexpr int kFlushBlocks = 1500;        // 1.5 s of silence after a mark
    static constexpr int kFileRingSamples = 1 << 17; // ~2.7 s at 48000 Hz

    // sampleRateHz: OutputSampleRate; toneHz: the keyer's tone, the band is
    // toneHz +-16 Hz. sink and panel may be null (nothing is reported).
    TCapturePath(int sampleRateHz, int toneHz, IMarkSpaceSink *sink, IDecoderPanel *panel);
    TCapturePath(const TCapturePath &) = delete;
    TCapturePath &operator=(const TCapturePath &) = delete;

    // Audio thread. interleaved: frames x channels floats in -1..1; the path
    // takes channel 0. Returns 0, or -1 when the buffer could not be processed.
    int ProcessBuffer(const float *interleaved, int frames, int channels);

    // Any thread: asks for the band lowHz..highHz; the audio thread designs it
    // and primes it with the recent raw samples before its next buffer, so a
    // re-design never overlaps the filtering of a block.
    void RequestBand(double lowHz, double highHz);

    // GUI thread: copies the last magnitudes (kBins values); the next
    // spectrum is computed (and SpectrumReady called) from then on.
    void TakeSpectrum(float *out);
    // GUI thread: takes up to max queued level columns; allows the next
    // AmplitudeReady.
    size_t TakeLevels(TLevelPoint *out, size_t max);
    // Capture thread: takes up to max queued 16-bit samples for the file.
    size_t TakeFileSamples(int16_t *out, size_t max) { return fileRing.Pop(out, max); }
    // Any thread: channel-0 samples go to the file ring while this is on.
    void SetFileCapture(bool on);
    bool FileCapture() const { return fileCapture.load(std::memory_order_acquire); }
    // Samples the file ring had to drop because nobody drained it.
    uint64_t DroppedFileSamples() const { return droppedFileSamples.load(std::memory_order_relaxed); }

    // Shared with the GUI (the main window's values of the same names).
    std::atomic<int> decodeThreshold{180};    // current threshold [level units]
    std::atomic<int> decodeThresholdMin{180}; // floor when auto threshold is off
    std::atomic<bool> autoThreshold{true};    // "Auto threshold": floor 200
    std::atomic<int> lastLevel{0};            // level of the last envelope step

    // Read-only views for tests and the panel.
    int BlockLength() const { return blockLength; }
    double EnvelopeValue() const { return envelope; }
    const CFiltreBP &Filter() const { return filter; }

private:
    bool Process(const float *interleaved, int frames, int channels); // false: bad samples
    void ApplyBandRequest();
    void EndBlock(int level);

    IMarkSpaceSink *sink;
    IDecoderPanel *panel;

    CFiltreBP filter;
    FFT fft;
    float fftInput[kSpectrumInput] = {};
    float magnitudeWork[kBins] = {};
    std::atomic<float> magnitudes[kBins] = {};
    int16_t sampleRing[kRingSize] = {};
    int ringIndex = 0;
    int ringSize = kRingSize;

    // Processing state (the whole life of the path).
    int bufferCounter = 0;
    int blockLength = 48;  // samples per block: one millisecond
    int blockFill = 0;     // samples of the current block so far
    int blockPeak = 0;     // peak |filtered| of the current block
    double envelope = 0.0; // adaptive envelope of the block levels
    int stepCounter = 0;   // 0..3: which block of four updates the envelope
    bool markState = false;
    bool previousState = false;
    int runBlocks = 0;         // blocks since the last state change
    bool silenceArmed = false; // a mark ended and its space is not flushed yet

    std::atomic<uint64_t> pendingBand{0}; // two floats: low, high [Hz]
    std::atomic<bool> bandPending{false};

    std::atomic<bool> spectrumPending{false};
    std::atomic<bool> levelsPending{false};
    std::atomic<bool> failureReported{false};
    TSpscRing<TLevelPoint> levelRing{1024};

    std::atomic<bool> fileCapture{false};
    std::atomic<uint64_t> droppedFileSamples{0};
    TSpscRing<int16_t> fileRing{kFileRingSamples};
};
