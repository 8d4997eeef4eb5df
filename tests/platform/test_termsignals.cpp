// The signals that end a program from outside reach the event loop as a
// readable descriptor; one ignored when the program started (nohup) stays so.
#include "platform/TermSignals.h"

#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs body in a child process of its own (the handlers are installed once
// per process); its exit code.
template <typename F> int inChild(F body)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 100 + WTERMSIG(st);
}

TEST(TermSignals, EachEndingSignalIsReadFromTheDescriptor)
{
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        const int code = inChild([sig] {
            if (!vyr::TermSignals::install())
                return 1;
            raise(sig);
            pollfd p{vyr::TermSignals::fd(), POLLIN, 0};
            if (poll(&p, 1, 5000) != 1)
                return 2;
            return vyr::TermSignals::take() == sig ? 0 : 3;
        });
        EXPECT_EQ(code, 0) << strsignal(sig);
    }
}

TEST(TermSignals, AHangupIgnoredAtTheStartStaysIgnored)
{
    const int code = inChild([] {
        signal(SIGHUP, SIG_IGN);
        if (!vyr::TermSignals::install())
            return 1;
        raise(SIGHUP);
        pollfd p{vyr::TermSignals::fd(), POLLIN, 0};
        if (poll(&p, 1, 0) != 0)
            return 2;
        struct sigaction now {};
        sigaction(SIGHUP, nullptr, &now);
        return now.sa_handler == SIG_IGN ? 0 : 3;
    });
    EXPECT_EQ(code, 0);
}

} // namespace
