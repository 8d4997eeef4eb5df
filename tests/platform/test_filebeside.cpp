// Files replaced through a scratch file beside them: whatever already has
// the scratch name stays as it is, and a failed rename is said.
#include "platform/FileBeside.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace fs = std::filesystem;

namespace {

using vyrtest::readFile;
using vyrtest::folderListing;
using vyrtest::writeFile;

// The scratch file is named after the target with ".part" added, then ".part1" and so on when a
// name is taken. Each case occupies some of these names, and the write must still succeed by
// moving on to a free one.
TEST(FileBeside, WhatHasTheScratchNameStaysAsItIs)
{
    struct Case {
        const char *what;
        void (*lay)(const fs::path &folder); // what lies beside "out.adi" before
    } cases[] = {
        {"nothing", [](const fs::path &) {}},
        {"a file named like the scratch file",
         [](const fs::path &d) { writeFile((d / "out.adi.part").string(), "somebody's notes"); }},
        {"a link named like it, to a file elsewhere",
         [](const fs::path &d) {
             // Opening the scratch name through this link would overwrite victim.txt, so a link
             // has to count as a taken name even though it is not a file itself.
             writeFile((d / "victim.txt").string(), "must stay");
             fs::create_symlink(d / "victim.txt", d / "out.adi.part");
         }},
        {"a dangling link named like it",
         [](const fs::path &d) { fs::create_symlink(d / "nowhere" / "file", d / "out.adi.part"); }},
        {"the first two names taken",
         [](const fs::path &d) {
             // With .part and .part1 both in use the third name has to serve. One is a file and
             // the other a link, so both kinds are passed over in one run.
             writeFile((d / "out.adi.part").string(), "one");
             writeFile((d / "victim.txt").string(), "must stay");
             fs::create_symlink(d / "victim.txt", d / "out.adi.part1");
         }},
        {"an older file under the target's name",
         [](const fs::path &d) { writeFile((d / "out.adi").string(), "old contents"); }},
    };
    for (const Case &c : cases) {
        vyrtest::TempDir tmp;
        c.lay(tmp.path());
        // The listing is taken before the write and then changed in one entry. Comparing it whole
        // catches a changed neighbour as well as a scratch file left behind.
        auto expected = folderListing(tmp.path());
        const std::string target = tmp.file("out.adi");
        std::string reason = "unset";
        ASSERT_TRUE(vyr::WriteFileBeside(target, "new contents", &reason)) << c.what << ": " << reason;
        expected["out.adi"] = "new contents";
        EXPECT_EQ(folderListing(tmp.path()), expected) << c.what;
    }
}

TEST(FileBeside, FailuresLeaveTheTargetAndNoScratchFile)
{
    vyrtest::TempDir tmp;
    // A folder under the target's name: the rename fails.
    fs::create_directory(tmp.path() / "out.adi");
    std::string reason;
    EXPECT_FALSE(vyr::WriteFileBeside(tmp.file("out.adi"), "text", &reason));
    // The reason is the bare system text, without the path. A file cannot be renamed onto a
    // folder, which gives EISDIR.
    EXPECT_EQ(reason, "Is a directory");
    EXPECT_TRUE(fs::is_directory(tmp.path() / "out.adi"));
    EXPECT_FALSE(fs::exists(tmp.path() / "out.adi.part"));

    // A folder that does not exist: nothing can be made.
    EXPECT_FALSE(vyr::WriteFileBeside(tmp.file("missing/out.adi"), "text", &reason));
    EXPECT_EQ(reason, "No such file or directory");

    // Every scratch name taken: said, and the target untouched.
    writeFile(tmp.file("log.csv"), "old");
    // Number 0 stands for the plain ".part" name, so the loop covers each name the writer may try.
    for (int n = 0; n < vyr::TFileBeside::kMaxScratchNames; ++n)
        writeFile(vyr::TFileBeside::ScratchPath(tmp.file("log.csv"), n), "x");
    EXPECT_FALSE(vyr::WriteFileBeside(tmp.file("log.csv"), "new", &reason));
    EXPECT_EQ(reason, "File exists");
    EXPECT_EQ(readFile(tmp.file("log.csv")), "old");

    // Given up without Commit: the scratch file goes, the target stays.
    {
        // The inner block ends the object's life without Commit, and its destructor then has to
        // remove the scratch file.
        vyr::TFileBeside f(tmp.file("kept.txt"));
        ASSERT_TRUE(f.Open());
        ASSERT_TRUE(f.Write("half"));
        EXPECT_TRUE(fs::exists(f.Scratch()));
    }
    EXPECT_FALSE(fs::exists(tmp.file("kept.txt")));
    EXPECT_FALSE(fs::exists(tmp.file("kept.txt.part")));
}

TEST(FileBeside, LargeWritesArriveWhole)
{
    vyrtest::TempDir tmp;
    std::string big(300000, 'a');
    // Every seventh byte becomes a digit taken from its position, such as '7' at 7 and '4' at 14.
    // As 1000 is no multiple of 7, neighbouring pieces differ, and a lost or swapped piece would
    // show.
    for (size_t i = 0; i < big.size(); i += 7)
        big[i] = static_cast<char>('0' + i % 10);
    vyr::TFileBeside f(tmp.file("big.csv"));
    ASSERT_TRUE(f.Open());
    for (size_t i = 0; i < big.size(); i += 1000)
        ASSERT_TRUE(f.Write(std::string_view(big).substr(i, 1000)));
    // The same text again in a single call, so the file ends up with 600000 bytes from 300 small
    // writes and one large one.
    ASSERT_TRUE(f.Write(big));
    ASSERT_TRUE(f.Commit()) << f.Error();
    EXPECT_EQ(readFile(tmp.file("big.csv")), big + big);
}

TEST(FileBeside, LongNamesKeepRoomForTheSuffix)
{
    const std::string folder = "/x/Журнал/";
    // A file name may have 255 bytes on Linux, so a long name is shortened to make room for the
    // suffix. The last name has 60 + 2 + 200 = 262 bytes, and ".part99" takes 7, which leaves at
    // most 248 for the stem.
    struct Case {
        const char *what;
        std::string name;
        int n;
    } cases[] = {
        {"short name", "log.csv", 0},
        {"255 bytes of ASCII", std::string(255, 'a'), 1},
        {"two-byte letters across the cut", std::string(60, 'a') + std::string("Ж") + [] {
             std::string s;
             for (int i = 0; i < 100; ++i)
                 s += "ж";
             return s;
         }(), 99},
    };
    for (const Case &c : cases) {
        const std::string scratch = vyr::TFileBeside::ScratchPath(folder + c.name, c.n);
        const std::string name = fs::path(scratch).filename().string();
        const std::string suffix = ".part" + (c.n ? std::to_string(c.n) : std::string());
        EXPECT_LE(name.size(), 255u) << c.what;
        EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix) << c.what;
        // The folder part comes back unchanged; the limit is for the last name alone.
        EXPECT_EQ(scratch.rfind(folder, 0), 0u) << c.what;
        // No letter cut in half: the name is still UTF-8.
        const std::string stem = name.substr(0, name.size() - suffix.size());
        EXPECT_EQ((c.name.rfind(stem, 0)), 0u) << c.what;
        // Looks at the first byte that was cut off. A UTF-8 continuation byte has the form
        // 10xxxxxx, and finding one here would mean the cut went through a letter. When nothing
        // was cut, the index falls back to 0, the start of the name.
        EXPECT_NE(static_cast<unsigned char>(c.name[stem.size() < c.name.size() ? stem.size() : 0]) & 0xC0, 0x80u)
            << c.what;
    }
}

} // namespace
