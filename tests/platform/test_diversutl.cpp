/*
 * Checks the helper functions for folders, file operations, system texts and the folder picker,
 * mostly with tables of cases run against a temporary folder. The folder tests steer the lookup
 * through environment variables, and the picker tests put a function in place of the dialog.
 * Results are return codes, 0 for success and a negative number for refusal, with the text handed
 * back through a reference that a refusal leaves alone.
 */
#include "EnvGuard.h"
#include "core/Diversutl.h"
#include "core/DiversutlUi.h"
#include "platform/Folders.h"
#include "support/ReplaceCheck.h"
#include "support/TempDir.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using vyrtest::EnvGuard;
using vyrtest::readFile;
using vyrtest::TempDir;
using vyrtest::writeFile;

namespace {

// Points HOME and the configuration folder into a temporary folder, so the tests neither depend on
// the user's own documents setting nor create folders in the real home. Members are destroyed in
// reverse order, so env goes before the folder its values point to.
class DocumentsTest : public testing::Test {
protected:
    void SetUp() override
    {
        env.set("HOME", tmp.path().string());
        // A value inherited from the caller's environment would win over every other source.
        env.unset("XDG_DOCUMENTS_DIR");
        env.set("XDG_CONFIG_HOME", tmp.file("config"));
    }
    TempDir tmp;
    EnvGuard env;
};

} // namespace

TEST_F(DocumentsTest, DocumentsFolderSources)
{
    struct Row {
        const char *what;
        std::string xdgDocs;  // "" = unset
        std::string userDirs; // line in user-dirs.dirs, "" = no file
        std::string expected; // relative to the temp HOME
    };
    const Row rows[] = {
        {"no setting: ~/Documents, created", "", "", "Documents"},
        {"environment wins", "ENV/Docs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"", "ENV/Docs"},
        {"user-dirs.dirs with $HOME", "", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"", "Dokumente"},
        {"user-dirs.dirs relative value ignored", "", "XDG_DOCUMENTS_DIR=\"Dokumente\"", "Documents"},
        {"trailing slashes dropped", "ENV/Slash//", "", "ENV/Slash"},
    };
    for (const Row &r : rows) {
        // The rows share one temporary folder, so a user-dirs.dirs left by an earlier row would
        // decide the result of the next.
        fs::remove_all(tmp.path() / "config");
        if (r.xdgDocs.empty())
            env.unset("XDG_DOCUMENTS_DIR");
        else
            env.set("XDG_DOCUMENTS_DIR", tmp.file(r.xdgDocs));
        if (!r.userDirs.empty()) {
            fs::create_directories(tmp.path() / "config");
            // The comment line in front makes the lookup search for its entry instead of taking
            // the first line.
            writeFile(tmp.file("config/user-dirs.dirs"), "# comment\n" + r.userDirs + "\n");
        }
        const std::string expected = tmp.file(r.expected);
        std::string path;
        ASSERT_EQ(GetMyDocumentsPath(path), 0) << r.what;
        EXPECT_EQ(path, expected) << r.what;
        // The lookup also creates the folder: ENV/Docs, for one, does not exist before the call.
        EXPECT_TRUE(fs::is_directory(expected)) << r.what;
    }
}

TEST_F(DocumentsTest, SubFolderEndsWithSlashAndIsNotCreated)
{
    // The argument goes in as the bare folder name and comes out as the full path.
    std::string name = "VyrCW";
    ASSERT_EQ(GetDocumentsSubFolder(name), 0);
    EXPECT_EQ(name, tmp.file("Documents") + "/VyrCW/");
    EXPECT_FALSE(fs::exists(tmp.file("Documents/VyrCW")));
}

TEST_F(DocumentsTest, TooLongPathsAreRefusedAndLeaveTheNameAlone)
{
    std::string name(300, 'x');
    const std::string before = name;
    EXPECT_EQ(GetDocumentsSubFolder(name), -1);
    EXPECT_EQ(name, before);

    // A documents folder that itself is too long.
    env.set("XDG_DOCUMENTS_DIR", tmp.file(std::string(200, 'a') + "/" + std::string(100, 'b')));
    // The folder set above has parts of 200 and 100 letters, each within the 255 bytes Linux
    // allows for one name, so it is the length of the whole path that gets it refused.
    std::string path = "unchanged";
    EXPECT_EQ(GetMyDocumentsPath(path), -1);
    EXPECT_EQ(path, "unchanged");
}

TEST_F(DocumentsTest, UncreatableDocumentsFolderFails)
{
    // A regular file stands where a parent folder is needed, so creating Docs below it must fail,
    // for root as well.
    writeFile(tmp.file("afile"), "x");
    env.set("XDG_DOCUMENTS_DIR", tmp.file("afile/Docs"));
    std::string name = "VyrCW";
    EXPECT_EQ(GetDocumentsSubFolder(name), -1);
    EXPECT_EQ(name, "VyrCW");
}

TEST(Folders, ProgramFolderIsTheTestBinaryFolder)
{
    const std::string folder = vyr::programFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // Ties the test to the name of its own executable, so renaming that binary means changing this
    // line.
    EXPECT_TRUE(fs::exists(folder + "test_platform"));
}

TEST(FileOperation, CopyMoveRenameDelete)
{
    TempDir tmp;
    // Every row starts from the same three files, because the operations move, overwrite and
    // delete them.
    auto reset = [&] {
        fs::remove_all(tmp.path());
        fs::create_directories(tmp.path() / "dir/sub");
        writeFile(tmp.file("a.txt"), "new");
        writeFile(tmp.file("b.txt"), "old");
        writeFile(tmp.file("dir/sub/c.txt"), "deep");
    };
    // Each row names one operation and one file to look at afterwards. Move and rename collision
    // appear twice, since both the source or older file and the new one have to be checked.
    struct Row {
        const char *what;
        std::string from, to;
        int op;
        int result;
        std::string checkFile, checkContent; // "" content = must not exist
    };
    // The operations differ on a taken target: copy replaces b.txt, while rename leaves it and
    // uses "b (2).txt". A missing source, an empty target and an unknown operation all give -6.
    const Row rows[] = {
        {"copy replaces an existing file without asking", "a.txt", "b.txt", FO_COPY, 0, "b.txt", "new"},
        {"copy into an existing folder", "a.txt", "dir", FO_COPY, 0, "dir/a.txt", "new"},
        {"copy a folder recursively", "dir", "copy", FO_COPY, 0, "copy/sub/c.txt", "deep"},
        {"copy of a missing source fails", "none.txt", "x.txt", FO_COPY, -6, "x.txt", ""},
        {"copy onto itself fails and keeps it", "a.txt", "a.txt", FO_COPY, -6, "a.txt", "new"},
        {"move renames", "a.txt", "m.txt", FO_MOVE, 0, "m.txt", "new"},
        {"move removes the source", "a.txt", "m.txt", FO_MOVE, 0, "a.txt", ""},
        {"rename onto a free name", "a.txt", "r.txt", FO_RENAME, 0, "r.txt", "new"},
        {"rename on collision picks a free name", "a.txt", "b.txt", FO_RENAME, 0, "b (2).txt", "new"},
        {"rename on collision keeps the other file", "a.txt", "b.txt", FO_RENAME, 0, "b.txt", "old"},
        {"delete a folder", "dir", "", FO_DELETE, 0, "dir/sub/c.txt", ""},
        {"unknown operation", "a.txt", "b.txt", 99, -6, "b.txt", "old"},
        {"empty target", "a.txt", "", FO_COPY, -6, "a.txt", "new"},
    };
    for (const Row &r : rows) {
        reset();
        // An empty name is passed on as empty. Joined to the temporary folder it would become a
        // real path, and the empty target row would test something else.
        const std::string from = r.from.empty() ? "" : tmp.file(r.from);
        const std::string to = r.to.empty() ? "" : tmp.file(r.to);
        EXPECT_EQ(FileOperation(from, to, r.op), r.result) << r.what;
        const std::string check = tmp.file(r.checkFile);
        if (r.checkContent.empty())
            EXPECT_FALSE(fs::exists(check)) << r.what;
        else
            EXPECT_EQ(readFile(check), r.checkContent) << r.what;
        // No temporary file is left behind.
        for (const auto &e : fs::recursive_directory_iterator(tmp.path()))
            EXPECT_EQ(e.path().string().find(".vyrtmp"), std::string::npos) << r.what;
    }
}

// A copy over a file (a dictionary copied in) replaces it like every
// other write, and what lies beside it stays.
TEST(FileOperation, ACopyGoesThroughTheOneWriter)
{
    TempDir source;
    writeFile(source.file("mots.txt"), "quai\r\nquatre\r\n");
    // The helper calls the function with a folder that already ends in a slash and takes its bool
    // as success. The source lies in a folder of its own, so it does not count among the files
    // beside the target.
    vyrtest::ExpectReplacedLikeTheWriter({"copy", "mots.txt", [&](const std::string &folder) {
                                              return CopyFileTo(source.file("mots.txt"), folder + "mots.txt") == 0;
                                          }});
}

TEST(FileOperation, PathsOfMaxPathOrMoreAreRefused)
{
    TempDir tmp;
    writeFile(tmp.file("a.txt"), "x");
    const std::string longTarget = tmp.file(std::string(260, 'n'));
    EXPECT_EQ(CopyFileTo(tmp.file("a.txt"), longTarget), -6);
    // The slash and 259 letters make exactly 260 characters, the value of MAX_PATH.
    const std::string longSource = "/" + std::string(259, 's');
    EXPECT_EQ(CopyFileTo(longSource, tmp.file("b.txt")), -6);
    EXPECT_FALSE(fs::exists(tmp.file("b.txt")));
}

TEST(GetWindowsVersion, LinuxIsARecognisedSystem)
{
    std::string name = "before";
    const int code = GetWindowsVersion(name);
    EXPECT_EQ(code, kLinuxVersionCode);
    EXPECT_GE(code, 4); // no old-system warning
    // rfind with position 0 can match at the start alone, so this tests for a prefix.
    EXPECT_EQ(name.rfind("Linux ", 0), 0u) << name;
}

TEST(GetSystemErrorText, KnownAndUnknownCodes)
{
    struct Row {
        const char *what;
        int code;
        std::string text;
    };
    // The first two codes are errno values with the system's wording; 1444 is a Windows error
    // number outside that range and needs a text of its own.
    const Row rows[] = {
        {"a file error", ENOENT, "No such file or directory"},
        {"a device error", EBUSY, "Device or resource busy"},
        {"the thread message error", 1444, "Invalid thread identifier."},
        {"unknown code gives empty text", 99999, ""},
        {"negative code gives empty text", -5, ""},
    };
    for (const Row &r : rows) {
        // The old content shows that an unknown code clears the text and does not merely leave it.
        std::string text = "junk";
        EXPECT_EQ(GetSystemErrorText(r.code, text), r.text) << r.what;
        EXPECT_EQ(text, r.text) << r.what;
    }
}

TEST(BrowseForFolder, ResultsOfThePicker)
{
    struct Row {
        const char *what;
        std::string start;
        bool rootFlag;
        bool picks;
        std::string chosen;
        int result;
        std::string expected;
    };
    const std::string longPath = "/" + std::string(270, 'p');
    // Cancel, a refused choice and a choice that is too long all return 0 with the start folder,
    // so the caller cannot tell them apart by the code. The root check has to respect folder
    // borders: /home/u/DocsX begins with the text /home/u/Docs but is not below it, and
    // /home/u/Docs/../etc resolves to /home/u/etc.
    const Row rows[] = {
        {"cancel leaves the start folder", "/home/u/Docs", false, false, "", 0, "/home/u/Docs"},
        {"a choice replaces it", "/home/u/Docs", false, true, "/tmp/x", 0, "/tmp/x"},
        {"root flag accepts a folder below", "/home/u/Docs", true, true, "/home/u/Docs/Sub", 0,
         "/home/u/Docs/Sub"},
        {"root flag accepts the root itself", "/home/u/Docs/", true, true, "/home/u/Docs", 0, "/home/u/Docs"},
        {"root flag refuses a sibling", "/home/u/Docs", true, true, "/home/u/DocsX", 0, "/home/u/Docs"},
        {"root flag refuses an escape by ..", "/home/u/Docs", true, true, "/home/u/Docs/../etc", 0,
         "/home/u/Docs"},
        {"too long a choice counts as cancel", "/home/u", false, true, longPath, 0, "/home/u"},
        {"too long a start folder: -1, no dialog", longPath, false, true, "/tmp", -1, "untouched"},
    };
    for (const Row &r : rows) {
        int shown = 0;
        // The picker gets the start folder and the title, writes the choice to its last argument
        // and returns whether one was made.
        SetFolderPicker([&](const std::string &start, const std::string &, std::string &chosen) {
            ++shown;
            EXPECT_EQ(start, r.start) << r.what;
            chosen = r.chosen;
            return r.picks;
        });
        std::string result = "untouched";
        EXPECT_EQ(BrowseForFolder(r.start, result, "Title", r.rootFlag), r.result) << r.what;
        EXPECT_EQ(result, r.expected) << r.what;
        // A start folder that is too long is refused before the picker is called, so the count
        // stays 0.
        EXPECT_EQ(shown, r.result == 0 ? 1 : 0) << r.what;
    }
    // The installed function refers to locals of the loop that no longer exist, so it must not
    // stay behind for a later caller.
    SetFolderPicker(nullptr);
}
