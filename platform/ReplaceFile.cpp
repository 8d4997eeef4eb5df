#include "platform/ReplaceFile.h"

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vyr {

namespace {

// A file name takes at most this many bytes on disk.
constexpr size_t kMaxNameBytes = 255;
constexpr std::string_view kMarker = ".vyrtmp-";
constexpr size_t kRandomChars = 6;
constexpr size_t kBufferBytes = 1 << 16;
// As the system's own limit on links followed in one path.
constexpr int kMaxLinks = 40;
constexpr int kMaxScratchTries = 100;

bool isRandomChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string randomPart()
{
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[kRandomChars];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // No entropy yet this early after boot: O_EXCL still keeps names apart.
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long long x = static_cast<unsigned long long>(now.tv_nsec) ^
                               (static_cast<unsigned long long>(::getpid()) << 20);
        for (unsigned char &b : bytes) {
            x = x * 6364136223846793005ULL + 1442695040888963407ULL;
            b = static_cast<unsigned char>(x >> 56);
        }
    }
    std::string out;
    for (const unsigned char b : bytes)
        out += kChars[b % (sizeof kChars - 1)];
    return out;
}

// The target's name as the scratch name holds it: cut at a character so
// that the whole name fits.
std::string_view scratchStem(std::string_view name)
{
    const size_t room = kMaxNameBytes - 1 - kMarker.size() - kRandomChars;
    if (name.size() <= room)
        return name;
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut);
}

// The file a path ends at, links followed, also when the last one points
// at a file not made yet; the path itself when it is no link. 0, or the
// system's reason: a loop of links (ELOOP) names no file to replace.
int followLinks(const std::string &target, std::string &out)
{
    char resolved[PATH_MAX];
    if (::realpath(target.c_str(), resolved) != nullptr) {
        out = resolved;
        return 0;
    }
    if (errno == ELOOP)
        return ELOOP;
    std::string path = target;
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = path;
            return 0;
        }
        std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0)
            return errno;
        // Changed while read: a link is never taken for the file.
        if (n == 0 || static_cast<size_t>(n) >= buf.size())
            return EAGAIN;
        std::string next(buf.data(), static_cast<size_t>(n));
        if (next[0] != '/') {
            const size_t slash = path.rfind('/');
            next = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + next;
        }
        path = next;
    }
    return ELOOP;
}

// The rights a new file gets: 0666 less the umask. Read, not set and
// restored, where /proc lets us: umask() changes the whole process.
mode_t newFileMode()
{
    mode_t mask = 022;
    bool known = false;
    if (FILE *f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned int value = 0;
        while (!known && std::fgets(line, sizeof line, f))
            known = std::sscanf(line, "Umask: %o", &value) == 1;
        std::fclose(f);
        mask = static_cast<mode_t>(value);
    }
    if (!known) {
        mask = ::umask(022);
        ::umask(mask);
    }
    return 0666 & ~mask;
}

// The folder part with its '/' (empty for a bare name) and the name.
void splitPath(const std::string &path, std::string &folder, std::string &name)
{
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int openFolder(const std::string &folder)
{
    return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Removes name's scratch files in the folder that no writer holds.
int removeLeftovers(int folderFd, const std::string &name)
{
    std::vector<std::string> found;
    const int listFd = ::dup(folderFd);
    if (listFd < 0)
        return 0;
    DIR *d = ::fdopendir(listFd);
    if (!d) {
        ::close(listFd);
        return 0;
    }
    // The names first: removing while reading the folder may skip entries.
    while (const dirent *e = ::readdir(d))
        if (TReplaceFile::IsScratchNameOf(e->d_name, name))
            found.emplace_back(e->d_name);
    ::closedir(d);
    int removed = 0;
    const uid_t me = ::geteuid();
    for (const std::string &entry : found) {
        struct stat st {};
        if (::fstatat(folderFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != me)
            continue;
        int fd = ::openat(folderFd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            fd = ::openat(folderFd, entry.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        struct stat again {};
        // A writer still at work holds the lock; a killed one held it no more.
        if (::fstat(fd, &opened) == 0 && sameFile(opened, st) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(folderFd, entry.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(again, st) &&
            ::unlinkat(folderFd, entry.c_str(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

} // namespace

std::string TReplaceFile::ScratchName(std::string_view name, std::string_view random)
{
    std::string out = ".";
    out += scratchStem(name);
    out += kMarker;
    out += random;
    return out;
}

bool TReplaceFile::IsScratchNameOf(std::string_view entry, std::string_view name)
{
    const std::string prefix = ScratchName(name, "");
    if (entry.size() != prefix.size() + kRandomChars || entry.substr(0, prefix.size()) != prefix)
        return false;
    for (const char c : entry.substr(prefix.size()))
        if (!isRandomChar(c))
            return false;
    return true;
}

TReplaceFile::TReplaceFile(std::string target, TExisting existing) : target_(std::move(target)), existing_(existing)
{
}

TReplaceFile::~TReplaceFile()
{
    Discard();
}

bool TReplaceFile::Fail(int errnum)
{
    if (errorNumber_ == 0) {
        errorNumber_ = errnum ? errnum : EIO;
        error_ = std::strerror(errorNumber_);
    }
    return false;
}

void TReplaceFile::Discard()
{
    if (fd_ >= 0) {
        // Removed while still locked, so no clean-up takes it for a leftover.
        if (!committed_)
            ::unlinkat(folderFd_, scratchName_.c_str(), 0);
        ::close(fd_);
        fd_ = -1;
    }
    if (folderFd_ >= 0) {
        ::close(folderFd_);
        folderFd_ = -1;
    }
    scratch_.clear();
    scratchName_.clear();
}

bool TReplaceFile::Open()
{
    if (fd_ >= 0 || committed_ || errorNumber_)
        return fd_ >= 0;
    // A link is somebody's file too when only a missing file is wanted.
    path_ = target_;
    if (existing_ == TExisting::Replace)
        if (const int err = followLinks(target_, path_))
            return Fail(err);
    splitPath(path_, folder_, name_);
    if (name_.empty() || name_ == "." || name_ == "..")
        return Fail(EISDIR);
    folderFd_ = openFolder(folder_);
    if (folderFd_ < 0)
        return Fail(errno);
    removeLeftovers(folderFd_, name_);

    struct stat old {};
    const bool replacing = ::fstatat(folderFd_, name_.c_str(), &old, 0) == 0 && S_ISREG(old.st_mode);
    mode_ = replacing ? old.st_mode & 07777 : newFileMode();
    for (int tries = 0; tries < kMaxScratchTries && fd_ < 0; ++tries) {
        const std::string scratch = ScratchName(name_, randomPart());
        // O_EXCL: an existing name, a link among them, is never opened.
        // Private from the start: whoever opens it before its rights are
        // widened at the rename keeps reading it, also the new contents.
        const int fd = ::openat(folderFd_, scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            const int err = errno;
            Discard();
            return Fail(err);
        }
        // Locked for the whole write (where the file system has locks; a
        // clean-up then leaves the file alone); should a clean-up have taken
        // the file between its creation and the lock, another name is made.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat made {};
        struct stat named {};
        if (::fstat(fd, &made) != 0 || ::fstatat(folderFd_, scratch.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !sameFile(made, named)) {
            ::close(fd);
            continue;
        }
        fd_ = fd;
        scratchName_ = scratch;
        scratch_ = folder_ + scratch;
        madeMode_ = made.st_mode & 07777;
        // Keep the owner where we may (root saving a user's file); the mode
        // comes at the rename.
        if (replacing && (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
            ::fchown(fd_, old.st_uid, old.st_gid) != 0)
            (void)::fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
    }
    if (fd_ < 0) {
        Discard();
        return Fail(EEXIST);
    }
    buffer_.reserve(kBufferBytes);
    return true;
}

bool TReplaceFile::Flush()
{
    size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            buffer_.clear();
            return Fail(n < 0 ? errno : EIO);
        }
        done += static_cast<size_t>(n);
    }
    buffer_.clear();
    return true;
}

bool TReplaceFile::Write(std::string_view bytes)
{
    if (errorNumber_)
        return false;
    if (fd_ < 0)
        return Fail(EBADF);
    if (buffer_.size() + bytes.size() > kBufferBytes && !Flush())
        return false;
    if (bytes.size() >= kBufferBytes) {
        buffer_.assign(bytes);
        return Flush();
    }
    buffer_.append(bytes);
    return true;
}

bool TReplaceFile::PutInPlace()
{
    const char *from = scratchName_.c_str();
    const char *to = name_.c_str();
    if (existing_ == TExisting::Replace)
        return ::renameat(folderFd_, from, folderFd_, to) == 0;
    if (::renameat2(folderFd_, from, folderFd_, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without that rename: a hard link never replaces either.
    if (::linkat(folderFd_, from, folderFd_, to, 0) == 0) {
        ::unlinkat(folderFd_, from, 0);
        return true;
    }
    if (errno != EPERM && errno != ENOTSUP)
        return false;
    // Nor hard links (FAT): look, then rename.
    struct stat st {};
    if (::fstatat(folderFd_, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(folderFd_, from, folderFd_, to) == 0;
}

bool TReplaceFile::Commit()
{
    if (fd_ < 0 || errorNumber_) {
        Discard();
        return Fail(EBADF); // keeps the first reason
    }
    bool ok = Flush();
    // The rights of the file it replaces (after the owner: a change of
    // owner clears the set-id bits), only now that nothing more is written.
    if (ok && mode_ != madeMode_ && ::fchmod(fd_, mode_) != 0)
        ok = Fail(errno);
    if (ok && ::fsync(fd_) != 0)
        ok = Fail(errno);
    // Renamed while still locked: no clean-up can take it before.
    if (ok && !PutInPlace())
        ok = Fail(errno);
    if (!ok) {
        Discard();
        return false;
    }
    committed_ = true;
    // The descriptor is gone whatever close says, and the data reached the
    // disk with the fsync above: a failing close loses nothing, so it is no
    // failure of the write.
    ::close(fd_);
    fd_ = -1;
    // The rename itself reaches the disk with the folder. A file system
    // that cannot sync a folder says EINVAL; it has nothing more to write.
    if (::fsync(folderFd_) != 0 && errno != EINVAL)
        ok = Fail(errno);
    Discard();
    return ok;
}

bool ReplaceFile(const std::string &target, std::string_view bytes, std::string *reason)
{
    TReplaceFile f(target);
    const bool ok = f.Open() && f.Write(bytes) && f.Commit();
    if (!ok && reason)
        *reason = f.Error();
    return ok;
}

bool ReplaceFileByCopy(const std::string &target, const std::string &source, std::string *reason,
                       TReplaceFile::TExisting existing)
{
    TReplaceFile out(target, existing);
    const int in = ::open(source.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (in < 0) {
        if (reason)
            *reason = std::strerror(errno);
        return false;
    }
    bool ok = out.Open();
    std::vector<char> buffer(kBufferBytes);
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(in);
            if (reason)
                *reason = std::strerror(err);
            return false; // the scratch file goes with out
        }
        if (n == 0)
            break;
        ok = out.Write(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
    ::close(in);
    ok = ok && out.Commit();
    if (!ok && reason)
        *reason = out.Error();
    return ok;
}

int RemoveReplaceLeftovers(const std::string &target)
{
    std::string path, folder, name;
    if (followLinks(target, path) != 0)
        return 0;
    splitPath(path, folder, name);
    const int folderFd = openFolder(folder);
    if (folderFd < 0)
        return 0;
    const int removed = name.empty() ? 0 : removeLeftovers(folderFd, name);
    ::close(folderFd);
    return removed;
}

} // namespace vyr
