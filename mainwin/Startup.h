// The main window's start-up as a list of named steps, and the start of the
// worker threads with their hand-shake on ThreadStartEvent. Logic only: the
// window supplies the actions. GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Steps run in order; a step added with an empty name belongs to the step
// above it (the step text stays). An exception in a step ends the run, and
// so does stopWhen saying true before a step (the program is closing).
class TStartupSequence {
public:
    using Action = std::function<void()>;

    void Add(const std::string &name, Action action);
    // True when every step ran or the run stopped; else CurrentStep() names
    // the one that threw.
    bool Run();
    std::function<bool()> stopWhen; // null = never
    bool Stopped() const { return stopped_; }
    const std::string &CurrentStep() const { return current_; }
    // The step names, in order (repeated names and empty ones included).
    std::vector<std::string> Names() const;
    // "Initialization error.\n" followed by the step text.
    std::string ErrorText() const { return "Initialization error.\n" + current_; }

private:
    struct Step {
        std::string name;
        Action action;
    };
    std::vector<Step> steps_;
    std::string current_;
    bool stopped_ = false;
};

// What starting the worker threads needs from the window. Every member must
// be set; the create* actions create and start one thread each.
struct TThreadStartHooks {
    int traceLevel = 0;                                   // [Debug] Trace: 1 writes the lines
    std::function<void(const std::string &)> trace;       // one trace line
    std::function<void(const std::string &)> showMessage; // a message box
    std::function<void(const std::string &)> setStep;     // the current step text
    std::function<bool()> createStartEvent;               // false: creation failed
    std::function<void()> resetStartEvent;
    std::function<bool(std::uint32_t timeoutMs)> waitStart; // true when signalled in time
    std::function<void()> createSoundThread, createCaptureThread, createDecoderThread, createKeyerObjects,
        createPluginThread, postPluginInit;
    // True once the program is closing: no further thread is created and a
    // wait that ended for it costs no message. Null = never.
    std::function<bool()> stopRequested;
};

// Creates the worker threads in their order, each awaited on the start event
// when the table says so; a time-out costs a message box and start-up goes
// on. Returns false when it stopped early because the program is closing.
// Throws std::runtime_error when the event cannot be created.
bool StartWorkerThreads(const TThreadStartHooks &hooks);
