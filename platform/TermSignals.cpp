#include "platform/TermSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace vyr {

namespace {

int g_pipe[2] = {-1, -1};

// Only async-signal-safe calls here: one byte with the signal number.
void onSignal(int sig)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    (void)!write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool TermSignals::install()
{
    if (g_pipe[0] >= 0)
        return true;
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    bool ok = sigaction(SIGTERM, &sa, nullptr) == 0 && sigaction(SIGINT, &sa, nullptr) == 0;
    // Started as "vyrCw 2>&1 | tee log", the reader goes with the terminal:
    // a write to the error output then fails with EPIPE instead of ending
    // us before the close has saved anything.
    ok = signal(SIGPIPE, SIG_IGN) != SIG_ERR && ok;
    // The terminal that started us closed. A program started to outlive its
    // terminal (nohup) found the signal ignored, and keeps it so.
    struct sigaction hup {};
    if (sigaction(SIGHUP, nullptr, &hup) == 0 && hup.sa_handler != SIG_IGN)
        ok = sigaction(SIGHUP, &sa, nullptr) == 0 && ok;
    return ok;
}

int TermSignals::fd()
{
    return g_pipe[0];
}

int TermSignals::take()
{
    int last = 0;
    unsigned char buf[16];
    ssize_t n;
    while ((n = read(g_pipe[0], buf, sizeof buf)) > 0)
        last = buf[n - 1];
    return last;
}

} // namespace vyr
