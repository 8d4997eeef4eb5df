#include "core/Launch.h"

#include "core/Diversutl.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int PollMs = 50; // the child is looked at this often when it is quiet

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void setNonBlocking(int fd)
{
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// A write to a pipe whose reader has gone would raise SIGPIPE and end the
// whole program; the signal is held back for this thread and swallowed.
ssize_t writeNoSigpipe(int fd, const char *data, size_t count)
{
    sigset_t pipeSet, oldSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
    ssize_t n = ::write(fd, data, count);
    int savedErrno = errno;
    if (n < 0 && savedErrno == EPIPE && !wasPending) {
        timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
    errno = savedErrno;
    return n;
}

} // namespace

TLaunch::TLaunch() : outputBuffer(new char[OutputBufferSize])
{
    outputBuffer[0] = '\0';
}

TLaunch::~TLaunch()
{
    CloseAll();
    delete[] outputBuffer;
}

void TLaunch::SetCommandLine(const std::vector<std::string> &arguments)
{
    if (arguments != commandLine)
        commandLine = arguments;
}

void TLaunch::ShowSystemError(int errorCode)
{
    GetSystemErrorText(errorCode, lastError);
    while (!lastError.empty() && (lastError.back() == '\n' || lastError.back() == '\r'))
        lastError.pop_back();
    if (lastError.empty())
        lastError = "Error " + std::to_string(errorCode);
    if (messageCallback)
        messageCallback(messageUser, "Erreur", lastError);
}

void TLaunch::CloseAll()
{
    closeFd(inWrite);
    closeFd(outRead);
    closeFd(errRead);
    closeFd(pidFd);
}

void TLaunch::Pump()
{
    if (pumpCallback)
        pumpCallback(pumpUser);
}

void TLaunch::Drain(int &fd, TLaunchCallback callback, void *user)
{
    while (fd >= 0) {
        ssize_t n = ::read(fd, outputBuffer, OutputBufferSize - 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            // End of the pipe (or a read error): nothing more will come.
            closeFd(fd);
            return;
        }
        outputCount = static_cast<std::uint32_t>(n);
        outputBuffer[n] = '\0';
        if (callback)
            callback(user);
    }
}

void TLaunch::ReadOutput()
{
    Drain(outRead, outputCallback, outputUser);
}

void TLaunch::ReadError()
{
    Drain(errRead, errorCallback, errorUser);
}

void TLaunch::WriteInput()
{
    int count = inputCallback ? inputCallback(inputUser) : 0;
    inputCount = count > 0 ? static_cast<std::uint32_t>(count) : 0;
    if (inputWritten)
        return;
    inputWritten = true;
    if (inputCount > 0 && inputData && inWrite >= 0) {
        const char *data = inputData;
        std::uint32_t left = inputCount;
        while (left > 0 && inWrite >= 0) {
            size_t piece = left < InputPieceSize ? left : InputPieceSize;
            ssize_t n = writeNoSigpipe(inWrite, data, piece);
            if (n > 0) {
                data += n;
                left -= static_cast<std::uint32_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The child reads slower than we write: wait for room while
                // taking its output, so that a child that writes while it
                // reads cannot block the exchange.
                pollfd fds[3] = {{inWrite, POLLOUT, 0}, {outRead, POLLIN, 0}, {errRead, POLLIN, 0}};
                ::poll(fds, 3, PollMs);
                Pump();
            } else {
                ShowSystemError(n < 0 ? errno : EIO);
                break; // a broken pipe stays broken: the child does not read any more
            }
            ReadOutput();
            ReadError();
        }
    }
    // The child sees the end of its input, so a program reading to the end
    // of its input finishes.
    closeFd(inWrite);
}

bool TLaunch::Kill()
{
    // Run() reaps the child only after it has ended, and forgets its id as
    // it does, so the id signalled is still our child's.
    if (!running || collected || child <= 0)
        return false;
    return ::kill(child, SIGKILL) == 0;
}

void TLaunch::WaitForEvents(int timeoutMs)
{
    pollfd fds[3];
    nfds_t n = 0;
    for (int fd : {outRead, errRead, pidFd})
        if (fd >= 0)
            fds[n++] = pollfd{fd, POLLIN, 0};
    ::poll(fds, n, timeoutMs);
}

bool TLaunch::ChildEnded()
{
    int status = 0;
    pid_t r = ::waitpid(child, &status, WNOHANG);
    if (r == child) {
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        exitSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    } else if (!(r < 0 && errno == ECHILD)) {
        return false;
    }
    collected = true;
    child = -1;
    return true;
}

int TLaunch::Run()
{
    lastError.clear();
    if (running) {
        lastError = "The program runner is already running a program";
        return -4;
    }
    exitCode = -1;
    exitSignal = 0;
    int outPipe[2], inPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return -1;
    if (::pipe2(inPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return -2;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        for (int fd : {outPipe[0], outPipe[1], inPipe[0], inPipe[1]})
            ::close(fd);
        return -3;
    }
    // Bigger pipes mean fewer passes; the kernel may refuse, which is harmless.
    ::fcntl(outPipe[1], F_SETPIPE_SZ, static_cast<int>(OutputBufferSize));
    ::fcntl(inPipe[1], F_SETPIPE_SZ, static_cast<int>(InputPieceSize));

    int spawnError = EINVAL;
    if (!commandLine.empty() && !commandLine[0].empty()) {
        std::vector<char *> argv;
        for (auto &arg : commandLine)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
        // The programs ignore SIGPIPE; the child starts with it as a shell
        // would give it.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        spawnError = posix_spawn(&child, argv[0], &actions, &attr, argv.data(), environ);
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    inWrite = inPipe[1];
    outRead = outPipe[0];
    errRead = errPipe[0];
    if (spawnError != 0) {
        child = -1;
        CloseAll();
        ShowSystemError(spawnError);
        std::string systemText = lastError;
        // The caller goes on: a missing converter is no reason to end the program.
        lastError = "Impossible d'ex\xE9"
                    "cuter le programme";
        if (messageCallback)
            messageCallback(messageUser, "", lastError);
        lastError += " : " + systemText;
        return -4;
    }
    setNonBlocking(inWrite);
    setNonBlocking(outRead);
    setNonBlocking(errRead);
#ifdef SYS_pidfd_open
    pidFd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
#endif

    inputWritten = false;
    collected = false;
    running = true;
    for (;;) {
        ReadOutput();
        ReadError();
        WriteInput();
        // Wait for output or the child's end, at most one polling period;
        // window events run in every pass, the last one included.
        bool ended = ChildEnded();
        if (!ended) {
            WaitForEvents(PollMs);
            ended = ChildEnded();
        }
        Pump();
        if (ended)
            break;
    }
    running = false;
    // What the child wrote just before it ended is still in the pipes.
    ReadOutput();
    ReadError();
    CloseAll();
    child = -1;
    return 0;
}
