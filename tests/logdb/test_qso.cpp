/*
 * Runs the saving of radio contacts against a real SQLite file, from the direct SaveQso call up to
 * clicks on the panel. The fixture opens the database, makes log 1 active and feeds the panel
 * through callbacks, so a test controls the clock, the answers to questions and the choice of log.
 * A click passes through the active log, the confirmation, the time stamps, the insert and then
 * the reset with the next number; the tests stop it at different points and check what is left in
 * the panel and in the table. The later tests bring in a second connection, a foreign lock and a
 * killed child process.
 */
#include "LogDbFixture.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The value is a whole minute (25863247 * 60), so adding 600 seconds moves the stamp text from
// 14:07 to exactly 14:17.
const std::time_t kT0 = 1551794820; // 05/03/2019 14:07 UTC

// Starts each test with one empty, active log (table Log_00001) and a panel whose callbacks point
// back into the fixture. Tests change now, prompt.answers or the callbacks to steer a click.
class QsoTest : public LogDbTest {
protected:
    void SetUp() override
    {
        LogDbTest::SetUp();
        OpenDb();
        ASSERT_EQ(gesLog.CreateLog("Q0AAA", "", "Ann"), 0);
        // The first log of a fresh database gets id 1; the tests rely on that when they name
        // Log_00001 directly.
        ASSERT_EQ(gesLog.SetActive("1"), 0);
        panel.db = &db;
        panel.prompt = &prompt;
        panel.messages = [](const std::string &id) { return "msg " + id; };
        // Reads the member at each call, so a test moves time on by changing now.
        panel.clock = [this] { return now; };
        panel.writeNoQso = [this](const std::string &n) { written.push_back(n); };
        // Copied once. Unless a test sets readActiveLog, the panel goes by this number and not by
        // the database, which is why a test can pretend that no log is active by setting it to 0.
        panel.activeLogId = gesLog.GetActiveId();
        // Filled by position: the town comes before the name here, whereas the table has MyName
        // before MyQth.
        panel.station = {"Q0AAA", "JN18du", "Paris", "Ann", "Homebrew", "5", "Dipole"};
        panel.corresp.txtCIndi = "Q1BBB";
        panel.corresp.txtCName = "Bob";
        panel.corresp.txtCQTH = "Lyon";
        panel.corresp.txtCLocator = "JN25";
        panel.corresp.memoCorresp = "first line\r\nsecond";
    }

    // Row 0 of the grid holds the column names, so one saved contact gives RowCount() 2 and its
    // values are read as Cell(column, 1).
    TResultGrid Qsos() { return Query("SELECT * FROM Log_00001 ORDER BY ID"); }

    TQsoPanel panel;
    std::time_t now = kT0;
    std::vector<std::string> written;
};

TEST_F(QsoTest, SaveWritesTheSpecifiedColumnsAndValues)
{
    panel.corresp.txtHorDeb = "05/03/2019 14:00";
    panel.corresp.txtHorFin = "05/03/2019 14:09";
    panel.corresp.txtNoQSO = "17";
    // Called without the panel, so there is no question, no stamping and no reset: the columns
    // show what SaveQso itself writes.
    ASSERT_EQ(SaveQso(db, 1, panel.station, panel.corresp), 0);
    TResultGrid g = Qsos();
    ASSERT_EQ(g.RowCount(), 2);
    // Listed in table order, because the index serves as the column number as well. The D and T
    // columns both hold the full date and time text, and the contact number goes into QsoNr and
    // QsoSerial alike.
    struct Col {
        const char *name;
        const char *value;
    } cols[] = {
        {"ID", "1"},
        {"QsoNr", "17"},
        {"QsoFreq", "?"}, // the band is not known
        {"QsoBand", ""},
        {"Mode", "A1A"},
        {"User", "Ann"},
        {"QsoStartD", "05/03/2019 14:00"},
        {"QsoStartT", "05/03/2019 14:00"},
        {"QsoEndD", "05/03/2019 14:09"},
        {"QsoEndT", "05/03/2019 14:09"},
        {"QsoSerial", "17"},
        {"QsoIOTA", "?"},
        {"MyCall", "Q0AAA"},
        {"MyRst", "?"}, // the report received is not known
        {"MyLoc", "JN18du"},
        {"MyName", "Ann"},
        {"MyQth", "Paris"},
        {"MyRig", "Homebrew"},
        {"MyPower", "5"},
        {"MyAntenna", "Dipole"},
        {"HisCall", "Q1BBB"},
        {"HisRst", "599 5NN"}, // the report given, %RST
        {"HisLoc", "JN25"},
        {"HisName", "Bob"},
        {"HisQth", "Lyon"},
        {"HisRig", "?"},
        {"HisPower", "?"},
        {"HisAntenna", "?"},
        {"QslSent", "N"},
        {"QslSentDate", "?"},
        {"QslVia", "?"},
        {"QslRecvd", "N"},
        {"QslRecvdDate", "?"},
        {"Comment", "first line\r\nsecond"},
    };
    // The loop compares 34 columns by position; a column added to the table would escape it
    // without this check.
    ASSERT_EQ(g.ColCount(), 34);
    for (int c = 0; c < 34; ++c) {
        EXPECT_EQ(g.Cell(c, 0), cols[c].name);
        EXPECT_EQ(g.Cell(c, 1), cols[c].value) << cols[c].name;
    }
    // The grid gives NULL as an empty text, so the table above cannot tell the two apart; SQLite
    // has to be asked.
    EXPECT_EQ(Query("SELECT QsoBand IS NULL FROM Log_00001").Cell(0, 1), "1");
}

TEST_F(QsoTest, AwkwardTextsAreSavedUnchanged)
{
    // In the 8-bit row the letter c is written as \x63 because a hex escape takes every hex digit
    // that follows: \xFC followed by a plain c would be read as one longer number.
    struct Row {
        const char *what;
        std::string text;
    } rows[] = {
        {"apostrophes", "O'Brien's 'rig'"},
        {"double quotes", "say \"73\""},
        {"semicolons and SQL", "a; DROP TABLE Log_00001; --"},
        {"line breaks", "l1\nl2\r\nl3\r"},
        {"8-bit letters", "Andr\xE9 \xE0 B\xFC\x63hen"},
        {"long text", std::string(100000, 'c')},
    };
    for (const auto &r : rows) {
        panel.corresp.memoCorresp = r.text;
        panel.corresp.txtCName = r.text;
        ASSERT_EQ(SaveQso(db, 1, panel.station, panel.corresp), 0) << r.what;
        // The rows pile up in one table, so each is fetched by the id of the insert just done. If
        // the text with DROP TABLE were run as SQL, this query would fail for want of the table.
        TResultGrid g = Query("SELECT Comment, HisName FROM Log_00001 WHERE ID = ?", {db.LastInsertId()});
        EXPECT_EQ(g.Cell(0, 1), r.text) << r.what;
        EXPECT_EQ(g.Cell(1, 1), r.text) << r.what;
    }
    EXPECT_TRUE(prompt.shown.empty());
}

// A click without a queued answer counts as confirmed, so this is the whole successful path:
// question, stamps, insert, reset, next number.
TEST_F(QsoTest, EnregStampsSavesResetsAndCounts)
{
    panel.corresp.txtNoQSO = "41";
    EXPECT_EQ(panel.cmdEnregQSOClick(), TQsoPanel::kSaved);
    EXPECT_EQ(prompt.asked, (std::vector<std::string>{"msg 00009"}));
    TResultGrid g = Qsos();
    ASSERT_EQ(g.RowCount(), 2);
    // Columns 6, 9 and 1 are QsoStartD, QsoEndT and QsoNr. Both time fields were empty, so both
    // get the current minute.
    EXPECT_EQ(g.Cell(6, 1), "05/03/2019 14:07") << "both stamps of the same minute";
    EXPECT_EQ(g.Cell(9, 1), "05/03/2019 14:07");
    EXPECT_EQ(g.Cell(1, 1), "41");
    // The panel is reset, the number moves on and is written at once.
    EXPECT_EQ(panel.corresp.txtCIndi, "?");
    EXPECT_EQ(panel.corresp.txtCName, "OM");
    EXPECT_EQ(panel.corresp.txtCQTH, "?");
    EXPECT_EQ(panel.corresp.txtCLocator, "?");
    EXPECT_EQ(panel.corresp.txtSRST, "599 5NN");
    EXPECT_EQ(panel.corresp.txtHorDeb, "");
    EXPECT_EQ(panel.corresp.txtHorFin, "");
    EXPECT_EQ(panel.corresp.memoCorresp, "");
    EXPECT_EQ(panel.corresp.txtNoQSO, "42");
    EXPECT_EQ(written, (std::vector<std::string>{"42"}));
    EXPECT_EQ(panel.station.txtSIndi, "Q0AAA") << "station fields are not touched";
}

// The typed text is saved as it stands, while the next number is worked out apart from it: a text
// that is not wholly a number counts as 0 and gives 1. So "12 " with its blank leads to 1 and not
// 13, and "-3" leads to -2.
TEST_F(QsoTest, QsoNumberThatIsNoNumber)
{
    struct Row {
        const char *what;
        std::string typed, next;
    } rows[] = {
        {"letters", "abc", "1"},  {"empty", "", "1"},   {"number with blank", "12 ", "1"},
        {"negative", "-3", "-2"}, {"plain", "9", "10"},
    };
    for (const auto &r : rows) {
        panel.corresp.txtNoQSO = r.typed;
        ASSERT_EQ(panel.cmdEnregQSOClick(), TQsoPanel::kSaved) << r.what;
        EXPECT_EQ(Query("SELECT QsoNr FROM Log_00001 WHERE ID = ?", {db.LastInsertId()}).Cell(0, 1), r.typed)
            << r.what;
        EXPECT_EQ(panel.corresp.txtNoQSO, r.next) << r.what;
    }
}

TEST_F(QsoTest, StampsKeepWhatIsThere)
{
    // A start already present is kept and the empty end alone is filled from the clock.
    panel.corresp.txtHorDeb = "01/01/2019 10:00";
    EXPECT_EQ(panel.cmdEnregQSOClick(), TQsoPanel::kSaved);
    TResultGrid g = Qsos();
    EXPECT_EQ(g.Cell(6, 1), "01/01/2019 10:00");
    EXPECT_EQ(g.Cell(9, 1), "05/03/2019 14:07");
}

// Choosing a log does not carry the interrupted click through: it still returns kNotSaved, and the
// user has to click again. What was typed must survive until then.
TEST_F(QsoTest, NoActiveLogNeverSaves)
{
    panel.activeLogId = 0;
    int chosen = 0;
    panel.chooseLog = [&] {
        ++chosen;
        panel.activeLogId = 1; // the user picked a log in the window
    };
    prompt.answers = {true};
    EXPECT_EQ(panel.cmdEnregQSOClick(), TQsoPanel::kNotSaved);
    EXPECT_EQ(prompt.asked, (std::vector<std::string>{"msg 00500"}));
    EXPECT_EQ(chosen, 1);
    // One row means the column names alone, so nothing was saved.
    EXPECT_EQ(Qsos().RowCount(), 1);
    EXPECT_EQ(panel.corresp.txtCIndi, "Q1BBB");
    // The next click saves into the chosen log.
    EXPECT_EQ(panel.cmdEnregQSOClick(), TQsoPanel::kSaved);
    EXPECT_EQ(Qsos().RowCount(), 2);

    // No, and Cancel on the confirmation: nothing happens.
    panel.activeLogId = 0;
    // This answer goes to the question about the missing log; after No the selection window stays
    // closed and chosen remains 1.
    prompt.answers = {false};
    EXPECT_EQ(panel.cmdEnregQSOClick(), TQsoPanel::kNotSaved);
    EXPECT_EQ(chosen, 1);
    panel.activeLogId = 1;
    panel.corresp.txtCIndi = "Q2CCC";
    // With a log active the same answer goes to the save confirmation instead.
    prompt.answers = {false};
    EXPECT_EQ(panel.cmdEnregQSOClick(), TQsoPanel::kNotSaved);
    EXPECT_EQ(panel.corresp.txtCIndi, "Q2CCC");
    // The confirmation comes before the stamping, so Cancel leaves the start empty and a later
    // save takes its own time.
    EXPECT_EQ(panel.corresp.txtHorDeb, "");
    EXPECT_EQ(Qsos().RowCount(), 2);
}

// The logbook (another connection, as the other program) switches or
// deletes the active log between two saves: each save reads it again.
TEST_F(QsoTest, EachSaveGoesToTheLogActiveAtThatMoment)
{
    // A second connection to the same file with its own prompt, so that messages caused by the
    // logbook do not mix with those of the panel.
    clVyrDB other;
    FakePrompt otherPrompt;
    other.prompt = &otherPrompt;
    other.dbPath = db.dbPath;
    other.traceFileName = tmp.file("none.txt");
    other.SetDataDir(dataDir);
    ASSERT_EQ(other.Open(), 0);
    TGesLog logbook;
    logbook.db = &other;
    ASSERT_EQ(logbook.CreateLog("Q0BBB", "second", "Ann"), 0);
    // With this callback the panel fetches the active log at each click and overwrites
    // activeLogId, even with 0 when none is left.
    panel.readActiveLog = [this] { return ActiveLogForSaving(db); };
    ASSERT_EQ(panel.activeLogId, 1);

    // The steps build on each other: log 2 must be active and hold a contact before it is deleted,
    // and log 1 can be activated again after that.
    struct Step {
        const char *what;
        std::function<void()> logbookDoes;
        int result;
        int savedIn; // 0: nowhere
    } steps[] = {
        {"log 1 active as at start", [] {}, TQsoPanel::kSaved, 1},
        {"logbook made log 2 active", [&] { ASSERT_EQ(logbook.SetActive("2"), 0); }, TQsoPanel::kSaved, 2},
        {"logbook deleted the active log", [&] { ASSERT_EQ(logbook.DeleteLog(2), 0); }, TQsoPanel::kNotSaved, 0},
        {"logbook made log 1 active again", [&] { ASSERT_EQ(logbook.SetActive("1"), 0); }, TQsoPanel::kSaved, 1},
    };
    int inLog1 = 0, n = 0;
    for (const Step &s : steps) {
        s.logbookDoes();
        prompt.asked.clear();
        prompt.shown.clear();
        prompt.answers = {false}; // "no log active, choose one?": No
        // When a log is active the one question is the save confirmation, which needs Yes. The No
        // above is meant for the step without a log.
        if (s.savedIn != 0)
            prompt.answers = {true};
        // Each step gets its own callsign, Q90 to Q93, so a contact can be traced to the step that
        // saved it.
        panel.corresp.txtCIndi = "Q9" + std::to_string(n++);
        EXPECT_EQ(panel.cmdEnregQSOClick(), s.result) << s.what;
        // The text after << is evaluated on failure alone, so front() is not called on an empty
        // list.
        EXPECT_TRUE(prompt.shown.empty()) << s.what << ": " << prompt.shown.front();
        if (s.savedIn == 0) {
            EXPECT_EQ(prompt.asked, (std::vector<std::string>{"msg 00500"})) << s.what;
            EXPECT_EQ(panel.activeLogId, 0) << s.what;
        } else {
            EXPECT_EQ(panel.activeLogId, s.savedIn) << s.what;
            if (s.savedIn == 1)
                ++inLog1;
            // Counting log 1 after the save into log 2 also shows that the contact did not land in
            // the old log: the counts are 1, 1 and finally 2.
            EXPECT_EQ(Query("SELECT count(*) FROM Log_00001").CellInt(0, 1, -1), inLog1) << s.what;
        }
    }
    EXPECT_TRUE(otherPrompt.shown.empty());
    // The QSO saved while log 2 was active went with it into its backup.
    EXPECT_FALSE(logbook.lastBackupPath.empty());
    // Q91 is the callsign of the second step, saved in log 2; the third step's DeleteLog wrote the
    // backup, where semicolons part the fields.
    EXPECT_NE(vyrtest::readFile(logbook.lastBackupPath).find(";Q91;"), std::string::npos);
}

TEST_F(QsoTest, FailedSaveKeepsWhatTheUserTyped)
{
    // The id is padded to five digits to form the table name, so 9 becomes Log_00009.
    panel.activeLogId = 9; // its table does not exist
    panel.corresp.txtNoQSO = "5";
    EXPECT_EQ(panel.cmdEnregQSOClick(), TQsoPanel::kSaveFailed);
    // The database's own error text comes first and the panel's message second.
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[0], "no such table: Log_00009");
    EXPECT_EQ(prompt.shown[1], "msg 00010");
    EXPECT_EQ(panel.corresp.txtCIndi, "Q1BBB");
    EXPECT_EQ(panel.corresp.memoCorresp, "first line\r\nsecond");
    EXPECT_EQ(panel.corresp.txtHorDeb, "05/03/2019 14:07") << "the stamps taken stay for the retry";
    EXPECT_EQ(panel.corresp.txtNoQSO, "5");
    // The number moves on after a successful insert only, so the retry uses 5 again.
    EXPECT_TRUE(written.empty());
}

TEST_F(QsoTest, CallSignExitAndReset)
{
    // "?" is the value the reset leaves in the field and counts as no callsign, so leaving the
    // field with it starts no contact.
    panel.corresp.txtCIndi = "?";
    panel.txtCIndiExit();
    EXPECT_EQ(panel.corresp.txtHorDeb, "");
    panel.corresp.txtCIndi = "Q1BBB";
    panel.txtCIndiExit();
    EXPECT_EQ(panel.corresp.txtHorDeb, "05/03/2019 14:07");
    now += 600;
    panel.txtCIndiExit();
    EXPECT_EQ(panel.corresp.txtHorDeb, "05/03/2019 14:07") << "only an empty start is stamped";
    panel.cmdHorFinClick();
    EXPECT_EQ(panel.corresp.txtHorFin, "05/03/2019 14:17");

    // This one answer is used up by the first click; the second finds none queued and goes
    // through.
    prompt.answers = {false};
    panel.cmdResetCorrespClick();
    EXPECT_EQ(panel.corresp.txtCIndi, "Q1BBB") << "Cancel changes nothing";
    EXPECT_EQ(prompt.asked.back(), "msg 00008");
    panel.cmdResetCorrespClick();
    EXPECT_EQ(panel.corresp.txtCIndi, "?");
    EXPECT_EQ(panel.corresp.txtHorFin, "");
}

// ---- the other program holds the file ----

TEST_F(QsoTest, LockedDatabaseGivesAClearMessageAndLosesNothing)
{
    // The database is reopened with a 20 ms wait, so that each blocked call below fails quickly
    // instead of holding up the test.
    db.Close();
    db.busyTimeoutMs = 20;
    ASSERT_EQ(OpenLogDatabase(db, gesLog, dataDir), 0);

    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open((dataDir + "VyrCW.db").c_str(), &other), SQLITE_OK);
    // EXCLUSIVE takes the lock at once, without waiting for a first write, and keeps the
    // connection under test from reading as well as writing.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    EXPECT_EQ(panel.cmdEnregQSOClick(), TQsoPanel::kSaveFailed);
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[0], "database is locked");
    EXPECT_EQ(panel.corresp.txtCIndi, "Q1BBB");
    // Each change to the logs must fail as a whole: no log row without its table, and no backup
    // from a deletion that did not happen.
    EXPECT_EQ(gesLog.CreateLog("while locked", "", "u"), -1);
    EXPECT_EQ(gesLog.SetActive("1"), -1);
    EXPECT_EQ(gesLog.DeleteLog(1), -1);
    EXPECT_EQ(gesLog.lastBackupPath, "");

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    // Once the other program lets go, the same click saves what was typed.
    EXPECT_EQ(panel.cmdEnregQSOClick(), TQsoPanel::kSaved);
    TResultGrid g = Qsos();
    ASSERT_EQ(g.RowCount(), 2);
    EXPECT_EQ(g.Cell(20, 1), "Q1BBB");
    EXPECT_EQ(gesLog.GetActiveId(), 1);
    // Still one log, so the CreateLog refused above left nothing behind.
    EXPECT_EQ(Query("SELECT count(*) FROM VyrCWLogs").Cell(0, 1), "1");
}

// ---- a crash in the middle of a large transaction ----

TEST_F(QsoTest, KilledWriterLeavesAnIntactFileWithoutPartialRows)
{
    // This row is committed before the fork; it is the one that must survive the kill.
    ASSERT_EQ(SaveQso(db, 1, panel.station, panel.corresp), 0);
    // An open SQLite connection must not be carried across a fork, so it is closed here and the
    // child opens its own.
    db.Close();

    // The child reports through ready that it is deep in its transaction. Nothing is ever written
    // to never; reading from it merely holds the child in place.
    int ready[2], never[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(never), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(ready[0]);
        // If the child kept this end open, its own read would not see the end of the pipe should
        // the parent die, and it would hang for good.
        close(never[1]);
        clVyrDB child;
        child.dbPath = dataDir + "VyrCW.db";
        child.traceFileName = tmp.file("none.txt");
        if (child.Open() != 0)
            _exit(2);
        // A tiny page cache makes the transaction spill into the file
        // itself, so the kill finds it half written.
        child.ExecSql("PRAGMA cache_size = 8");
        // No COMMIT follows, so every row the child saves belongs to one unfinished transaction.
        child.ExecSql("BEGIN IMMEDIATE");
        TQsoCorrespondent c;
        c.memoCorresp = std::string(300, 'p');
        // By row 3000 the comments alone take 3001 * 300 = 900300 bytes, more than 8 pages hold
        // even at SQLite's largest page size (8 * 65536 = 524288), so pages have reached the file
        // before the signal is sent.
        for (int i = 0; i < 20000; ++i) {
            c.txtNoQSO = std::to_string(i);
            if (SaveQso(child, 1, TQsoStation{}, c) != 0)
                _exit(3);
            if (i == 3000 && write(ready[1], "r", 1) != 1)
                _exit(4);
        }
        char byte;
        (void)!read(never[0], &byte, 1); // wait here to be killed
        // _exit skips the exit handlers and buffered output copied from the test process, which
        // would otherwise run twice.
        _exit(0);
    }
    // Without closing this copy, the read below would block forever if the child died early; now
    // it returns 0 and the assertion reports it.
    close(ready[1]);
    close(never[0]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the child never got going";
    // SIGKILL cannot be caught, so SQLite gets no chance to roll back in the child.
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(ready[0]);
    // Closed after waitpid on purpose: earlier, the child's read would end and it could exit
    // normally instead of being killed.
    close(never[1]);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Has to be checked before the first query, because the next connection to read the file rolls
    // the leftover journal back.
    EXPECT_TRUE(std::filesystem::exists(dataDir + "VyrCW.db-journal")) << "the kill came mid-transaction";

    EXPECT_EQ(Query("PRAGMA integrity_check").Cell(0, 1), "ok");
    // The child had written more than 3000 rows; the single one left is the row committed before
    // the fork.
    EXPECT_EQ(Query("SELECT count(*) FROM Log_00001").Cell(0, 1), "1");
    EXPECT_EQ(Query("SELECT HisCall FROM Log_00001").Cell(0, 1), "Q1BBB");
}

} // namespace
