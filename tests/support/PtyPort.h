// A pseudo-terminal standing for a COM port: its slave linked as COMn in a
// test's COM folder, its master kept open while the object lives. And the
// count of this process's descriptors open on a path.
#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace testsupport {

class PtyPort {
public:
    PtyPort(const std::string &comFolder, int n) : master_(posix_openpt(O_RDWR | O_NOCTTY))
    {
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        slave_ = ptsname(master_);
        std::filesystem::create_symlink(slave_, comFolder + "/COM" + std::to_string(n));
    }
    ~PtyPort()
    {
        if (master_ >= 0)
            close(master_);
    }
    PtyPort(const PtyPort &) = delete;
    PtyPort &operator=(const PtyPort &) = delete;

    bool ok() const { return !slave_.empty(); }
    const std::string &slave() const { return slave_; }

private:
    int master_;
    std::string slave_;
};

inline int openDescriptorCount(const std::string &path)
{
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(e.path(), ec).string() == path)
            ++n;
    }
    return n;
}

} // namespace testsupport
