// Runs the built vyrCw as a user starts it, in a private home (documents
// folder, ALSA "null" sound device), runtime folder and settings folder,
// offscreen; the test waits on the process with time limits, never sleeps.
#pragma once

#include "support/AlsaHome.h"
#include "support/TempDir.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace vyrtest {

class Program {
public:
    // errorOutput: the descriptor the program gets as its standard error
    // (-1: this process's).
    Program(const std::string &exe, const std::vector<std::string> &env, int errorOutput = -1)
    {
        std::vector<char *> argv{const_cast<char *>(exe.c_str()), nullptr};
        std::vector<char *> envp;
        for (const auto &e : env)
            envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
        // The ending signals as a terminal start gives them, whatever the
        // test runner ignores (nohup ignores SIGHUP).
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE})
            sigaddset(&defaults, sig);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (errorOutput >= 0)
            posix_spawn_file_actions_adddup2(&actions, errorOutput, STDERR_FILENO);
        if (posix_spawn(&pid_, exe.c_str(), &actions, &attr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    ~Program()
    {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    bool started() const { return pid_ > 0; }
    // Exit code once ended (-1 for a death by signal); waits up to limit.
    std::optional<int> waitExit(std::chrono::milliseconds limit)
    {
        if (status_ || pid_ <= 0)
            return status_;
        // The pidfd turns readable when the child ends.
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(limit.count()));
            close(pidfd);
        }
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) == pid_)
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return status_;
    }
    bool running() { return !waitExit(std::chrono::milliseconds(0)); }
    void signal(int sig) { kill(pid_, sig); }

    // Waits until done() says true, the program ended or the limit passed;
    // true in the first case.
    template <typename F> bool waitUntil(F done, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (done())
                return true;
            if (!running())
                return done();
            waitExit(std::chrono::milliseconds(10));
        }
        return done();
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// A private X server (Xvfb) for a test that needs the window system's own
// paths; display() is empty when Xvfb is not there or did not start.
class XServer {
public:
    XServer()
    {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
        const char *argv[] = {"Xvfb", "-displayfd", "3", "-nolisten",   "tcp",
                              "-ac",  "-screen",    "0", "1024x768x24", nullptr};
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char **>(argv), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        // Xvfb writes the display number it took once it listens.
        std::string number;
        pollfd p{ready[0], POLLIN, 0};
        char c = 0;
        while (pid_ > 0 && poll(&p, 1, 10000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        if (!number.empty())
            display_ = ":" + number;
    }
    ~XServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;
    const std::string &display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The environment of a run under dir: this process's, less what would reach
// the user's own desktop, home, settings or sound server, with dir/home as
// home (documents in dir/home/Documents, ALSA's "null" device as the default
// sound device, which also captures, so that start-up does not wait out the
// capture thread), dir/run as the runtime folder, and offscreen windows.
inline std::vector<std::string> ProgramEnvironment(const std::filesystem::path &dir)
{
    std::vector<std::string> env;
    std::filesystem::create_directories(dir / "home");
    std::filesystem::create_directories(dir / "run");
    chmod((dir / "run").c_str(), 0700);
    WriteAlsaNullDevice((dir / "home").string());
    for (char **e = environ; *e; ++e) {
        const std::string kv = *e;
        bool drop = false;
        for (const char *name : {"HOME=", "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME=", "XDG_DOCUMENTS_DIR=",
                                 "QT_QPA_PLATFORM=", "ASAN_OPTIONS=", "DISPLAY=", "WAYLAND_DISPLAY="})
            drop = drop || kv.rfind(name, 0) == 0;
        if (!drop)
            env.push_back(kv);
    }
    env.push_back("HOME=" + (dir / "home").string());
    env.push_back("JACK_NO_START_SERVER=1");
    env.push_back("XDG_RUNTIME_DIR=" + (dir / "run").string());
    env.push_back("XDG_CONFIG_HOME=" + (dir / "home/.config").string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    // The program loads the system's sound libraries, whose ALSA plug-ins
    // leak and are unloaded before a leak report could name them.
    const char *asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
    return env;
}

} // namespace vyrtest
