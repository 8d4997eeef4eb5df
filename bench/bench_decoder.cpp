// The receive path in noise and its speed.
//
// Character error rate: 100 random five-character groups at 20 wpm, tone
// 700 Hz, 48000 Hz, shaped CW (5 ms raised-cosine edges, 1:3:7 timing) at
// 0.5 of full scale, plus white noise band-limited to 300..3300 Hz at a given
// SNR (tone power while keyed over noise power), through the capture path
// and the decoder exactly as the capture callback and the decoder thread run
// them. Errors are the edit distance between the decoded and the sent text
// over the sent length.
//
// Speed: the same processing timed on one core, as a multiple of real time.
//
// Usage: bench_decoder [seed]
#include "decoder/DecoderPanel.h"
#include "tests/decoder/CwSignal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRate = 48000;
constexpr int kToneHz = 700;
constexpr int kWpm = 20;
constexpr double kToneAmplitude = 0.5;

std::string RandomGroups(int groups, std::mt19937 &rng)
{
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string text;
    for (int g = 0; g < groups; ++g) {
        if (g > 0)
            text += ' ';
        for (int c = 0; c < 5; ++c)
            text += alphabet[pick(rng)];
    }
    return text;
}

// A spectrum view. Eager, it takes every spectrum at once, so the capture
// path computes one every other buffer (its most expensive case); otherwise
// it takes one every fourth amplitude notice (16 ms of sound, a 60 Hz screen).
struct View : IDecoderPanel {
    void SpectrumReady() override
    {
        if (eager)
            path->TakeSpectrum(magnitudes);
    }
    void AmplitudeReady() override
    {
        TLevelPoint p[64];
        path->TakeLevels(p, 64);
        if (!eager && ++notices % 4 == 0)
            path->TakeSpectrum(magnitudes);
    }
    void ProcessingFailed() override {}
    void DecodedTextReady() override {}
    void MarkLampChanged() override {}
    void Beep() override {}
    TCapturePath *path = nullptr;
    bool eager = true;
    int notices = 0;
    float magnitudes[TCapturePath::kBins];
};

enum class ViewKind { none, eager, screenRate };

struct Result {
    double cer;
    double realTimeFactor;
};

Result RunAt(const std::string &text, double snrDb, uint32_t seed, bool withNoise,
             ViewKind kind = ViewKind::none)
{
    std::vector<float> signal = cwtest::ShapedCw(cwtest::KeyText(text, kWpm), kToneHz, kRate, kToneAmplitude);
    if (withNoise) {
        const double tonePower = kToneAmplitude * kToneAmplitude / 2.0;
        const double noiseRms = std::sqrt(tonePower / std::pow(10.0, snrDb / 10.0));
        const auto noise = cwtest::BandNoise(signal.size(), noiseRms, 300.0, 3300.0, kRate, seed);
        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] += noise[i];
    }
    View view;
    view.eager = kind == ViewKind::eager;
    cwtest::OfflineReceiver rx(kRate, kToneHz, true, 18, kind != ViewKind::none ? &view : nullptr);
    view.path = &rx.path;
    const auto t0 = std::chrono::steady_clock::now();
    rx.Feed(signal);
    const auto t1 = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    const std::string got = cwtest::Normalised(rx.Text());
    if (std::getenv("BENCH_DECODER_SHOW") != nullptr)
        std::printf("sent: %s\ngot:  %s\n", text.c_str(), got.c_str());
    const double cer = static_cast<double>(cwtest::EditDistance(got, text)) / text.size();
    return {cer, (static_cast<double>(signal.size()) / kRate) / seconds};
}

} // namespace

int main(int argc, char **argv)
{
    const uint32_t seed = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 20261217u;
    std::printf("bench_decoder seed %u: 100 five-character groups, %d wpm, %d Hz tone, %d Hz\n", seed, kWpm,
                kToneHz, kRate);
    std::mt19937 rng(seed);
    const std::string text = RandomGroups(100, rng);

    const Result clean = RunAt(text, 0.0, seed, false);
    std::printf("  no noise     CER %6.2f %%\n", 100.0 * clean.cer);
    for (double snr : {10.0, 5.0, 0.0, -5.0, -10.0}) {
        const Result r = RunAt(text, snr, seed + static_cast<uint32_t>(snr + 100), true);
        std::printf("  SNR %+5.1f dB CER %6.2f %%%s\n", snr, 100.0 * r.cer,
                    snr == -5.0 ? (r.cer < 0.02 ? "  (target < 2 %: met)" : "  (target < 2 %: NOT met)")
                                : "");
    }

    // Speed: best of five runs of the clean signal, one core; without a
    // spectrum view, and with one that takes every spectrum.
    const struct {
        ViewKind kind;
        const char *what;
    } views[] = {{ViewKind::none, "decoding, no spectrum view"},
                 {ViewKind::screenRate, "spectrum view at 60 Hz"},
                 {ViewKind::eager, "spectrum every other buffer"}};
    for (const auto &v : views) {
        double best = 0.0;
        for (int i = 0; i < 5; ++i)
            best = std::max(best, RunAt(text, 0.0, seed, false, v.kind).realTimeFactor);
        std::printf("  speed        %5.0f x real time (%s)%s\n", best, v.what,
                    best >= 1000.0 ? "  (target >= 1000: met)" : "  (target >= 1000: NOT met)");
    }
    return 0;
}
