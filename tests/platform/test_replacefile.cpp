// The one writer that replaces files: what lies beside the target stays as
// it is, modes and links are kept, failures are said with the system's
// reason, and only the writer's own leftovers are removed.
#include "platform/ReplaceFile.h"
#include "support/ReplaceCheck.h"
#include "support/SyscallFilter.h"
#include "support/TempDir.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using vyrtest::folderListing;
using vyrtest::modeOf;
using vyrtest::readFile;
using vyrtest::writeFile;

TEST(ReplaceFile, TheOneShotAndTheStreamReplaceLikeTheWriter)
{
    vyrtest::ExpectReplacedLikeTheWriter(
        {"one shot", "vyrCw.ini", [](const std::string &folder) {
             std::string reason;
             const bool ok = vyr::ReplaceFile(folder + "vyrCw.ini", "[General]\n", &reason);
             // A success must leave the reason empty, so a caller can tell the two outcomes apart
             // by it.
             EXPECT_EQ(reason, "");
             return ok;
         }});
    vyrtest::ExpectReplacedLikeTheWriter({"piecewise", "log.csv", [](const std::string &folder) {
                                              vyr::TReplaceFile f(folder + "log.csv");
                                              // The chain stops at the first step that fails, so
                                              // Commit is never reached after a failed Write.
                                              return f.Open() && f.Write("a;b\r\n") && f.Write("1;2\r\n") &&
                                                     f.Commit();
                                          }});
}

TEST(ReplaceFile, NewFilesTakeTheUmaskAndModesAreKept)
{
    vyrtest::TempDir tmp;
    // A new file gets 0666 less the mask: 0666 without 027 is 0640. The mask belongs to the whole
    // process, so it is put back before the next part.
    const mode_t oldMask = ::umask(027);
    EXPECT_TRUE(vyr::ReplaceFile(tmp.file("new.txt"), "x"));
    EXPECT_EQ(modeOf(tmp.file("new.txt")), 0640);
    ::umask(oldMask);
    // 0400 comes last, so writeFile never has to open a read-only file. Replacing one still works,
    // because a rename needs rights on the folder, not on the file.
    for (const int mode : {0600, 0644, 0660, 0400}) {
        const std::string path = tmp.file("kept.txt");
        writeFile(path, "old");
        ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
        EXPECT_TRUE(vyr::ReplaceFile(path, "new"));
        EXPECT_EQ(modeOf(path), mode);
        EXPECT_EQ(readFile(path), "new");
    }
}

// Asks through the descriptor, which stays with the same file even when its name is renamed or
// removed. The mask drops the file type bits; -1 means that fstat failed.
int modeOfFd(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Another user may open the scratch file while it is written and keep
// reading it: it is made 0600 and gets its rights only before the rename.
TEST(ReplaceFile, TheScratchFileIsPrivateUntilItsRename)
{
    // A new file ends with 0666 less the umask, so 022 gives 0644. An existing file keeps its own
    // mode whatever the umask is: 0755 stays 0755 under 077.
    struct Row {
        const char *what;
        int existing; // the target's mode, -1: no target
        mode_t umask;
        int final;
    } rows[] = {
        {"a new file", -1, 022, 0644},
        {"a new file, no umask", -1, 0, 0666},
        {"a file all may read", 0644, 022, 0644},
        {"a group's file", 0660, 0, 0660},
        {"a program", 0755, 077, 0755},
        {"a private file", 0600, 0, 0600},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        vyrtest::TempDir tmp;
        const std::string target = tmp.file("vyrCw.ini");
        if (r.existing >= 0) {
            writeFile(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(r.existing)), 0);
        }
        const mode_t oldMask = ::umask(r.umask);
        vyr::TReplaceFile f(target);
        ASSERT_TRUE(f.Open());
        // A reader that came early: it sees what the file's rights are at
        // each step.
        const int reader = ::open(f.Scratch().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        EXPECT_EQ(modeOfFd(reader), 0600) << "made";
        ASSERT_TRUE(f.Write(std::string(100000, 'n')));
        EXPECT_EQ(modeOfFd(reader), 0600) << "written";
        // A folder in the target's place makes the rename fail: the rights
        // were given before it.
        fs::remove(target);
        fs::create_directory(target);
        EXPECT_FALSE(f.Commit());
        EXPECT_EQ(f.ErrorNumber(), EISDIR);
        EXPECT_EQ(modeOfFd(reader), r.final) << "at the rename";
        ::close(reader);
        // Puts things back as they were before the failed Commit, so that the same row can now be
        // checked with a rename that succeeds.
        fs::remove(target);
        if (r.existing >= 0) {
            writeFile(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(r.existing)), 0);
        }
        // Still runs under the row's umask, which decides the mode of a new file.
        EXPECT_TRUE(vyr::ReplaceFile(target, "new"));
        ::umask(oldMask);
        EXPECT_EQ(modeOf(target), r.final);
        // The full listing also shows that the failed Commit left no scratch file behind.
        EXPECT_EQ(folderListing(tmp.path()), (std::map<std::string, std::string>{{"vyrCw.ini", "new"}}));
    }
}

// Where the system refuses to make a file with more rights than 0600, all
// three ways of writing still work: no moment with wider rights.
TEST(ReplaceFile, NoFileIsMadeWithWiderRights)
{
    vyrtest::TempDir tmp;
    // Its mode of 0644 is wider than the filter lets a file be made with, so the writer can only
    // reach it by a later change of rights.
    writeFile(tmp.file("shared.ini"), "old");
    ASSERT_EQ(::chmod(tmp.file("shared.ini").c_str(), 0644), 0);
    writeFile(tmp.file("source.txt"), "copied");
    const mode_t oldMask = ::umask(022);
    vyrtest::TSyscallFilter filter;
    filter.onlyPrivateCreates = true;
    const int result = vyrtest::RunFiltered(filter, [&] {
        // The filter itself, seen on an ordinary create.
        if (::open(tmp.file("probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644) >= 0 || errno != EACCES)
            return 1;
        vyr::TReplaceFile stream(tmp.file("stream.csv"));
        const bool ok = vyr::ReplaceFile(tmp.file("new.txt"), "new") && vyr::ReplaceFile(tmp.file("shared.ini"), "new") &&
                        vyr::ReplaceFileByCopy(tmp.file("copy.txt"), tmp.file("source.txt")) && stream.Open() &&
                        stream.Write("a;b\r\n") && stream.Commit();
        // 2 means that one of the writes failed, while 1 means that the filter did not refuse the
        // probe and so the test proves nothing.
        return ok ? 0 : 2;
    });
    ::umask(oldMask);
    ASSERT_EQ(result, 0);
    // The probe is missing from the list because its create was refused.
    EXPECT_EQ(folderListing(tmp.path()), (std::map<std::string, std::string>{{"new.txt", "new"},
                                                                             {"shared.ini", "new"},
                                                                             {"source.txt", "copied"},
                                                                             {"copy.txt", "copied"},
                                                                             {"stream.csv", "a;b\r\n"}}));
    // 0666 less the mask 022 gives 0644 for the new files, and shared.ini had 0644 before.
    for (const char *name : {"new.txt", "shared.ini", "copy.txt", "stream.csv"})
        EXPECT_EQ(modeOf(tmp.file(name)), 0644) << name;
}

// The descriptor of the open file whose inode path has.
int descriptorOf(const std::string &path)
{
    struct stat want {};
    if (::stat(path.c_str(), &want) != 0)
        return -1;
    // Starts above the three standard streams. Numbers that are not open make fstat fail and are
    // passed over; device and inode together identify the file.
    for (int fd = 3; fd < 1024; ++fd) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino)
            return fd;
    }
    return -1;
}

// After the rename the file is replaced whatever fails next: Commit and
// Replaced() say so, and a close that fails loses nothing (the data was
// synced before it).
TEST(ReplaceFile, WhatFailsAfterTheRenameIsToldTruly)
{
    // Once the rename is done, a failed close still counts as committed with no error. A failed
    // folder sync makes Commit return false with EIO although the file is replaced.
    struct Row {
        const char *what;
        bool failClose, failFolderSync;
        bool committed;
        int err;
    } rows[] = {
        {"closing the file fails", true, false, true, 0},
        {"syncing the folder fails", false, true, false, EIO},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        vyrtest::TempDir tmp;
        const std::string target = tmp.file("log.csv");
        writeFile(target, "old");
        // The body's return value only says which step went wrong, so the three answers of the
        // writer come back through this pipe.
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const int result = vyrtest::RunFiltered({}, [&] {
            vyr::TReplaceFile f(target);
            if (!f.Open() || !f.Write("new"))
                return 1;
            // Installed only after Open and Write: the descriptors to fail must exist before they
            // can be looked up, and those two steps have to succeed.
            vyrtest::TSyscallFilter filter;
            if (r.failClose)
                filter.failCloseOf = descriptorOf(f.Scratch());
            // The writer's own descriptor of the folder: the test holds none.
            if (r.failFolderSync)
                filter.failFsyncOf = descriptorOf(tmp.path().string());
            if (!vyrtest::syscallfilter::install(filter))
                return 2;
            // Values in braces are evaluated from left to right, so Commit has run before Replaced
            // and ErrorNumber are asked.
            const int told[] = {f.Commit(), f.Replaced(), f.ErrorNumber()};
            return ::write(pipeFds[1], told, sizeof told) == sizeof told ? 0 : 3;
        });
        ::close(pipeFds[1]);
        // If the read brings nothing, the -1 values remain and the comparisons below fail.
        int told[3] = {-1, -1, -1};
        EXPECT_EQ(::read(pipeFds[0], told, sizeof told), static_cast<ssize_t>(sizeof told));
        ::close(pipeFds[0]);
        ASSERT_EQ(result, 0);
        EXPECT_EQ(told[0], r.committed);
        EXPECT_EQ(told[1], 1) << "replaced";
        EXPECT_EQ(told[2], r.err);
        // In both rows the new contents are in place and no scratch file is left.
        EXPECT_EQ(folderListing(tmp.path()), (std::map<std::string, std::string>{{"log.csv", "new"}}));
    }
}

// A loop of links names no file: the write fails with the system's reason
// and the links stay as they were.
TEST(ReplaceFile, ALoopOfLinksFailsAndStays)
{
    // In the last row out.ini leads through sub/.. to c, and c leads back to out.ini. The loop
    // therefore shows only after a link has been followed.
    struct Row {
        const char *what;
        std::vector<std::pair<std::string, std::string>> links; // name, where it points
    } rows[] = {
        {"a link to itself", {{"out.ini", "out.ini"}}},
        {"two links naming each other", {{"out.ini", "b"}, {"b", "out.ini"}}},
        {"a loop on the folder's way", {{"out.ini", "d/out.ini"}, {"d", "d"}}},
        {"a loop behind a dangling start", {{"out.ini", "sub/../c"}, {"c", "out.ini"}}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        vyrtest::TempDir tmp;
        // The link sub/../c can only be resolved when sub exists.
        fs::create_directory(tmp.path() / "sub");
        for (const auto &[name, to] : r.links)
            fs::create_symlink(to, tmp.path() / name);
        writeFile(tmp.file("source.txt"), "copied");
        // The listing is taken once the links and the source are laid, so any scratch file or
        // changed link shows up in the comparison at the end.
        const auto before = folderListing(tmp.path());
        const std::string target = tmp.file("out.ini");
        vyr::TReplaceFile f(target);
        EXPECT_FALSE(f.Open() && f.Write("new") && f.Commit());
        // Problem puts the path as the caller gave it before the system's text, while the reason
        // from the one-shot calls is that text alone.
        EXPECT_EQ(f.Problem(), target + ": " + std::strerror(ELOOP));
        std::string reason;
        EXPECT_FALSE(vyr::ReplaceFile(target, "new", &reason));
        EXPECT_EQ(reason, std::strerror(ELOOP));
        EXPECT_FALSE(vyr::ReplaceFileByCopy(target, tmp.file("source.txt"), &reason));
        EXPECT_EQ(reason, std::strerror(ELOOP));
        // Clearing leftovers cannot find the file's folder through a loop either; it reports none
        // removed.
        EXPECT_EQ(vyr::RemoveReplaceLeftovers(target), 0);
        EXPECT_EQ(folderListing(tmp.path()), before);
    }
}

TEST(ReplaceFile, LinksStayLinksAndTheFileTheyNameIsReplaced)
{
    // The second case goes from out.txt through chain to sub/real.txt, so the writer has to follow
    // more than one link.
    struct Case {
        const char *what;
        std::string link;   // where the link points, from the folder
        std::string named;  // the file that gets the contents
        bool exists;        // the named file is there before
    } cases[] = {
        {"relative link", "sub/real.txt", "sub/real.txt", true},
        {"link to a link", "chain", "sub/real.txt", true},
        {"dangling link: the named file is made", "sub/later.txt", "sub/later.txt", false},
    };
    for (const Case &c : cases) {
        vyrtest::TempDir tmp;
        fs::create_directory(tmp.path() / "sub");
        writeFile(tmp.file("sub/real.txt"), "old");
        fs::create_symlink("sub/real.txt", tmp.path() / "chain");
        fs::create_symlink(c.link, tmp.path() / "out.txt");
        std::string reason;
        ASSERT_TRUE(vyr::ReplaceFile(tmp.file("out.txt"), "new", &reason)) << c.what << ": " << reason;
        EXPECT_TRUE(fs::is_symlink(tmp.path() / "out.txt")) << c.what;
        EXPECT_EQ(fs::read_symlink(tmp.path() / "out.txt"), c.link) << c.what;
        EXPECT_EQ(readFile(tmp.file(c.named)), "new") << c.what;
        // The link in the middle must survive too, not only the one that was written to.
        EXPECT_TRUE(fs::is_symlink(tmp.path() / "chain")) << c.what;
        // sub holds real.txt alone, or real.txt and later.txt in the dangling case. One entry more
        // would be a forgotten scratch file.
        EXPECT_EQ(folderListing(tmp.path() / "sub").size(), c.exists ? 1u : 2u) << c.what << ": no scratch left";
    }
}

// Tests run as root, where rights never fail: each failure here is one the
// system gives root as well.
TEST(ReplaceFile, FailuresSayTheReasonAndLeaveTheTargetAndNoScratchFile)
{
    // A null target stands for a name of 256 bytes, one more than the 255 a Linux file name may
    // have.
    struct Case {
        const char *what;
        const char *target;
        int err;
    } cases[] = {
        {"a folder under the target's name", "out.adi", EISDIR},
        {"a folder that does not exist", "missing/out.adi", ENOENT},
        {"a path through a file", "plain.txt/out.adi", ENOTDIR},
        {"a name too long", nullptr, ENAMETOOLONG},
    };
    for (const Case &c : cases) {
        vyrtest::TempDir tmp;
        fs::create_directory(tmp.path() / "out.adi");
        writeFile(tmp.file("plain.txt"), "a file");
        const auto before = folderListing(tmp.path());
        const std::string target = c.target ? tmp.file(c.target) : tmp.file(std::string(256, 'n'));
        vyr::TReplaceFile f(target);
        // Which step fails may differ from case to case; the chain stops there, and the checks
        // below hold for any of them.
        const bool ok = f.Open() && f.Write("text") && f.Commit();
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(f.ErrorNumber(), c.err) << c.what;
        EXPECT_EQ(f.Problem(), target + ": " + std::strerror(c.err)) << c.what;
        EXPECT_EQ(folderListing(tmp.path()), before) << c.what;
    }

    // A full disk, as a file size limit gives it to root as well.
    vyrtest::TempDir tmp;
    writeFile(tmp.file("big.csv"), "old");
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ would end the process by default. Ignored, it lets the write beyond the limit fail
    // with EFBIG.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again afterwards. The 4096 bytes written
    // below are well over 1024.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string reason;
    const bool written = vyr::ReplaceFile(tmp.file("big.csv"), std::string(4096, 'x'), &reason);
    // Put back before anything is reported, since the limit holds for every file this process
    // writes, its output included.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(reason, std::strerror(EFBIG));
    EXPECT_EQ(folderListing(tmp.path()), (std::map<std::string, std::string>{{"big.csv", "old"}}));

    // Given up without Commit: the scratch file goes, the target stays.
    {
        // The inner block ends the writer's life without a Commit; its destructor has to remove
        // the scratch file.
        vyr::TReplaceFile f(tmp.file("kept.txt"));
        ASSERT_TRUE(f.Open());
        ASSERT_TRUE(f.Write("half"));
        EXPECT_TRUE(fs::exists(f.Scratch()));
    }
    EXPECT_EQ(folderListing(tmp.path()), (std::map<std::string, std::string>{{"big.csv", "old"}}));
}

// Only names of exactly the writer's form, regular files of our own user
// that no writer holds, and only beside the file written.
TEST(ReplaceFile, OnlyTheWritersOwnLeftoversAreRemoved)
{
    const std::string name = "vyrCw.ini";
    const auto scratch = [&](const char *random) { return vyr::TReplaceFile::ScratchName(name, random); };
    // removed says whether the entry must go; only the first two rows have the writer's form, this
    // file's name and six letters or digits.
    struct Row {
        const char *what;
        std::string entry;
        bool removed;
    } rows[] = {
        {"letters and digits", scratch("a1B2c3"), true},
        {"six of one kind", scratch("XXXXXX"), true},
        {"five characters", scratch("a1B2c"), false},
        {"seven characters", scratch("a1B2c3d"), false},
        {"a character the writer does not use", scratch("a1-2c3"), false},
        {"another file's", vyr::TReplaceFile::ScratchName("other.ini", "a1B2c3"), false},
        {"the name in other case", vyr::TReplaceFile::ScratchName("VyrCw.ini", "a1B2c3"), false},
        {"not hidden", name + ".vyrtmp-a1B2c3", false},
        {"the old temporary form", name + ".a1B2c3", false},
        {"a user's backup", name + ".backup", false},
        {"a user's dated copy", name + ".251218", false},
        {"a user's original", name + ".orig01", false},
        {"the old export form", name + ".part", false},
        {"the file itself", name, false},
    };
    vyrtest::TempDir dir;
    // A writer still at work: its scratch file is no leftover.
    vyr::TReplaceFile busy(dir.file("sub/../" + name));
    fs::create_directory(dir.path() / "sub");
    ASSERT_TRUE(busy.Open());
    ASSERT_TRUE(busy.Write("busy"));
    // This also writes vyrCw.ini itself, which must still be there after the cleaning.
    for (const Row &r : rows)
        writeFile(dir.file(r.entry), "bytes of " + r.entry);
    // A folder and, below, a link carry names of the right form; only regular files may be
    // removed.
    fs::create_directory(dir.path() / scratch("Fold3r"));
    writeFile(dir.file("sub/" + scratch("a1B2c3")), "x");
    fs::create_symlink(name + ".backup", dir.path() / scratch("L1nk00"));
    // Giving a file to another user needs root, so that part is left out otherwise.
    const bool root = ::geteuid() == 0;
    if (root) {
        writeFile(dir.file(scratch("0ther5")), "another user's");
        ASSERT_EQ(::chown(dir.file(scratch("0ther5")).c_str(), 12345, 12345), 0);
    }
    // The two rows marked as removed and nothing else; the file that busy holds open has a
    // matching name as well but is not counted.
    EXPECT_EQ(vyr::RemoveReplaceLeftovers(dir.file(name)), 2);
    for (const Row &r : rows)
        EXPECT_EQ(fs::exists(dir.file(r.entry)), !r.removed) << r.what;
    EXPECT_TRUE(fs::is_directory(dir.path() / scratch("Fold3r"))) << "a folder";
    EXPECT_TRUE(fs::exists(dir.file("sub/" + scratch("a1B2c3")))) << "in another folder";
    EXPECT_TRUE(fs::is_symlink(dir.path() / scratch("L1nk00"))) << "a link";
    if (root) {
        EXPECT_TRUE(fs::exists(dir.file(scratch("0ther5")))) << "another user's file";
    }
    // Works only if the scratch file of this writer was still there to be renamed.
    EXPECT_TRUE(busy.Commit()) << busy.Error();
    EXPECT_EQ(readFile(dir.file(name)), "busy");
    // A folder that does not exist counts as having no leftovers.
    EXPECT_EQ(vyr::RemoveReplaceLeftovers(dir.file("missing folder/" + name)), 0);
}

// A write ended by a kill between creating and renaming leaves its scratch
// file; the next write of that file removes it, and nothing else.
TEST(ReplaceFile, AKilledWritesLeftoverGoesAtTheNextWrite)
{
    vyrtest::TempDir dir;
    const std::string target = dir.file("vyrCw.ini");
    writeFile(target, "old");
    vyrtest::layUserFiles(dir.path(), "vyrCw.ini");
    writeFile(dir.file("other.ini"), "old other");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        vyr::TReplaceFile f(target);
        // SIGKILL ends the child at once, without the destructor that would remove the scratch
        // file. If a step fails, _exit leaves with 1 and runs none of the test program's own
        // cleanup in the child.
        if (f.Open() && f.Write(std::string(200000, 'h')))
            ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that ended with _exit never got as far as the kill, and there would be no leftover
    // to test.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    auto expected = folderListing(dir.path());
    int leftovers = 0;
    // Name and size are both asked for: the killed write had 200000 bytes, and at least 65536 of
    // them must have reached the file for it to count.
    for (const auto &[entry, bytes] : expected)
        leftovers += vyr::TReplaceFile::IsScratchNameOf(entry, "vyrCw.ini") && bytes.size() >= 65536;
    ASSERT_EQ(leftovers, 1);
    EXPECT_EQ(readFile(target), "old");

    EXPECT_TRUE(vyr::ReplaceFile(dir.file("other.ini"), "new other"));
    EXPECT_EQ(folderListing(dir.path()).size(), expected.size()) << "another file's write takes nothing";
    ASSERT_TRUE(vyr::ReplaceFile(target, "new"));
    // From here expected is what the folder should hold: the leftover is gone, the two written
    // files are new and all other entries are as listed before.
    std::erase_if(expected, [](const auto &e) {
        return vyr::TReplaceFile::IsScratchNameOf(e.first, "vyrCw.ini") && e.second.size() >= 65536;
    });
    expected["vyrCw.ini"] = "new";
    expected["other.ini"] = "new other";
    EXPECT_EQ(folderListing(dir.path()), expected);
}

// A file made only when missing: whatever took the name meanwhile stays.
TEST(ReplaceFile, KeepingAnExistingFileMakesOnlyAMissingOne)
{
    vyrtest::TempDir tmp;
    writeFile(tmp.file("source.ini"), "shipped");
    writeFile(tmp.file("own.ini"), "the user's");
    // A dangling link names no file, yet its name is taken, so Keep must not write over it or
    // through it.
    fs::create_symlink("nowhere", tmp.path() / "link.ini");
    const auto keep = vyr::TReplaceFile::TExisting::Keep;
    std::string reason;
    for (const char *name : {"own.ini", "link.ini"}) {
        // Open and Write succeed although the name exists; the refusal comes with Commit.
        vyr::TReplaceFile f(tmp.file(name), keep);
        // Taken between the writer's look and its rename.
        ASSERT_TRUE(f.Open() && f.Write("shipped"));
        // Only own.ini is saved again. Writing through link.ini would make the file nowhere, which
        // the listing at the end does not allow.
        if (std::string(name) == "own.ini")
            writeFile(tmp.file(name), "the user's, just saved");
        EXPECT_FALSE(f.Commit()) << name;
        EXPECT_EQ(f.ErrorNumber(), EEXIST) << name;
    }
    EXPECT_TRUE(vyr::ReplaceFileByCopy(tmp.file("new.ini"), tmp.file("source.ini"), &reason, keep)) << reason;
    // The name x.ini is free, so the reason must come from the missing source, and no x.ini may
    // appear.
    EXPECT_FALSE(vyr::ReplaceFileByCopy(tmp.file("x.ini"), tmp.file("missing.ini"), &reason, keep));
    EXPECT_EQ(reason, std::strerror(ENOENT));
    EXPECT_EQ(folderListing(tmp.path()), (std::map<std::string, std::string>{{"source.ini", "shipped"},
                                                                             {"own.ini", "the user's, just saved"},
                                                                             {"link.ini", "-> nowhere"},
                                                                             {"new.ini", "shipped"}}));
}

TEST(ReplaceFile, LargeWritesArriveWhole)
{
    vyrtest::TempDir tmp;
    // Every seventh byte is a digit taken from its position. The pattern repeats after 70 bytes,
    // which does not divide 1000, so two neighbouring pieces that changed places would show.
    std::string big(300000, 'a');
    for (size_t i = 0; i < big.size(); i += 7)
        big[i] = static_cast<char>('0' + i % 10);
    vyr::TReplaceFile f(tmp.file("big.csv"));
    ASSERT_TRUE(f.Open());
    for (size_t i = 0; i < big.size(); i += 1000)
        ASSERT_TRUE(f.Write(std::string_view(big).substr(i, 1000)));
    // After 300 pieces of 1000 bytes comes one write of 300000, so small and large writes meet in
    // one file of 600000 bytes.
    ASSERT_TRUE(f.Write(big));
    ASSERT_TRUE(f.Commit()) << f.Error();
    EXPECT_EQ(readFile(tmp.file("big.csv")), big + big);
}

TEST(ReplaceFile, LongNamesAreCutAtACharacterToFit)
{
    // 61 letters of one byte put the two-byte letters at odd offsets. The scratch name adds 15
    // bytes, which leaves 240 of 255 for the stem. Offset 240 is the middle of the letter that
    // starts at 239, so the cut must fall back to 239.
    std::string cyrillic = std::string(61, 'a') + "Ж";
    for (int i = 0; i < 96; ++i)
        cyrillic += "ж"; // 255 bytes in all
    struct Case {
        const char *what;
        std::string name;
    } cases[] = {
        {"short name", "log.csv"},
        {"240 bytes: just fits", std::string(240, 'b')},
        {"255 bytes of ASCII", std::string(255, 'a')},
        {"two-byte letters across the cut", cyrillic},
    };
    for (const Case &c : cases) {
        const std::string scratch = vyr::TReplaceFile::ScratchName(c.name, "a1B2c3");
        EXPECT_LE(scratch.size(), 255u) << c.what;
        // The ending is .vyrtmp- with 8 bytes and the 6 random ones, 14 in all; the leading dot
        // makes it 15. A name of 240 bytes thus gives exactly 255 and is not cut.
        EXPECT_EQ(scratch.substr(scratch.size() - 14), ".vyrtmp-a1B2c3") << c.what;
        EXPECT_EQ(scratch[0], '.') << c.what;
        // No letter cut in half: the name is still UTF-8.
        const std::string stem = scratch.substr(1, scratch.size() - 15);
        EXPECT_EQ(c.name.rfind(stem, 0), 0u) << c.what;
        // The first byte after the cut, or 0 when the whole name fitted. In UTF-8 a byte of the
        // form 10xxxxxx continues a letter, so finding one here would mean that the cut split it.
        const unsigned char next = c.name.size() > stem.size() ? static_cast<unsigned char>(c.name[stem.size()]) : 0;
        EXPECT_NE(next & 0xC0, 0x80) << c.what;
        // A shortened name must still be recognised as belonging to its file, or leftovers of long
        // names would never be cleared.
        EXPECT_TRUE(vyr::TReplaceFile::IsScratchNameOf(scratch, c.name)) << c.what;

        vyrtest::TempDir tmp;
        std::string reason;
        EXPECT_TRUE(vyr::ReplaceFile(tmp.file(c.name), "x", &reason)) << c.what << ": " << reason;
        EXPECT_EQ(folderListing(tmp.path()).size(), 1u) << c.what;
    }
}

} // namespace
