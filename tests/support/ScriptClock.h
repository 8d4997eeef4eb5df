// A clock in virtual time that also plays a script: actions due at virtual
// times run inside the waits of the thread that waits on it, in time order,
// before time passes them. A timing loop run on the test thread with this
// clock is deterministic and takes no real time.
#pragma once

#include "platform/Clock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>

namespace testsupport {

class ScriptClock final : public vyr::IClock {
public:
    // at [ms] from the start; several actions at one time run in insertion order.
    void at(double ms, std::function<void()> action)
    {
        script_.emplace(static_cast<std::int64_t>(ms * 1e6), std::move(action));
    }
    double nowMs() const { return now_.load() / 1e6; }
    // The loop is stopped once time passes this, so a wrong loop cannot hang a test.
    void limitMs(double ms, std::function<void()> onLimit)
    {
        limitNs_ = static_cast<std::int64_t>(ms * 1e6);
        onLimit_ = std::move(onLimit);
    }

    std::int64_t monotonicNs() override { return now_.load(); }
    vyr::WaitResult waitUntil(std::int64_t deadlineNs, bool messageAware) override
    {
        while (!script_.empty() && script_.begin()->first <= deadlineNs) {
            const std::int64_t t = script_.begin()->first;
            if (t > now_.load())
                now_.store(t);
            // Everything due at this time runs before the waiter looks.
            while (!script_.empty() && script_.begin()->first == t) {
                auto action = std::move(script_.begin()->second);
                script_.erase(script_.begin());
                action();
            }
            if (messageAware)
                return vyr::WaitResult::Message;
        }
        if (deadlineNs > now_.load())
            now_.store(deadlineNs);
        if (limitNs_ > 0 && now_.load() > limitNs_ && onLimit_) {
            auto f = std::move(onLimit_);
            onLimit_ = nullptr;
            f();
        }
        return vyr::WaitResult::Signalled;
    }

private:
    std::atomic<std::int64_t> now_{0};
    std::multimap<std::int64_t, std::function<void()>> script_;
    std::int64_t limitNs_ = 0;
    std::function<void()> onLimit_;
};

} // namespace testsupport
