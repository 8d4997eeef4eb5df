// A temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace vyrtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    // Path of a file inside the folder, as a string.
    std::string file(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Whole-file helpers for fixtures.
std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &bytes);

// Every entry of a folder by name: a link as "-> its target", a folder as
// "<dir>", a file by its bytes; for checking that a run left a folder as it was.
std::map<std::string, std::string> folderListing(const std::filesystem::path &folder);

} // namespace vyrtest
