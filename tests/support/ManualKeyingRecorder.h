// A recording IManualKeyingHost: every key edge, plug-in post, stop request
// and text, stamped with the clock's time [ms].
#pragma once

#include "engine/Keyeractions.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// Plays the host that keying code talks to: it answers the state queries from values the test sets
// and records what the code asks for. Each recording call takes the mutex and then reads the
// clock, so entries are stored in the order the calls got the lock. Afterwards the test reads the
// raw edges and posts as copies, or the edges condensed by rhythm into a string of on and off
// lengths. The clock is held by reference and must outlive the recorder.
class ManualKeyingRecorder : public IManualKeyingHost {
public:
    struct Edge {
        double ms;
        bool on;
        int element;
    };
    struct Post {
        double ms;
        std::uint32_t msg;
        int wParam, lParam;
    };

    explicit ManualKeyingRecorder(vyr::IClock &clock) : clock_(clock) {}

    std::string SpeedCaption() const override
    {
        std::lock_guard<std::mutex> l(mutex_);
        return caption;
    }
    int SpeedPosition() const override { return speedPosition.load(); }
    int ToneFreq() const override { return 700; }
    bool Idle() const override { return idle.load(); }
    bool StopPlayWhenKey() const override { return stopPlayWhenKey.load(); }
    bool StraightKeyMode() const override { return straightKeyMode.load(); }
    bool Key2Straight() const override { return key2Straight.load(); }
    void StopSending() override
    {
        std::lock_guard<std::mutex> l(mutex_);
        stops.push_back(now());
        // A stop takes effect at once: Idle answers true from here on, until the test sets idle
        // again. No key edge is recorded for it.
        idle.store(true);
    }
    int KeyDown(int element, int) override
    {
        std::lock_guard<std::mutex> l(mutex_);
        // The second argument is not recorded, and 0 is returned whatever the element.
        edges.push_back({now(), true, element});
        return 0;
    }
    int KeyUp(int element, int) override
    {
        std::lock_guard<std::mutex> l(mutex_);
        edges.push_back({now(), false, element});
        return 0;
    }
    bool HasPluginThread() const override { return true; }
    bool PostPlugin(std::uint32_t msg, int wParam, int lParam) override
    {
        std::lock_guard<std::mutex> l(mutex_);
        posts.push_back({now(), msg, wParam, lParam});
        // A post is always accepted, so the caller never sees one refused.
        return true;
    }
    void ShowMessage(const std::string &id) override
    {
        std::lock_guard<std::mutex> l(mutex_);
        texts.push_back("box " + id);
    }
    void ShowStatus(const std::string &text) override
    {
        std::lock_guard<std::mutex> l(mutex_);
        texts.push_back(text);
    }
    void Trace(const std::string &) override {}

    void setCaption(const std::string &c)
    {
        std::lock_guard<std::mutex> l(mutex_);
        caption = c;
    }
    // "d60 u60 d180 ..." : tone on for d ms, then off for u ms, from the
    // first key-down; the last key-up has no length. A repeated key-up (the
    // one a stop sends) changes nothing and is left out.
    std::string rhythm() const
    {
        std::lock_guard<std::mutex> l(mutex_);
        std::vector<Edge> changes;
        // The key counts as up at the start, so key-ups before the first key-down are dropped as
        // well.
        bool state = false;
        for (const Edge &e : edges)
            if (e.on != state) {
                // Lengths run between kept edges. Down at 0, up at 60, up again at 70, down at 120
                // and up at 300 give "d60 u60 d180 u"; the repeat at 70 does not split the pause.
                changes.push_back(e);
                state = e.on;
            }
        std::string out;
        for (std::size_t i = 0; i < changes.size(); ++i) {
            if (!out.empty())
                out += ' ';
            out += changes[i].on ? 'd' : 'u';
            // The last change has no successor to measure against, so only its letter is written.
            if (i + 1 < changes.size()) {
                char b[32];
                std::snprintf(b, sizeof b, "%g", changes[i + 1].ms - changes[i].ms);
                out += b;
            }
        }
        return out;
    }
    std::vector<Edge> edgesCopy() const
    {
        std::lock_guard<std::mutex> l(mutex_);
        return edges;
    }
    std::vector<Post> postsCopy() const
    {
        std::lock_guard<std::mutex> l(mutex_);
        return posts;
    }

    std::atomic<int> speedPosition{20};
    std::atomic<bool> idle{true}, stopPlayWhenKey{false}, straightKeyMode{false}, key2Straight{false};
    // Both lists are filled under mutex_ but are read directly, without a copying accessor, so
    // read them only when no other thread is still recording.
    std::vector<double> stops;
    std::vector<std::string> texts;

private:
    // Nanoseconds to milliseconds with the fraction kept: 1500000 ns gives 1.5.
    double now() const { return clock_.monotonicNs() / 1e6; }
    vyr::IClock &clock_;
    mutable std::mutex mutex_;
    std::string caption = "20";
    std::vector<Edge> edges;
    std::vector<Post> posts;
};

} // namespace testsupport
