/*
 * Feeds synthetic tones, silence and noise into TCapturePath and checks what it reports. Samples
 * go in as stereo buffers through Feed; marks, spaces and flush requests come out at the sink,
 * notifications at the panel, and levels, thresholds and filter edges are read from the path
 * itself. Results are read as soon as Feed returns, without waiting, so the reports have to arrive
 * from within ProcessBuffer. Two tests go further and run the samples through OfflineReceiver to
 * compare decoded text. The noise has fixed seeds, which makes the tight limits repeatable.
 */
#include "CwSignal.h"
#include "decoder/DecoderPanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace cwtest;

// Keeps reported runs in order, with state 1 as a mark. The ms field receives a count of blocks,
// which equals milliseconds because a block lasts 1 ms: 48 samples at 48000 Hz.
struct LogSink : IMarkSpaceSink {
    void MarkSpace(int state, int blocks) override { runs.push_back({state == 1, blocks}); }
    void Silence(int blocks) override { silences.push_back(blocks); }
    std::vector<KeyRun> runs;
    std::vector<int> silences;
};

// Counts notifications without fetching any data, which lets a test see how the path behaves while
// the view has not yet taken the last result.
struct CountPanel : IDecoderPanel {
    void SpectrumReady() override { ++spectra; }
    void AmplitudeReady() override { ++amplitudes; }
    void ProcessingFailed() override { ++failures; }
    void DecodedTextReady() override {}
    void MarkLampChanged() override {}
    void Beep() override {}
    int spectra = 0, amplitudes = 0, failures = 0;
};

// The phase starts at 0 on each call. Pieces joined by Concat continue smoothly only if a piece
// holds whole cycles, as 150 ms at 700 Hz does with 105.
std::vector<float> Tone(double hz, int rate, double amplitude, int ms)
{
    std::vector<float> v(static_cast<size_t>(ms) * rate / 1000);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate));
    return v;
}

std::vector<float> Silence(int rate, int ms)
{
    return std::vector<float>(static_cast<size_t>(ms) * rate / 1000, 0.0f);
}

std::vector<float> Concat(std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Feeds mono samples as stereo buffers of framesPerBuffer frames.
void Feed(TCapturePath &path, const std::vector<float> &mono, int framesPerBuffer)
{
    std::vector<float> stereo(2 * static_cast<size_t>(framesPerBuffer));
    for (size_t pos = 0; pos < mono.size(); pos += framesPerBuffer) {
        // The last buffer may be shorter. 1600 ms at 48000 Hz are 76800 samples, so buffers of 37
        // end with one of 25 frames; n is passed on so that old samples behind it are not read.
        const int n = static_cast<int>(std::min<size_t>(framesPerBuffer, mono.size() - pos));
        for (int i = 0; i < n; ++i)
            stereo[2 * i] = stereo[2 * i + 1] = mono[pos + i];
        path.ProcessBuffer(stereo.data(), n, 2);
    }
}

TEST(TCapturePath, EverySampleIsAnalysedInOneMillisecondBlocksWhateverTheBufferSize)
{
    // 500 ms silence, 200 ms tone, 500 ms silence, 100 ms tone, 300 ms silence.
    const auto signal = Concat({Silence(48000, 500), Tone(700, 48000, 0.5, 200), Silence(48000, 500),
                                Tone(700, 48000, 0.5, 100), Silence(48000, 300)});
    std::vector<KeyRun> reference;
    // Apart from 480, which is ten whole blocks, these sizes do not line up with the 48-sample
    // block. Blocks then have to be carried over from one buffer to the next without losing a
    // sample.
    for (int frames : {64, 37, 480, 1, 4096}) {
        LogSink sink;
        CountPanel panel;
        TCapturePath path(48000, 700, &sink, &panel);
        EXPECT_EQ(path.BlockLength(), 48);
        Feed(path, signal, frames);
        // Room for 1024 levels is more than the 400 expected, so the array size cannot hide
        // surplus ones.
        TLevelPoint levels[1024];
        EXPECT_EQ(path.TakeLevels(levels, 1024), 1600u / 4)
            << frames << " frames: one level per four 1-ms blocks";
        // The signal has five parts but four runs: a run is reported when the next one starts, and
        // the closing 300 ms of silence is still open. ASSERT protects the indexing below.
        ASSERT_EQ(sink.runs.size(), 4u) << frames << " frames";
        EXPECT_FALSE(sink.runs[0].mark);
        EXPECT_NEAR(sink.runs[0].ms, 515, 15) << "first space: its blocks, one more, and the filter's delay";
        EXPECT_NEAR(sink.runs[1].ms, 210, 15) << "mark lengths are milliseconds, with the filter's ring-down";
        EXPECT_NEAR(sink.runs[2].ms, 500, 12);
        EXPECT_NEAR(sink.runs[3].ms, 100, 12);
        // The first size, 64, supplies the reference. The other sizes must match it to the block,
        // a stricter check than the tolerances above, which allow for the filter.
        if (reference.empty())
            reference = sink.runs;
        for (size_t i = 0; i < reference.size(); ++i)
            EXPECT_EQ(sink.runs[i].ms, reference[i].ms) << frames << " frames, run " << i;
    }
}

TEST(TCapturePath, DecodesAtEverySampleRate)
{
    // rate / 1000 is an integer division, so 11025 counts as 11. The amplitudes run from about
    // 0.083 at 8000 Hz to 1.0, full scale, at 96000 Hz.
    for (int rate : {8000, 11025, 44100, 48000, 96000}) {
        // A block level is its peak over the samples per block, so one tone
        // reads lower at higher rates: keep the level the same for every rate.
        const double amplitude = 0.5 * (rate / 1000) / 48.0;
        OfflineReceiver rx(rate, 700);
        rx.Feed(ShapedCw(KeyText("paris de q0xyz", 20), 700, rate, amplitude));
        EXPECT_EQ(Normalised(rx.Text()), "paris de q0xyz") << rate << " Hz";
    }
}

TEST(TCapturePath, Thresholds)
{
    // Take care with the similar names: thresholdMin is an input, the manual minimum given to the
    // path, while minThreshold and maxThreshold are the limits for the threshold found after 3 s.
    // In the automatic silence row the result is 1 despite an input of 180, so the manual minimum
    // plays no part there.
    struct Row {
        const char *what;
        double amplitude; // steady 700 Hz tone, 0 = silence
        double noiseRms;  // white noise added
        bool autoThreshold;
        int thresholdMin;
        int minThreshold, maxThreshold;
    } rows[] = {
        {"digital silence, auto threshold: the lowest floor", 0.0, 0.0, true, 180, 1, 1},
        {"silence, manual threshold 400", 0.0, 0.0, false, 400, 400, 400},
        {"silence, manual threshold 50", 0.0, 0.0, false, 50, 50, 50},
        {"steady tone of level 512: half of it", 0.75, 0.0, true, 180, 250, 257},
        {"steady tone, manual minimum above half its level", 0.75, 0.0, false, 400, 400, 400},
        {"noise alone: the floor sits above it", 0.0, 0.01, true, 180, 1, 3},
        {"noise ten times louder: so does the floor", 0.0, 0.1, true, 180, 7, 20},
    };
    for (const auto &r : rows) {
        // Built without sink or panel, so the path must work with both null; the results are read
        // from its own values.
        TCapturePath path(48000, 700, nullptr, nullptr);
        path.autoThreshold = r.autoThreshold;
        path.decodeThresholdMin = r.thresholdMin;
        std::vector<float> signal =
            r.amplitude > 0 ? Tone(700, 48000, r.amplitude, 3000) : Silence(48000, 3000);
        if (r.noiseRms > 0) {
            const auto noise = WhiteNoise(signal.size(), r.noiseRms, 99);
            for (size_t i = 0; i < signal.size(); ++i)
                signal[i] += noise[i];
        }
        Feed(path, signal, 64);
        EXPECT_GE(path.decodeThreshold.load(), r.minThreshold) << r.what;
        EXPECT_LE(path.decodeThreshold.load(), r.maxThreshold) << r.what;
        if (r.amplitude > 0) {
            // For amplitude 0.75 this is 0.75 * 32767 / 48, cut to 511. Half of it is about 256,
            // which explains the range 250 to 257 in the automatic row.
            EXPECT_NEAR(path.lastLevel.load(), static_cast<int>(r.amplitude * 32767 / 48), 3) << r.what;
        }
    }
}

// The same tone has to read the same at all four rates: 0.5 * 32767 / 48 is about 341, with the
// divisor 48 fixed and not taken from the rate.
TEST(TCapturePath, LevelsDoNotDependOnTheSampleRate)
{
    for (int rate : {8000, 44100, 48000, 96000}) {
        TCapturePath path(rate, 700, nullptr, nullptr);
        Feed(path, Tone(700, rate, 0.5, 1000), 64);
        // 8 samples a block at 8000 Hz catch the peak less closely.
        EXPECT_NEAR(path.lastLevel.load(), 341, 8) << rate << " Hz";
    }
}

TEST(TCapturePath, NoiseAloneMakesNoMarksAndATenDecibelToneDecodes)
{
    // White noise over the whole band at -30 dBFS RMS: only a few short
    // bursts at most, none as long as a dot at 40 wpm.
    LogSink quiet;
    TCapturePath path(48000, 700, &quiet, nullptr);
    Feed(path, WhiteNoise(48000 * 5, 0.03, 7), 64);
    for (const auto &r : quiet.runs)
        if (r.mark) {
            // A dot at 40 wpm lasts 60000 / (40 * 50) = 30 ms, so shorter bursts cannot pass for
            // one.
            EXPECT_LT(r.ms, 30);
        }
    // The same noise under a clean keyed tone decodes.
    std::vector<float> signal = ShapedCw(KeyText("paris de q0xyz", 25), 700, 48000, 0.05);
    // Over the whole band the tone's power is 0.05² / 2 = 0.00125 against 0.0009 for the noise,
    // just about 1.4 dB more. Decoding therefore depends on the path's band-pass removing most of
    // the noise.
    const auto noise = WhiteNoise(signal.size(), 0.03, 8);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] += noise[i];
    OfflineReceiver rx(48000, 700);
    rx.Feed(signal);
    EXPECT_EQ(Normalised(rx.Text()), "paris de q0xyz");
}

TEST(TCapturePath, AMarkHoldsThroughADipAboveFourFifthsOfTheThreshold)
{
    // A 0.5 tone reads ~341 against a threshold of half of it (~170): the
    // mark ends only at ~136 or below (the envelope sinks a little during a
    // 30 ms dip). Levels of the dips: ~184, ~68, 0.
    const struct {
        double dipAmplitude;
        size_t marks;
    } rows[] = {{0.27, 1}, {0.1, 2}, {0.0, 2}};
    for (const auto &r : rows) {
        LogSink sink;
        TCapturePath path(48000, 700, &sink, nullptr);
        // 150 ms and 30 ms at 700 Hz are 105 and 21 whole cycles, so the level changes at zero
        // crossings. No jump in the wave disturbs the dip.
        Feed(path,
             Concat({Silence(48000, 300), Tone(700, 48000, 0.5, 150), Tone(700, 48000, r.dipAmplitude, 30),
                     Tone(700, 48000, 0.5, 150), Silence(48000, 300)}),
             64);
        size_t marks = 0;
        for (const auto &run : sink.runs)
            marks += run.mark ? 1 : 0;
        EXPECT_EQ(marks, r.marks) << "dip to " << r.dipAmplitude;
    }
}

// One path is used throughout and its state carries over between the calls, so the order of the
// feeds matters: the later silence lengthens the earlier one instead of starting a new count.
TEST(TCapturePath, LongSilenceAfterAMarkAsksForOneFlush)
{
    LogSink sink;
    TCapturePath path(48000, 700, &sink, nullptr);
    Feed(path, Silence(48000, 3000), 64);
    EXPECT_TRUE(sink.silences.empty()) << "no flush before any mark";
    Feed(path, Concat({Tone(700, 48000, 0.5, 100), Silence(48000, 1490)}), 64);
    EXPECT_TRUE(sink.silences.empty()) << "1.49 s is not long enough";
    // Extends the open silence from 1.49 s to 4.49 s, well past the limit, so a path that repeated
    // its request would be caught.
    Feed(path, Silence(48000, 3000), 64);
    ASSERT_EQ(sink.silences.size(), 1u) << "one flush however long the silence";
    // The request carries the fixed limit, not the length of the silence so far.
    EXPECT_EQ(sink.silences[0], TCapturePath::kFlushBlocks);
    Feed(path, Concat({Tone(700, 48000, 0.5, 100), Silence(48000, 1600)}), 64);
    EXPECT_EQ(sink.silences.size(), 2u) << "the next mark arms it again";
}

TEST(TCapturePath, BandRequestMovesTheFilter)
{
    LogSink sink;
    TCapturePath path(48000, 700, &sink, nullptr);
    // A fixed threshold: in digital silence the automatic one would also
    // take what leaks through the filter's skirts.
    path.autoThreshold = false;
    // The starting band belongs to the 700 Hz given to the constructor. The new edges are read
    // after samples have been fed, not right after the request.
    EXPECT_NEAR(path.Filter().LowHz(), 684, 1e-6);
    path.RequestBand(975, 1025);
    Feed(path,
         Concat({Silence(48000, 300), Tone(700, 48000, 0.5, 200), Silence(48000, 300),
                 Tone(1000, 48000, 0.5, 200), Silence(48000, 300)}),
         64);
    EXPECT_NEAR(path.Filter().LowHz(), 975, 1e-3);
    EXPECT_NEAR(path.Filter().HighHz(), 1025, 1e-3);
    int marks = 0;
    for (const auto &r : sink.runs)
        if (r.mark) {
            ++marks;
            EXPECT_NEAR(r.ms, 200, 15) << "the 1000 Hz tone";
        }
    EXPECT_EQ(marks, 1) << "the 700 Hz tone is outside the new band";

    // The requested band, 23975 to 24025 Hz, reaches beyond half the sample rate, where a digital
    // filter cannot be designed. The upper edge has to be pulled below 24000 Hz.
    path.RequestBand(24000 - 25, 24000 + 25); // a click at the right edge of the spectrum
    Feed(path, Tone(700, 48000, 0.5, 50), 64);
    EXPECT_LT(path.Filter().HighHz(), 24000.0);
}

TEST(TCapturePath, BadSamplesAreReportedOnce)
{
    CountPanel panel;
    TCapturePath path(48000, 700, nullptr, &panel);
    // 128 values are 64 frames of two channels, and all of them are NaN.
    std::vector<float> bad(128, std::nanf(""));
    // Both calls return the error, but the panel is told once. A continuous run of bad input thus
    // does not flood the view with messages.
    EXPECT_EQ(path.ProcessBuffer(bad.data(), 64, 2), -1);
    EXPECT_EQ(path.ProcessBuffer(bad.data(), 64, 2), -1);
    EXPECT_EQ(panel.failures, 1);
    EXPECT_EQ(path.ProcessBuffer(nullptr, 64, 2), -1);
    std::vector<float> good(128, 0.0f);
    EXPECT_EQ(path.ProcessBuffer(good.data(), 64, 2), 0) << "the path goes on after bad input";
}

TEST(TCapturePath, SpectrumIsCoalescedAndShowsTheTone)
{
    CountPanel panel;
    TCapturePath path(48000, 700, nullptr, &panel);
    Feed(path, Tone(3000, 48000, 0.5, 100), 64);
    EXPECT_EQ(panel.spectra, 1) << "no new spectrum until the view took the last one";
    float mags[TCapturePath::kBins];
    path.TakeSpectrum(mags);
    // The search starts at bin 1 because bin 0 holds the constant part of the signal, not a tone.
    int best = 1;
    for (int k = 1; k < TCapturePath::kBins; ++k)
        if (mags[k] > mags[best])
            best = k;
    // 3000 / 93.75 is exactly 32, so the tone sits in the middle of its bin and the peak is
    // unambiguous.
    EXPECT_EQ(best, 32) << "3000 Hz is bin 32 of 93.75 Hz";
    // TakeSpectrum has released the view, so just 10 ms more, 480 samples, bring the second
    // notification.
    Feed(path, Tone(3000, 48000, 0.5, 10), 64);
    EXPECT_EQ(panel.spectra, 2);
    // The levels were never taken in this test, so the amplitude notification stays at one even
    // though more samples followed.
    EXPECT_EQ(panel.amplitudes, 1);
}

} // namespace
