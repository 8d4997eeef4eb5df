/*
 * Writes a file through a buffer into a scratch file and renames that over the target. The calls
 * go Open, Write as often as needed, then Commit; the destructor discards what was not committed.
 * The first failure is kept in errorNumber_ and makes later calls fail, so a caller may check
 * Commit alone.
 */
#include "platform/FileBeside.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace vyr {

namespace {

// A file name takes at most this many bytes on disk (UTF-8).
constexpr size_t kMaxNameBytes = 255;
constexpr size_t kBufferBytes = 1 << 16;

} // namespace

std::string TFileBeside::ScratchPath(const std::string &target, int n)
{
    const std::string suffix = ".part" + (n ? std::to_string(n) : std::string());
    const size_t slash = target.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // For ".part12" the suffix takes 7 bytes, which leaves 248 for the name.
    const size_t room = kMaxNameBytes - suffix.size();
    if (target.size() - nameStart <= room)
        return target + suffix;
    size_t cut = nameStart + room;
    // target[cut] is the first byte dropped. If it continues a UTF-8 character, the cut moves back
    // to that character's start.
    while (cut > nameStart && (static_cast<unsigned char>(target[cut]) & 0xC0) == 0x80)
        --cut;
    return target.substr(0, cut) + suffix;
}

TFileBeside::TFileBeside(std::string target) : target_(std::move(target)) {}

TFileBeside::~TFileBeside()
{
    Discard();
}

bool TFileBeside::Fail(int errnum)
{
    // Later errors are often consequences of the first one, so they do not overwrite it.
    if (errorNumber_ == 0) {
        errorNumber_ = errnum ? errnum : EIO;
        error_ = std::strerror(errorNumber_);
    }
    return false;
}

void TFileBeside::Discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // After a commit the scratch name no longer belongs to this object and must not be deleted.
    if (!committed_ && !scratch_.empty())
        ::unlink(scratch_.c_str());
    scratch_.clear();
}

bool TFileBeside::Open()
{
    if (fd_ >= 0 || committed_ || errorNumber_)
        return fd_ >= 0;
    for (int n = 0; n < kMaxScratchNames; ++n) {
        const std::string name = ScratchPath(target_, n);
        // O_EXCL: an existing name, a link among them, is never opened.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            scratch_ = name;
            buffer_.reserve(kBufferBytes);
            return true;
        }
        // Another name helps only when this one is taken; a missing folder or a lack of rights
        // would fail for each of them.
        if (errno != EEXIST)
            return Fail(errno);
    }
    return Fail(EEXIST);
}

bool TFileBeside::Flush()
{
    size_t done = 0;
    // write may take only part of the buffer, so the rest is offered again.
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            buffer_.clear();
            return Fail(errno);
        }
        done += static_cast<size_t>(n);
    }
    buffer_.clear();
    return true;
}

bool TFileBeside::Write(std::string_view bytes)
{
    if (errorNumber_)
        return false;
    if (fd_ < 0)
        return Fail(EBADF);
    // Earlier bytes go out first; otherwise a large block written directly below would overtake
    // them.
    if (buffer_.size() + bytes.size() > kBufferBytes && !Flush())
        return false;
    if (bytes.size() >= kBufferBytes) {
        buffer_.assign(bytes);
        return Flush();
    }
    buffer_.append(bytes);
    return true;
}

bool TFileBeside::Commit()
{
    if (fd_ < 0 || errorNumber_) {
        Discard();
        return Fail(EBADF); // keeps the first reason
    }
    bool ok = Flush();
    // close can report a write error that came late, so it has to succeed before the rename.
    if (::close(fd_) != 0 && ok)
        ok = Fail(errno);
    // The descriptor counts as closed even after an error, so that Discard does not close it
    // again.
    fd_ = -1;
    // Both names are in the same folder, so the rename replaces the target in one step.
    if (ok && ::rename(scratch_.c_str(), target_.c_str()) != 0)
        ok = Fail(errno);
    if (!ok) {
        Discard();
        return false;
    }
    committed_ = true;
    scratch_.clear();
    return true;
}

bool WriteFileBeside(const std::string &target, std::string_view bytes, std::string *reason)
{
    TFileBeside f(target);
    const bool ok = f.Open() && f.Write(bytes) && f.Commit();
    if (!ok && reason)
        *reason = f.Error();
    return ok;
}

} // namespace vyr
