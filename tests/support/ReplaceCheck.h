// Whether a way the programs write a file goes through the one writer
// (platform/ReplaceFile.h), seen from outside: a private file stays
// private, a link stays a link, the writer's leftover for that name goes,
// and every file of the user beside it stays byte for byte.
#pragma once

#include "platform/ReplaceFile.h"
#include "support/TempDir.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vyrtest {

struct TReplaceCheck {
    const char *what;
    // The file's name in the folder the write goes to.
    std::string name;
    // Writes the file into folder (ending in '/'); true on success.
    std::function<bool(const std::string &folder)> write;
    // False for a writer that never replaces (it picks a free name or
    // removes the old file first).
    bool replaces = true;
    // Lays the writer's input into folder, when it needs one.
    std::function<void(const std::string &folder)> prepare = {};
};

inline int modeOf(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The names a user may give files beside `name`, none of them the writer's.
inline void layUserFiles(const std::filesystem::path &dir, const std::string &name)
{
    namespace fs = std::filesystem;
    for (const char *suffix : {".backup", ".251218", ".orig01", ".part", ".part1", ".a1B2c3", ".vyrtmp-a1B2c3"})
        writeFile((dir / (name + suffix)).string(), std::string("user's ") + suffix);
    writeFile((dir / "victim.txt").string(), "must stay");
    fs::create_symlink("victim.txt", dir / (name + ".l1nk00"));
    fs::create_directory(dir / (name + ".d1r000"));
    // Scratch names that are not the writer's leftovers: a link and a folder.
    fs::create_symlink("victim.txt", dir / vyr::TReplaceFile::ScratchName(name, "L1nk00"));
    fs::create_directory(dir / vyr::TReplaceFile::ScratchName(name, "F0lder"));
}

inline void ExpectReplacedLikeTheWriter(const TReplaceCheck &c)
{
    namespace fs = std::filesystem;
    {
        SCOPED_TRACE(std::string(c.what) + ": mode, leftovers and the user's files");
        TempDir dir;
        const std::string folder = dir.path().string() + "/";
        const std::string target = folder + c.name;
        if (c.replaces) {
            writeFile(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
        }
        layUserFiles(dir.path(), c.name);
        // What a write killed half way left.
        const std::string leftover = folder + vyr::TReplaceFile::ScratchName(c.name, "K1lled");
        writeFile(leftover, "half");
        if (c.prepare)
            c.prepare(folder);
        auto expected = folderListing(dir.path());
        ASSERT_TRUE(c.write(folder));
        EXPECT_FALSE(fs::exists(fs::symlink_status(leftover))) << "the leftover goes";
        expected.erase(fs::path(leftover).filename().string());
        auto after = folderListing(dir.path());
        ASSERT_TRUE(after.count(c.name));
        EXPECT_NE(after[c.name], "old");
        EXPECT_NE(after[c.name], "");
        EXPECT_EQ(modeOf(target), c.replaces ? 0600 : 0666 & ~[] {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            return static_cast<int>(mask);
        }());
        expected.erase(c.name);
        for (const auto &[name, bytes] : expected) {
            ASSERT_TRUE(after.count(name)) << name;
            EXPECT_EQ(after.at(name), bytes) << name;
        }
        for (const auto &[name, bytes] : after)
            EXPECT_TRUE(expected.count(name) || !vyr::TReplaceFile::IsScratchNameOf(name, c.name))
                << "left: " << name;
    }
    if (!c.replaces)
        return;
    {
        SCOPED_TRACE(std::string(c.what) + ": a link");
        TempDir dir;
        const std::string folder = dir.path().string() + "/";
        fs::create_directory(dir.path() / "elsewhere");
        const std::string real = folder + "elsewhere/real file";
        writeFile(real, "old");
        ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
        fs::create_symlink("elsewhere/real file", dir.path() / c.name);
        if (c.prepare)
            c.prepare(folder);
        ASSERT_TRUE(c.write(folder));
        ASSERT_TRUE(fs::is_symlink(dir.path() / c.name));
        EXPECT_EQ(fs::read_symlink(dir.path() / c.name), "elsewhere/real file");
        EXPECT_NE(readFile(real), "old");
        EXPECT_EQ(modeOf(real), 0640);
        EXPECT_EQ(folderListing(dir.path() / "elsewhere").size(), 1u) << "no scratch file left";
    }
}

} // namespace vyrtest
