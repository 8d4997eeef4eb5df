// Training text: one hour of 20 wpm letter groups (beside 1 000 groups), the
// word filter on the shipped French list followed by 10 000 drawn words, and
// the keyboard page's counters and clean-ups on texts of 10 KB, 100 KB and
// 1 MB, and the word filter with patterns of many repetitions.
#include "core/Morseutl.h"
#include "engine/Tcwkeyer.h"
#include "training/Gentext.h"
#include "training/Textutl.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The program folder beside the bench folder of the build.
std::string binDir()
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin").string() +
           "/";
}

std::string keyboardText(std::size_t size)
{
    static const char *const pieces[] = {"CQ CQ DE F5XYZ ",
                                         "UR RST 599 ",
                                         "\r\n",
                                         "NAME JEAN ",
                                         "QTH PARIS ",
                                         "TNX FER QSO ",
                                         "73 ",
                                         "HW? ",
                                         "caf\xE9 ",
                                         "na\xEF"
                                         "ve  "};
    std::mt19937 rng(7);
    std::string text;
    while (text.size() < size)
        text += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
    text.resize(size);
    return text;
}

// Seconds of one call of run, averaged over repeats of at least 50 ms.
template <typename Run> double secondsPerCall(Run run)
{
    using Clock = std::chrono::steady_clock;
    int calls = 0;
    const Clock::time_point start = Clock::now();
    Clock::duration spent{};
    do {
        run();
        ++calls;
        spent = Clock::now() - start;
    } while (spent < std::chrono::milliseconds(50));
    return std::chrono::duration<double>(spent).count() / calls;
}

// 100 000 groups asked for, cut to one hour: the generator stops at the
// hour, so the case costs what the thousand or so groups of an hour cost.
void BM_GroupsOneHourAt20Wpm(benchmark::State &state)
{
    BuildMorseLengths();
    TGenSettings s;
    s.chkNum = false;
    s.txtNbGroupes = "100000";
    s.chkTimeGroups = true;
    s.txtMGroups = "60";
    s.txtSGroups = "00";
    TGenRandom random;
    std::string out;
    for (auto _ : state) {
        random.Seed(1); // the same hour at every iteration
        GenerateGroups(s, {}, 20, random, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["chars"] = static_cast<double>(out.size());
    state.counters["groups"] = static_cast<double>(std::count(out.begin(), out.end(), ' '));

    // The same generator asked for 1 000 groups without a limit, timed
    // beside it in the same run.
    TGenSettings thousand = s;
    thousand.txtNbGroupes = "1000";
    thousand.chkTimeGroups = false;
    const double hour = secondsPerCall([&] {
        random.Seed(1);
        GenerateGroups(s, {}, 20, random, out);
        benchmark::DoNotOptimize(out.data());
    });
    const double oneThousand = secondsPerCall([&] {
        random.Seed(1);
        GenerateGroups(thousand, {}, 20, random, out);
        benchmark::DoNotOptimize(out.data());
    });
    state.counters["over_1000_groups"] = hour / oneThousand;
}
BENCHMARK(BM_GroupsOneHourAt20Wpm)->Unit(benchmark::kMillisecond);

void BM_FilterFrenchListThen10000Words(benchmark::State &state)
{
    const std::string bin = binDir();
    const std::string dict = bin + "Dicos/french.txt";
    if (!std::filesystem::exists(dict) || !std::filesystem::exists(bin + "filtText")) {
        state.SkipWithError("the built filtText and Dicos/french.txt are needed");
        return;
    }
    const std::string outDir = std::filesystem::temp_directory_path().string() + "/vyr_bench_filter/";
    std::filesystem::create_directories(outDir);
    TGenSettings s;
    s.txtNbMots = "10000";
    TGenRandom random;
    std::vector<std::string> words;
    std::string out;
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0) {
            ::close(1);
            execl((bin + "filtText").c_str(), "filtText", dict.c_str(), ".", ".+", ".", "7", "7",
                  outDir.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        LoadWordList(outDir + "wFilt.txt", words);
        GenerateWords(s, words, 20, random, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["words found"] = static_cast<double>(words.size());
    std::filesystem::remove_all(outDir);
}
BENCHMARK(BM_FilterFrenchListThen10000Words)->Unit(benchmark::kMillisecond);

// The patterns once slow in the field named: each must end within a second
// on the shipped lists (or be refused, exit code 2). The last runs on a list
// of 2000 lines of 250 letters, the longest words a list may hold.
struct CostlyPattern {
    const char *name;
    int field; // 0 begin, 1 contains, 2 end
    std::string pattern;
    bool longLines;
};

std::string repeated(const std::string &part, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += part;
    return s;
}

const std::vector<CostlyPattern> &costlyPatterns()
{
    static const std::vector<CostlyPattern> patterns = {
        {"end [a-z]{0,255} x15", 2, repeated("[a-z]{0,255}", 15), false},
        {"end [a-z]{0,15} x240", 2, repeated("[a-z]{0,15}", 240), false},
        {"end [^x]{0,255} x15", 2, repeated("[^x]{0,255}", 15), false},
        {"end a? x2000", 2, repeated("a?", 2000), false},
        {"end .{0,255} x15", 2, repeated(".{0,255}", 15), false},
        {"end [a-z]* x2000", 2, repeated("[a-z]*", 2000), false},
        {"contains .{0,255} x15 z", 1, repeated(".{0,255}", 15) + "z", false},
        {"contains .{0,255} x15 z, long lines", 1, repeated(".{0,255}", 15) + "z", true},
        // Large states: with too little room for them the matcher walked
        // the whole pattern for every word.
        {"contains nested optional counts x8 q", 1, repeated("((((a?b?){0,9}c?){0,9}d?){0,9}e){0,1}", 8) + "q",
         false},
    };
    return patterns;
}

void BM_FilterCostlyPattern(benchmark::State &state)
{
    const CostlyPattern &p = costlyPatterns()[static_cast<std::size_t>(state.range(0))];
    const std::string dictName = state.range(1) == 0 ? "french.txt" : "5desk.txt";
    const std::string bin = binDir();
    const std::string outDir = std::filesystem::temp_directory_path().string() + "/vyr_bench_costly/";
    std::filesystem::create_directories(outDir);
    std::string dict = bin + "Dicos/" + dictName;
    if (p.longLines) {
        dict = outDir + "long.txt";
        std::mt19937 random(1);
        std::string text;
        for (int line = 0; line < 2000; ++line) {
            for (int i = 0; i < 250; ++i)
                text += static_cast<char>('a' + random() % 25); // no z
            text += '\n';
        }
        FILE *f = std::fopen(dict.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    if (!std::filesystem::exists(dict) || !std::filesystem::exists(bin + "filtText")) {
        state.SkipWithError("the built filtText and the shipped lists are needed");
        return;
    }
    state.SetLabel(p.name + std::string(p.longLines ? "" : ", " + dictName));
    std::string fields[3] = {".", ".+", "."};
    fields[p.field] = p.pattern;
    int code = -1;
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0) {
            ::close(1);
            execl((bin + "filtText").c_str(), "filtText", dict.c_str(), fields[0].c_str(), fields[1].c_str(),
                  fields[2].c_str(), "0", "999", outDir.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    state.counters["exit code"] = code;
    std::filesystem::remove_all(outDir);
}
BENCHMARK(BM_FilterCostlyPattern)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {0, 1}})
    ->Args({7, 0})
    ->Args({8, 0})
    ->Unit(benchmark::kMillisecond);

void BM_10000WordsFromAList(benchmark::State &state)
{
    std::vector<std::string> words;
    for (int i = 0; i < 30000; ++i)
        words.push_back("mot" + std::to_string(i));
    TGenSettings s;
    s.txtNbMots = "10000";
    s.tbPerm = 2;
    TGenRandom random;
    std::string out;
    for (auto _ : state) {
        GenerateWords(s, words, 20, random, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_10000WordsFromAList)->Unit(benchmark::kMillisecond);

long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The counters time the whole text before the caret at each caret move.
// Run one size alone (--benchmark_filter=BM_CountersCompile/1048576) to
// read its peak resident size, here or with /usr/bin/time -v.
void BM_CountersCompile(benchmark::State &state)
{
    BuildMorseLengths();
    const std::string text = keyboardText(static_cast<std::size_t>(state.range(0)));
    TCWContext context;
    context.wpm = 20;
    std::int64_t ms = 0;
    for (auto _ : state)
        ms = TextDurationMs(context, text);
    state.counters["sending s"] = static_cast<double>(ms) / 1000;
    state.counters["peakRSS_MiB"] = static_cast<double>(peakRssKiB()) / 1024.0;
    state.counters["peakRSS_over_text"] =
        static_cast<double>(peakRssKiB()) * 1024.0 / static_cast<double>(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CountersCompile)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_CleanUps(benchmark::State &state)
{
    const std::string text = keyboardText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string t = text;
        RemoveAccents(t);
        RemoveLineBreaks(t);
        benchmark::DoNotOptimize(t.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CleanUps)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
