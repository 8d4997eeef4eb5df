#include "decoder/CapturePath.h"

#include "decoder/DecoderPanel.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

constexpr double kSampleScale = 32767.0; // float -1..1 to 16-bit units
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
    noiseLevel = kNoiseStart;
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
    // The band the filter already has is kept as it is: a re-design jolts
    // the filter's histories, and "Auto goto max" asks again and again.
    if (low == bandLow && high == bandHigh)
        return;
    if (filter.Design(low, high) == 0) {
        filter.Prime(sampleRing, ringSize, ringIndex);
        bandLow = low;
        bandHigh = high;
    }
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
        spectrumRing[spectrumIndex] = std::isfinite(x) ? static_cast<float>(x) : 0.0f;
        spectrumIndex = (spectrumIndex + 1) % kSpectrumInput;
        if (toFile && !fileRing.Push(raw))
            droppedFileSamples.fetch_add(1, std::memory_order_relaxed);

        const double y = filter.Filter(std::isfinite(x) ? x : 0.0);
        const double ay = std::fabs(std::trunc(y));
        blockPeak = std::max(blockPeak, ay >= 2147483647.0 ? 2147483647 : static_cast<int>(ay));
        if (++blockFill == blockLength) {
            // The same tone reads the same level at every sample rate.
            EndBlock(blockPeak / kLevelDivisor);
            blockFill = 0;
            blockPeak = 0;
        }
    }
    // Every other buffer a spectrum of the samples up to this one's end is
    // due. It is computed only when a view
    // will see it: none is attached, or the last one has not been taken yet.
    if (bufferCounter % 2 == 0) {
        if (panel != nullptr && !spectrumPending.load(std::memory_order_acquire)) {
            // The last kSpectrumInput samples, oldest first.
            const int head = spectrumIndex;
            std::copy(spectrumRing + head, spectrumRing + kSpectrumInput, fftInput);
            std::copy(spectrumRing, spectrumRing + head, fftInput + (kSpectrumInput - head));
            fft.Compute(fftInput, magnitudeWork);
            for (int k = 0; k < kBins; ++k)
                magnitudes[k].store(magnitudeWork[k] * kSpectrumScale, std::memory_order_relaxed);
            spectrumPending.store(true, std::memory_order_release);
            panel->SpectrumReady();
        }
        bufferCounter = 0;
    }

    ++bufferCounter;
    return !failed;
}

void TCapturePath::EndBlock(double level)
{
    if (stepCounter == 0) {
        lastLevel.store(static_cast<int>(level), std::memory_order_relaxed);
        if (level > envelope)
            envelope += (level - envelope) * kAttack;
        if (envelope > level)
            envelope -= (envelope - level) * (markState ? kDecayInMark : kDecayInSpace);
        TrackNoise(level);
        double threshold = envelope * 0.5;
        if (autoThreshold.load(std::memory_order_relaxed))
            threshold = std::max(threshold, AutoFloor());
        else
            threshold =
                std::max(threshold, static_cast<double>(decodeThresholdMin.load(std::memory_order_relaxed)));
        thresholdLevel = threshold;
        const int shown = static_cast<int>(std::min(threshold, 2147483647.0));
        decodeThreshold.store(shown, std::memory_order_relaxed);
        levelRing.Push({static_cast<int>(level), shown}); // a full ring only loses strip columns
        if (panel != nullptr && !levelsPending.exchange(true, std::memory_order_acq_rel))
            panel->AmplitudeReady();
    }
    stepCounter = (stepCounter + 1) % 4;

    // A mark lasts until the level falls to 4/5 of the threshold: in noise
    // the level dips inside an element, and a cut there would split a dash
    // into two letters.
    markState = previousState ? level > 0.8 * thresholdLevel : level > thresholdLevel;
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

void TCapturePath::TrackNoise(double level)
{
    // A low quantile of the levels, whether keyed or not: it steps down ten
    // times faster than up, so it settles where about one level in eleven
    // lies below it, which is the noise between marks even while a station
    // keys half of the time. Multiplicative steps follow any line level;
    // small ones keep the floor steady (it halves in 0.2 s, doubles in 2 s).
    // For the first second it moves five times faster, to find the line's
    // level from its start value.
    if (markState)
        return; // between marks only: a long dash or a tuning carrier is no noise
    const double speed = noiseSteps < kNoiseWarmSteps ? 5.0 : 1.0;
    if (noiseSteps < kNoiseWarmSteps)
        ++noiseSteps;
    if (level < noiseLevel)
        noiseLevel *= 1.0 - kNoiseDown * speed;
    else
        noiseLevel *= 1.0 + kNoiseUp * speed;
    noiseLevel = std::clamp(noiseLevel, kNoiseMin, kNoiseMax);
}

double TCapturePath::AutoFloor() const
{
    return std::max(kNoiseFactor * noiseLevel, kFloorMin);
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
