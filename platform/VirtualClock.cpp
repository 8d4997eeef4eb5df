/*
 * Replaces real time in timed waits with one counter, nowNs_, moved by the waits themselves or by
 * another thread and guarded by mutex_ along with the sleeper counts. In manual mode plain
 * sleepers block on cv_ and message-aware ones on their own message queue, so wakeAll() has to
 * reach both.
 */
#include "platform/VirtualClock.h"

#include <chrono>

namespace vyr {

int64_t VirtualClock::monotonicNs()
{
    std::lock_guard lock(mutex_);
    return nowNs_;
}

WaitResult VirtualClock::waitUntil(int64_t deadlineNs, bool messageAware)
{
    if (messageAware && hasNewMessage())
        return WaitResult::Message;
    std::unique_lock lock(mutex_);
    if (auto_) {
        // A deadline already past never turns time back: at 500 with deadline 300 the clock stays
        // at 500 and the wait still counts as completed.
        if (nowNs_ < deadlineNs)
            nowNs_ = deadlineNs;
        ++completedWaits_;
        return WaitResult::Signalled;
    }
    ++sleepers_;
    cv_.notify_all();
    WaitResult result = WaitResult::Signalled;
    if (!messageAware) {
        cv_.wait(lock, [&] { return nowNs_ >= deadlineNs; });
    } else {
        // Sleep on the thread's queue so a post wakes us; advancing time
        // kicks the queue.
        const ThreadId self = currentThreadId();
        // Registered before the lock is released, so a time change from here on kicks this thread.
        auto it = messageSleepers_.insert(self);
        while (nowNs_ < deadlineNs) {
            lock.unlock();
            waitMessage();
            const bool message = hasNewMessage();
            lock.lock();
            // The deadline wins over a message that arrived by then; a kick without either just
            // sleeps again.
            if (message && nowNs_ < deadlineNs) {
                result = WaitResult::Message;
                break;
            }
        }
        messageSleepers_.erase(it);
    }
    --sleepers_;
    if (result == WaitResult::Signalled)
        ++completedWaits_;
    cv_.notify_all();
    return result;
}

void VirtualClock::advanceNs(int64_t deltaNs)
{
    {
        std::lock_guard lock(mutex_);
        nowNs_ += deltaNs;
    }
    // wakeAll() locks mutex_ itself, so the block above must have released it.
    wakeAll();
}

void VirtualClock::setNowNs(int64_t nowNs)
{
    {
        std::lock_guard lock(mutex_);
        nowNs_ = nowNs;
    }
    wakeAll();
}

void VirtualClock::wakeAll()
{
    std::lock_guard lock(mutex_);
    cv_.notify_all();
    for (ThreadId id : messageSleepers_)
        kickThread(id);
}

int VirtualClock::sleeperCount() const
{
    std::lock_guard lock(mutex_);
    return sleepers_;
}

bool VirtualClock::awaitSleepers(int n, uint32_t timeoutMs) const
{
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return sleepers_ >= n; });
}

int64_t VirtualClock::completedWaits() const
{
    std::lock_guard lock(mutex_);
    return completedWaits_;
}

} // namespace vyr
