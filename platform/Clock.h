// Time for timing code: a millisecond clock (timeGetTime), a nanosecond
// counter (QueryPerformanceCounter at 1e9 Hz) and waits on absolute deadlines
// of the monotonic clock. Timing code takes an IClock& so tests can run it
// in virtual time (platform/VirtualClock.h); systemClock() is the real one.
//
//   arm once per element          poll with a 1 ms message-aware wait
//   timer.setRelativeNs(dueNs) -> while (timer.waitMessageAware(1) != Signalled)
//                                     processMessages();
#pragma once

#include <cstdint>
#include <functional>

namespace vyr {

enum class WaitResult { Signalled, Message, Timeout };

class IClock {
public:
    static constexpr int64_t kCounterFrequency = 1000000000; // counter ticks per second

    virtual ~IClock() = default;
    // Monotonic time [ns], the base of every deadline. Any thread.
    virtual int64_t monotonicNs() = 0;
    // Blocks the calling thread until monotonicNs() >= deadlineNs
    // (Signalled). With messageAware a message that arrived in the calling
    // thread's queue since its last peek ends the wait first (Message).
    virtual WaitResult waitUntil(int64_t deadlineNs, bool messageAware) = 0;

    // Milliseconds that wrap at 2^32, like timeGetTime [ms].
    uint32_t timeMs() { return static_cast<uint32_t>(monotonicNs() / 1000000); }
    // Performance counter [ns]; frequency kCounterFrequency.
    int64_t counterNs() { return monotonicNs(); }
};

// CLOCK_MONOTONIC; message-aware waits use the thread's message queue.
IClock &systemClock();

// Stands in for a 1 ms timer resolution: the calling thread's timer slack
// becomes 1 us, which roughly halves how late its deadline waits end. Call it
// at the start of each thread that times elements.
void useFineTimerResolution();

// A waitable timer: armed once with a deadline, signalled from then on until
// re-armed or cancelled. One thread uses it at a time.
class WaitableTimer {
public:
    explicit WaitableTimer(IClock &clock) : clock_(clock) {}

    // Due in dueNs from now [ns]; false (timer left unarmed) when negative.
    bool setRelativeNs(int64_t dueNs);
    // Due at an absolute monotonic time [ns].
    void setAbsoluteNs(int64_t deadlineNs);
    void cancel() { armed_ = false; }
    bool armed() const { return armed_; }
    int64_t deadlineNs() const { return deadlineNs_; }
    bool signalled();

    // Waits up to maxWaitMs [ms] for the timer or a new thread message.
    // An unarmed timer only times out or sees messages.
    WaitResult waitMessageAware(uint32_t maxWaitMs);
    // Waits for the timer alone; Timeout when it is not armed.
    WaitResult wait();
    // The element wait of the keyers: until signalled, calling
    // processMessages before every 1 ms message-aware wait.
    void waitPolling(const std::function<void()> &processMessages);

private:
    IClock &clock_;
    int64_t deadlineNs_ = 0;
    bool armed_ = false;
};

} // namespace vyr
