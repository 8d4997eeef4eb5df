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
    // The spectrum looks at the last 512 samples (10.7 ms at 48000 Hz), so
    // that its bins (93.75 Hz) resolve a tone well enough for "Auto goto max"
    // to centre a +-25 Hz filter on it; magnitudes are scaled by 64 / 512 so
    // that a tone draws as high as on a 64-sample spectrum.
    static constexpr int kSpectrumInput = 512;       // samples per spectrum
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

    // Level unit: a block's peak filtered amplitude [16-bit units] / 48 (the
    // block length at 48000 Hz), whatever the sample rate.
    static constexpr double kLevelDivisor = 48.0;
    // "Auto threshold": the floor is kNoiseFactor x the noise level measured
    // between marks, and at least kFloorMin (a -57 dBFS tone), so a clean
    // tone from -40 to 0 dBFS decodes and noise alone does not.
    static constexpr double kNoiseFactor = 9.0;
    static constexpr double kFloorMin = 1.0;

    // Shared with the GUI (the main window's values of the same names).
    std::atomic<int> decodeThreshold{180};    // current threshold [level units]
    std::atomic<int> decodeThresholdMin{180}; // floor when auto threshold is off
    std::atomic<bool> autoThreshold{true};    // "Auto threshold": floor from the noise
    std::atomic<int> lastLevel{0};            // level of the last envelope step

    // Read-only views for tests and the panel.
    int BlockLength() const { return blockLength; }
    double EnvelopeValue() const { return envelope; }
    double NoiseLevel() const { return noiseLevel; }
    const CFiltreBP &Filter() const { return filter; }

private:
    bool Process(const float *interleaved, int frames, int channels); // false: bad samples
    void ApplyBandRequest();
    void EndBlock(double level);
    void TrackNoise(double level);
    double AutoFloor() const;

    static constexpr double kNoiseStart = 10.0; // [level units]
    static constexpr int kNoiseWarmSteps = 188; // one second of envelope steps
    static constexpr double kNoiseMin = 0.01, kNoiseMax = 1e6;
    static constexpr double kNoiseUp = 0.002, kNoiseDown = 0.02; // per envelope step

    IMarkSpaceSink *sink;
    IDecoderPanel *panel;

    CFiltreBP filter;
    FFT fft;
    static constexpr float kSpectrumScale = 64.0f / kSpectrumInput;
    float fftInput[kSpectrumInput] = {};
    float spectrumRing[kSpectrumInput] = {}; // channel 0 [16-bit units], newest at spectrumIndex - 1
    int spectrumIndex = 0;
    float magnitudeWork[kBins] = {};
    std::atomic<float> magnitudes[kBins] = {};
    int16_t sampleRing[kRingSize] = {};
    int ringIndex = 0;
    int ringSize = kRingSize;

    // Processing state (the whole life of the path).
    int bufferCounter = 0;
    int blockLength = 48;        // samples per block: one millisecond
    int blockFill = 0;           // samples of the current block so far
    int blockPeak = 0;           // peak |filtered| of the current block
    double envelope = 0.0;       // adaptive envelope of the block levels
    double noiseLevel = 0.0;     // low quantile of the levels: the noise between marks
    int noiseSteps = 0;          // envelope steps seen by the noise tracker, up to kNoiseWarmSteps
    double thresholdLevel = 0.0; // the threshold in force [level units]
    int stepCounter = 0;         // 0..3: which block of four updates the envelope
    bool markState = false;
    bool previousState = false;
    int runBlocks = 0;         // blocks since the last state change
    bool silenceArmed = false; // a mark ended and its space is not flushed yet

    std::atomic<uint64_t> pendingBand{0};  // two floats: low, high [Hz]
    float bandLow = 0.0f, bandHigh = 0.0f; // the band last designed by a request [Hz]
    std::atomic<bool> bandPending{false};

    std::atomic<bool> spectrumPending{false};
    std::atomic<bool> levelsPending{false};
    std::atomic<bool> failureReported{false};
    TSpscRing<TLevelPoint> levelRing{1024};

    std::atomic<bool> fileCapture{false};
    std::atomic<uint64_t> droppedFileSamples{0};
    TSpscRing<int16_t> fileRing{kFileRingSamples};
};
