// Timing of automatic keying on the real clock: the keying thread sends
// "PARIS " over and over at 20 and 40 wpm; every key-down and key-up request
// it posts is stamped and compared with the ideal schedule of the compiled
// event list. Reports the mean and 99th-percentile error of the edges and
// the drift of the last edge against the first, per minute of sending.
//
//   bench_keying [seconds per speed, default 30]
//
// Targets: p99 below 1 ms, drift below 20 ms per minute.
#include "engine/EngineMessages.h"
#include "engine/Tmanipthread.h"
#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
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
        if (msg == UM_SND_TONE)
            startNs = now;
        else if (msg == UM_SND_KEYDOWN || msg == UM_SND_KEYUP)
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
    std::int64_t startNs = 0;
    std::atomic<bool> done{false};

private:
    std::string text_;
    int wpm_;
};

struct Result {
    double meanUs, p99Us, maxUs, driftMsPerMin, minutes;
    std::size_t edges;
};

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

    Result r{};
    const std::size_t n = std::min(idealMs.size(), host.edges.size());
    if (n == 0)
        return r;
    std::vector<double> errUs(n);
    for (std::size_t i = 0; i < n; ++i)
        errUs[i] = (host.edges[i] - host.startNs) / 1e3 - idealMs[i] * 1e3;
    std::vector<double> absErr(n);
    std::transform(errUs.begin(), errUs.end(), absErr.begin(), [](double e) { return std::fabs(e); });
    double sum = 0;
    for (double e : errUs)
        sum += e;
    std::sort(absErr.begin(), absErr.end());
    r.edges = n;
    r.meanUs = sum / n;
    r.p99Us = absErr[std::min(n - 1, static_cast<std::size_t>(std::ceil(0.99 * n)) - 1)];
    r.maxUs = absErr.back();
    r.minutes = (idealMs[n - 1] - idealMs[0]) / 60000.0;
    r.driftMsPerMin = r.minutes > 0 ? (errUs[n - 1] - errUs[0]) / 1e3 / r.minutes : 0;
    return r;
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
    return ok ? 0 : 1;
}
