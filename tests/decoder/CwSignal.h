// Test signals for the decoder: Morse timing of a text (1:3:7), a shaped CW
// tone keyed with it, white and band-limited noise, and a harness that runs
// samples through the capture path into the decoder exactly as the capture
// callback and the decoder thread do. Header-only so the benchmark shares it.
#pragma once

#include "core/Morseutl.h"
#include "decoder/CapturePath.h"
#include "decoder/VyrDecode.h"
#include "engine/EngineMessages.h"
#include "platform/VirtualClock.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace cwtest {

inline std::string PatternOf(char c)
{
    const unsigned b = MorseCodeTable[static_cast<uint8_t>(c)];
    std::string p;
    for (int bit = 7; bit >= 0 && (b & ((1u << bit) - 1u)) != 0; --bit)
        p += (b & (1u << bit)) ? '-' : '.';
    return p;
}

struct KeyRun {
    bool mark;
    int ms;
};

// The marks and spaces of a text at wpm with 1:3:7 timing; a blank is a word
// gap. Starts with the first mark and ends with the last mark.
inline std::vector<KeyRun> KeyText(const std::string &text, int wpm)
{
    const int dit = 60000 / (wpm * 50);
    std::vector<KeyRun> runs;
    auto space = [&](int units) {
        if (runs.empty())
            return;
        if (!runs.back().mark)
            runs.back().ms = std::max(runs.back().ms, units * dit);
        else
            runs.push_back({false, units * dit});
    };
    for (char c : text) {
        if (c == ' ') {
            space(7);
            continue;
        }
        const std::string p = PatternOf(c);
        if (p.empty())
            continue;
        space(3);
        for (size_t i = 0; i < p.size(); ++i) {
            if (i > 0)
                runs.push_back({false, dit});
            runs.push_back({true, p[i] == '-' ? 3 * dit : dit});
        }
    }
    return runs;
}

// Hand-sent timing: every mark and space scaled by 1 + N(0, sigma), at
// least 1 ms long.
inline std::vector<KeyRun> HandSent(std::vector<KeyRun> runs, double sigma, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> dist(0.0, sigma);
    for (KeyRun &r : runs)
        r.ms = std::max(1, static_cast<int>(std::lround(r.ms * (1.0 + dist(rng)))));
    return runs;
}

// A raised-cosine shaped sine keyed by runs, with leadMs of silence before
// and tailMs after. amplitude in -1..1 units; riseMs the edge length.
inline std::vector<float> ShapedCw(const std::vector<KeyRun> &runs, double toneHz, int rate, double amplitude,
                                   double riseMs = 5.0, int leadMs = 300, int tailMs = 2000)
{
    std::vector<float> out(static_cast<size_t>(leadMs) * rate / 1000, 0.0f);
    const int rise = std::max(1, static_cast<int>(riseMs * rate / 1000));
    for (const KeyRun &r : runs) {
        const size_t n = static_cast<size_t>(r.ms) * rate / 1000;
        const size_t start = out.size();
        out.resize(start + n, 0.0f);
        if (!r.mark)
            continue;
        for (size_t i = 0; i < n; ++i) {
            double g = 1.0;
            const size_t fromEnd = n - 1 - i;
            if (static_cast<int>(i) < rise)
                g = 0.5 - 0.5 * std::cos(std::numbers::pi * i / rise);
            else if (static_cast<int>(fromEnd) < rise)
                g = 0.5 - 0.5 * std::cos(std::numbers::pi * fromEnd / rise);
            const double t = static_cast<double>(start + i) / rate;
            out[start + i] =
                static_cast<float>(amplitude * g * std::sin(2.0 * std::numbers::pi * toneHz * t));
        }
    }
    out.resize(out.size() + static_cast<size_t>(tailMs) * rate / 1000, 0.0f);
    return out;
}

// Gaussian white noise of the given RMS.
inline std::vector<float> WhiteNoise(size_t n, double rms, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> dist(0.0, rms);
    std::vector<float> v(n);
    for (auto &x : v)
        x = static_cast<float>(dist(rng));
    return v;
}

// White noise band-limited to lowHz..highHz (the -3 dB edges of an order-3
// Butterworth band-pass), scaled to the given RMS.
inline std::vector<float> BandNoise(size_t n, double rms, double lowHz, double highHz, int rate,
                                    uint32_t seed)
{
    CFiltreBP band;
    band.sampleRate = rate;
    band.Design(lowHz, highHz);
    const size_t settle = static_cast<size_t>(rate) / 10;
    const std::vector<float> white = WhiteNoise(n + settle, 1.0, seed);
    std::vector<float> out(n);
    double power = 0.0;
    for (size_t i = 0; i < n + settle; ++i) {
        const double y = band.Filter(white[i]);
        if (i >= settle) {
            out[i - settle] = static_cast<float>(y);
            power += y * y;
        }
    }
    const double scale = power > 0.0 ? rms / std::sqrt(power / static_cast<double>(n)) : 0.0;
    for (auto &x : out)
        x = static_cast<float>(x * scale);
    return out;
}

// What a receiver with automatic gain delivers: the keyed tone (peak 1
// in toneUnit) plus noise band-limited to lowHz..highHz, scaled so that the
// total power while keyed is totalRmsFs^2 and the tone's power over the
// noise's is snrDb. The tone gets quieter as the SNR falls.
inline std::vector<float> AgcMixture(const std::vector<float> &toneUnit, double snrDb, double totalRmsFs,
                                     double lowHz, double highHz, int rate, uint32_t seed)
{
    const double ratio = std::pow(10.0, snrDb / 10.0); // tone power / noise power
    const double noisePower = totalRmsFs * totalRmsFs / (1.0 + ratio);
    const double toneAmplitude = std::sqrt(2.0 * noisePower * ratio);
    const auto noise = BandNoise(toneUnit.size(), std::sqrt(noisePower), lowHz, highHz, rate, seed);
    std::vector<float> out(toneUnit.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(toneAmplitude * toneUnit[i] + noise[i]);
    return out;
}

// Feeds the capture path's reports straight into the decoder, in order, as
// the decoder thread would take them from its queue.
class DirectSink : public IMarkSpaceSink {
public:
    explicit DirectSink(TVyrDecode &d) : decode(d) {}
    void MarkSpace(int state, int blocks) override { decode.HandleMessage(UM_DEC_MARKSPACE, state, blocks); }
    void Silence(int blocks) override { decode.HandleMessage(UM_DEC_FLUSH, 0, blocks); }

private:
    TVyrDecode &decode;
};

// The whole receive path offline: capture processing (mono buffers of
// framesPerBuffer, duplicated to two channels like the capture stream) and
// the decoder, decoding on.
class OfflineReceiver {
public:
    OfflineReceiver(int rate, int toneHz, bool autoSpeed = true, int fixedWpm = 18,
                    IDecoderPanel *view = nullptr)
        : decode(clock, nullptr, nullptr, autoSpeed, nullptr), sink(decode), path(rate, toneHz, &sink, view)
    {
        decode.Begin(autoSpeed);
        decode.Decoder().SetWpm(fixedWpm);
        decode.decoderOn = true;
    }

    void Feed(const std::vector<float> &mono, int framesPerBuffer = 64)
    {
        std::vector<float> stereo(2 * static_cast<size_t>(framesPerBuffer));
        for (size_t pos = 0; pos < mono.size(); pos += framesPerBuffer) {
            const int n = static_cast<int>(std::min<size_t>(framesPerBuffer, mono.size() - pos));
            for (int i = 0; i < n; ++i)
                stereo[2 * i] = stereo[2 * i + 1] = mono[pos + i];
            path.ProcessBuffer(stereo.data(), n, 2);
        }
    }

    std::string Text()
    {
        std::string text;
        int dit = 0, wpm = 0;
        decode.TakeDecodedText(text, dit, wpm);
        return text;
    }

    vyr::VirtualClock clock;
    TVyrDecode decode;
    DirectSink sink;
    TCapturePath path;
};

// Lower-case letters, single blanks, no blank at either end.
inline std::string Normalised(const std::string &s)
{
    std::string out;
    for (char c : s) {
        if (c == ' ') {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// Levenshtein distance, for character error rates.
inline size_t EditDistance(const std::string &a, const std::string &b)
{
    std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        prev[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

} // namespace cwtest
