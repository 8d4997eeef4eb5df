/*
 * Keys text as shaped CW at 700 Hz, feeds the samples to an OfflineReceiver at 48000 Hz and
 * compares the text that comes out. One test runs through speeds with and without noise, the other
 * looks at the blanks that long silences leave between words.
 */
#include "CwSignal.h"

#include <gtest/gtest.h>

namespace {

using namespace cwtest;

TEST(ReceivePath, ShapedCwDecodesAtEverySpeed)
{
    struct Row {
        const char *what;
        int wpm;
        double noiseRms; // white noise over the whole band, -1..1 units
    } rows[] = {
        {"15 wpm, clean", 15, 0.0},  {"20 wpm, clean", 20, 0.0},  {"30 wpm, clean", 30, 0.0},
        {"40 wpm, clean", 40, 0.0},  {"15 wpm, noisy", 15, 0.05}, {"20 wpm, noisy", 20, 0.05},
        {"30 wpm, noisy", 30, 0.05}, {"40 wpm, noisy", 40, 0.05},
    };
    const std::string source = "paris cq de q0xyz test 599 73";
    for (const auto &r : rows) {
        std::vector<float> signal = ShapedCw(KeyText(source, r.wpm), 700, 48000, 0.7);
        if (r.noiseRms > 0) {
            // The seed depends on the speed alone (1249 at 15 wpm), so a row gets the same noise
            // in every run.
            const auto noise = WhiteNoise(signal.size(), r.noiseRms, 1234u + r.wpm);
            for (size_t i = 0; i < signal.size(); ++i)
                signal[i] += noise[i];
        }
        OfflineReceiver rx(48000, 700);
        rx.Feed(signal);
        EXPECT_EQ(Normalised(rx.Text()), source) << r.what;
    }
}

} // namespace

namespace {

TEST(ReceivePath, WordsAfterLongPausesAreSeparatedByOneBlank)
{
    const auto pause = std::vector<float>(2 * 48000, 0.0f);
    std::vector<float> signal;
    for (const char *word : {"paris", "de", "q0xyz"}) {
        const auto keyed = ShapedCw(KeyText(word, 20), 700, 48000, 0.7);
        signal.insert(signal.end(), keyed.begin(), keyed.end());
        signal.insert(signal.end(), pause.begin(), pause.end());
    }
    OfflineReceiver rx(48000, 700);
    rx.Feed(signal);
    // Compared without Normalised, because the number of blanks is what counts here. The pause
    // after the last word gives the final one.
    EXPECT_EQ(rx.Text(), "paris de q0xyz ");
}

} // namespace
