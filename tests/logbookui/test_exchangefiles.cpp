// The files around an import or export as the user meets them: the export
// window tells each step on its line with paths in their own letters, what
// lies beside the user's files stays, failures say where and why, and no
// work folder of the program is left or shown.
#include "logbook/Flog.h"
#include "logdb/FakePrompt.h"
#include "platform/PathText.h"
#include "platform/QtBridge.h"
#include "support/TempDir.h"
#include "waitwin/Fmsg.h"

#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using vyrtest::readFile;
using vyrtest::folderListing;
using vyrtest::writeFile;

// Also keeps what the wait window showed when each box came up.
class WindowPrompt : public FakePrompt {
public:
    void ShowMessage(const std::string &text) override
    {
        windowText.push_back(frmMsg ? frmMsg->memo->toPlainText() : QString());
        scrolledRight.push_back(frmMsg ? frmMsg->memo->horizontalScrollBar()->value() : -1);
        FakePrompt::ShowMessage(text);
    }
    std::vector<QString> windowText;
    std::vector<int> scrolledRight; // the log's horizontal scroll
};

class ExchangeFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path docs = tmp.path() / "Документы";
        dataDir = (docs / "VyrCW").string() + "/";
        fs::create_directories(dataDir);
        // The converters' work folders go to a temporary folder of our own,
        // with Cyrillic letters as a Russian user's TMPDIR may have.
        workTemp = tmp.path() / "временные";
        fs::create_directories(workTemp);
        const char *old = std::getenv("TMPDIR");
        hadTmp = old != nullptr;
        oldTmp = old ? old : "";
        setenv("TMPDIR", workTemp.c_str(), 1);
        db.prompt = &prompt;
        ASSERT_EQ(OpenLogDatabase(db, gesLog, dataDir), 0) << db.LastError();
        ASSERT_EQ(gesLog.CreateLog("A", "title A", "Ann"), 0);
        logId = static_cast<int>(db.LastInsertId());
        ASSERT_EQ(db.ExecSql("INSERT INTO " + LogTableName(logId) + " (QsoNr, HisCall, HisName) VALUES ('1', 'Q1AA', 'Bob')"),
                  0);
        ASSERT_EQ(gesLog.SetActive(std::to_string(logId)), 0);
        win = std::make_unique<TfrmLog>(std::string(VYR_BIN_DIR) + "/", dataDir, &prompt);
        ASSERT_TRUE(win->FormShow());
    }
    void TearDown() override
    {
        win.reset();
        if (hadTmp)
            setenv("TMPDIR", oldTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    int Count()
    {
        TResultGrid g;
        db.ExecSqlToGrid("SELECT count(*) FROM " + LogTableName(logId), {}, g);
        return static_cast<int>(g.CellInt(0, 1, -1));
    }
    void Export(const std::string &path)
    {
        win->chooseExportFile = [path] { return path; };
        prompt.shown.clear();
        prompt.windowText.clear();
        win->actAdifExportExecute();
    }
    // Runs an import; what the window showed at the question, or empty.
    QString Import(const std::string &adi)
    {
        QString shown;
        win->chooseImportFile = [adi] { return adi; };
        win->askImport = [&shown](TfrmMsg &w) {
            shown = w.memo->toPlainText();
            return true;
        };
        prompt.shown.clear();
        prompt.windowText.clear();
        win->actADIFImportExecute();
        return shown;
    }

    vyrtest::TempDir tmp;
    fs::path workTemp;
    std::string dataDir, oldTmp;
    bool hadTmp = false;
    WindowPrompt prompt;
    clVyrDB db;
    TGesLog gesLog;
    int logId = 0;
    std::unique_ptr<TfrmLog> win;
};

TEST_F(ExchangeFilesTest, ExportWindowShowsEachStepOnItsLineWithPathsWhole)
{
    const fs::path folder = tmp.path() / "Экспорт";
    fs::create_directories(folder);
    const std::string base = (folder / "журнал").string();
    Export(base);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0], "Export complete");
    const QStringList lines = prompt.windowText[0].split('\n');
    const qsizetype done = lines.indexOf("Export done, now converting to ADIF");
    ASSERT_GE(done, 0) << vyr::fromQ(prompt.windowText[0]);
    ASSERT_LT(done + 1, lines.size());
    EXPECT_EQ(lines[done + 1], "Reading " + QString::fromUtf8(base + ".csv"));
    EXPECT_TRUE(lines.back().startsWith("1 QSO records written to " + QString::fromUtf8(base + ".adi")))
        << lines.back().toStdString();
    // The lines are read from their start, however long the path.
    EXPECT_EQ(prompt.scrolledRight[0], 0);
}

// Each scratch name of the three files, taken by a file or by a link to
// a file elsewhere: it stays, and the export still succeeds.
TEST_F(ExchangeFilesTest, WhatLiesBesideTheExportStays)
{
    const fs::path folder = tmp.path() / "Экспорт";
    for (const char *ext : {".csv", ".txt", ".adi"}) {
        for (bool asLink : {false, true}) {
            fs::remove_all(folder);
            fs::create_directories(folder);
            writeFile((folder / "victim").string(), "must stay");
            const std::string scratch = std::string("журнал") + ext + ".part";
            if (asLink)
                fs::create_symlink(folder / "victim", folder / scratch);
            else
                writeFile((folder / scratch).string(), "the user's own");
            const auto before = folderListing(folder);
            Export((folder / "журнал").string());
            const std::string what = scratch + (asLink ? " as a link" : " as a file");
            ASSERT_EQ(prompt.shown.size(), 1u) << what;
            EXPECT_EQ(prompt.shown[0], "Export complete") << what;
            auto after = folderListing(folder);
            for (const auto &[name, bytes] : before)
                EXPECT_EQ(after[name], bytes) << what << ": " << name;
            EXPECT_EQ(after.size(), before.size() + 3) << what << ": a scratch file was left";
            EXPECT_EQ(readFile((folder / "журнал.txt").string()), "NB_ENR;2\r\nLOG_NAME;A:title A\r\n") << what;
        }
    }
}

// A folder under one of the export's names: the step that cannot put its
// file in place says so with the path and the system's reason, and
// "Export complete" never comes.
TEST_F(ExchangeFilesTest, AnExportThatFailsSaysWhereAndWhy)
{
    const std::string base = tmp.file("export");
    struct Case {
        const char *what;
        const char *blocked;
        std::string said;
    } cases[] = {
        {"the CSV file", ".csv", "Error while exporting, check file\n" + base + ".csv: Is a directory"},
        {"the companion file (its rename)", ".txt",
         "Error : Impossible to create work file\n" + base + ".txt: Is a directory"},
        {"the ADIF file", ".adi",
         "The conversion to ADIF failed; the CSV file " + base + ".csv was written.\nThe ADIF file cannot be written: " +
             base + ".adi (Is a directory)"},
    };
    for (const Case &c : cases) {
        for (const char *ext : {".csv", ".txt", ".adi"})
            fs::remove_all(base + ext);
        fs::create_directory(base + c.blocked);
        Export(base);
        ASSERT_EQ(prompt.shown.size(), 1u) << c.what;
        EXPECT_EQ(prompt.shown[0], c.said) << c.what;
        EXPECT_TRUE(fs::is_directory(base + c.blocked)) << c.what;
        EXPECT_FALSE(fs::exists(base + c.blocked + ".part")) << c.what;
        EXPECT_TRUE(prompt.windowText[0].contains(QString::fromUtf8(base + c.blocked))) << c.what;
    }
}

// The converter read a copy in the work folder: a failed import's window
// and boxes name the user's file, never the copy or its folder.
TEST_F(ExchangeFilesTest, AFailedImportShowsNoPathOfTheWorkFolder)
{
    const fs::path folder = tmp.path() / "Журнал";
    fs::create_directories(folder);
    struct Case {
        const char *what;
        const char *name;
        const char *bytes;
    } cases[] = {
        {"empty file", "empty.adi", ""},
        {"header without its end", "журнал.adi", "a header without its end <CALL:4>Q1AA<EOR>"},
    };
    for (const Case &c : cases) {
        const std::string adi = (folder / c.name).string();
        writeFile(adi, c.bytes);
        const QString shown = Import(adi);
        ASSERT_FALSE(shown.isEmpty()) << c.what;
        EXPECT_TRUE(shown.contains("Reading " + QString::fromUtf8(adi))) << c.what << "\n" << vyr::fromQ(shown);
        EXPECT_TRUE(shown.contains("File: " + QString::fromUtf8(adi))) << c.what << "\n" << vyr::fromQ(shown);
        EXPECT_FALSE(shown.contains("VyrLog-import-")) << c.what << "\n" << vyr::fromQ(shown);
        EXPECT_FALSE(shown.contains(QString::fromUtf8(workTemp.string()))) << c.what;
        ASSERT_EQ(prompt.shown.size(), 1u) << c.what;
        EXPECT_EQ(prompt.shown[0], "The ADIF file could not be converted; nothing was imported.") << c.what;
        EXPECT_TRUE(fs::is_empty(workTemp)) << c.what;
    }
}

// A work folder left by a killed import (its process gone, its lock free)
// is removed by the next import, which leaves nothing behind either.
TEST_F(ExchangeFilesTest, TheNextImportRemovesAKilledImportsWorkFolder)
{
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    int status = 0;
    waitpid(gone, &status, 0);
    const fs::path left = workTemp / ("VyrLog-import-" + std::to_string(gone) + "-Ab12Cd");
    fs::create_directories(left);
    writeFile((left / ".lock").string(), "");
    writeFile((left / "big.adi").string(), std::string(1 << 20, 'x'));
    writeFile((left / "Import.csv").string(), std::string(1 << 20, 'y'));
    const fs::path users = workTemp / "somebody-elses";
    fs::create_directories(users);
    const std::string adi = tmp.file("log.adi");
    writeFile(adi, "<CALL:4>Q2BB<EOR>");
    Import(adi);
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(folderListing(workTemp), (std::map<std::string, std::string>{{"somebody-elses", "<dir>"}}));
}

// A converter that is killed or crashes is said as such, not as a fault of
// the file, and nothing comes of the files it wrote before it ended.
TEST_F(ExchangeFilesTest, AConverterThatIsKilledOrCrashesIsSaidAsSuch)
{
    const fs::path programs = tmp.path() / "programs";
    fs::create_directories(programs);
    const std::string adi = tmp.file("log.adi");
    writeFile(adi, "<CALL:4>Q2BB<EOR>");
    const std::string base = tmp.file("export");
    for (int sig : {SIGKILL, SIGSEGV}) {
        const std::string end = "ulimit -c 0\nkill -" + std::to_string(sig) + " $$\n";
        // Its files are all there, its report too: only its end tells.
        writeFile((programs / "adif2csv").string(), "#!/bin/sh\ndir=$(dirname \"$1\")\n"
                                                    "printf 'HisCall\\r\\nQ9ZZ\\r\\n' > \"$dir/Import.csv\"\n"
                                                    "printf '1\\r\\n' > \"$dir/WC-L.txt\"\n"
                                                    "printf 'ADIF import report\\r\\n' > \"$1.LOG\"\n"
                                                    "echo \"Reading $1\"\n" +
                                                        end);
        writeFile((programs / "csv2adif").string(), "#!/bin/sh\necho \"Reading $1\"\n" + end);
        for (const char *name : {"adif2csv", "csv2adif"})
            fs::permissions(programs / name, fs::perms::owner_all);
        win = std::make_unique<TfrmLog>(programs.string() + "/", dataDir, &prompt);
        ASSERT_TRUE(win->FormShow());
        const std::string stopped = "The conversion program stopped: signal " + std::to_string(sig);

        bool offered = true;
        win->chooseImportFile = [adi] { return adi; };
        win->askImport = [&offered](TfrmMsg &w) {
            offered = w.cmdLibre1->isVisibleTo(&w);
            return true;
        };
        prompt.shown.clear();
        prompt.windowText.clear();
        win->actADIFImportExecute();
        EXPECT_FALSE(offered) << sig;
        EXPECT_EQ(prompt.shown, std::vector<std::string>{stopped + "; nothing was imported."}) << sig;
        ASSERT_EQ(prompt.windowText.size(), 1u) << sig;
        EXPECT_TRUE(prompt.windowText[0].contains("Reading " + QString::fromUtf8(adi))) << sig;
        EXPECT_TRUE(prompt.windowText[0].endsWith(QString::fromStdString(stopped + "; nothing was imported.")))
            << sig << "\n" << vyr::fromQ(prompt.windowText[0]);
        EXPECT_EQ(Count(), 1) << sig;
        EXPECT_TRUE(fs::is_empty(workTemp)) << sig;

        Export(base);
        EXPECT_EQ(prompt.shown, std::vector<std::string>{"The conversion to ADIF failed; the CSV file " + base +
                                                         ".csv was written.\n" + stopped + "."})
            << sig;
        ASSERT_EQ(prompt.windowText.size(), 1u) << sig;
        EXPECT_TRUE(prompt.windowText[0].endsWith(QString::fromStdString(stopped + "."))) << sig;
        EXPECT_TRUE(fs::exists(base + ".csv")) << sig;
        EXPECT_FALSE(fs::exists(base + ".adi")) << sig;
    }
}

// Files the temporary folder cannot take (here a file size limit, as a
// full disk would refuse them) are the temporary folder's fault, said with
// the folder and the system's reason, not the user's file's.
TEST_F(ExchangeFilesTest, ATemporaryFolderThatCannotHoldTheWorkIsSaidAsSuch)
{
    std::string quotes(100, '"');
    std::string grows; // its import file is larger than the .adi
    for (int i = 0; i < 30; ++i)
        grows += "<CALL:4>Q1AA<COMMENT:100>" + quotes + "<EOR>";
    struct Case {
        const char *what;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"the copy of the .adi", std::string(8000, ' ') + "<CALL:4>Q1AA<EOR>", "File too large"},
        {"the converter's import file", grows, "The import file cannot be written: Import.csv (File too large)"},
    };
    const std::string adi = tmp.file("log.adi");
    for (const Case &c : cases) {
        writeFile(adi, c.bytes);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 4096;
        const auto oldSignal = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        win->chooseImportFile = [adi] { return adi; };
        win->askImport = [](TfrmMsg &) { return true; };
        prompt.shown.clear();
        prompt.windowText.clear();
        win->actADIFImportExecute();
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldSignal);
        ASSERT_EQ(prompt.shown.size(), 1u) << c.what;
        EXPECT_EQ(prompt.shown[0], "The temporary folder " + vyr::textFromPath(workTemp.string()) +
                                       " cannot hold the import's work files: " + c.reason + "\nNothing was imported.")
            << c.what;
        EXPECT_TRUE(prompt.windowText[0].contains(QString::fromUtf8(workTemp.string()))) << c.what;
        EXPECT_FALSE(prompt.windowText[0].contains("cannot be read")) << c.what;
        EXPECT_EQ(Count(), 1) << c.what;
        EXPECT_TRUE(fs::is_empty(workTemp)) << c.what;
    }
}

} // namespace
