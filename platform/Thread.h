// Worker thread base class and the GUI-thread dispatcher behind Synchronize.
//
// A Thread owns one std::thread and one message queue. The queue is
// registered in the constructor, so ThreadID() can be posted to as soon as
// the object exists; it is closed when Execute() returns, after which posts
// fail with 1444. The object itself stays until its owner deletes it: an
// ended thread never frees itself, so no pointer to it dangles.
//
// Construction never starts the thread (a body started from the base
// constructor would run before the derived object is complete). Call Start()
// or use createStarted<T>(...) for the "created running" form.
//
// Owners end a thread with Terminate() (plus whatever message wakes its
// loop) and WaitFor(). A derived class whose Execute() touches its own members
// must be waited for before its destructor finishes; the base destructor
// joins too, as a last resort.
#pragma once

#include "platform/MsgQueue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <string_view>
#include <thread>

namespace vyr {

// Runs calls on the GUI thread for worker threads (Synchronize).
class Dispatcher {
public:
    virtual ~Dispatcher() = default;
    // Runs fn on the GUI thread and returns once it has run. Worker threads.
    virtual void runOnGuiAndWait(std::function<void()> fn) = 0;
    // True on the GUI thread.
    virtual bool isGuiThread() const = 0;
    // GUI thread: runs what is pending (queued calls, GUI events), waiting up
    // to maxWaitMs for something to arrive. Used while the GUI waits on a
    // worker, so a worker inside Synchronize cannot deadlock the wait.
    virtual void processPending(uint32_t maxWaitMs) = 0;
};

// The program's one dispatcher; set once at start-up (tests may set and clear
// it around a test). Null: Synchronize runs the call on the calling thread.
void setDispatcher(Dispatcher *dispatcher);
Dispatcher *dispatcher();

// A dispatcher for tests: the thread that creates it plays the GUI thread and
// runs queued calls when it calls pump().
class PumpDispatcher : public Dispatcher {
public:
    PumpDispatcher();
    // Runs what is still queued, so no worker is left waiting.
    ~PumpDispatcher() override;
    void runOnGuiAndWait(std::function<void()> fn) override;
    bool isGuiThread() const override;
    void processPending(uint32_t maxWaitMs) override;

    // Runs every queued call; returns how many ran.
    int pump();
    // Waits up to timeoutMs for at least one call, then pumps; returns count.
    int pumpWait(uint32_t timeoutMs);
    // Calls waiting to be run.
    int pendingCount() const;

protected:
    // Called on the worker after its call was queued (a GUI toolkit can
    // schedule a pump here).
    virtual void onCallQueued() {}

private:
    struct Call;
    std::thread::id guiThread_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Call>> calls_;
};

// Waits on an event; on the GUI thread it keeps the dispatcher turning.
// givenUp, when set, is asked between short waits: once it says true the
// wait ends with whether the event is set (a thread that ended without
// signalling never will).
bool waitEventKeepingGuiAlive(const ManualResetEvent &event, uint32_t timeoutMs,
                              const std::function<bool()> &givenUp = {});

enum ThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class Thread {
public:
    Thread();
    virtual ~Thread();
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;

    // Starts the body. Only the first call has an effect.
    void Start();
    // Asks the body to end: sets Terminated(); nothing else.
    void Terminate();
    bool Terminated() const { return terminated_.load(); }
    // True once Execute() has returned.
    bool Finished() const { return finished_.load(); }
    // Waits for the body to end and joins; returns ReturnValue. On the GUI
    // thread, pending Synchronize calls are run meanwhile. A thread never
    // started returns at once.
    int WaitFor();
    // Id of the thread's message queue (valid from construction).
    ThreadId ThreadID() const { return threadId_; }

    // Name shown by debuggers and in /proc (at most 15 characters kept).
    // Before Start it is applied when the thread starts.
    void SetName(std::string_view name);
    // Best effort: the nice value of the thread; refused raises are ignored.
    void SetPriority(ThreadPriority priority);
    ThreadPriority Priority() const { return priority_.load(); }

    // Names the calling thread.
    static void NameThreadForDebugging(std::string_view name);

protected:
    virtual void Execute() = 0;
    // Runs fn on the GUI thread and waits; an exception it throws is
    // rethrown here.
    void Synchronize(const std::function<void()> &fn);
    std::atomic<int> ReturnValue{0};

private:
    void run();
    void applyPriority();

    std::thread thread_;
    ThreadId threadId_;
    std::atomic<bool> started_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<ThreadPriority> priority_{tpNormal};
    std::atomic<int> linuxTid_{0};
    std::atomic<pthread_t> handle_{};
    std::mutex nameMutex_;
    std::string name_;
    std::mutex joinMutex_;
};

// Runs fn on the GUI thread through the dispatcher and waits (any thread).
void synchronize(const std::function<void()> &fn);

// Constructs a T and starts it: the "created running" form.
template <class T, class... Args> std::unique_ptr<T> createStarted(Args &&...args)
{
    auto t = std::make_unique<T>(std::forward<Args>(args)...);
    t->Start();
    return t;
}

} // namespace vyr
