// The receive path on signals as a receiver delivers them, and its speed.
//
// Every row keys 100 random five-character groups (50 for the slow and the
// hand-sent rows), shapes them (5 ms raised-cosine edges, 700 Hz, 48000 Hz)
// and runs them through the capture path and the decoder exactly as the
// capture callback and the decoder thread do. Errors are the edit distance
// between the decoded and the sent text over the sent length.
//
//  - clean: the tone alone at a peak level from -40 to 0 dBFS, and at 12 to
//    40 wpm;
//  - AGC'd mixture: tone plus noise band-limited to 300..3300 Hz, scaled to
//    a total of -20 dBFS RMS while keyed (an automatic gain keeps the sum
//    steady, so the tone gets quieter as the SNR falls); SNR is the tone's
//    power over the noise's in those 3 kHz;
//  - hand-sent: each mark and space scaled by 1 + N(0, sigma), printed for
//    information (the timing classifier is kept as it is);
//  - off the marker: the tone 30..300 Hz above the marker at 700 Hz with
//    "Auto goto max" on, a view taking the spectrum at 60 Hz, clean and (for
//    information) in the AGC'd mixture;
//  - speed: one core, as a multiple of real time, without a view.
//
// Usage: bench_decoder [seed]      BENCH_DECODER_SHOW=1 prints the texts.
#include "decoder/DecoderPanel.h"
#include "decoder/SpectrumView.h"
#include "tests/decoder/CwSignal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kRate = 48000;
constexpr int kToneHz = 700;
constexpr double kAgcTotalRms = 0.1; // -20 dBFS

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

// The spectrum frame's part in decoding: every 16 ms of sound (a 60 Hz
// screen) it takes the spectrum and the levels and, with "Auto goto max",
// moves the filter to the strongest qualifying bin near the marker, as the
// frame does on 447 pixels.
struct View : IDecoderPanel {
    void SpectrumReady() override {}
    void AmplitudeReady() override
    {
        TLevelPoint p[64];
        path->TakeLevels(p, 64);
        if (++notices % 3 != 0) // an envelope step is 5.3 ms: three per screen frame
            return;
        path->TakeSpectrum(magnitudes);
        if (!autoGo)
            return;
        const int bin = geometry.AutoGotoBin(magnitudes, markerX - half, markerX + half, path->decodeThreshold);
        const int hz = bin < 0 ? -1 : autoGoto.Next(geometry, magnitudes, bin, filterHz);
        if (hz > 0) {
            filterHz = hz;
            int low = 0, high = 0;
            TSpectrumGeometry::FilterBand(hz, low, high);
            path->RequestBand(low, high);
        }
    }
    void ProcessingFailed() override {}
    void DecodedTextReady() override {}
    void MarkLampChanged() override {}
    void Beep() override {}

    explicit View(bool autoGo_) : autoGo(autoGo_)
    {
        geometry.Init(447, 106, kRate);
        markerX = geometry.HzToX(kToneHz);
        half = geometry.GotoHalfWidth(5);
    }
    TCapturePath *path = nullptr;
    TSpectrumGeometry geometry;
    bool autoGo;
    int markerX, half;
    int notices = 0;
    TAutoGoto autoGoto;
    int filterHz = kToneHz;
    float magnitudes[TCapturePath::kBins];
};

struct Input {
    int wpm = 20;
    double peakDbfs = -20.0; // clean rows: the tone's peak level
    bool agc = false;        // AGC'd mixture at snrDb
    double snrDb = 0.0;
    double sigma = 0.0; // hand-sent timing
    int offsetHz = 0;   // tone above the marker, "Auto goto max" on
    bool autoGo = false; // "Auto goto max" on, also with the tone on the marker
    bool view = false;  // a spectrum view takes the spectrum at 60 Hz
};

struct Result {
    double cer;
    double realTimeFactor;
};

Result Run(const std::string &text, const Input &in, uint32_t seed)
{
    std::vector<cwtest::KeyRun> runs = cwtest::KeyText(text, in.wpm);
    if (in.sigma > 0.0)
        runs = cwtest::HandSent(runs, in.sigma, seed);
    std::vector<float> signal;
    if (in.agc) {
        const auto unit = cwtest::ShapedCw(runs, kToneHz + in.offsetHz, kRate, 1.0);
        signal = cwtest::AgcMixture(unit, in.snrDb, kAgcTotalRms, 300.0, 3300.0, kRate, seed);
    } else {
        signal = cwtest::ShapedCw(runs, kToneHz + in.offsetHz, kRate, std::pow(10.0, in.peakDbfs / 20.0));
    }
    View view(in.offsetHz != 0 || in.autoGo);
    cwtest::OfflineReceiver rx(kRate, kToneHz, true, 18, in.view || in.offsetHz != 0 || in.autoGo ? &view : nullptr);
    view.path = &rx.path;
    const auto t0 = std::chrono::steady_clock::now();
    rx.Feed(signal);
    const auto t1 = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    const std::string got = cwtest::Normalised(rx.Text());
    if (std::getenv("BENCH_DECODER_SHOW") != nullptr)
        std::printf("sent: %s\ngot:  %s\n", text.c_str(), got.c_str());
    const double cer =
        static_cast<double>(cwtest::EditDistance(got, text)) / static_cast<double>(text.size());
    return {cer, (static_cast<double>(signal.size()) / kRate) / seconds};
}

int failures = 0;

// BENCH_DECODER_ONLY=<text> runs only the rows whose name contains it.
bool Wanted(const char *what)
{
    const char *only = std::getenv("BENCH_DECODER_ONLY");
    return only == nullptr || std::strstr(what, only) != nullptr;
}

// One row: the figure, and its target when it has one (max < 0: none).
void Row(const char *what, double cerPercent, double maxPercent, bool strict = true)
{
    if (maxPercent < 0.0) {
        std::printf("  %-44s CER %6.2f %%   (for information)\n", what, cerPercent);
        return;
    }
    const bool met = strict ? cerPercent < maxPercent : cerPercent <= maxPercent;
    if (!met)
        ++failures;
    std::printf("  %-44s CER %6.2f %%   target %s %g %%: %s\n", what, cerPercent, strict ? "<" : "=",
                maxPercent, met ? "met" : "NOT met");
}

} // namespace

int main(int argc, char **argv)
{
    const uint32_t seed = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 20261217u;
    std::printf("bench_decoder seed %u: random five-character groups, %d Hz tone, %d Hz\n", seed, kToneHz,
                kRate);
    std::mt19937 rng(seed);
    const std::string text = RandomGroups(100, rng);
    const std::string shortText = RandomGroups(50, rng);
    char what[128];

    std::printf("clean tone, 20 wpm\n");
    for (double level : {-40.0, -30.0, -20.0, -10.0, 0.0}) {
        Input in;
        in.peakDbfs = level;
        std::snprintf(what, sizeof what, "peak %+.0f dBFS", level);
        if (!Wanted(what))
            continue;
        Row(what, 100.0 * Run(text, in, seed).cer, 0.0, false);
    }
    std::printf("clean tone, -20 dBFS\n");
    for (int wpm : {12, 20, 30, 40}) {
        Input in;
        in.wpm = wpm;
        std::snprintf(what, sizeof what, "%d wpm", wpm);
        if (!Wanted(what))
            continue;
        Row(what, 100.0 * Run(wpm < 20 ? shortText : text, in, seed).cer, 0.0, false);
    }
    std::printf("AGC'd mixture, 20 wpm, noise 300..3300 Hz, total -20 dBFS RMS\n");
    for (double snr : {10.0, 5.0, 0.0, -5.0, -10.0}) {
        Input in;
        in.agc = true;
        in.snrDb = snr;
        std::snprintf(what, sizeof what, "SNR %+.0f dB in 3 kHz", snr);
        if (!Wanted(what))
            continue;
        const double target = snr == -5.0 ? 2.0 : snr == -10.0 ? 10.0 : -1.0;
        Row(what, 100.0 * Run(text, in, seed + static_cast<uint32_t>(snr + 100)).cer, target);
    }
    std::printf("hand-sent, 20 wpm\n");
    for (double sigma : {0.10, 0.15, 0.20}) {
        Input in;
        in.sigma = sigma;
        std::snprintf(what, sizeof what, "clean, sigma %.2f", sigma);
        if (!Wanted(what))
            continue;
        Row(what, 100.0 * Run(shortText, in, seed + static_cast<uint32_t>(sigma * 100)).cer, -1.0);
        in.agc = true;
        in.snrDb = 0.0;
        std::snprintf(what, sizeof what, "SNR +0 dB, sigma %.2f", sigma);
        if (!Wanted(what))
            continue;
        Row(what, 100.0 * Run(shortText, in, seed + static_cast<uint32_t>(sigma * 100)).cer, -1.0);
    }
    std::printf("tone off the marker (700 Hz), \"Auto goto max\" on, -20 dBFS, 20 wpm\n");
    for (int offset : {30, 100, 200, 300}) {
        Input in;
        in.offsetHz = offset;
        std::snprintf(what, sizeof what, "clean, %d Hz above", offset);
        if (!Wanted(what))
            continue;
        Row(what, 100.0 * Run(shortText, in, seed).cer, 0.0, false);
    }

    std::printf("AGC'd mixture, \"Auto goto max\" on, 20 wpm\n");
    for (double snr : {10.0, 0.0, -5.0}) {
        for (int offset : {0, 30, 100}) {
            Input in;
            in.agc = true;
            in.snrDb = snr;
            in.offsetHz = offset;
            in.autoGo = true;
            std::snprintf(what, sizeof what, "SNR %+.0f dB, tone %d Hz above", snr, offset);
            if (!Wanted(what))
                continue;
            Row(what, 100.0 * Run(shortText, in, seed).cer, -1.0);
        }
    }

    // Speed: best of five runs of the clean signal, one core.
    std::printf("speed, one core\n");
    const struct {
        bool view;
        const char *what;
        bool target;
    } views[] = {{false, "decoding, no view", true}, {true, "with a spectrum view at 60 Hz", false}};
    for (const auto &v : views) {
        Input in;
        in.view = v.view;
        double best = 0.0;
        for (int i = 0; i < 5; ++i)
            best = std::max(best, Run(shortText, in, seed).realTimeFactor);
        if (v.target) {
            const bool met = best >= 1000.0;
            failures += met ? 0 : 1;
            std::printf("  %-44s %6.0f x real time   target >= 1000: %s\n", v.what, best,
                        met ? "met" : "NOT met");
        } else {
            std::printf("  %-44s %6.0f x real time   (for information)\n", v.what, best);
        }
    }
    std::printf("%s\n", failures == 0 ? "every target met" : "SOME TARGETS NOT MET");
    return failures == 0 ? 0 : 1;
}
