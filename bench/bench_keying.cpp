// Timing of automatic keying on the real clock: the keying thread sends
// "PARIS " over and over at 20 and 40 wpm; every key-down and key-up request
// it posts is stamped and compared with the ideal schedule of the compiled
// event list. Reports the mean and 99th-percentile error of the edges and
// the drift of the last edge against the first, per minute of sending.
//
// Then paddle keying: the keyer-actions thread keys a squeeze of both
// paddles (dit, gap, dah, gap, ...) at 20 and 40 wpm; its key edges are
// compared with the ideal squeeze, and a bare clock_nanosleep loop on the
// same schedule, at the same scheduling class, runs beside it as the floor.
//
//   bench_keying [seconds per speed, default 30]
//
// Targets: automatic p99 below 1 ms, drift below 20 ms per minute; paddles
// p99 within 1.2 x the bare loop's p99, drift below 5 ms per minute.
#include "engine/EngineMessages.h"
#include "engine/Keyeractions.h"
#include "engine/Tmanipthread.h"
#include "platform/Clock.h"
#include "platform/RealTime.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <time.h>
#include <vector>

namespace {

class TimingHost : public IManipHost {
public:
    explicit TimingHost(std::string text, int wpm) : text_(std::move(text)), wpm_(wpm)
    {
        edges.reserve(100000);
    }

    bool TakeQueueHead(QueueHead &head) override
    {
        head.text = text_;
        head.item.wpm = wpm_;
        head.charGap = 3;
        head.wordGap = 7;
        return true;
    }
    bool Idle() const override { return false; }
    int ToneFreq() const override { return 700; }
    bool HasSoundThread() const override { return true; }
    bool PostSound(std::uint32_t msg, int, int) override
    {
        const std::int64_t now = vyr::systemClock().monotonicNs();
        if (msg == UM_SND_KEYDOWN || msg == UM_SND_KEYUP)
            edges.push_back(now);
        return true;
    }
    bool HasPluginThread() const override { return false; }
    bool PostPlugin(std::uint32_t, int, int) override { return true; }
    void PostMain(std::uint32_t, int, int) override {}
    void SendMain(std::uint32_t) override { done = true; }
    void ShowMessage(const std::string &id) override { std::fprintf(stderr, "message %s\n", id.c_str()); }
    void ShowStatus(const std::string &text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    TCWVoiceLookup *Vocal() const override { return nullptr; }

    std::vector<std::int64_t> edges; // [ns] key-down, key-up, ... in order
    std::atomic<bool> done{false};

private:
    std::string text_;
    int wpm_;
};

struct Result {
    double meanUs, p99Us, maxUs, driftMsPerMin, minutes;
    std::size_t edges;
};

// Edge errors against the ideal schedule, both taken from their first edge.
Result figures(const std::vector<std::int64_t> &edgesNs, const std::vector<std::int64_t> &idealNs)
{
    Result r{};
    const std::size_t n = std::min(edgesNs.size(), idealNs.size());
    if (n < 2)
        return r;
    std::vector<double> errUs(n), absErr(n);
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        errUs[i] = (edgesNs[i] - edgesNs[0] - (idealNs[i] - idealNs[0])) / 1e3;
        absErr[i] = std::fabs(errUs[i]);
        sum += errUs[i];
    }
    std::sort(absErr.begin(), absErr.end());
    r.edges = n;
    r.meanUs = sum / n;
    r.p99Us = absErr[std::min(n - 1, static_cast<std::size_t>(std::ceil(0.99 * n)) - 1)];
    r.maxUs = absErr.back();
    r.minutes = (idealNs[n - 1] - idealNs[0]) / 60e9;
    r.driftMsPerMin = r.minutes > 0 ? (errUs[n - 1] - errUs[0]) / 1e3 / r.minutes : 0;
    return r;
}

Result run(int wpm, int seconds)
{
    std::string text;
    for (int i = 0; i < std::max(1, seconds * wpm / 60); ++i)
        text += "PARIS ";

    // The ideal schedule from the same compiler.
    TCWContext ctx;
    ctx.text = text.data();
    ctx.length = static_cast<int>(text.size());
    ctx.wpm = wpm;
    ctx.charGap = 3;
    ctx.wordGap = 7;
    TCWKeyer ideal(&ctx);
    std::vector<std::int64_t> idealMs;
    for (TCWEvent *e = ideal.GetEvents(); e; e = e->next)
        if (e->kind == ceDit || e->kind == ceDah) {
            idealMs.push_back(e->startMs);
            idealMs.push_back(e->startMs + e->value);
        }

    vyr::PumpDispatcher dispatcher;
    vyr::setDispatcher(&dispatcher);
    TimingHost host(text, wpm);
    TManipThread thread(host, vyr::systemClock());
    thread.Start();
    thread.SetPendingCount(1);
    vyr::postThreadMessage(thread.ThreadID(), UM_QUEUE_READY, 0, 0);
    while (!host.done)
        dispatcher.pumpWait(50);
    thread.RequestEnd();
    thread.WaitFor();
    vyr::setDispatcher(nullptr);

    std::vector<std::int64_t> idealNs(idealMs.size());
    std::transform(idealMs.begin(), idealMs.end(), idealNs.begin(), [](std::int64_t ms) { return ms * 1000000; });
    return figures(host.edges, idealNs);
}


// The squeeze's edges from its first key-down [ns]: dit on, dit off, dah on,
// dah off, one dit of silence after each element.
std::vector<std::int64_t> squeezeSchedule(int ditMs, std::size_t edges)
{
    std::vector<std::int64_t> out;
    const std::int64_t d = ditMs * 1000000LL;
    for (std::int64_t cycle = 0; out.size() < edges; cycle += 6 * d) {
        out.push_back(cycle);
        out.push_back(cycle + d);
        out.push_back(cycle + 2 * d);
        out.push_back(cycle + 5 * d);
    }
    out.resize(edges);
    return out;
}

class PaddleHost : public IManualKeyingHost {
public:
    explicit PaddleHost(int wpm) : wpm_(wpm) { edges.reserve(200000); }
    std::string SpeedCaption() const override { return std::to_string(wpm_); }
    int SpeedPosition() const override { return wpm_; }
    int ToneFreq() const override { return 700; }
    bool Idle() const override { return true; }
    bool StopPlayWhenKey() const override { return false; }
    bool StraightKeyMode() const override { return false; }
    bool Key2Straight() const override { return false; }
    void StopSending() override {}
    int KeyDown(int, int) override { return stamp(true); }
    int KeyUp(int, int) override { return stamp(false); }
    bool HasPluginThread() const override { return false; }
    bool PostPlugin(std::uint32_t, int, int) override { return true; }
    void ShowMessage(const std::string &id) override { std::fprintf(stderr, "message %s\n", id.c_str()); }
    void ShowStatus(const std::string &text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    void Trace(const std::string &line) override
    {
        std::lock_guard<std::mutex> l(mutex);
        trace = line;
    }

    std::vector<std::int64_t> edges; // [ns] state changes only
    std::mutex mutex;
    std::string trace;

private:
    int stamp(bool on)
    {
        const std::int64_t now = vyr::systemClock().monotonicNs();
        if (on != down_)
            edges.push_back(now);
        down_ = on;
        return 0;
    }
    int wpm_;
    bool down_ = false;
};

struct PaddleResult {
    Result keyer, bare;
    std::string keyerClass, bareClass;
};

PaddleResult runPaddles(int wpm, int seconds)
{
    PaddleResult out;
    const int ditMs = PaddleDitMs(std::to_string(wpm));
    const std::size_t edgeCount = static_cast<std::size_t>(seconds) * 1000 / (6 * ditMs) * 4;

    PaddleHost host(wpm);
    TKeyerEvent keyer;
    TKAEvent ka;
    {
        TEKActions actions(host, ka, keyer, vyr::systemClock(), true);
        actions.Start();
        keyer.Post(kiDitDown);
        keyer.Post(kiDahDown);
        while (true) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::lock_guard<std::mutex> l(host.mutex);
            if (host.edges.size() >= edgeCount)
                break;
        }
        keyer.Post(kiDitUp);
        keyer.Post(kiDahUp);
        ka.Signal(kaStop);
        actions.WaitFor();
    }
    out.keyer = figures(host.edges, squeezeSchedule(ditMs, edgeCount));
    out.keyerClass = host.trace;

    // The floor: the same schedule slept to on absolute deadlines.
    std::vector<std::int64_t> bare;
    bare.reserve(edgeCount);
    const std::vector<std::int64_t> ideal = squeezeSchedule(ditMs, edgeCount);
    std::thread floor([&] {
        out.bareClass = vyr::RequestRealTimeScheduling(30).Text();
        vyr::useFineTimerResolution();
        const std::int64_t start = vyr::systemClock().monotonicNs() + 10000000;
        for (std::int64_t at : ideal) {
            const std::int64_t deadline = start + at;
            timespec ts{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
            }
            bare.push_back(vyr::systemClock().monotonicNs());
        }
    });
    floor.join();
    out.bare = figures(bare, ideal);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    bool ok = true;
    std::printf("%-6s %8s %10s %10s %10s %16s\n", "wpm", "edges", "mean[us]", "p99[us]", "max[us]",
                "drift[ms/min]");
    for (int wpm : {20, 40}) {
        const Result r = run(wpm, seconds);
        std::printf("%-6d %8zu %10.1f %10.1f %10.1f %16.3f\n", wpm, r.edges, r.meanUs, r.p99Us, r.maxUs,
                    r.driftMsPerMin);
        ok = ok && r.p99Us < 1000 && std::fabs(r.driftMsPerMin) < 20;
    }
    std::printf("targets (p99 < 1000 us, |drift| < 20 ms/min): %s\n", ok ? "met" : "NOT met");

    std::printf("\npaddle squeeze\n%-6s %-7s %8s %10s %10s %10s %16s  %s\n", "wpm", "loop", "edges", "mean[us]",
                "p99[us]", "max[us]", "drift[ms/min]", "scheduling");
    bool paddlesOk = true;
    for (int wpm : {20, 40}) {
        const PaddleResult r = runPaddles(wpm, seconds);
        for (const auto &[name, res, cls] : {std::tuple<const char *, const Result &, const std::string &>(
                                                 "keyer", r.keyer, r.keyerClass),
                                             std::tuple<const char *, const Result &, const std::string &>(
                                                 "bare", r.bare, r.bareClass)})
            std::printf("%-6d %-7s %8zu %10.1f %10.1f %10.1f %16.3f  %s\n", wpm, name, res.edges, res.meanUs,
                        res.p99Us, res.maxUs, res.driftMsPerMin, cls.c_str());
        paddlesOk = paddlesOk && r.keyer.p99Us <= 1.2 * r.bare.p99Us && std::fabs(r.keyer.driftMsPerMin) < 5;
    }
    std::printf("targets (paddle p99 <= 1.2 x bare p99, |drift| < 5 ms/min): %s\n", paddlesOk ? "met" : "NOT met");
    return ok && paddlesOk ? 0 : 1;
}
