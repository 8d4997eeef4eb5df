/*
 * Implements the monotonic clock and a timer that stores nothing but a deadline and an armed flag.
 * No kernel timer stands behind WaitableTimer: it is signalled when the clock has reached the
 * deadline, and its waits pass an absolute time to IClock::waitUntil. This is why it runs on any
 * IClock.
 */
#include "platform/Clock.h"

#include "platform/MsgQueue.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <sys/prctl.h>

namespace vyr {

namespace {

int64_t readMonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class SystemClock final : public IClock {
public:
    int64_t monotonicNs() override { return readMonotonicNs(); }

    WaitResult waitUntil(int64_t deadlineNs, bool messageAware) override
    {
        if (messageAware) {
            // steady_clock is CLOCK_MONOTONIC here, so the deadline is exact.
            const std::chrono::steady_clock::time_point deadline{std::chrono::nanoseconds(deadlineNs)};
            // A wait that ends early without a message goes round again, so Signalled is returned
            // only once the deadline has passed.
            while (readMonotonicNs() < deadlineNs) {
                if (waitMessageUntil(deadline))
                    return WaitResult::Message;
            }
            return WaitResult::Signalled;
        }
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(deadlineNs / 1000000000);
        ts.tv_nsec = static_cast<long>(deadlineNs % 1000000000);
        // The deadline is absolute, so going back to sleep after a signal handler does not
        // lengthen the wait.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
        return WaitResult::Signalled;
    }
};

} // namespace

IClock &systemClock()
{
    static SystemClock clock;
    return clock;
}

void useFineTimerResolution()
{
    prctl(PR_SET_TIMERSLACK, 1000UL);
}

bool WaitableTimer::setRelativeNs(int64_t dueNs)
{
    // A negative time also cancels whatever was armed before.
    if (dueNs < 0) {
        armed_ = false;
        return false;
    }
    setAbsoluteNs(clock_.monotonicNs() + dueNs);
    return true;
}

void WaitableTimer::setAbsoluteNs(int64_t deadlineNs)
{
    deadlineNs_ = deadlineNs;
    armed_ = true;
}

bool WaitableTimer::signalled()
{
    return armed_ && clock_.monotonicNs() >= deadlineNs_;
}

WaitResult WaitableTimer::waitMessageAware(uint32_t maxWaitMs)
{
    const int64_t limitNs = clock_.monotonicNs() + static_cast<int64_t>(maxWaitMs) * 1000000;
    // The earlier time wins: a timer due in 0.4 ms ends a 1 ms wait after 0.4 ms.
    const int64_t targetNs = armed_ ? std::min(deadlineNs_, limitNs) : limitNs;
    // A due timer takes precedence over a message that arrives at the same moment.
    if (clock_.waitUntil(targetNs, true) == WaitResult::Message && !signalled())
        return WaitResult::Message;
    return signalled() ? WaitResult::Signalled : WaitResult::Timeout;
}

WaitResult WaitableTimer::wait()
{
    if (!armed_)
        return WaitResult::Timeout;
    clock_.waitUntil(deadlineNs_, false);
    return WaitResult::Signalled;
}

void WaitableTimer::waitPolling(const std::function<void()> &processMessages)
{
    if (!armed_)
        return;
    if (!processMessages) {
        wait();
        return;
    }
    // Message and Timeout both lead to another round. Messages are processed at least once, even
    // when the timer is already due.
    for (;;) {
        processMessages();
        if (waitMessageAware(1) == WaitResult::Signalled)
            return;
    }
}

} // namespace vyr
