#include "training/Priority.h"

#include "platform/Thread.h"

#include <cerrno>
#include <exception>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// The lowest nice value this process may set: 20 - RLIMIT_NICE, or any for
// a privileged process (which the limit then does not bind).
bool CanSetNice(int value)
{
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NICE, &limit) != 0)
        return false;
    if (limit.rlim_cur == RLIM_INFINITY)
        return true;
    return value >= 20 - static_cast<int>(limit.rlim_cur);
}

} // namespace

TPriorityScope::TPriorityScope(int niceValue)
{
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, 0);
    if (now == -1 && errno != 0)
        return;
    oldNice = now;
    if (now == niceValue)
        return;
    // Raising the nice value is always allowed, lowering it only down to the
    // limit: the way there and the way back must both be open.
    if (!CanSetNice(niceValue < now ? niceValue : now))
        return;
    changed = setpriority(PRIO_PROCESS, 0, niceValue) == 0;
}

TPriorityScope::~TPriorityScope()
{
    if (changed)
        setpriority(PRIO_PROCESS, 0, oldNice);
}

void RunAtIdlePriority(const std::function<void()> &work)
{
    vyr::ManualResetEvent done;
    std::exception_ptr error;
    std::thread worker([&] {
        pthread_setname_np(pthread_self(), "VyrIdleWork");
        // Raising one's own nice value is always allowed; the thread ends
        // with it, so nothing has to be given back.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kNiceIdle);
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        done.set();
    });
    vyr::waitEventKeepingGuiAlive(done, vyr::INFINITE_WAIT);
    worker.join();
    if (error)
        std::rethrow_exception(error);
}
