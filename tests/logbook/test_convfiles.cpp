// The files the converters write beside their input: what already lies
// there under a scratch name stays, an input by the name of an output is
// refused before anything is removed, and a failed write says why.
#include "logbook/Converters.h"
#include "support/ReplaceCheck.h"
#include "support/SyscallFilter.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

using vyrtest::readFile;
using vyrtest::folderListing;
using vyrtest::writeFile;

const char *const kAdi = "<ADIF_VER:5>3.1.4<EOH>\r\n<CALL:4>Q1AA<NAME:3>Ann<EOR>\r\n<CALL:4>Q2BB<EOR>\r\n";

// A file and a link under each scratch name earlier versions took.
TEST(ConverterFiles, WhatLiesUnderAScratchNameStays)
{
    struct Case {
        const char *what;
        const char *input;
        const char *input_bytes;
        std::vector<const char *> scratch;
        bool toAdif; // csv2adif, else adif2csv
    } cases[] = {
        {"adif2csv", "log.adi", kAdi, {"Import.csv.part", "WC-L.txt.part", "log.adi.LOG.part"}, false},
        {"adif2csv, the old fixed names", "log.adi", kAdi, {"Import.csv.tmp", "WC-L.txt.tmp", "log.adi.LOG.tmp"},
         false},
        {"csv2adif", "log.csv", "HisCall;HisName\r\nQ1AA;Ann\r\n", {"log.adi.part", "log.adi.tmp"}, true},
    };
    for (const Case &c : cases) {
        for (bool asLink : {false, true}) {
            vyrtest::TempDir tmp;
            const std::string input = tmp.file(c.input);
            writeFile(input, c.input_bytes);
            writeFile(tmp.file("victim.txt"), "must stay");
            for (const char *name : c.scratch) {
                if (asLink)
                    fs::create_symlink(tmp.path() / "victim.txt", tmp.path() / name);
                else
                    writeFile(tmp.file(name), std::string("the user's ") + name);
            }
            const auto before = folderListing(tmp.path());
            std::ostringstream out, err;
            const int r = c.toAdif ? Csv2Adif(input, out, err, 0) : Adif2Csv(input, out, err);
            ASSERT_EQ(r, kConvOk) << c.what << (asLink ? ", links" : ", files") << "\n" << err.str();
            auto after = folderListing(tmp.path());
            for (const auto &[name, bytes] : before)
                EXPECT_EQ(after[name], bytes) << c.what << ": " << name;
            const std::vector<std::string> written =
                c.toAdif ? std::vector<std::string>{"log.adi"}
                         : std::vector<std::string>{"Import.csv", "WC-L.txt", "log.adi.LOG"};
            for (const std::string &name : written)
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(tmp.path() / name))) << c.what << ": " << name;
            EXPECT_EQ(after.size(), before.size() + written.size()) << c.what << ": a scratch file was left";
        }
    }
}

// adif2csv removes its outputs first, csv2adif replaces its ADIF file: an
// input that is one of them is refused and stays, with nothing written.
TEST(ConverterFiles, AnInputThatIsAnOutputIsRefusedAndStays)
{
    struct Case {
        const char *what;
        const char *name;     // the input's name
        const char *linkedTo; // when the input is a link: its target, which holds the bytes
        bool toAdif;
    } cases[] = {
        {"named like the count file", "WC-L.txt", nullptr, false},
        {"named like the import file", "Import.csv", nullptr, false},
        {"a link to the count file", "log.adi", "WC-L.txt", false},
        {"a link to its own report", "log.adi", "log.adi.LOG", false},
        {"a CSV named like its ADIF file", "log.adi", nullptr, true},
        {"a link to the ADIF file", "log.csv", "log.adi", true},
    };
    for (const Case &c : cases) {
        vyrtest::TempDir tmp;
        const std::string bytes = c.toAdif ? "HisCall\r\nQ1AA\r\n" : kAdi;
        writeFile(tmp.file(c.linkedTo ? c.linkedTo : c.name), bytes);
        if (c.linkedTo)
            fs::create_symlink(c.linkedTo, tmp.path() / c.name);
        const auto before = folderListing(tmp.path());
        std::ostringstream out, err;
        const std::string input = tmp.file(c.name);
        const int r = c.toAdif ? Csv2Adif(input, out, err, 0) : Adif2Csv(input, out, err);
        EXPECT_EQ(r, kConvUsage) << c.what;
        EXPECT_NE(err.str().find("cannot be"), std::string::npos) << c.what << ": " << err.str();
        EXPECT_NE(err.str().find(input), std::string::npos) << c.what << ": " << err.str();
        EXPECT_EQ(folderListing(tmp.path()), before) << c.what;
    }
}

// The program itself, as a user runs it on a file named WC-L.txt.
TEST(ConverterFiles, TheProgramLeavesAnInputNamedWcLInPlace)
{
    vyrtest::TempDir tmp;
    const std::string input = tmp.file("WC-L.txt");
    writeFile(input, kAdi);
    const std::string exe = std::string(VYR_BIN_DIR) + "/adif2csv";
    std::vector<char *> argv{const_cast<char *>(exe.c_str()), const_cast<char *>(input.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, tmp.file("out.txt").c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, tmp.file("err.txt").c_str(), O_WRONLY | O_CREAT, 0600);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kConvUsage);
    EXPECT_EQ(readFile(input), kAdi);
    EXPECT_NE(readFile(tmp.file("err.txt")).find("WC-L.txt"), std::string::npos);
    EXPECT_FALSE(fs::exists(tmp.file("Import.csv")));
    EXPECT_FALSE(fs::exists(tmp.file("WC-L.txt.LOG")));
}

// An output that cannot be put in place (a folder holds its name) fails
// the run with the system's reason, and nothing is left half written.
TEST(ConverterFiles, AnOutputThatCannotBePutInPlaceIsSaid)
{
    vyrtest::TempDir tmp;
    writeFile(tmp.file("log.csv"), "HisCall\r\nQ1AA\r\n");
    fs::create_directory(tmp.path() / "log.adi");
    std::ostringstream out, err;
    EXPECT_EQ(Csv2Adif(tmp.file("log.csv"), out, err, 0), kConvCannotWrite);
    EXPECT_EQ(err.str(), "The ADIF file cannot be written: " + tmp.file("log.adi") + " (Is a directory)\n");
    EXPECT_TRUE(fs::is_directory(tmp.path() / "log.adi"));
    EXPECT_EQ(folderListing(tmp.path()).size(), 2u) << "no scratch file left";
}

// Each file the converters write goes through the one writer: csv2adif's
// ADIF file is replaced keeping its mode and link; adif2csv removes its
// outputs before it runs, so they are new files.
TEST(ConverterFiles, EveryOutputGoesThroughTheOneWriter)
{
    const auto adif2csv = [](const std::string &folder) {
        std::ostringstream out, err;
        return Adif2Csv(folder + "log.adi", out, err) == kConvOk;
    };
    const auto layAdi = [](const std::string &folder) { writeFile(folder + "log.adi", kAdi); };
    const vyrtest::TReplaceCheck checks[] = {
        {"csv2adif's ADIF file", "log.adi",
         [](const std::string &folder) {
             std::ostringstream out, err;
             return Csv2Adif(folder + "log.csv", out, err, 0) == kConvOk;
         },
         true, [](const std::string &folder) { writeFile(folder + "log.csv", "HisCall;HisName\r\nQ1AA;Ann\r\n"); }},
        {"adif2csv's import file", "Import.csv", adif2csv, false, layAdi},
        {"adif2csv's count", "WC-L.txt", adif2csv, false, layAdi},
        {"adif2csv's report", "log.adi.LOG", adif2csv, false, layAdi},
    };
    for (const auto &c : checks)
        vyrtest::ExpectReplacedLikeTheWriter(c);
}

// csv2adif as the program runs it, where the system refuses to make any
// file with more rights than 0600: the ADIF file is never readable by others
// before it is whole, and it ends with the rights of the one it replaces.
TEST(ConverterFiles, TheAdifFileIsPrivateUntilItsRename)
{
    vyrtest::TempDir tmp;
    writeFile(tmp.file("log.csv"), "HisCall;HisName\r\nQ1AA;Ann\r\n");
    writeFile(tmp.file("log.adi"), "old");
    ASSERT_EQ(::chmod(tmp.file("log.adi").c_str(), 0644), 0);
    const std::string exe = std::string(VYR_BIN_DIR) + "/csv2adif";
    const std::string input = tmp.file("log.csv");
    const std::string quiet = tmp.file("out.txt");
    vyrtest::TSyscallFilter filter;
    filter.onlyPrivateCreates = true;
    const int exitCode = vyrtest::RunFiltered(filter, [&] {
        const int out = ::open(quiet.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        std::vector<char *> argv{const_cast<char *>(exe.c_str()), const_cast<char *>(input.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out, STDERR_FILENO);
        pid_t pid = -1;
        int status = 0;
        if (out < 0 || posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return 100;
        return WEXITSTATUS(status);
    });
    EXPECT_EQ(exitCode, kConvOk) << readFile(quiet);
    EXPECT_NE(readFile(tmp.file("log.adi")).find("<CALL:4>Q1AA"), std::string::npos);
    EXPECT_EQ(vyrtest::modeOf(tmp.file("log.adi")), 0644);
}

} // namespace
