// A clock in virtual time for tests of timing code.
//
// Auto-advance mode (the default): a wait moves time straight to its
// deadline and returns, so a run of timed waits takes no real time and the
// clock ends exactly at the sum of the waits. A message-aware wait with a new
// message pending returns Message without moving time.
//
// Manual mode: a wait blocks until another thread moves time past its
// deadline with advanceNs()/setNowNs() (or, message-aware, until a message
// arrives). awaitSleepers() lets the test wait until its workers are asleep.
#pragma once

#include "platform/Clock.h"
#include "platform/MsgQueue.h"

#include <condition_variable>
#include <mutex>
#include <set>

namespace vyr {

class VirtualClock final : public IClock {
public:
    explicit VirtualClock(int64_t startNs = 0, bool autoAdvance = true) : nowNs_(startNs), auto_(autoAdvance)
    {
    }

    int64_t monotonicNs() override;
    WaitResult waitUntil(int64_t deadlineNs, bool messageAware) override;

    void advanceNs(int64_t deltaNs);
    void advanceMs(int64_t deltaMs) { advanceNs(deltaMs * 1000000); }
    void setNowNs(int64_t nowNs);
    // Threads blocked in a wait (manual mode).
    int sleeperCount() const;
    // Waits (real time, up to timeoutMs) until at least n threads sleep.
    bool awaitSleepers(int n, uint32_t timeoutMs) const;
    // Number of waits that ended on their deadline.
    int64_t completedWaits() const;

private:
    void wakeAll();

    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    int64_t nowNs_;
    bool auto_;
    int sleepers_ = 0;
    int64_t completedWaits_ = 0;
    std::multiset<ThreadId> messageSleepers_;
};

} // namespace vyr
