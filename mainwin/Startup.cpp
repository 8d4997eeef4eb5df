/*
 * Runs start-up steps one after another and starts the worker threads one at a time, waiting for
 * each to signal the start event before the next is created. Both parts check for a closing
 * program between actions and treat it as an early end, not an error. A step that throws leaves
 * its name in current_ for the error text, while a thread that misses its time-out only costs a
 * message.
 */
#include "mainwin/Startup.h"

#include <stdexcept>

void TStartupSequence::Add(const std::string &name, Action action)
{
    steps_.push_back(Step{name, std::move(action)});
}

bool TStartupSequence::Run()
{
    try {
        for (const Step &s : steps_) {
            if (stopWhen && stopWhen()) {
                // The run still returns true, as a stop is no failure; Stopped() tells it from a
                // complete run.
                stopped_ = true;
                return true;
            }
            if (!s.name.empty())
                current_ = s.name;
            if (s.action)
                s.action();
        }
    } catch (...) {
        // Whatever was thrown is dropped here; only current_ remains to tell where it happened.
        return false;
    }
    return true;
}

std::vector<std::string> TStartupSequence::Names() const
{
    std::vector<std::string> names;
    for (const Step &s : steps_)
        names.push_back(s.name);
    return names;
}

namespace {

// One row of the thread start sequence; create points to the member of the hooks to call, so the
// row itself holds no action.
struct Awaited {
    const char *traceBefore;
    const char *step; // nullptr: the step text stays
    std::function<void()> TThreadStartHooks::*create;
    bool traceWaiting;
    std::uint32_t timeoutMs;
    const char *timeoutMessage;
    const char *timeoutTrace;
};

} // namespace

bool StartWorkerThreads(const TThreadStartHooks &h)
{
    const auto stopping = [&h] { return h.stopRequested && h.stopRequested(); };
    auto trace = [&h](const char *line) {
        if (h.traceLevel == 1)
            h.trace(line);
    };
    trace("CreateEvent paSndThread");
    if (!h.createStartEvent()) {
        h.showMessage("Event creation failed");
        throw std::runtime_error("Event creation failed");
    }
    // False once the program is closing.
    auto awaited = [&](const Awaited &a) {
        if (stopping())
            return false;
        trace(a.traceBefore);
        if (a.step)
            h.setStep(a.step);
        // The reset must come before the thread exists: done after, it could wipe out the new
        // thread's own signal, and left out, the previous thread's signal could end this wait at
        // once.
        h.resetStartEvent();
        (h.*(a.create))();
        if (a.traceWaiting)
            trace("Waiting until the event is signaled");
        if (!h.waitStart(a.timeoutMs)) {
            if (stopping())
                return false;
            h.showMessage(a.timeoutMessage);
            trace(a.timeoutTrace);
        }
        return !stopping();
    };
    if (!awaited({"creating paSndThread", "Creating Port Audio Sound thread",
                  &TThreadStartHooks::createSoundThread, true, 5000,
                  "PortAudio impossible to initialize\nYou should change audio configuration",
                  "Wait time-out (5 seconds)"}))
        return false;
    if (!awaited({"sndCapThread creation.", nullptr, &TThreadStartHooks::createCaptureThread, true, 50000,
                  "PortAudio capture impossible to initialize\nYou should change audio configuration",
                  "Wait time-out (50 seconds)"}))
        return false;
    if (!awaited({"DecodeThread creation.", nullptr, &TThreadStartHooks::createDecoderThread, false, 5000,
                  "Decoder thread failed to start.", "Wait time-out (5 seconds)"}))
        return false;
    h.setStep("Creating keyer event");
    h.createKeyerObjects();
    if (!awaited({"PluginThread creation.", nullptr, &TThreadStartHooks::createPluginThread, true, 5000,
                  "Plugin thread failed to start.", "Wait time-out (5 seconds)"}))
        return false;
    h.postPluginInit();
    return true;
}
