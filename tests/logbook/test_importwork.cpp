// The import's private work folder: gone when the import ends, and left
// by a killed import only until the next import, never taken from an
// import that still runs.
#include "logbook/ImportWork.h"
#include "support/TempDir.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using vyrtest::readFile;
using vyrtest::writeFile;

std::set<std::string> Names(const fs::path &folder)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// A pid that no process has now: a child that has ended and been reaped.
pid_t EndedPid()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

// A folder as an import leaves it, with a lock file and some work.
void MakeWorkFolder(const fs::path &folder, bool lockFile)
{
    fs::create_directories(folder);
    writeFile((folder / "log.adi").string(), "<CALL:4>Q1AA<EOR>");
    writeFile((folder / "Import.csv").string(), "HisCall\r\nQ1AA\r\n");
    if (lockFile)
        writeFile((folder / ".lock").string(), "");
}

TEST(ImportWork, OnlyStaleFoldersOfOurOwnAreRemoved)
{
    vyrtest::TempDir tmp;
    const fs::path base = tmp.path();
    const std::string dead = std::to_string(EndedPid());
    const std::string self = std::to_string(getpid());
    const std::string parent = std::to_string(getppid());
    struct Case {
        const char *what;
        std::string name;
        bool lockFile;
        bool lockHeld;
        bool removed;
    } cases[] = {
        {"killed import", "VyrLog-import-" + dead + "-a1B2c3", true, false, true},
        {"a user's folder of that name, no lock file", "VyrLog-import-" + dead + "-d4E5f6", false, false, false},
        {"a lock still held, whatever its pid", "VyrLog-import-" + dead + "-g7H8i9", true, true, false},
        {"a running process that has not locked yet", "VyrLog-import-" + parent + "-j1K2l3", false, false, false},
        {"a running process, lock free", "VyrLog-import-" + parent + "-m4N5o6", true, false, false},
        {"our own pid, lock free: no import of ours", "VyrLog-import-" + self + "-p7Q8r9", true, false, true},
        {"our own pid, lock held: our running import", "VyrLog-import-" + self + "-s1T2u3", true, true, false},
        {"an older version's name without pid", "VyrLog-import-v4W5x6", false, false, false},
        {"another program's folder", "VyrLog-export-" + dead + "-y7Z8a9", false, false, false},
        {"a longer name", "VyrLog-import-" + dead + "-abcdefg", false, false, false},
    };
    std::vector<int> held;
    for (const Case &c : cases) {
        MakeWorkFolder(base / c.name, c.lockFile);
        if (c.lockHeld) {
            const int fd = open((base / c.name / ".lock").c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(flock(fd, LOCK_EX), 0);
            held.push_back(fd);
        }
    }
    // A link with our pattern to a folder of the user's: neither followed
    // nor removed.
    MakeWorkFolder(base / "users-folder", false);
    fs::create_symlink(base / "users-folder", base / ("VyrLog-import-" + dead + "-b1C2d3"));

    // Something else by the lock file's name, with no process on it: no
    // lock file of ours.
    const std::string lockFolder = "VyrLog-import-" + dead + "-e5F6g7";
    MakeWorkFolder(base / lockFolder, false);
    fs::create_directory(base / lockFolder / ".lock");
    const std::string lockLink = "VyrLog-import-" + dead + "-h8I9j1";
    MakeWorkFolder(base / lockLink, false);
    writeFile((base / "a-free-lock").string(), "");
    fs::create_symlink(base / "a-free-lock", base / lockLink / ".lock");
    const std::string lockPipe = "VyrLog-import-" + dead + "-k2L3m4";
    MakeWorkFolder(base / lockPipe, false);
    ASSERT_EQ(mkfifo((base / lockPipe / ".lock").c_str(), 0600), 0);

    int expected = 0;
    for (const Case &c : cases)
        expected += c.removed;
    EXPECT_EQ(TImportWorkFolder::RemoveStale(base.string()), expected);
    const auto left = Names(base);
    for (const Case &c : cases) {
        EXPECT_EQ(left.count(c.name), c.removed ? 0u : 1u) << c.what;
        if (!c.removed && fs::exists(base / c.name)) {
            EXPECT_TRUE(Names(base / c.name).count("log.adi")) << c.what << ": its files stay";
        }
    }
    EXPECT_EQ(Names(base / lockFolder), (std::set<std::string>{".lock", "Import.csv", "log.adi"}));
    EXPECT_EQ(Names(base / lockLink), (std::set<std::string>{".lock", "Import.csv", "log.adi"}));
    EXPECT_EQ(Names(base / lockPipe), (std::set<std::string>{".lock", "Import.csv", "log.adi"}));
    EXPECT_EQ(left.count("VyrLog-import-" + dead + "-b1C2d3"), 1u);
    EXPECT_EQ(Names(base / "users-folder"), (std::set<std::string>{"Import.csv", "log.adi"}));
    for (int fd : held)
        close(fd);
}

// The copy is made in a folder of its own, locked while it lives, and all
// of it goes with the object.
TEST(ImportWork, TakeCopiesUnderItsOwnNameAndRemovesAllAtTheEnd)
{
    vyrtest::TempDir tmp;
    const fs::path base = tmp.path() / "temp";
    fs::create_directories(base);
    const fs::path user = tmp.path() / "Журнал";
    fs::create_directories(user);
    struct Case {
        const char *what;
        const char *name;
        const char *copyName;
    } cases[] = {
        {"Cyrillic name", "журнал.adi", "журнал.adi"},
        {"named like the converter's count file", "WC-L.txt", "import.adi"},
        {"named like its import file, other case", "import.CSV", "import.adi"},
    };
    for (const Case &c : cases) {
        const std::string adi = (user / c.name).string();
        writeFile(adi, "<CALL:4>Q1AA<EOR>");
        std::string folder;
        {
            TImportWorkFolder work(base.string());
            std::string reason;
            ASSERT_EQ(work.Take(adi, reason), TImportWorkFolder::TTake::Ok) << c.what << ": " << reason;
            folder = work.Folder();
            EXPECT_EQ(fs::path(folder).parent_path(), base) << c.what;
            EXPECT_EQ(fs::path(work.Copy()).filename().string(), c.copyName) << c.what;
            EXPECT_EQ(readFile(work.Copy()), "<CALL:4>Q1AA<EOR>") << c.what;
            // Another import meanwhile leaves it alone.
            EXPECT_EQ(TImportWorkFolder::RemoveStale(base.string()), 0) << c.what;
            EXPECT_TRUE(fs::exists(folder)) << c.what;
        }
        EXPECT_FALSE(fs::exists(folder)) << c.what;
        EXPECT_TRUE(fs::is_empty(base)) << c.what;
        EXPECT_EQ(readFile(adi), "<CALL:4>Q1AA<EOR>") << c.what;
    }
}

// A file that cannot be read is the user's; a folder that cannot be made
// is the temporary folder's, and the two are told apart.
TEST(ImportWork, UnreadableFileAndUnusableFolderAreToldApart)
{
    vyrtest::TempDir tmp;
    writeFile(tmp.file("log.adi"), "<CALL:4>Q1AA<EOR>");
    struct Case {
        const char *what;
        std::string base, adi;
        TImportWorkFolder::TTake result;
        const char *reason;
    } cases[] = {
        {"no such file", tmp.path().string(), tmp.file("gone.adi"), TImportWorkFolder::TTake::CannotRead,
         "No such file or directory"},
        {"a folder chosen as the file", tmp.path().string(), tmp.path().string(),
         TImportWorkFolder::TTake::CannotRead, "Is a directory"},
        {"no temporary folder", tmp.file("no/such/temp"), tmp.file("log.adi"), TImportWorkFolder::TTake::CannotWrite,
         "No such file or directory"},
    };
    for (const Case &c : cases) {
        std::string folder;
        {
            TImportWorkFolder work(c.base);
            std::string reason;
            EXPECT_EQ(work.Take(c.adi, reason), c.result) << c.what;
            EXPECT_EQ(reason, c.reason) << c.what;
            folder = work.Folder();
        }
        if (!folder.empty()) {
            EXPECT_FALSE(fs::exists(folder)) << c.what;
        }
    }
}

// An import killed with SIGKILL in the middle leaves its folder; the next
// import removes it and leaves nothing of the program behind.
TEST(ImportWork, TheNextImportRemovesTheFolderOfAKilledOne)
{
    vyrtest::TempDir tmp;
    const fs::path base = tmp.path() / "temp";
    fs::create_directories(base);
    writeFile(tmp.file("log.adi"), std::string(100000, 'x'));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        TImportWorkFolder work(base.string());
        std::string reason;
        const bool ok = work.Take(tmp.file("log.adi"), reason) == TImportWorkFolder::TTake::Ok;
        const char byte = ok ? '1' : '0';
        if (write(ready[1], &byte, 1) != 1)
            _exit(2);
        for (;;)
            pause();
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    ASSERT_EQ(byte, '1');
    // Running: its folder is in use.
    EXPECT_EQ(TImportWorkFolder::RemoveStale(base.string()), 0);
    EXPECT_EQ(Names(base).size(), 1u);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(Names(base).size(), 1u) << "the killed import left its folder";
    {
        TImportWorkFolder next(base.string());
        std::string reason;
        ASSERT_EQ(next.Take(tmp.file("log.adi"), reason), TImportWorkFolder::TTake::Ok) << reason;
        EXPECT_EQ(Names(base), (std::set<std::string>{fs::path(next.Folder()).filename().string()}));
    }
    EXPECT_TRUE(fs::is_empty(base));
}

} // namespace
