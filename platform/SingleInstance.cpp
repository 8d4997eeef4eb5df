/*
 * Settles by a file lock which process is first for a data path, and lets a later one have the
 * first run its activation handler over a Unix socket. The lock alone decides who is first; the
 * socket only carries the request and its answer. acquire must come before the other calls, since
 * it picks the folder: after it the first copy calls handlePending when the listener turns
 * readable, and a later copy calls activateFirst. Both ends check the peer's uid and read against
 * a deadline, so a silent peer delays a read only for a limited time.
 */
#include "platform/SingleInstance.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vyr {

namespace {

// How long the first copy waits for a connected peer's request [ms].
constexpr int kRequestWaitMs = 500;

// Our own 0700 folder: created when missing, refused when it is a link,
// belongs to someone else or cannot be made private.
bool privateFolder(const std::string &path)
{
    // Made without looking first: when two copies start together, the slower one gets EEXIST and
    // goes on to the checks. In /tmp other users can make names too, so EEXIST says nothing yet
    // about whose folder it is.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    // lstat does not follow a link, so a link fails the S_ISDIR test even when it leads to a
    // folder of ours.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return false;
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0)
        return false;
    return true;
}

// Copies find each other only when they arrive at the same folder. An unusable runtime folder
// falls through to /tmp; empty means neither place worked.
std::string chooseFolder()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        struct stat st {};
        if (stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
            const std::string folder = std::string(runtime) + "/vyrcw";
            if (privateFolder(folder))
                return folder;
        }
    }
    const std::string folder = "/tmp/vyrcw-" + std::to_string(getuid());
    return privateFolder(folder) ? folder : std::string();
}

bool fillAddress(const std::string &path, sockaddr_un &addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // A path that exactly fills sun_path is refused as well, so that a zero from the memset always
    // ends it.
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    return true;
}

// The kernel supplies these credentials, not the peer's message, and the check works from either
// end of the connection.
bool peerIsUs(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

int remainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    // Clamped because poll takes a negative timeout as "wait for ever"; 0 just looks once.
    return left < 0 ? 0 : static_cast<int>(left);
}

// Reads until `expected` has come whole, the peer stops or time runs out.
bool readExactly(int fd, const std::string &expected, std::chrono::steady_clock::time_point deadline)
{
    std::string got;
    char buf[64];
    while (got.size() < expected.size()) {
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, remainingMs(deadline));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        const ssize_t n = recv(fd, buf, std::min(sizeof buf, expected.size() - got.size()), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got.append(buf, static_cast<std::size_t>(n));
        // Compares what has come so far with the start of the expected text: "act" may still
        // become "activate\n", while "acx" fails now instead of waiting out the deadline.
        if (expected.compare(0, got.size(), got) != 0)
            return false;
    }
    return true;
}

bool sendAll(int fd, const std::string &text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL turns a peer that hung up into an error return instead of SIGPIPE. send may
        // take only part of the text, hence the loop.
        const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

SingleInstance::SingleInstance(std::string dataPath)
    : dataPath_(std::move(dataPath)), name_(fileNameFor(dataPath_))
{
}

SingleInstance::~SingleInstance()
{
    // Only a listener's owner removes the socket file: a later copy has the same path and would
    // cut off the first. The removal comes before the lock is released, or it could hit the socket
    // of a new first copy that had just started.
    if (listenFd_ >= 0) {
        close(listenFd_);
        unlink(socketPath().c_str());
    }
    if (lockFd_ >= 0)
        close(lockFd_); // releases the lock
}

// Copies meet only when they compute the same name, so a build that changes this form no longer
// notices a running older one.
std::string SingleInstance::fileNameFor(const std::string &dataPath)
{
    std::string safe;
    for (unsigned char c : dataPath) {
        // A dot is not kept in first place, so the name is never hidden: "../x" becomes "_._x".
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_' || (c == '.' && !safe.empty());
        safe += keep ? static_cast<char>(c) : '_';
        // With the dash and 16 hex digits the name stays within 57 characters, which leaves room
        // for the folder in the short socket address.
        if (safe.size() == 40)
            break;
    }
    // FNV-1a of the whole text keeps DataPaths apart that look alike above.
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : dataPath) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return safe + "-" + hex;
}

std::string SingleInstance::socketPath() const
{
    return folder_.empty() ? std::string() : folder_ + "/" + name_ + ".sock";
}

std::string SingleInstance::lockPath() const
{
    return folder_.empty() ? std::string() : folder_ + "/" + name_ + ".lock";
}

bool SingleInstance::acquire()
{
    // Set ahead so that each early return for a failed setup means "go on alone".
    first_ = true;
    folder_ = chooseFolder();
    sockaddr_un addr{};
    if (folder_.empty() || !fillAddress(socketPath(), addr))
        return true;
    // The lock file is never deleted: with the name gone, a newcomer could lock a fresh file while
    // the old one is still held.
    lockFd_ = open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0)
        return true;
    if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close can change errno. Only EWOULDBLOCK proves another copy; any other
        // flock failure counts as being first.
        const bool held = errno == EWOULDBLOCK;
        close(lockFd_);
        lockFd_ = -1;
        first_ = !held;
        return first_;
    }
    // We hold the lock: any socket file left is a dead copy's.
    unlink(socketPath().c_str());
    // Non-blocking, so that handlePending can accept until nobody is left without getting stuck.
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return true;
    if (bind(listenFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(listenFd_, 8) != 0) {
        close(listenFd_);
        listenFd_ = -1;
    }
    return true;
}

int SingleInstance::handlePending(const std::function<void()> &onActivate)
{
    if (listenFd_ < 0)
        return 0;
    int handled = 0;
    for (;;) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return handled; // EAGAIN: nobody else waiting
        }
        // Each connection gets its own 500 ms, counted from its accept.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestWaitMs);
        if (peerIsUs(fd) && readExactly(fd, kActivate, deadline)) {
            // The answer goes out after the handler returns, so the handler's running time counts
            // against the later copy's timeout.
            if (onActivate)
                onActivate();
            ++handled;
            sendAll(fd, kDone);
        }
        close(fd);
    }
}

bool SingleInstance::activateFirst(uint32_t timeoutMs)
{
    sockaddr_un addr{};
    if (folder_.empty() || !fillAddress(socketPath(), addr))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The first copy may hold the lock but not listen yet: retry until the
    // deadline.
    for (;;) {
        // A fresh socket for each try, since the state of one whose connect failed is not to be
        // relied on.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
            const bool ok = peerIsUs(fd) && sendAll(fd, kActivate) && readExactly(fd, kDone, deadline);
            close(fd);
            return ok;
        }
        const int err = errno;
        close(fd);
        // ENOENT means no socket file yet, ECONNREFUSED a file nobody listens on; both can pass
        // while the first copy starts. With a timeout of 0 one try is still made.
        if ((err != ENOENT && err != ECONNREFUSED && err != EAGAIN && err != EINTR) ||
            remainingMs(deadline) == 0)
            return false;
        // poll skips a negative descriptor, so this is just a 5 ms pause between tries.
        pollfd none{-1, 0, 0};
        poll(&none, 0, 5);
    }
}

} // namespace vyr
