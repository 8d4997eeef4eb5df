// Compiles a megabyte of mixed text (letters, blanks, line ends, macros and
// backslash commands) and reports characters per second, the number of
// events, the peak resident memory of the process and what stays resident
// once the same keyer has compiled a short text.
#include "engine/Tcwkeyer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

std::string mixedText(std::size_t size)
{
    static const char *const pieces[] = {
        "CQ CQ DE ",   "UR RST ",      "NAME ", "QTH ",         "\\speed(25) ", "\\speed(18) ",
        "\\s ",        "TNX FER QSO ", "73 ",   "\r\n",         "HW? ",          "\xE9t\xE9 ",
        "& ",          "PSE K ",       "599 5NN ", "\\sayl(a) ", "\\label(1) ",   "ABT 10 C ",
        "= ",          "/ ",           "? ",
    };
    // About one piece in twelve uses a macro: a megabyte then expands well
    // within the compiler's macro bound, so the whole text is compiled.
    static const char *const macroPieces[] = {
        "%CALLSIGN ", "%OMCALL ", "%rst ", "%name ", "%qth ", "WX %wx ",
    };
    std::mt19937 rng(1234);
    std::string text;
    text.reserve(size + 32);
    while (text.size() < size) {
        if (rng() % 12 == 0) {
            text += macroPieces[rng() % (sizeof macroPieces / sizeof macroPieces[0])];
        } else {
            text += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
        }
    }
    text.resize(size);
    return text;
}

// Resident memory now, not the peak.
long currentRssKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void fillMacros(TCWContext &ctx)
{
    ctx.lstMac->Put("callsign", "F4XYZ");
    ctx.lstMac->Put("omcall", "DL1ABC");
    ctx.lstMac->Put("rst", "599 5NN");
    ctx.lstMac->Put("name", "JO");
    ctx.lstMac->Put("qth", "PARIS");
    ctx.lstMac->Put("wx", "CLOUDY");
    ctx.lstMac->Put("gd", "GD");
    ctx.lstMac->Put("err", "&");
}

std::size_t countEvents(const TCWKeyer &keyer)
{
    std::size_t events = 0;
    for (const TCWEvent *e = keyer.GetEvents(); e; e = e->next) {
        ++events;
    }
    return events;
}

void BM_CompileMegabyte(benchmark::State &state)
{
    const std::string text = mixedText(static_cast<std::size_t>(state.range(0)));
    TCWContext ctx;
    ctx.text = text.data();
    ctx.length = static_cast<int>(text.size());
    ctx.wpm = 20;
    fillMacros(ctx);

    const long rssBefore = peakRssKiB();
    const long rssStart = currentRssKiB();
    TCWKeyer keyer(&ctx);
    for (auto _ : state) {
        ctx.wpm = 20;
        keyer.Rebuild(&ctx);
        benchmark::DoNotOptimize(keyer.runningMs);
    }
    // A figure for part of the text would overstate the speed.
    if (keyer.macrosCut || keyer.position != ctx.length) {
        state.SkipWithError("the macro bound cut the text: only part of it was compiled");
        return;
    }
    const std::size_t events = countEvents(keyer);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * ctx.length);
    state.counters["chars/s"] =
        benchmark::Counter(static_cast<double>(ctx.length), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["events"] = static_cast<double>(events);
    state.counters["peakRSS_MiB"] = static_cast<double>(peakRssKiB()) / 1024.0;
    state.counters["rssBefore_MiB"] = static_cast<double>(rssBefore) / 1024.0;
    state.counters["textDuration_h"] = static_cast<double>(keyer.runningMs) / 3600000.0;

    // The first half of the same text: the whole text compiled gives about
    // twice its events (a ratio near 1 means the text was cut).
    TCWContext half;
    half.text = text.data();
    half.length = ctx.length / 2;
    half.wpm = 20;
    fillMacros(half);
    {
        TCWKeyer halfKeyer(&half);
        state.counters["events_over_half_text"] =
            static_cast<double>(events) / static_cast<double>(std::max<std::size_t>(countEvents(halfKeyer), 1));
    }

    // The keying thread keeps its keyer: a short text after a long one must
    // not leave the long one's memory with the process.
    const std::string shortText = "CQ DE %callsign K";
    ctx.text = shortText.data();
    ctx.length = static_cast<int>(shortText.size());
    keyer.Rebuild(&ctx);
    state.counters["rssAfterShortText_MiB"] = static_cast<double>(currentRssKiB()) / 1024.0;
    // Near 1: the long list's memory went back to the system.
    state.counters["rssAfterShortText_over_start"] =
        static_cast<double>(currentRssKiB()) / static_cast<double>(std::max(rssStart, 1L));
}

BENCHMARK(BM_CompileMegabyte)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileMegabyte)->Arg(512 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileMegabyte)->Arg(4 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompileMegabyte)->Arg(64 << 10)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
