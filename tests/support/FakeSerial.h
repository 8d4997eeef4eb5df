// Fake serial ports: a factory whose ports are slots the test fills, each
// with settable input lines, injectable failures and one log of the output
// line edges, stamped by a clock.
#pragma once

#include "platform/Clock.h"
#include "platform/SerialPort.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// Simulates serial ports in memory, so that a test can set what a port reads, make its calls fail
// and check which output edges it made. The state lives in numbered slots owned by the factory; a
// port returned by Open is only a handle on its slot, so settings and counters outlast it and
// carry over to the next Open. One mutex guards the slot map, the log and the output bits, while
// the other slot fields are atomics. The factory and its clock must outlive the ports.
class FakeSerialFactory : public vyr::ISerialPortFactory {
public:
    struct Slot {
        std::atomic<int> inputs{0};      // kLineCts ... bits the port reads
        std::atomic<int> readError{0};   // errno of GetLines, 0 = works
        std::atomic<int> lineError{0};   // errno of SetLine
        std::atomic<int> openError{0};   // errno of Open
        std::atomic<int> reads{0};       // GetLines calls
        std::atomic<int> opens{0}, closes{0};
        std::atomic<bool> open{false};
        // Not atomic like its neighbours: the factory and its ports touch it only under mutex_.
        int outputs = 0; // RTS/DTR now
    };

    explicit FakeSerialFactory(vyr::IClock &clock) : clock_(clock) {}

    // Makes COMn present.
    Slot &add(int n)
    {
        std::lock_guard<std::mutex> l(mutex_);
        auto &s = slots_[n];
        // Adding a number again returns the same slot with its settings and counters kept. Slots
        // are never erased, so the reference stays valid as long as the factory.
        if (!s)
            s = std::make_unique<Slot>();
        return *s;
    }
    // Throws std::out_of_range for a number that was never added.
    Slot &slot(int n) { return *slots_.at(n); }

    // "COM3 RTS 1 @0" lines, in order.
    std::vector<std::string> log() const
    {
        std::lock_guard<std::mutex> l(mutex_);
        return log_;
    }
    void clearLog()
    {
        std::lock_guard<std::mutex> l(mutex_);
        log_.clear();
    }
    // The output lines of COMn now.
    int outputs(int n) const
    {
        std::lock_guard<std::mutex> l(mutex_);
        return slots_.at(n)->outputs;
    }

    std::unique_ptr<vyr::ISerialPort> Open(int n, int &error, int &readError) override
    {
        error = readError = 0;
        std::lock_guard<std::mutex> l(mutex_);
        auto it = slots_.find(n);
        if (it == slots_.end()) {
            error = ENOENT;
            return nullptr;
        }
        Slot &s = *it->second;
        // Checked before the busy test, so a port that is already open reports openError rather
        // than EBUSY. Neither failure counts in opens.
        if (s.openError.load()) {
            error = s.openError.load();
            return nullptr;
        }
        if (s.open.load()) {
            error = EBUSY;
            return nullptr;
        }
        s.open = true;
        ++s.opens;
        s.outputs = 0;
        return std::make_unique<Port>(*this, n, s);
    }
    std::vector<int> Present() override
    {
        std::lock_guard<std::mutex> l(mutex_);
        std::vector<int> out;
        for (const auto &[n, s] : slots_)
            out.push_back(n);
        return out;
    }

private:
    class Port : public vyr::ISerialPort {
    public:
        Port(FakeSerialFactory &f, int n, Slot &s) : f_(f), n_(n), s_(s) {}
        ~Port() override { Close(); }
        int SetLine(int line, bool on) override
        {
            if (closed_)
                return EBADF;
            // An injected failure returns before the output bits or the log change.
            if (s_.lineError.load())
                return s_.lineError.load();
            std::lock_guard<std::mutex> l(f_.mutex_);
            // line is a mask, so one call can switch both lines, and RTS is then logged before
            // DTR.
            for (int bit : {vyr::kLineRts, vyr::kLineDtr})
                if (line & bit) {
                    const bool was = s_.outputs & bit;
                    s_.outputs = on ? (s_.outputs | bit) : (s_.outputs & ~bit);
                    // Only a real change is logged: switching RTS on twice gives one "RTS 1"
                    // entry.
                    if (was != on)
                        f_.note(n_, bit == vyr::kLineRts ? "RTS" : "DTR", on);
                }
            return 0;
        }
        int GetLines(int &lines) override
        {
            if (closed_)
                return EBADF;
            // Counted before the injected error is looked at, so failed reads count too; reads on
            // a closed port do not.
            ++s_.reads;
            if (s_.readError.load())
                return s_.readError.load();
            lines = s_.inputs.load();
            return 0;
        }
        int Close() override
        {
            if (closed_)
                return 0;
            // Makes a second Close, such as the destructor's after an explicit one, do nothing;
            // otherwise it would count twice and could free a slot that another port has since
            // opened.
            closed_ = true;
            std::lock_guard<std::mutex> l(f_.mutex_);
            // The lines drop here without a log entry, so the log can end with "RTS 1" while
            // outputs is 0.
            s_.outputs = 0;
            s_.open = false;
            ++s_.closes;
            return 0;
        }

    private:
        FakeSerialFactory &f_;
        int n_;
        Slot &s_;
        bool closed_ = false;
    };

    // The caller must hold mutex_, as SetLine does; locking it here again would deadlock.
    void note(int n, const char *line, bool on)
    {
        char b[64];
        // The stamp is in milliseconds: 2500000 ns is written as "@2.5". %g keeps six significant
        // digits.
        std::snprintf(b, sizeof b, "COM%d %s %d @%g", n, line, on ? 1 : 0, clock_.monotonicNs() / 1e6);
        log_.push_back(b);
    }

    vyr::IClock &clock_;
    mutable std::mutex mutex_;
    std::map<int, std::unique_ptr<Slot>> slots_;
    std::vector<std::string> log_;
};

} // namespace testsupport
