// The mixer callback for one 64-frame buffer with the hand-keyed tone playing
// (track 0 in its loop) and a dit and a voice on top. Goal: under 1 % of the
// buffer's real-time budget, 64 / 48000 s = 1.333 ms.
#include "engine/Vyrsounds.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

constexpr double budgetNs = 64.0 / 48000.0 * 1e9;

void Keyed(TVyrSounds &s, bool everything)
{
    s.GenDitDah(18, 700, 20, 48000);
    s.SetVolumes(0);
    s.tracks[0].Play(1.0f);
    if (everything) {
        static std::vector<uint8_t> voice(48000, 1);
        s.PlayVoice(voice.data(), static_cast<int>(voice.size()), 44100, 48000);
        s.tracks[1].Play(1.0f);
    }
    std::vector<float> warm(2 * 512);
    s.Mix(warm.data(), 512); // past the attack, into the loop
}

void Run(benchmark::State &state, bool everything)
{
    TVyrSounds s;
    Keyed(s, everything);
    std::vector<float> out(2 * 64);
    auto start = std::chrono::steady_clock::now();
    int64_t calls = 0;
    for (auto _ : state) {
        s.Mix(out.data(), 64);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        ++calls;
        // Keep the dit and the voice sounding for the whole run.
        if (everything && !s.tracks[1].IsPlaying())
            s.tracks[1].Play(1.0f);
    }
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    double ratio = ns / static_cast<double>(calls) / budgetNs;
    // Printed in the table: the share of the real-time budget in percent (goal below 1).
    state.counters["budget_percent"] = ratio * 100.0;
}

void BM_MixerToneKeyed(benchmark::State &state)
{
    Run(state, false);
}

void BM_MixerToneDitVoice(benchmark::State &state)
{
    Run(state, true);
}

} // namespace

BENCHMARK(BM_MixerToneKeyed);
BENCHMARK(BM_MixerToneDitVoice);
BENCHMARK_MAIN();
