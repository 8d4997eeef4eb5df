// The main window's QSO panel against a real VyrCW.db in a temporary data
// folder: start-up opens or creates the database, a saved QSO lands in the
// active log and clears the correspondent, a failed save keeps what was
// typed, a database that cannot be opened stops the start-up with a
// failure exit code, and one that cannot be written is told once.
#include "WindowFixture.h"
#include "engine/Tmanipthread.h"
#include "support/WithoutWriteRights.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <deque>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Records what the log code showed and answers from a script (Yes/OK when
// the script is empty).
class ScriptPrompt : public TVyrPrompt {
public:
    void ShowMessage(const std::string &text) override { shown.push_back(text); }
    bool AskYesNo(const std::string &text) override { return Answer(text); }
    bool AskOkCancel(const std::string &text) override { return Answer(text); }

    std::vector<std::string> shown, asked;
    std::deque<bool> answers;

private:
    bool Answer(const std::string &text)
    {
        asked.push_back(text);
        if (answers.empty())
            return true;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
};

class QsoPanelTest : public vyrtest::WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        vyrtest::writeFile(dataDir + "vyrCw.ini", "[ManipParam]\r\nManip_Com_Port=0\r\n[General]\r\nNoQSO=7\r\n[Station]\r\n");
    }

    std::unique_ptr<TfrmAutoManip> open()
    {
        auto w = std::make_unique<TfrmAutoManip>("VyrTest", vyrtest::kWindowBinDir, options());
        w->logPrompt = &prompt;
        w->show();
        return w;
    }

    // A log made active the way the selection window does it.
    static int makeActiveLog(TfrmAutoManip &w)
    {
        EXPECT_GE(w.gesLog.CreateLog("Contest", "Test log", "me"), 0);
        const int id = w.gesLog.GetFirstId();
        EXPECT_GE(w.gesLog.SetActive(std::to_string(id)), 0);
        w.activeLogId = w.gesLog.GetActiveId();
        return id;
    }

    static void typeContact(TfrmAutoManip &w)
    {
        w.txtCIndi->setText("F5ABC");
        w.txtCName->setText("Jean d'Arc");
        w.txtCQTH->setText("Rouen");
        w.txtCLocator->setText("JN09");
        w.txtSRST->setText("579");
        w.memoCorresp->setPlainText("first line\nsecond line");
    }

    static std::vector<std::string> correspondent(const TfrmAutoManip &w)
    {
        return {w.txtCIndi->text().toStdString(),  w.txtCName->text().toStdString(),
                w.txtCQTH->text().toStdString(),   w.txtCLocator->text().toStdString(),
                w.txtSRST->text().toStdString(),   w.txtHorDeb->text().toStdString(),
                w.txtHorFin->text().toStdString(), w.memoCorresp->toPlainText().toStdString()};
    }

    static int rowCount(TfrmAutoManip &w, int logId)
    {
        TResultGrid g;
        if (w.db.ExecSqlToGrid("SELECT count(*) FROM " + LogTableName(logId), {}, g) < 0)
            return -1;
        return static_cast<int>(g.CellInt(0, 1, -1));
    }

    ScriptPrompt prompt;
};

TEST_F(QsoPanelTest, FreshFolderGetsADatabaseAndTheNextStartReadsTheActiveLog)
{
    int id = 0;
    {
        auto w = open();
        ASSERT_FALSE(w->InitFailed()) << w->FailedStep();
        EXPECT_EQ(w->ExitCode(), 0);
        EXPECT_TRUE(w->db.isOpen);
        EXPECT_TRUE(std::filesystem::exists(dataDir + "VyrCW.db"));
        EXPECT_EQ(w->activeLogId, 0);
        EXPECT_EQ(w->txtNoQSO->text(), "7");
        EXPECT_FALSE(w->stationChanged);
        w->txtRig->setText("FT-817");
        EXPECT_TRUE(w->stationChanged);
        id = makeActiveLog(*w);
        ASSERT_GT(id, 0);
        w->close();
        EXPECT_FALSE(w->db.isOpen);
    }
    auto w = open();
    ASSERT_FALSE(w->InitFailed()) << w->FailedStep();
    EXPECT_EQ(w->activeLogId, id);
    EXPECT_TRUE(prompt.shown.empty()) << prompt.shown.front();
}

TEST_F(QsoPanelTest, SavingWritesOneRowAndClearsTheCorrespondent)
{
    auto w = open();
    ASSERT_FALSE(w->InitFailed()) << w->FailedStep();
    const int id = makeActiveLog(*w);
    w->txtSIndi->setText("Q0XYZ");
    typeContact(*w);
    w->cmdEnregQSO->click();

    ASSERT_EQ(prompt.asked.size(), 1u); // the confirmation
    EXPECT_TRUE(prompt.shown.empty()) << prompt.shown.front();
    ASSERT_EQ(rowCount(*w, id), 1);
    TResultGrid g;
    ASSERT_EQ(w->db.ExecSqlToGrid("SELECT QsoNr, QsoFreq, MyCall, HisCall, HisName, HisQth, HisLoc, HisRst, "
                                  "Comment, QsoStartD, QsoEndT, MyRst FROM " +
                                      LogTableName(id),
                                  {}, g),
              1);
    EXPECT_EQ(g.Cell(0, 1), "7");
    EXPECT_EQ(g.Cell(1, 1), "?"); // nothing sets the band: unknown
    EXPECT_EQ(g.Cell(2, 1), "Q0XYZ");
    EXPECT_EQ(g.Cell(3, 1), "F5ABC");
    EXPECT_EQ(g.Cell(4, 1), "Jean d'Arc");
    EXPECT_EQ(g.Cell(5, 1), "Rouen");
    EXPECT_EQ(g.Cell(6, 1), "JN09");
    EXPECT_EQ(g.Cell(7, 1), "579"); // the report given
    EXPECT_EQ(g.Cell(11, 1), "?");  // the one received is not known
    EXPECT_EQ(g.Cell(8, 1), "first line\nsecond line");
    // Both empty times were stamped "dd/mm/yyyy hh:nn" before the save.
    EXPECT_EQ(g.Cell(9, 1).size(), 16u);
    EXPECT_EQ(g.Cell(9, 1)[2], '/');
    EXPECT_EQ(g.Cell(10, 1).size(), 16u);

    const std::vector<std::string> reset = {"?", "OM", "?", "?", "599 5NN", "", "", ""};
    EXPECT_EQ(correspondent(*w), reset);
    EXPECT_EQ(w->txtNoQSO->text(), "8");
    EXPECT_NE(vyrtest::readFile(dataDir + "vyrCw.ini").find("NoQSO=8"), std::string::npos);
    EXPECT_EQ(w->txtSIndi->text(), "Q0XYZ");
}

TEST_F(QsoPanelTest, AFailedSaveKeepsWhatWasTyped)
{
    struct Case {
        const char *what;
        std::function<void(TfrmAutoManip &, int)> breakIt;
    };
    const Case cases[] = {
        // (A log whose table is gone is no active log: the save asks for one.)
        {"the engine refuses the row",
         [](TfrmAutoManip &w, int id) {
             ASSERT_GE(w.db.ExecSql("CREATE TRIGGER full BEFORE INSERT ON " + LogTableName(id) +
                                    " BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END"),
                       0);
         }},
        {"the database was closed", [](TfrmAutoManip &w, int) { w.db.Close(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dataDir + "VyrCW.db");
        prompt = ScriptPrompt{};
        auto w = open();
        ASSERT_FALSE(w->InitFailed()) << w->FailedStep();
        const int id = makeActiveLog(*w);
        typeContact(*w);
        w->txtHorDeb->setText("01/02/2026 10:00");
        c.breakIt(*w, id);
        const std::vector<std::string> typed = correspondent(*w);

        w->cmdEnregQSO->click();

        // The stamped end time stays too: the next try saves the same QSO.
        std::vector<std::string> kept = correspondent(*w);
        EXPECT_EQ(kept[6].size(), 16u);
        kept[6].clear();
        EXPECT_EQ(kept, typed);
        EXPECT_EQ(w->txtNoQSO->text(), "7");
        ASSERT_FALSE(prompt.shown.empty());
        EXPECT_NE(vyrtest::readFile(dataDir + "vyrCw.ini").find("NoQSO=7"), std::string::npos);
        w->close();
    }
}

// The logbook, on its own connection, makes another log active while the
// main window runs: "Save QSO" puts the contact into that log.
TEST_F(QsoPanelTest, SavingAfterTheLogbookSwitchedTheActiveLogLandsInTheNewLog)
{
    auto w = open();
    ASSERT_FALSE(w->InitFailed()) << w->FailedStep();
    const int first = makeActiveLog(*w);
    clVyrDB logbookDb;
    logbookDb.dbPath = w->db.dbPath;
    logbookDb.traceFileName = dataDir + "no-trace.txt";
    ASSERT_EQ(logbookDb.Open(), 0) << logbookDb.LastError();
    TGesLog logbook;
    logbook.db = &logbookDb;
    ASSERT_EQ(logbook.CreateLog("Daily", "other", "me"), 0);
    const int second = static_cast<int>(logbookDb.LastInsertId());
    ASSERT_EQ(logbook.SetActive(std::to_string(second)), 0);
    ASSERT_EQ(w->activeLogId, first) << "the window still knows the old one";

    typeContact(*w);
    w->cmdEnregQSO->click();
    EXPECT_TRUE(prompt.shown.empty()) << prompt.shown.front();
    EXPECT_EQ(rowCount(*w, first), 0);
    EXPECT_EQ(rowCount(*w, second), 1);
    EXPECT_EQ(w->activeLogId, second);
}

// Letters the log cannot hold are asked about with the logbook's question,
// naming the fields as the logbook shows them, before anything else; No
// saves nothing and leaves the boxes as typed, Yes stores "?" for them.
// Leaving the call box meanwhile keeps them too.
TEST_F(QsoPanelTest, LettersTheLogCannotHoldAreAskedAboutBeforeSaving)
{
    auto w = open();
    ASSERT_FALSE(w->InitFailed()) << w->FailedStep();
    const int id = makeActiveLog(*w);
    typeContact(*w);
    const QString name = QString::fromUtf8("Сергей");
    w->txtCName->setText(name);
    w->txtCQTH->setText(QString::fromUtf8("Zürich")); // Windows-1252 holds it
    w->memoCorresp->setPlainText(QString::fromUtf8("73 ✓"));
    w->txtCLocator->setText(QString::fromUtf8("Ж")); // its copy reads "?", as the reset text
    w->txtCIndiExit();
    EXPECT_EQ(w->txtCName->text(), name);
    EXPECT_EQ(w->memoCorresp->toPlainText(), QString::fromUtf8("73 ✓"));

    prompt.answers = {false};
    w->cmdEnregQSO->click();
    ASSERT_EQ(prompt.asked.size(), 1u);
    const std::string q = prompt.asked[0];
    EXPECT_EQ(q.rfind("These characters cannot be stored in the log", 0), 0u) << q;
    EXPECT_NE(q.find("His Name: 6 characters (U+0421 U+0435 U+0440 U+0433 U+0439)"), std::string::npos) << q;
    EXPECT_NE(q.find("Comment: 1 character (U+2713)"), std::string::npos) << q;
    EXPECT_EQ(q.find("His QTH"), std::string::npos) << q;
    EXPECT_EQ(rowCount(*w, id), 0);
    EXPECT_EQ(w->txtCName->text(), name);
    EXPECT_EQ(w->memoCorresp->toPlainText(), QString::fromUtf8("73 ✓"));
    EXPECT_EQ(w->txtCLocator->text(), QString::fromUtf8("Ж"));
    EXPECT_EQ(w->txtNoQSO->text(), "7");

    prompt.answers = {true, true}; // the question, then "Save this QSO?"
    w->cmdEnregQSO->click();
    ASSERT_EQ(prompt.asked.size(), 3u);
    ASSERT_EQ(rowCount(*w, id), 1);
    TResultGrid g;
    ASSERT_EQ(w->db.ExecSqlToGrid("SELECT HisName, HisQth, Comment FROM " + LogTableName(id), {}, g), 1);
    EXPECT_EQ(g.Cell(0, 1), "??????");
    EXPECT_EQ(g.Cell(1, 1), "Z\xFCrich");
    EXPECT_EQ(g.Cell(2, 1), "73 ?");
    EXPECT_EQ(w->txtCName->text(), "OM");
    EXPECT_EQ(w->txtCLocator->text(), "?");
    EXPECT_TRUE(w->memoCorresp->toPlainText().isEmpty());
}

TEST_F(QsoPanelTest, WithoutAnActiveLogNothingIsSavedAndTheFieldsStay)
{
    auto w = open();
    ASSERT_FALSE(w->InitFailed()) << w->FailedStep();
    ASSERT_EQ(w->activeLogId, 0);
    typeContact(*w);
    const std::vector<std::string> typed = correspondent(*w);
    prompt.answers = {false}; // do not choose a log
    w->cmdEnregQSO->click();
    EXPECT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(correspondent(*w), typed);
    EXPECT_EQ(w->txtNoQSO->text(), "7");
}

TEST_F(QsoPanelTest, LeavingTheCallSignStampsTheStartOnceAndResetAsksFirst)
{
    auto w = open();
    ASSERT_FALSE(w->InitFailed()) << w->FailedStep();
    w->txtCIndi->setText("?");
    w->txtCIndiExit();
    EXPECT_TRUE(w->txtHorDeb->text().isEmpty());
    w->txtCIndi->setText("F5ABC");
    w->txtCIndiExit();
    EXPECT_EQ(w->txtHorDeb->text().size(), 16);
    w->txtHorDeb->setText("01/02/2026 10:00");
    w->txtCIndiExit();
    EXPECT_EQ(w->txtHorDeb->text(), "01/02/2026 10:00");

    prompt.answers = {false};
    w->cmdResetCorresp->click();
    EXPECT_EQ(w->txtCIndi->text(), "F5ABC");
    w->cmdResetCorresp->click();
    EXPECT_EQ(w->txtCIndi->text(), "?");
    EXPECT_TRUE(w->txtHorDeb->text().isEmpty());
}

TEST_F(QsoPanelTest, ShowLogWithoutTheLogbookProgramSaysSo)
{
    if (std::filesystem::exists(vyrtest::kWindowBinDir + "VyrLog"))
        GTEST_SKIP() << "the logbook program is built";
    auto w = open();
    ASSERT_FALSE(w->InitFailed()) << w->FailedStep();
    w->cmdViewLog->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Log program not found");
}

TEST_F(QsoPanelTest, AnUnopenableDatabaseStopsTheStartUpWithAFailureExitCode)
{
    std::string garbage(4096, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 131 + 7) & 0xff);
    vyrtest::writeFile(dataDir + "VyrCW.db", garbage);
    auto w = open();
    EXPECT_TRUE(w->InitFailed());
    EXPECT_EQ(w->FailedStep(), "Opening database");
    EXPECT_EQ(w->ExitCode(), kDbOpenFailedExitCode);
    EXPECT_NE(w->ExitCode(), 0);
    // One box, naming the file.
    ASSERT_EQ(prompt.shown.size(), 1u);
    const std::string &last = prompt.shown.back();
    EXPECT_EQ(last.rfind("Database Open error (VyrCW.db): ", 0), 0u) << last;
    EXPECT_NE(last.find("\n" + dataDir + "VyrCW.db"), std::string::npos) << last;
    // Nothing after the database step ran.
    EXPECT_EQ(w->manipThread, nullptr);
    EXPECT_FALSE(w->initDone);
    // The user's file is left as it was.
    EXPECT_EQ(vyrtest::readFile(dataDir + "VyrCW.db"), garbage);
}

// A database file, or the whole data folder, that may not be written: one
// box names the database, the status bar says what is read only, and the
// program runs on; a save fails with its own one message and the files
// stay as they were.
TEST_F(QsoPanelTest, AReadOnlyDatabaseOrDataFolderIsToldOnceAndTheProgramRuns)
{
    int id = 0;
    {
        auto w = open();
        ASSERT_FALSE(w->InitFailed()) << w->FailedStep();
        id = makeActiveLog(*w);
        w->close();
    }
    const std::string db = dataDir + "VyrCW.db";
    struct Case {
        const char *what;
        bool wholeFolder;
        std::string readOnly;
    };
    for (const Case &c : {Case{"the database file", false, db}, Case{"the data folder", true, dataDir}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> files = {db};
        if (c.wholeFolder) {
            files.clear();
            for (const auto &e : std::filesystem::recursive_directory_iterator(dataDir))
                files.push_back(e.path().string());
            files.push_back(dataDir);
        }
        const std::string dbBytes = vyrtest::readFile(db),
                          iniBytes = vyrtest::readFile(dataDir + "vyrCw.ini");
        prompt.shown.clear();
        boxes.clear();
        {
            vyrtest::WithoutWriteRights readOnly(files, {tmp.path().string(), docs},
                                                 c.wholeFolder ? std::vector<std::string>{}
                                                               : std::vector{dataDir});
            auto w = open();
            ASSERT_FALSE(w->InitFailed()) << w->FailedStep();
            ASSERT_EQ(prompt.shown.size(), 1u) << prompt.shown.back();
            EXPECT_NE(prompt.shown[0].find("read only"), std::string::npos) << prompt.shown[0];
            EXPECT_NE(prompt.shown[0].find("\n" + db), std::string::npos) << prompt.shown[0];
            ASSERT_NE(w->lblReadOnly, nullptr);
            EXPECT_TRUE(w->lblReadOnly->isVisible());
            EXPECT_EQ(w->lblReadOnly->text().toStdString(), "Read only: " + c.readOnly);
            EXPECT_EQ(w->activeLogId, id);
            typeContact(*w);
            w->cmdEnregQSO->click();
            EXPECT_EQ(prompt.shown.back(), "The QSO could not be saved.");
            EXPECT_EQ(w->txtCIndi->text(), "F5ABC"); // kept for another try
            w->close();
        }
        EXPECT_EQ(vyrtest::readFile(db), dbBytes);
        if (c.wholeFolder) {
            EXPECT_EQ(vyrtest::readFile(dataDir + "vyrCw.ini"), iniBytes);
            // Neither the settings nor the keyboard text changed: the
            // close has nothing to write and nothing to say.
            EXPECT_TRUE(boxes.empty()) << boxes[0];
        }
    }
}

} // namespace
