// Runs a piece of a test in a child process whose system calls a seccomp
// filter changes: files created with more rights than 0600 are refused, or
// one descriptor's close or fsync fails. What the child started inherits the
// filter, so a program run from there is held to it as well.
#pragma once

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <functional>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vyrtest {

struct TSyscallFilter {
    // Every create (open, openat, creat with O_CREAT) whose mode is not 0600
    // fails with EACCES.
    bool onlyPrivateCreates = false;
    // close and fsync of this descriptor fail with EIO (-1: none).
    int failCloseOf = -1;
    int failFsyncOf = -1;
};

namespace syscallfilter {

inline sock_filter stmt(unsigned short code, unsigned int k)
{
    return BPF_STMT(code, k);
}
inline sock_filter jump(unsigned short code, unsigned int k, unsigned char jt, unsigned char jf)
{
    return BPF_JUMP(code, k, jt, jf);
}
// The low half of argument i (little-endian).
inline unsigned int arg(int i)
{
    return static_cast<unsigned int>(offsetof(seccomp_data, args) + 8 * i);
}

// Appends: when the call is nr and its argument argIndex equals value,
// fail with err.
inline void failOnArg(std::vector<sock_filter> &p, long nr, int argIndex, unsigned int value, int err)
{
    p.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned int>(nr), 0, 3));
    p.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, arg(argIndex)));
    p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1));
    p.push_back(stmt(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned int>(err)));
}

// Appends: when the call is nr and its flags argument holds O_CREAT (always,
// for creat) with a mode other than 0600, fail with EACCES.
inline void refuseWideCreate(std::vector<sock_filter> &p, long nr, int flagsIndex, int modeIndex)
{
    p.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    if (flagsIndex < 0) {
        p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned int>(nr), 0, 3));
    } else {
        p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned int>(nr), 0, 5));
        p.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, arg(flagsIndex)));
        p.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, O_CREAT, 0, 3));
    }
    p.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, arg(modeIndex)));
    p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, 0600, 1, 0));
    p.push_back(stmt(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES));
}

inline bool install(const TSyscallFilter &f)
{
    std::vector<sock_filter> p;
    // Another architecture's calls have other numbers: leave them alone.
    p.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0));
    p.push_back(stmt(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    if (f.onlyPrivateCreates) {
        refuseWideCreate(p, SYS_openat, 2, 3);
        refuseWideCreate(p, SYS_open, 1, 2);
        refuseWideCreate(p, SYS_creat, -1, 1);
    }
    if (f.failCloseOf >= 0)
        failOnArg(p, SYS_close, 0, static_cast<unsigned int>(f.failCloseOf), EIO);
    if (f.failFsyncOf >= 0)
        failOnArg(p, SYS_fsync, 0, static_cast<unsigned int>(f.failFsyncOf), EIO);
    p.push_back(stmt(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog prog{static_cast<unsigned short>(p.size()), p.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) == 0;
}

} // namespace syscallfilter

// Runs body in a child under the filter; body's result is the child's
// exit status (0..255). -1 when the filter could not be installed or the
// child did not end by itself.
inline int RunFiltered(const TSyscallFilter &filter, const std::function<int()> &body)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (!syscallfilter::install(filter))
            ::_exit(255);
        ::_exit(body() & 0xFF);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}

} // namespace vyrtest
