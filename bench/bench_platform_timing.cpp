// Message queue costs and how late a waitable-timer element wait ends on the
// real clock (the keyers time every element this way).
#include "platform/Clock.h"
#include "platform/MsgQueue.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <thread>

namespace {

void BM_PostPeekSameThread(benchmark::State &state)
{
    const vyr::ThreadId self = vyr::currentThreadId();
    vyr::Msg m{};
    for (auto _ : state) {
        vyr::postThreadMessage(self, vyr::WM_USER + 1, 1, 2);
        benchmark::DoNotOptimize(vyr::peekMessage(m, vyr::WM_USER, vyr::WM_USER + 2, true));
    }
}
BENCHMARK(BM_PostPeekSameThread);

// One message there and one back between two threads.
void BM_CrossThreadRoundTrip(benchmark::State &state)
{
    std::atomic<vyr::ThreadId> peer{vyr::kInvalidThreadId};
    const vyr::ThreadId self = vyr::currentThreadId();
    std::thread echo([&] {
        peer = vyr::currentThreadId();
        for (;;) {
            vyr::waitMessage();
            vyr::Msg m{};
            while (vyr::peekMessage(m, 0, 0, true)) {
                if (m.message == vyr::WM_USER + 9)
                    return;
                vyr::postThreadMessage(self, m.message, m.wParam, 0);
            }
        }
    });
    while (peer == vyr::kInvalidThreadId)
        std::this_thread::yield();
    vyr::Msg m{};
    for (auto _ : state) {
        vyr::postThreadMessage(peer, vyr::WM_USER, 0, 0);
        while (!vyr::peekMessage(m, 0, 0, true))
            vyr::waitMessage();
    }
    vyr::postThreadMessage(peer, vyr::WM_USER + 9, 0, 0);
    echo.join();
}
BENCHMARK(BM_CrossThreadRoundTrip)->UseRealTime();

// Lateness of an element wait of range(0) half milliseconds, polled with the
// 1 ms message-aware wait, with range(1) on the fine timer resolution; counter "late_us" is the mean
// overshoot.
void BM_ElementWaitLateness(benchmark::State &state)
{
    if (state.range(1))
        vyr::useFineTimerResolution();
    vyr::IClock &clock = vyr::systemClock();
    vyr::WaitableTimer timer(clock);
    const int64_t dueNs = state.range(0) * 500000;
    double lateNs = 0;
    for (auto _ : state) {
        timer.setRelativeNs(dueNs);
        timer.waitPolling([] {
            vyr::Msg m{};
            while (vyr::peekMessage(m, 0, 0, true)) {
            }
        });
        lateNs += static_cast<double>(clock.monotonicNs() - timer.deadlineNs());
    }
    state.counters["late_us"] = benchmark::Counter(lateNs / 1000.0, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ElementWaitLateness)
    ->Args({1, 0})
    ->Args({120, 0})
    ->Args({1, 1})
    ->Args({120, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
