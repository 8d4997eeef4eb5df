/*
 * Finds the home, documents and program folders from the environment, the user database and the
 * system, and creates or tests folders. documentsFolder draws on most of the helpers: it tries the
 * environment, then user-dirs.dirs, then "Documents" under the home folder, and creates the
 * result. Failure is reported as an empty string or false.
 */
#include "platform/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vyr {

namespace {

bool isFolder(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string envValue(const char *name)
{
    // An unset variable and an empty one look the same to the callers.
    const char *v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The value of XDG_DOCUMENTS_DIR in user-dirs.dirs: "$HOME/..." or an
// absolute path, in double quotes.
std::string userDirsDocuments(const std::string &home)
{
    std::string config = envValue("XDG_CONFIG_HOME");
    // A relative path is ignored here, and the default under the home folder is used.
    if (config.empty() || config[0] != '/') {
        if (home.empty())
            return {};
        config = home + "/.config";
    }
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0)
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // With the home folder /home/u, "$HOME/Texts" becomes /home/u/Texts.
        if (value.compare(0, 5, "$HOME") == 0)
            value = home.empty() ? std::string() : home + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return value;
        // The first line with the key decides; a value that is not absolute ends the search.
        return {};
    }
    return {};
}

std::string withoutTrailingSlash(std::string path)
{
    // The root "/" keeps its only slash.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string homeFolder()
{
    std::string home = envValue("HOME");
    if (!home.empty())
        return withoutTrailingSlash(home);
    // Without HOME, the user database is asked for the folder of the real user ID.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return withoutTrailingSlash(found->pw_dir);
    return {};
}

bool makeFolders(const std::string &path)
{
    if (path.empty())
        return false;
    if (isFolder(path))
        return true;
    // Creates each level in turn: "/a/b" gives "/a" at pos 2 and "/a/b" at pos 4. Starting at 1
    // steps over the leading slash, which would give an empty name.
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        const std::string part = path.substr(0, pos);
        // Another process may create the folder between the test and mkdir, so EEXIST is no
        // failure here. If a plain file has the name, the final isFolder returns false.
        if (!isFolder(part) && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return isFolder(path);
}

std::string documentsFolder()
{
    const std::string home = homeFolder();
    std::string docs = envValue("XDG_DOCUMENTS_DIR");
    if (docs.empty() || docs[0] != '/')
        docs = userDirsDocuments(home);
    if (docs.empty()) {
        if (home.empty())
            return {};
        docs = home + "/Documents";
    }
    docs = withoutTrailingSlash(docs);
    return makeFolders(docs) ? docs : std::string();
}

std::string programFolder()
{
    std::vector<char> buf(4096);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return {};
    // readlink adds no terminating zero, so the length comes from its result.
    std::string exe(buf.data(), static_cast<std::size_t>(n));
    const auto slash = exe.rfind('/');
    if (slash == std::string::npos)
        return {};
    // The slash stays, so a file name can be appended directly.
    return exe.substr(0, slash + 1);
}

bool folderWritable(const std::string &dir)
{
    std::string probe = dir;
    if (!probe.empty() && probe.back() != '/')
        probe += '/';
    probe += ".vyrcw-write-test.XXXXXX";
    // Creating a real file also detects a read-only file system. mkstemp replaces the X's in
    // probe, which then holds the name to delete.
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

} // namespace vyr
