/*
 * Runs worker bodies on threads of their own and carries their calls to the GUI thread. A call
 * passed to synchronize() goes to the registered dispatcher; PumpDispatcher queues it, blocks the
 * worker, and lets the GUI thread run it from pump(). A GUI thread that waits, in WaitFor() or
 * waitEventKeepingGuiAlive(), keeps running such calls, or it and the worker would wait for each
 * other. run() publishes the thread's handle and id for the setters, executes the body, closes the
 * queue and sets finished_ last.
 */
#include "platform/Thread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vyr {

namespace {

std::atomic<Dispatcher *> g_dispatcher{nullptr};

// Nice values for the priorities; raising above normal usually needs
// CAP_SYS_NICE, and a refusal leaves the thread at normal priority.
int niceFor(ThreadPriority p)
{
    switch (p) {
    case tpIdle:
        return 19;
    case tpLowest:
        return 10;
    case tpLower:
        return 5;
    case tpNormal:
        return 0;
    case tpHigher:
        return -5;
    case tpHighest:
        return -10;
    case tpTimeCritical:
        return -15;
    }
    return 0;
}

} // namespace

void setDispatcher(Dispatcher *d)
{
    g_dispatcher.store(d);
}

Dispatcher *dispatcher()
{
    return g_dispatcher.load();
}

void synchronize(const std::function<void()> &fn)
{
    Dispatcher *d = dispatcher();
    // The GUI thread must not queue a call and wait for it, since it is the thread that would have
    // to run it.
    if (!d || d->isGuiThread()) {
        fn();
        return;
    }
    std::exception_ptr error;
    // Capturing locals by reference works because this call returns only after the lambda has run.
    // The exception is caught on the GUI thread, so it does not unwind the dispatcher's loop, and
    // reaches the worker instead.
    d->runOnGuiAndWait([&] {
        try {
            fn();
        } catch (...) {
            error = std::current_exception();
        }
    });
    if (error)
        std::rethrow_exception(error);
}

bool waitEventKeepingGuiAlive(const ManualResetEvent &event, uint32_t timeoutMs,
                              const std::function<bool()> &givenUp)
{
    Dispatcher *d = dispatcher();
    const bool onGui = d && d->isGuiThread();
    if (!onGui && !givenUp)
        return event.wait(timeoutMs);
    const bool forever = timeoutMs == INFINITE_WAIT;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    for (;;) {
        if (onGui)
            d->processPending(0);
        // The deadline is checked only between slices, so a timeout can run over by about one
        // slice: off the GUI thread, 25 ms ends after the third 10 ms slice, at about 30 ms.
        if (event.wait(onGui ? 2 : 10))
            return true;
        if (givenUp && givenUp())
            return event.isSet();
        if (!forever && std::chrono::steady_clock::now() >= deadline)
            return event.isSet();
    }
}

struct PumpDispatcher::Call {
    std::function<void()> fn;
    bool done = false;
};

PumpDispatcher::PumpDispatcher() : guiThread_(std::this_thread::get_id()) {}

PumpDispatcher::~PumpDispatcher()
{
    pump();
}

void PumpDispatcher::runOnGuiAndWait(std::function<void()> fn)
{
    auto call = std::make_shared<Call>();
    call->fn = std::move(fn);
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        cv_.notify_all();
    }
    // Runs without mutex_ held, so an override may call pendingCount() or other members that lock
    // it.
    onCallQueued();
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return call->done; });
}

bool PumpDispatcher::isGuiThread() const
{
    return std::this_thread::get_id() == guiThread_;
}

void PumpDispatcher::processPending(uint32_t maxWaitMs)
{
    pumpWait(maxWaitMs);
}

int PumpDispatcher::pump()
{
    int count = 0;
    for (;;) {
        std::shared_ptr<Call> call;
        {
            std::lock_guard lock(mutex_);
            if (calls_.empty())
                return count;
            call = calls_.front();
            calls_.pop_front();
        }
        // Run unlocked and already off the queue, so workers can queue more meanwhile and a nested
        // pump() does not run it twice.
        call->fn();
        ++count;
        std::lock_guard lock(mutex_);
        call->done = true;
        cv_.notify_all();
    }
}

int PumpDispatcher::pumpWait(uint32_t timeoutMs)
{
    {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !calls_.empty(); });
    }
    return pump();
}

int PumpDispatcher::pendingCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(calls_.size());
}

Thread::Thread() : threadId_(createMessageQueue()) {}

Thread::~Thread()
{
    if (started_.load() && thread_.joinable()) {
        Terminate();
        WaitFor();
    }
    // Needed for a thread that was never started, as run() did not close its queue.
    closeMessageQueue(threadId_);
}

void Thread::Start()
{
    if (started_.exchange(true))
        return;
    thread_ = std::thread([this] { run(); });
}

void Thread::Terminate()
{
    terminated_.store(true);
}

int Thread::WaitFor()
{
    if (!started_.load())
        return ReturnValue.load();
    if (std::this_thread::get_id() == thread_.get_id())
        return ReturnValue.load(); // a thread cannot join itself
    Dispatcher *d = dispatcher();
    if (d && d->isGuiThread()) {
        while (!finished_.load())
            d->processPending(1);
    }
    // Two waiters may arrive together; the second finds the thread already joined and skips it.
    std::lock_guard lock(joinMutex_);
    if (thread_.joinable())
        thread_.join();
    return ReturnValue.load();
}

void Thread::SetName(std::string_view name)
{
    std::lock_guard lock(nameMutex_);
    name_ = std::string(name.substr(0, 15));
    // run() stores handle_ before linuxTid_, so a nonzero id means the handle has been set. With
    // the id still zero, run() applies name_ later.
    if (linuxTid_.load() != 0 && !finished_.load())
        pthread_setname_np(handle_.load(), name_.c_str());
}

void Thread::SetPriority(ThreadPriority priority)
{
    // Stored before the id is read, while run() stores the id before reading the priority, so at
    // least one side applies a change made during start-up.
    priority_.store(priority);
    if (linuxTid_.load() != 0 && !finished_.load())
        applyPriority();
}

void Thread::applyPriority()
{
    // EPERM and EACCES (no right to raise) are expected for ordinary users.
    setpriority(PRIO_PROCESS, static_cast<id_t>(linuxTid_.load()), niceFor(priority_.load()));
}

void Thread::NameThreadForDebugging(std::string_view name)
{
    std::string shortName(name.substr(0, 15));
    pthread_setname_np(pthread_self(), shortName.c_str());
}

void Thread::Synchronize(const std::function<void()> &fn)
{
    synchronize(fn);
}

void Thread::run()
{
    bindCurrentThread(threadId_);
    handle_.store(pthread_self());
    linuxTid_.store(static_cast<int>(gettid()));
    {
        std::lock_guard lock(nameMutex_);
        if (!name_.empty())
            pthread_setname_np(pthread_self(), name_.c_str());
    }
    if (priority_.load() != tpNormal)
        applyPriority();
    try {
        Execute();
    } catch (...) {
        // A body that throws ends its thread like one that returns; the owner
        // still joins it.
    }
    closeMessageQueue(threadId_);
    finished_.store(true);
}

} // namespace vyr
