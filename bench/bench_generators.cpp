// The file generators on one hour of 20 wpm random five-letter groups at
// 48 kHz: the WAV render in one part and in twelve parts with their text
// files, each beside a raw write of the same number of bytes in the same
// run (goal: within 1.5 times the raw write); the MP3 conversion beside the
// lame command-line encoder at the same settings, ReplayGain off as ours
// is, on the same WAV (goal: no slower); the whole WAV+MP3 chain beside a
// raw write plus that encoder; and the MIDI file. Times in seconds, wall
// clock and processor time apart, each with its ratio; speed as times real
// time. Each time is the best of a few rounds in which the two sides of a
// ratio take turns going first.
#include "engine/Tcwkeyer.h"
#include "training/Lameenc.h"
#include "training/Midifile.h"
#include "training/Wavrender.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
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

// Wall clock and processor time [s] of one measured step.
struct Timing {
    double wall = 0, cpu = 0;
};

// The best of several rounds: what the step costs when the neighbours on a
// shared machine leave it alone. Both sides of a ratio get the same rounds.
struct Best {
    void Add(Timing t)
    {
        wall = std::min(wall, t.wall);
        cpu = std::min(cpu, t.cpu);
    }
    double wall = 1e300, cpu = 1e300;
};

// Our side beside the reference, in wall-clock and processor time, with
// their ratios: "<ours>_s", "<theirs>_s", "<ratio>", and the same with "_cpu".
void Compare(benchmark::State &state, const std::string &ours, Best a, const std::string &theirs, Timing b,
             const std::string &ratio)
{
    state.counters[ours + "_s"] = a.wall;
    state.counters[theirs + "_s"] = b.wall;
    state.counters[ratio] = a.wall / b.wall;
    state.counters[ours + "_cpu_s"] = a.cpu;
    state.counters[theirs + "_cpu_s"] = b.cpu;
    state.counters[ratio + "_cpu"] = a.cpu / b.cpu;
}

template <typename Step> Timing Measure(int who, Step step)
{
    const auto start = Clock::now();
    const double cpu = CpuSeconds(who);
    step();
    return {Seconds(start), CpuSeconds(who) - cpu};
}

constexpr int kWavRounds = 5; // render and raw write take turns going first
constexpr int kMp3Rounds = 3;

// Writes bytes of zeros with one system call per 1 MiB block, as a plain
// copy would: no stdio in between.
void RawWrite(const std::string &path, std::uint64_t bytes)
{
    static std::vector<char> block(1 << 20, 0);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    for (std::uint64_t left = bytes; left > 0;) {
        const std::size_t n = left < block.size() ? left : block.size();
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n))
            break;
        left -= n;
    }
    ::close(fd);
}

std::uint64_t FolderBytes(const std::string &prefix, const std::string &ext)
{
    std::uint64_t total = 0;
    for (auto &e : fs::directory_iterator(WorkFolder().path))
        if (e.path().filename().string().rfind(prefix, 0) == 0 && e.path().extension() == ext)
            total += e.file_size();
    return total;
}

// Removes what an earlier round wrote, so that no round pays for
// truncating a large file.
void RemoveFiles(const std::string &prefix)
{
    std::vector<fs::path> old;
    for (auto &e : fs::directory_iterator(WorkFolder().path))
        if (e.path().filename().string().rfind(prefix, 0) == 0)
            old.push_back(e.path());
    for (const fs::path &p : old)
        fs::remove(p);
}

void RenderWav(benchmark::State &state, unsigned parts)
{
    const std::string &text = HourText();
    const std::string name = parts == 1 ? "one" : "twelve";
    const std::string rawPath = WorkFolder().file("raw.bin");
    Best wav, raw;
    double audioSeconds = 0;
    std::size_t files = 0;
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
        std::uint64_t bytes = 0; // of the WAV parts, known after the first round
        for (int round = 0; round < kWavRounds; ++round) {
            RemoveFiles(name);
            fs::remove(rawPath);
            auto render = [&] {
                TWavRender r(host, nullptr, o);
                if (r.Run(keyer) != 0)
                    state.SkipWithError("render failed");
                files = r.Files().size();
            };
            auto rawWrite = [&] { RawWrite(rawPath, bytes); };
            if (round % 2 == 0) {
                wav.Add(Measure(RUSAGE_SELF, render));
                bytes = FolderBytes(name, ".wav");
                raw.Add(Measure(RUSAGE_SELF, rawWrite));
            } else {
                raw.Add(Measure(RUSAGE_SELF, rawWrite));
                wav.Add(Measure(RUSAGE_SELF, render));
            }
        }
        fs::remove(rawPath);
    }
    state.counters["parts"] = static_cast<double>(files - (parts > 1 ? parts : 0));
    Compare(state, "wav", wav, "raw_write", {raw.wall, raw.cpu}, "wav_over_raw");
    state.counters["x_realtime"] = audioSeconds / wav.wall;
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

// The command-line encoder at our settings: mono, 80 kbit/s constant,
// quality 7, info tag, and no ReplayGain analysis (which it does by default
// and our conversion does not). On the same WAV both write the same MP3
// bytes. Processor time is that of the ended child.
Timing LameCli(benchmark::State &state, const std::string &wav, const std::string &mp3)
{
    const std::string command =
        "lame --quiet --noreplaygain -m m -b 80 --cbr -q 7 '" + wav + "' '" + mp3 + "'";
    return Measure(RUSAGE_CHILDREN, [&] {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("the lame command failed");
    });
}

void Convert(benchmark::State &state, const std::string &wav)
{
    if (LameLoad([](const std::string &t) { std::fprintf(stderr, "%s\n", t.c_str()); }) != 0 ||
        WavToMp3(wav, 48000, nullptr, {}) != 0)
        state.SkipWithError("conversion failed");
    LameUnload();
}

void BM_Mp3OneHour(benchmark::State &state)
{
    const std::string wav = WorkFolder().file("one_001.wav");
    if (!fs::exists(wav)) {
        state.SkipWithError("run the one-part WAV first");
        return;
    }
    const double audioSeconds = (fs::file_size(wav) - 44) / 96000.0;
    Best ours, cli;
    for (auto _ : state) {
        for (int round = 0; round < kMp3Rounds; ++round) {
            auto oursStep = [&] { return Measure(RUSAGE_SELF, [&] { Convert(state, wav); }); };
            auto cliStep = [&] { return LameCli(state, wav, WorkFolder().file("cli.mp3")); };
            if (round % 2 == 0) {
                ours.Add(oursStep());
                cli.Add(cliStep());
            } else {
                cli.Add(cliStep());
                ours.Add(oursStep());
            }
        }
    }
    Compare(state, "mp3", ours, "lame_cli", {cli.wall, cli.cpu}, "mp3_over_cli");
    state.counters["x_realtime"] = audioSeconds / ours.wall;
}

// What the user waits for with MP3 on: the render writes the WAV and
// converts it, beside a raw write of the same WAV bytes followed by the
// command-line encoder on that WAV.
void BM_WavMp3OneHourChain(benchmark::State &state)
{
    const std::string &text = HourText();
    const std::string rawPath = WorkFolder().file("raw.bin");
    Best chain, raw, cli;
    double audioSeconds = 0;
    for (auto _ : state) {
        TCWContext ctx;
        ctx.text = text.c_str();
        ctx.length = static_cast<int>(text.size());
        ctx.wpm = 20;
        TCWKeyerWav keyer(&ctx);
        audioSeconds = keyer.runningMs / 1000.0;
        Host host;
        TWavRenderOptions o;
        o.fileName = WorkFolder().file("chain.wav");
        o.mp3Conv = true;
        for (int round = 0; round < kMp3Rounds; ++round) {
            RemoveFiles("chain");
            chain.Add(Measure(RUSAGE_SELF, [&] {
                TWavRender render(host, nullptr, o);
                if (render.Run(keyer) != 0 || !fs::exists(WorkFolder().file("chain_001.mp3")))
                    state.SkipWithError("render failed");
            }));
            const std::uint64_t bytes = FolderBytes("chain", ".wav");
            raw.Add(Measure(RUSAGE_SELF, [&] { RawWrite(rawPath, bytes); }));
            fs::remove(rawPath);
            cli.Add(LameCli(state, WorkFolder().file("chain_001.wav"), WorkFolder().file("cli_chain.mp3")));
        }
    }
    Compare(state, "chain", chain, "raw_plus_cli", {raw.wall + cli.wall, raw.cpu + cli.cpu}, "chain_over_raw_plus_cli");
    state.counters["x_realtime"] = audioSeconds / chain.wall;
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
BENCHMARK(BM_WavMp3OneHourChain)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_MidiOneHour)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
