#include "logbook/ImportWork.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char *kLockName = ".lock";

std::string Reason(int errnum)
{
    return std::strerror(errnum ? errnum : EIO);
}

// The pid in "VyrLog-import-<pid>-XXXXXX"; 0 when the name is not ours.
pid_t PidOfName(const std::string &name)
{
    const std::string prefix = TImportWorkFolder::kPrefix;
    if (name.compare(0, prefix.size(), prefix) != 0)
        return 0;
    size_t pos = prefix.size();
    long long pid = 0;
    const size_t digits = pos;
    while (pos < name.size() && name[pos] >= '0' && name[pos] <= '9' && pos - digits < 10)
        pid = pid * 10 + (name[pos++] - '0');
    if (pos == digits || pos >= name.size() || name[pos] != '-' || name.size() - pos - 1 != 6)
        return 0;
    return pid > 0 && pid <= INT32_MAX ? static_cast<pid_t>(pid) : 0;
}

bool ProcessRuns(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Whether a process holds the folder's lock; a lock file that cannot be
// opened for another reason than its absence counts as held, and anything
// by its name but a plain file as missing.
enum class TLock { Free, Held, Missing };

TLock LockState(const std::string &folder, int &fd)
{
    fd = -1;
    const std::string path = folder + "/" + kLockName;
    // A device or a pipe by that name is not even opened.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? TLock::Missing : TLock::Held;
    if (!S_ISREG(st.st_mode))
        return TLock::Missing;
    fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ELOOP ? TLock::Missing : TLock::Held;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fd = -1;
        return TLock::Missing;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        fd = -1;
        return TLock::Held;
    }
    return TLock::Free;
}

} // namespace

TImportWorkFolder::TImportWorkFolder(std::string base) : base_(base.empty() ? TempFolder() : std::move(base)) {}

TImportWorkFolder::~TImportWorkFolder()
{
    if (!folder_.empty()) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    // Dropped only once the folder is gone: nobody takes it for stale
    // while it is being removed.
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

std::string TImportWorkFolder::TempFolder()
{
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    return ec ? std::string("/tmp") : base.string();
}

int TImportWorkFolder::RemoveStale(const std::string &base)
{
    DIR *dir = ::opendir(base.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    const uid_t me = ::getuid();
    const pid_t self = ::getpid();
    while (const dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        const pid_t pid = PidOfName(name);
        if (!pid)
            continue;
        const std::string folder = base + "/" + name;
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me)
            continue;
        if (pid != self && ProcessRuns(pid))
            continue;
        // Without our lock file it is not ours to remove.
        int fd = -1;
        if (LockState(folder, fd) != TLock::Free)
            continue;
        // Removed under the lock: a second cleaner finds it held.
        std::error_code ec;
        fs::remove_all(folder, ec);
        if (!ec)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

TImportWorkFolder::TTake TImportWorkFolder::Take(const std::string &adiPath, std::string &reason)
{
    RemoveStale(base_);
    std::string pattern = (fs::path(base_) / (kPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        reason = Reason(errno);
        return TTake::CannotWrite;
    }
    folder_ = pattern;
    lockFd_ = ::open((folder_ + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX) != 0) {
        reason = Reason(errno);
        return TTake::CannotWrite;
    }

    const int in = ::open(adiPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        reason = Reason(errno);
        return TTake::CannotRead;
    }
    // Under its own name, so the report names it as the user knows it;
    // not under a name the converter writes, which it would refuse.
    std::string name = fs::path(adiPath).filename().string();
    std::string lower = name;
    for (char &ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (name.empty() || name == kLockName || lower == "import.csv" || lower == "wc-l.txt")
        name = "import.adi";
    copy_ = folder_ + "/" + name;
    const int out = ::open(copy_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        reason = Reason(errno);
        ::close(in);
        copy_.clear();
        return TTake::CannotWrite;
    }
    TTake result = TTake::Ok;
    char buffer[1 << 16];
    while (result == TTake::Ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = Reason(errno);
            result = TTake::CannotRead;
        }
        if (n <= 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                reason = Reason(errno);
                result = TTake::CannotWrite;
                break;
            }
            done += w;
        }
    }
    ::close(in);
    if (::close(out) != 0 && result == TTake::Ok) {
        reason = Reason(errno);
        result = TTake::CannotWrite;
    }
    if (result != TTake::Ok)
        copy_.clear();
    return result;
}
