/*
 * Keeps a registry of queues by id, through which threads post to one another. A post looks up its
 * target under the registry lock, then appends and notifies under the queue's own lock; the owner
 * reaches its queue through a thread-local and peeks or waits there. No thread holds both locks at
 * once. Waits compare two counters rather than the queue's contents, so a receiving loop peeks
 * between waits: until it does, an unseen post keeps ending them at once.
 */
#include "platform/MsgQueue.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <unordered_map>

namespace vyr {

namespace {

// Held through shared pointers by the registry, the owner and a poster at work, so it outlives its
// removal from the registry. open is atomic because it is also read without the mutex.
struct Queue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Msg> messages;
    uint64_t postedCount = 0; // posts so far
    uint64_t seenCount = 0;   // postedCount at the last peek
    bool kicked = false;
    std::atomic<bool> open{true};
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<ThreadId, std::shared_ptr<Queue>> queues;
    ThreadId nextId = 1;
};

// Never destroyed: threads may still close their queues while the process
// runs its exit handlers.
Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

std::shared_ptr<Queue> findQueue(ThreadId id)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.queues.find(id);
    return it == r.queues.end() ? nullptr : it->second;
}

// The calling thread's queue; closed when the thread exits.
struct LocalQueue {
    ThreadId id = kInvalidThreadId;
    std::shared_ptr<Queue> queue;
    ~LocalQueue()
    {
        if (id != kInvalidThreadId)
            closeMessageQueue(id);
    }
};

thread_local LocalQueue t_local;
thread_local uint32_t t_lastError = 0;

// The thread-local keeps the queue alive, so the reference holds until this thread binds or
// registers another. A queue closed meanwhile is replaced by a new one under a new id.
Queue &localQueue()
{
    if (!t_local.queue || !t_local.queue->open) {
        Registry &r = registry();
        auto q = std::make_shared<Queue>();
        std::lock_guard lock(r.mutex);
        t_local.id = r.nextId++;
        t_local.queue = q;
        r.queues.emplace(t_local.id, q);
    }
    return *t_local.queue;
}

bool inRange(uint32_t message, uint32_t minMsg, uint32_t maxMsg)
{
    if (minMsg == 0 && maxMsg == 0)
        return true;
    return message >= minMsg && message <= maxMsg;
}

// Waits for a message not seen by a peek, or a kick. Returns true when one
// of those ended the wait, false on time-out.
template <class Deadline> bool waitNew(Queue &q, const Deadline *deadline)
{
    std::unique_lock lock(q.mutex);
    // A queue closed under us ends the wait too, so no owner blocks for ever.
    auto ready = [&] { return q.postedCount != q.seenCount || q.kicked || !q.open; };
    bool woke;
    if (deadline)
        woke = q.cv.wait_until(lock, *deadline, ready);
    else {
        q.cv.wait(lock, ready);
        woke = true;
    }
    // Cleared by any returning wait, also one that a post or the time-out ended. seenCount stays,
    // since only a peek marks posts as seen.
    q.kicked = false;
    return woke;
}

} // namespace

ThreadId currentThreadId()
{
    localQueue();
    return t_local.id;
}

ThreadId createMessageQueue()
{
    Registry &r = registry();
    auto q = std::make_shared<Queue>();
    std::lock_guard lock(r.mutex);
    ThreadId id = r.nextId++;
    r.queues.emplace(id, std::move(q));
    return id;
}

bool bindCurrentThread(ThreadId id)
{
    auto q = findQueue(id);
    if (!q || !q->open)
        return false;
    // A different queue this thread already had is closed first, its messages dropped; binding the
    // same id again must not close it.
    if (t_local.queue && t_local.id != id && t_local.id != kInvalidThreadId)
        closeMessageQueue(t_local.id);
    t_local.id = id;
    t_local.queue = std::move(q);
    return true;
}

void closeMessageQueue(ThreadId id)
{
    std::shared_ptr<Queue> q;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.queues.find(id);
        if (it == r.queues.end())
            return;
        // Taken out so that the registry lock is free again before the queue's own lock is taken.
        q = std::move(it->second);
        r.queues.erase(it);
    }
    std::lock_guard lock(q->mutex);
    q->open = false;
    q->messages.clear();
    q->cv.notify_all();
}

bool isQueueOpen(ThreadId id)
{
    auto q = findQueue(id);
    return q && q->open;
}

bool postThreadMessage(ThreadId id, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    auto q = findQueue(id);
    if (q) {
        std::lock_guard lock(q->mutex);
        // Tested under the lock: the queue can be closed between the lookup and here.
        if (q->open) {
            q->messages.push_back(Msg{message, wParam, lParam});
            ++q->postedCount;
            q->cv.notify_all();
            return true;
        }
    }
    setLastError(ERROR_INVALID_THREAD_ID);
    return false;
}

bool peekMessage(Msg &out, uint32_t minMsg, uint32_t maxMsg, bool remove)
{
    Queue &q = localQueue();
    std::lock_guard lock(q.mutex);
    // Done before the search, so it counts also when nothing matches: after 3 posts and a peek
    // that finds none in its range, all 3 stay queued, yet a wait blocks until the 4th.
    q.seenCount = q.postedCount;
    for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
        if (!inRange(it->message, minMsg, maxMsg))
            continue;
        out = *it;
        if (remove)
            q.messages.erase(it);
        return true;
    }
    return false;
}

void waitMessage()
{
    waitNew<std::chrono::steady_clock::time_point>(localQueue(), nullptr);
}

bool waitMessageFor(uint32_t timeoutMs)
{
    if (timeoutMs == INFINITE_WAIT) {
        waitMessage();
        return true;
    }
    // Fixed once, so wake-ups without a result do not lengthen the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    return waitNew(localQueue(), &deadline);
}

bool waitMessageUntil(std::chrono::steady_clock::time_point deadline)
{
    return waitNew(localQueue(), &deadline);
}

bool hasNewMessage()
{
    Queue &q = localQueue();
    std::lock_guard lock(q.mutex);
    return q.postedCount != q.seenCount;
}

void kickThread(ThreadId id)
{
    auto q = findQueue(id);
    if (!q)
        return;
    std::lock_guard lock(q->mutex);
    q->kicked = true;
    q->cv.notify_all();
}

uint32_t getLastError()
{
    return t_lastError;
}

void setLastError(uint32_t code)
{
    t_lastError = code;
}

void ManualResetEvent::set()
{
    std::lock_guard lock(mutex_);
    set_ = true;
    cv_.notify_all();
}

void ManualResetEvent::reset()
{
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool ManualResetEvent::isSet() const
{
    std::lock_guard lock(mutex_);
    return set_;
}

bool ManualResetEvent::wait(uint32_t timeoutMs) const
{
    std::unique_lock lock(mutex_);
    if (timeoutMs == INFINITE_WAIT) {
        cv_.wait(lock, [&] { return set_; });
        return true;
    }
    // Gives the flag's state when the time is up; 0 ms thus just tests it.
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return set_; });
}

} // namespace vyr
