// Per-thread message queues, the thread's last error code and a manual-reset
// event: what the workers use to talk to each other.
//
// Queue lifetime:
//  - A queue is registered either explicitly with createMessageQueue() (the
//    Thread class does this in its constructor, so its id can be posted to
//    before the thread body runs) and then adopted by the thread with
//    bindCurrentThread(), or lazily the first time a thread calls
//    currentThreadId(), peekMessage() or one of the waits.
//  - It is closed by closeMessageQueue() (the Thread class does this right
//    after its body returns) or, for a lazily registered queue, when its
//    thread exits. Messages still queued are dropped.
//  - Ids are never reused: posting to a closed or never-issued id fails with
//    ERROR_INVALID_THREAD_ID (1444) for the whole life of the process.
//
// Every function is safe to call from any thread. peekMessage() and the waits
// always work on the calling thread's own queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vyr {

using ThreadId = uint32_t;
inline constexpr ThreadId kInvalidThreadId = 0;

inline constexpr uint32_t WM_USER = 0x400;
inline constexpr uint32_t ERROR_INVALID_THREAD_ID = 1444;
inline constexpr uint32_t INFINITE_WAIT = 0xFFFFFFFFu;

struct Msg {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// Id of the calling thread's queue, registering one if the thread has none.
ThreadId currentThreadId();

// A new, empty queue that no thread owns yet; posts to it are kept.
ThreadId createMessageQueue();
// Makes the calling thread the owner of a queue from createMessageQueue().
// Returns false when the id is unknown or already closed.
bool bindCurrentThread(ThreadId id);
// Closes the queue: later posts fail with 1444, queued messages are dropped.
// The owning thread keeps no queue afterwards (a later call registers anew).
void closeMessageQueue(ThreadId id);
// True while the id names an open queue.
bool isQueueOpen(ThreadId id);

// Appends a message to the queue of the thread `id`. False, with the calling
// thread's last error set to 1444, when there is no such open queue.
bool postThreadMessage(ThreadId id, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Looks at the calling thread's queue for the first message numbered
// minMsg..maxMsg (0, 0 = any). With remove the message is taken out of the
// queue. Every call marks the messages queued so far as seen by the waits.
bool peekMessage(Msg &out, uint32_t minMsg, uint32_t maxMsg, bool remove);

// Blocks until a message arrives that came after the last peekMessage() of
// this thread (one that had already arrived unseen ends the wait at once).
void waitMessage();
// The same with a time-out in ms; true when a new message ended the wait.
bool waitMessageFor(uint32_t timeoutMs);
// The same with an absolute deadline on the monotonic clock.
bool waitMessageUntil(std::chrono::steady_clock::time_point deadline);
// True when the calling thread's queue holds a message not seen by a peek.
bool hasNewMessage();

// Ends the current or next wait of the thread `id` early, as if a message had
// come, without queueing anything: virtual clocks use it to wake sleepers
// after moving time. Harmless when the thread is not waiting.
void kickThread(ThreadId id);

// The calling thread's last error code (0 = none).
uint32_t getLastError();
void setLastError(uint32_t code);

// A manual-reset event: stays set until reset, wakes every waiter.
class ManualResetEvent {
public:
    explicit ManualResetEvent(bool initiallySet = false) : set_(initiallySet) {}
    ManualResetEvent(const ManualResetEvent &) = delete;
    ManualResetEvent &operator=(const ManualResetEvent &) = delete;

    void set();
    void reset();
    bool isSet() const;
    // Waits up to timeoutMs (INFINITE_WAIT = forever); true when set.
    bool wait(uint32_t timeoutMs) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool set_;
};

} // namespace vyr
