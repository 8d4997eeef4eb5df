#include "decoder/CapturePath.h"

#include "decoder/DecoderPanel.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

constexpr double kSampleScale = 32767.0; // float -1..1 to 16-bit units
constexpr int kAutoThresholdFloor = 200;
constexpr double kAttack = 0.5;
constexpr double kDecayInMark = 0.1;
constexpr double kDecayInSpace = 0.002;

int16_t ToInt16(double x)
{
    const double t = std::trunc(x);
    if (!(t >= -32768.0)) // also catches NaN
        return t > 0.0 ? 32767 : -32768;
    return static_cast<int16_t>(std::min(t, 32767.0));
}

uint64_t PackBand(double lowHz, double highHz)
{
    const uint64_t lo = std::bit_cast<uint32_t>(static_cast<float>(lowHz));
    const uint64_t hi = std::bit_cast<uint32_t>(static_cast<float>(highHz));
    return lo | (hi << 32);
}

} // namespace

TCapturePath::TCapturePath(int sampleRateHz, int toneHz, IMarkSpaceSink *sink_, IDecoderPanel *panel_)
    : sink(sink_), panel(panel_)
{
    filter.sampleRate = sampleRateHz;
    filter.Design(toneHz - 16.0, toneHz + 16.0); // in double: the tone comes from the settings file
    fft.Init(kSpectrumInput, kBins, false, -1.0f);
    // One block is one millisecond of samples; blocks run on across buffers.
    blockLength = std::max(1, sampleRateHz / 1000);
}

void TCapturePath::RequestBand(double lowHz, double highHz)
{
    pendingBand.store(PackBand(lowHz, highHz), std::memory_order_relaxed);
    bandPending.store(true, std::memory_order_release);
}

void TCapturePath::ApplyBandRequest()
{
    if (!bandPending.exchange(false, std::memory_order_acquire))
        return;
    const uint64_t band = pendingBand.load(std::memory_order_relaxed);
    const float low = std::bit_cast<float>(static_cast<uint32_t>(band));
    const float high = std::bit_cast<float>(static_cast<uint32_t>(band >> 32));
    if (filter.Design(low, high) == 0)
        filter.Prime(sampleRing, ringSize, ringIndex);
}

void TCapturePath::SetFileCapture(bool on)
{
    fileCapture.store(on, std::memory_order_release);
}

int TCapturePath::ProcessBuffer(const float *interleaved, int frames, int channels)
{
    if (interleaved == nullptr || frames <= 0 || channels <= 0)
        return -1;
    bool failed = false;
    try {
        failed = !Process(interleaved, frames, channels);
    } catch (...) {
        failed = true;
    }
    if (failed) {
        // Once per capture: a broken input must not flood the GUI.
        if (panel != nullptr && !failureReported.exchange(true))
            panel->ProcessingFailed();
        return -1;
    }
    return 0;
}

bool TCapturePath::Process(const float *interleaved, int frames, int channels)
{
    ApplyBandRequest();

    // Every other buffer a spectrum is due. It is computed only when a view
    // will see it: none is attached, or the last one has not been taken yet.
    if (bufferCounter % 2 == 0) {
        if (panel != nullptr && !spectrumPending.load(std::memory_order_acquire)) {
            const int n = std::min(frames, kSpectrumInput);
            for (int i = 0; i < n; ++i)
                fftInput[i] =
                    static_cast<float>(interleaved[static_cast<size_t>(i) * channels] * kSampleScale);
            std::fill(fftInput + n, fftInput + kSpectrumInput, 0.0f);
            fft.Compute(fftInput, magnitudeWork);
            for (int k = 0; k < kBins; ++k)
                magnitudes[k].store(magnitudeWork[k], std::memory_order_relaxed);
            spectrumPending.store(true, std::memory_order_release);
            panel->SpectrumReady();
        }
        bufferCounter = 0;
    }

    const bool toFile = fileCapture.load(std::memory_order_acquire);
    bool failed = false;
    for (int i = 0; i < frames; ++i) {
        const double x = interleaved[static_cast<size_t>(i) * channels] * kSampleScale;
        if (!std::isfinite(x))
            failed = true;
        const int16_t raw = ToInt16(x);
        if (ringIndex >= ringSize)
            ringIndex = 0;
        sampleRing[ringIndex++] = raw;
        if (toFile && !fileRing.Push(raw))
            droppedFileSamples.fetch_add(1, std::memory_order_relaxed);

        const double y = filter.Filter(std::isfinite(x) ? x : 0.0);
        const double ay = std::fabs(std::trunc(y));
        blockPeak = std::max(blockPeak, ay >= 2147483647.0 ? 2147483647 : static_cast<int>(ay));
        if (++blockFill == blockLength) {
            EndBlock(blockPeak / blockLength);
            blockFill = 0;
            blockPeak = 0;
        }
    }
    ++bufferCounter;
    return !failed;
}

void TCapturePath::EndBlock(int level)
{
    if (stepCounter == 0) {
        lastLevel.store(level, std::memory_order_relaxed);
        if (level > envelope)
            envelope += (level - envelope) * kAttack;
        if (envelope > level)
            envelope -= (envelope - level) * (markState ? kDecayInMark : kDecayInSpace);
        int threshold = static_cast<int>(envelope * 0.5);
        if (autoThreshold.load(std::memory_order_relaxed))
            threshold = std::max(threshold, kAutoThresholdFloor);
        else
            threshold = std::max(threshold, decodeThresholdMin.load(std::memory_order_relaxed));
        decodeThreshold.store(threshold, std::memory_order_relaxed);
        levelRing.Push({level, threshold}); // a full ring only loses strip columns
        if (panel != nullptr && !levelsPending.exchange(true, std::memory_order_acq_rel))
            panel->AmplitudeReady();
    }
    stepCounter = (stepCounter + 1) % 4;

    // A mark lasts until the level falls to 4/5 of the threshold: in noise
    // the level dips inside an element, and a cut there would split a dash
    // into two letters.
    const int threshold = decodeThreshold.load(std::memory_order_relaxed);
    markState = previousState ? 5LL * level > 4LL * threshold : level > threshold;
    if (runBlocks < INT_MAX) // a run of weeks stays the longest length
        ++runBlocks;
    if (markState != previousState) {
        if (sink != nullptr)
            sink->MarkSpace(previousState ? 1 : 0, runBlocks);
        runBlocks = 0;
        silenceArmed = previousState; // a space begins after a mark
    } else if (!markState && silenceArmed && runBlocks >= kFlushBlocks) {
        silenceArmed = false;
        if (sink != nullptr)
            sink->Silence(runBlocks);
    }
    previousState = markState;
}

void TCapturePath::TakeSpectrum(float *out)
{
    // Copied before the next one is allowed, so one view never mixes two.
    for (int k = 0; k < kBins; ++k)
        out[k] = magnitudes[k].load(std::memory_order_relaxed);
    spectrumPending.store(false, std::memory_order_release);
}

size_t TCapturePath::TakeLevels(TLevelPoint *out, size_t max)
{
    levelsPending.store(false, std::memory_order_release);
    return levelRing.Pop(out, max);
}
