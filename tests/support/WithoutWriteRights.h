// Write rights taken from files and folders for a test, also when the
// tests run as root.
#pragma once

#include <string>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vyrtest {

// Write rights taken from files and folders while it lives. A test that
// runs as root, who writes anyway, checks rights as "nobody" meanwhile, on
// this thread and on the threads started from it.
class WithoutWriteRights {
public:
    // reach: folders "nobody" must be able to enter; open: folders anyone
    // may write (for the test's life).
    WithoutWriteRights(const std::vector<std::string> &paths, const std::vector<std::string> &reach,
                       const std::vector<std::string> &open = {})
    {
        for (const std::string &p : reach)
            chmod(p.c_str(), 0755);
        for (const std::string &p : open) {
            struct stat st {};
            if (stat(p.c_str(), &st) == 0) {
                saved_.emplace_back(p, st.st_mode & 07777);
                chmod(p.c_str(), 0777);
            }
        }
        for (const std::string &p : paths) {
            struct stat st {};
            if (stat(p.c_str(), &st) == 0) {
                saved_.emplace_back(p, st.st_mode & 07777);
                chmod(p.c_str(), st.st_mode & 07555);
            }
        }
        if (geteuid() == 0) {
            setfsuid(65534);
            asNobody_ = setfsuid(static_cast<uid_t>(-1)) == 65534;
        }
    }
    ~WithoutWriteRights()
    {
        if (asNobody_)
            setfsuid(0);
        for (const auto &[p, mode] : saved_)
            chmod(p.c_str(), mode);
    }

private:
    std::vector<std::pair<std::string, mode_t>> saved_;
    bool asNobody_ = false;
};

} // namespace vyrtest
