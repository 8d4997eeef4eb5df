// The file generators on one hour of 20 wpm random five-letter groups at
// 48 kHz: the WAV render in one part and in twelve parts with their text
// files, each beside a raw write of the same number of bytes in the same
// run (goal: within 1.5 times the raw write); the MP3 conversion beside the
// lame command-line encoder at the same settings on the same WAV (goal: no
// slower); and the MIDI file. Times in seconds, wall clock and processor
// time apart; speed as times real time.
#include "engine/Tcwkeyer.h"
#include "training/Lameenc.h"
#include "training/Midifile.h"
#include "training/Wavrender.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Processor time [s] of this process or of its ended children: on a loaded
// machine the wall clock says more about the neighbours than about us.
double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A folder for the files of the run, removed at the end.
struct Folder {
    Folder()
    {
        char pattern[] = "/tmp/vyr-bench-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder() { fs::remove_all(path); }
    std::string file(const std::string &name) const { return path + "/" + name; }
    std::string path;
};

Folder &WorkFolder()
{
    static Folder folder;
    return folder;
}

// One hour of groups, the same text on every call.
const std::string &HourText()
{
    static const std::string text = [] {
        std::mt19937 random(20260101);
        std::uniform_int_distribution<int> letter('A', 'Z');
        std::string t;
        TCWContext ctx;
        for (;;) {
            for (int g = 0; g < 50; ++g) {
                for (int i = 0; i < 5; ++i)
                    t += static_cast<char>(letter(random));
                t += ' ';
            }
            ctx.text = t.c_str();
            ctx.length = static_cast<int>(t.size());
            ctx.wpm = 20;
            TCWKeyer k(&ctx);
            if (k.runningMs >= 3'600'000)
                return t;
        }
    }();
    return text;
}

struct Host : IWavRenderHost {
    std::string MsgText(const std::string &id) override { return id; }
    void ShowMessage(const std::string &text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    bool AskYesNo(const std::string &) override { return true; }
    TVoiceClip VoiceClip(unsigned char) override { return {}; }
};

// Writes bytes of zeros in 1 MiB blocks, as a plain copy would.
double RawWrite(const std::string &path, std::uint64_t bytes)
{
    static std::vector<char> block(1 << 20, 0);
    const auto start = Clock::now();
    FILE *f = std::fopen(path.c_str(), "wb");
    for (std::uint64_t left = bytes; left > 0;) {
        const std::size_t n = left < block.size() ? left : block.size();
        std::fwrite(block.data(), 1, n, f);
        left -= n;
    }
    std::fclose(f);
    return Seconds(start);
}

std::uint64_t FolderBytes(const std::string &prefix, const std::string &ext)
{
    std::uint64_t total = 0;
    for (auto &e : fs::directory_iterator(WorkFolder().path))
        if (e.path().filename().string().rfind(prefix, 0) == 0 && e.path().extension() == ext)
            total += e.file_size();
    return total;
}

void RenderWav(benchmark::State &state, unsigned parts)
{
    const std::string &text = HourText();
    const std::string name = parts == 1 ? "one" : "twelve";
    double wav = 0, raw = 0, wavCpu = 0, rawCpu = 0, audioSeconds = 0;
    for (auto _ : state) {
        TCWContext ctx;
        ctx.text = text.c_str();
        ctx.length = static_cast<int>(text.size());
        ctx.wpm = 20;
        TCWKeyerWav keyer(&ctx);
        audioSeconds = keyer.runningMs / 1000.0;
        const TWavEstimate e = EstimateWav(keyer.runningMs, 48000, false, 0, parts > 1, int(parts), false);
        Host host;
        TWavRenderOptions o;
        o.fileName = WorkFolder().file(name + ".wav");
        o.fileCount = e.fileCount;
        o.partMs = e.partMs;
        o.saveText = parts > 1;
        const auto start = Clock::now();
        const double cpu = CpuSeconds(RUSAGE_SELF);
        TWavRender render(host, nullptr, o);
        if (render.Run(keyer) != 0)
            state.SkipWithError("render failed");
        wav = Seconds(start);
        wavCpu = CpuSeconds(RUSAGE_SELF) - cpu;
        state.counters["parts"] = static_cast<double>(render.Files().size() - (parts > 1 ? parts : 0));
        const double rawStartCpu = CpuSeconds(RUSAGE_SELF);
        raw = RawWrite(WorkFolder().file("raw.bin"), FolderBytes(name, ".wav"));
        rawCpu = CpuSeconds(RUSAGE_SELF) - rawStartCpu;
        fs::remove(WorkFolder().file("raw.bin"));
    }
    state.counters["wav_s"] = wav;
    state.counters["raw_write_s"] = raw;
    state.counters["wav_over_raw"] = wav / raw;
    state.counters["wav_cpu_s"] = wavCpu;
    state.counters["raw_cpu_s"] = rawCpu;
    state.counters["x_realtime"] = audioSeconds / wav;
    state.counters["MB"] = FolderBytes(name, ".wav") / 1e6;
}

void BM_WavOneHourOnePart(benchmark::State &state)
{
    RenderWav(state, 1);
}

void BM_WavOneHourTwelveParts(benchmark::State &state)
{
    RenderWav(state, 12);
}

void BM_Mp3OneHour(benchmark::State &state)
{
    const std::string wav = WorkFolder().file("one_001.wav");
    if (!fs::exists(wav)) {
        state.SkipWithError("run the one-part WAV first");
        return;
    }
    const double audioSeconds = (fs::file_size(wav) - 44) / 96000.0;
    double ours = 0, cli = 0, oursCpu = 0, cliCpu = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const double cpu = CpuSeconds(RUSAGE_SELF);
        if (LameLoad([](const std::string &t) { std::fprintf(stderr, "%s\n", t.c_str()); }) != 0 ||
            WavToMp3(wav, 48000, nullptr, {}) != 0)
            state.SkipWithError("conversion failed");
        LameUnload();
        ours = Seconds(start);
        oursCpu = CpuSeconds(RUSAGE_SELF) - cpu;
        // The same settings on the command line: mono, 80 kbit/s constant, quality 7.
        const std::string command =
            "lame --quiet -m m -b 80 --cbr -q 7 '" + wav + "' '" + WorkFolder().file("cli.mp3") + "'";
        const auto cliStart = Clock::now();
        const double childCpu = CpuSeconds(RUSAGE_CHILDREN);
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("the lame command failed");
        cli = Seconds(cliStart);
        cliCpu = CpuSeconds(RUSAGE_CHILDREN) - childCpu;
    }
    state.counters["mp3_s"] = ours;
    state.counters["lame_cli_s"] = cli;
    state.counters["mp3_over_cli"] = ours / cli;
    state.counters["mp3_cpu_s"] = oursCpu;
    state.counters["lame_cli_cpu_s"] = cliCpu;
    state.counters["mp3_over_cli_cpu"] = oursCpu / cliCpu;
    state.counters["x_realtime"] = audioSeconds / ours;
}

void BM_MidiOneHour(benchmark::State &state)
{
    const std::string &text = HourText();
    double seconds = 0, audioSeconds = 0;
    for (auto _ : state) {
        TCWContext ctx;
        ctx.text = text.c_str();
        ctx.length = static_cast<int>(text.size());
        ctx.wpm = 20;
        const auto start = Clock::now();
        TMidiWriter writer;
        writer.MidiOpenFile(WorkFolder().file("hour.mid"), 79);
        TCWKeyerMidi keyer(&ctx, writer);
        keyer.Play();
        if (writer.MidiCloseFile() != 0)
            state.SkipWithError("MIDI file failed");
        seconds = Seconds(start);
        audioSeconds = keyer.runningMs / 1000.0;
    }
    state.counters["midi_ms"] = seconds * 1000;
    state.counters["KB"] = fs::file_size(WorkFolder().file("hour.mid")) / 1e3;
    state.counters["x_realtime"] = audioSeconds / seconds;
}

} // namespace

BENCHMARK(BM_WavOneHourOnePart)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_WavOneHourTwelveParts)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Mp3OneHour)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_MidiOneHour)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
