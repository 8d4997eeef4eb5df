/*
 * Drives the log list against a database file on disk and checks what each call leaves behind in
 * the tables, in the data folder and in the messages shown to the user. The fixture opens the
 * database, a test changes it through gesLog, and the outcome is read back with Query, readFile
 * and prompt.shown rather than trusted from the return code alone. Log ids, table names and backup
 * files hang together: creating a log yields an id, the id names the table Log_NNNNN, and deleting
 * the log exports that table before it goes. A QSO can be saved only once its log exists.
 */
#include "LogDbFixture.h"

#include "platform/Codec1252.h"
#include "support/ReplaceCheck.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vyrtest::readFile;
using vyrtest::writeFile;

// Shares db, gesLog, prompt, dataDir and tmp with the base fixture and opens the database before
// each test. Tests rely on starting with an empty list: the first log created has id 1, which is
// why many of them write 1 and Log_00001 outright.
class LogListTest : public LogDbTest {
protected:
    void SetUp() override
    {
        // GoogleTest calls only this override, so the base setup has to be called by hand, and
        // before OpenDb, which works on what it prepares.
        LogDbTest::SetUp();
        OpenDb();
    }

    // Row 0 of a result grid holds the column names, so the single value of a count query is in
    // column 0, row 1.
    int CountLogs() { return static_cast<int>(Query("SELECT count(*) FROM VyrCWLogs").CellInt(0, 1, -1)); }

    bool HasObject(const std::string &type, const std::string &name)
    {
        return Query("SELECT count(*) FROM sqlite_master WHERE type = ? AND name = ?", {type, name})
                   .Cell(0, 1) == "1";
    }

    // Saves QSOs numbered from 1 with calls numbered from 0: a count of 3 gives numbers 1 to 3 and
    // calls Q1B0 to Q1B2. The table of logId must already exist. A failed ASSERT here leaves only
    // this helper, not the calling test, so callers still check the counts they depend on.
    void AddQsos(int logId, int count, const std::string &comment = "73")
    {
        TQsoStation st{"Q0AAA", "JN00aa", "Home", "Ann", "Rig", "5", "Dipole"};
        for (int i = 0; i < count; ++i) {
            TQsoCorrespondent c;
            c.txtNoQSO = std::to_string(i + 1);
            c.txtCIndi = "Q1B" + std::to_string(i);
            c.memoCorresp = comment;
            ASSERT_EQ(SaveQso(db, logId, st, c), 0);
        }
    }
};

TEST_F(LogListTest, NewDatabaseHasNoActiveAndNoFirstLog)
{
    EXPECT_EQ(gesLog.GetActiveId(), 0);
    EXPECT_EQ(gesLog.GetFirstId(), 0);
    // Filled beforehand to show that looking up an unknown log clears the output string instead of
    // leaving the old text in it.
    std::string name = "x";
    EXPECT_EQ(gesLog.GetLogName(1, name), 0);
    EXPECT_EQ(name, "");
}

TEST_F(LogListTest, FirstLogGetsRowTableAndIndex)
{
    ASSERT_EQ(gesLog.CreateLog("Q0AAA", "All day's log", "Ann"), 0);
    TResultGrid g = Query("SELECT id, active, name, description, creation_date, user_c, update_date, user_u "
                          "FROM VyrCWLogs");
    ASSERT_EQ(g.RowCount(), 2);
    // The two dates are fixed text, so this holds only while the clock used for new logs stands at
    // that minute.
    const char *expected[] = {
        "1", "no", "Q0AAA", "All day's log", "05/03/2019 14:07", "Ann", "05/03/2019 14:07", "Ann"};
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(g.Cell(c, 1), expected[c]) << g.Cell(c, 0);
    EXPECT_EQ(gesLog.GetActiveId(), 0) << "a new log is not made active";
    EXPECT_EQ(gesLog.GetFirstId(), 1);

    TResultGrid cols = Query("SELECT name, type FROM pragma_table_info('Log_00001') ORDER BY cid");
    // 35 rows are the heading row plus 34 columns: ID and 33 text columns.
    ASSERT_EQ(cols.RowCount(), 35);
    EXPECT_EQ(cols.Cell(0, 1), "ID");
    EXPECT_EQ(cols.Cell(1, 1), "INTEGER");
    EXPECT_EQ(cols.Cell(0, 2), "QsoNr");
    EXPECT_EQ(cols.Cell(1, 2), "TEXT");
    EXPECT_EQ(cols.Cell(0, 34), "Comment");

    // SQLite keeps the column part of a CREATE TABLE statement as it was written, so the
    // comparison covers spacing too. The loop starts at row 2 because row 1 is ID, which the
    // expected text spells out itself; each further column adds its own leading comma.
    std::string columns;
    for (int r = 2; r <= 34; ++r)
        columns += ", " + cols.Cell(0, r) + " TEXT";
    EXPECT_EQ(Query("SELECT sql FROM sqlite_master WHERE name = 'Log_00001'").Cell(0, 1),
              "CREATE TABLE Log_00001 (ID INTEGER not NULL PRIMARY KEY AUTOINCREMENT " + columns + " )");
    EXPECT_EQ(Query("SELECT sql FROM sqlite_master WHERE name = 'Log_00001_idx'").Cell(0, 1),
              "CREATE UNIQUE INDEX 'Log_00001_idx' ON 'Log_00001' ('ID' ASC)");
    EXPECT_EQ(Query("SELECT tbl_name FROM sqlite_master WHERE name = 'Log_00001_idx'").Cell(0, 1),
              "Log_00001");
}

TEST_F(LogListTest, IdsComeFromTheInsertAndAreNeverReused)
{
    ASSERT_EQ(gesLog.CreateLog("same", "a", "u"), 0);
    ASSERT_EQ(gesLog.CreateLog("same", "b", "u"), 0);
    EXPECT_TRUE(HasObject("table", "Log_00001"));
    EXPECT_TRUE(HasObject("table", "Log_00002"));
    // Deletes the highest id on purpose. Without AUTOINCREMENT, SQLite would hand out 2 again for
    // the next row, and a new log would take the table name of a deleted one.
    ASSERT_EQ(gesLog.DeleteLog(2), 0);
    EXPECT_FALSE(HasObject("table", "Log_00002"));
    ASSERT_EQ(gesLog.CreateLog("third", "c", "u"), 0);
    EXPECT_TRUE(HasObject("table", "Log_00003"));
    EXPECT_TRUE(HasObject("index", "Log_00003_idx"));
    EXPECT_EQ(Query("SELECT group_concat(ID) FROM VyrCWLogs").Cell(0, 1), "1,3");
}

TEST_F(LogListTest, LogIdOfSixDigitsIsWrittenInFull)
{
    // SQLite adds a table's row to sqlite_sequence at its first insert, so this must come before
    // any log is created. With 99999 as the last id used, the next is 100000: five digits are a
    // minimum width, not a limit.
    ASSERT_GE(db.ExecSql("INSERT INTO sqlite_sequence (name, seq) VALUES ('VyrCWLogs', 99999)"), 0);
    ASSERT_EQ(gesLog.CreateLog("big", "", "u"), 0);
    EXPECT_TRUE(HasObject("table", "Log_100000"));
    EXPECT_TRUE(HasObject("index", "Log_100000_idx"));
}

TEST_F(LogListTest, FailedCreationLeavesNothingBehind)
{
    // A table already in the way of the next log id makes the index fail.
    ASSERT_GE(db.ExecSql("CREATE TABLE Log_00001 (x TEXT); CREATE TABLE Log_00001_idx (y TEXT)"), 0);
    // The table name needs the new id, and the id comes from inserting the list row. The row
    // therefore exists when the later step fails, and a count of 0 shows that it was taken back.
    // The user gets one message, not one per failed step.
    EXPECT_EQ(gesLog.CreateLog("n", "d", "u"), -1);
    EXPECT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(CountLogs(), 0);
}

TEST_F(LogListTest, SetActiveLeavesExactlyOneActive)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(gesLog.CreateLog("log" + std::to_string(i), "", "u"), 0);
    ASSERT_EQ(gesLog.SetActive("2"), 0);
    EXPECT_EQ(gesLog.GetActiveId(), 2);
    ASSERT_EQ(gesLog.SetActive("3"), 0);
    EXPECT_EQ(gesLog.GetActiveId(), 3);
    // The inner query fixes the order by ID, so the text reads as logs 1, 2 and 3. Log 2 has gone
    // back to "no", which shows that activating a log also clears the one before it.
    EXPECT_EQ(Query("SELECT group_concat(active) FROM (SELECT active FROM VyrCWLogs ORDER BY ID)").Cell(0, 1),
              "no,no,yes");
}

TEST_F(LogListTest, DeletingTheActiveLogWritesABackupAndLeavesNoneActive)
{
    ASSERT_EQ(gesLog.CreateLog("Q0AAA", "", "u"), 0);
    ASSERT_EQ(gesLog.CreateLog("other", "", "u"), 0);
    AddQsos(1, 3);
    ASSERT_EQ(gesLog.SetActive("1"), 0);
    ASSERT_EQ(gesLog.DeleteLog(1), 0);
    EXPECT_EQ(gesLog.GetActiveId(), 0);
    EXPECT_EQ(gesLog.GetFirstId(), 2);
    EXPECT_FALSE(HasObject("table", "Log_00001"));
    EXPECT_FALSE(HasObject("index", "Log_00001_idx"));
    EXPECT_EQ(gesLog.lastBackupPath, dataDir + "Q0AAA");
    std::string backup = readFile(dataDir + "Q0AAA");
    // rfind with position 0 tests only the start of the text. The four line ends are the heading
    // plus three QSOs, and Q1B2 is the call of the last one, so the backup is complete.
    EXPECT_EQ(backup.rfind("ID;QsoNr;QsoFreq;QsoBand;Mode;", 0), 0u);
    EXPECT_EQ(std::count(backup.begin(), backup.end(), '\n'), 4);
    EXPECT_NE(backup.find(";Q1B2;"), std::string::npos);
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(LogListTest, BackupNamesStayInTheDataFolderAndNeverOverwrite)
{
    // Separators, colons, double quotes and line breaks each turn into one underscore, so
    // "C:\logs\q" gives two in a row after the C. Leading dots are dropped; when nothing is left,
    // as with "..", the name is built from the log id passed in, here 1.
    struct Row {
        const char *what;
        std::string logName;
        std::string file;
    } rows[] = {
        {"plain name", "Field day", "Field day"},
        {"slash", "a/b", "a_b"},
        {"parent folder", "../../etc/x", "_.._etc_x"},
        {"only dots", "..", "Log_00001"},
        {"backslash and colon", "C:\\logs\\q", "C__logs_q"},
        {"quotes", "O'Brien \"big\"", "O'Brien _big_"},
        {"line break", "a\nb", "a_b"},
        {"empty", "", "Log_00001"},
        {"1000 characters", std::string(1000, 'L'), std::string(100, 'L')},
    };
    for (const auto &r : rows)
        EXPECT_EQ(TGesLog::SafeFileName(r.logName, 1), r.file) << r.what;

    // A second log of the same name gets a numbered backup.
    writeFile(dataDir + "Field day", "user file");
    // The user's file holds the plain name, so the first backup becomes "Field day_1" and the
    // second, finding that taken as well, "Field day_2". The id is asked for each time because the
    // second log does not get the first one's id back.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(gesLog.CreateLog("Field day", "", "u"), 0);
        ASSERT_EQ(gesLog.DeleteLog(gesLog.GetFirstId()), 0);
        EXPECT_EQ(gesLog.lastBackupPath, dataDir + "Field day_" + std::to_string(i + 1));
    }
    EXPECT_EQ(readFile(dataDir + "Field day"), "user file");

    // A 1000-character name is stored whole; its backup name is cut.
    std::string longName(1000, 'L');
    ASSERT_EQ(gesLog.CreateLog(longName, "", "u"), 0);
    int id = gesLog.GetFirstId();
    std::string back;
    EXPECT_EQ(gesLog.GetLogName(id, back), 1);
    EXPECT_EQ(back, longName);
    ASSERT_EQ(gesLog.DeleteLog(id), 0);
    EXPECT_EQ(gesLog.lastBackupPath, dataDir + std::string(100, 'L'));
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(LogListTest, EightBitLogNameGivesAUtf8FileName)
{
    // One byte, E9, in Windows-1252 becomes the two bytes C3 A9 in UTF-8, so the stored name and
    // the file name differ in length.
    ASSERT_EQ(gesLog.CreateLog("Andr\xE9", "", "u"), 0);
    ASSERT_EQ(gesLog.DeleteLog(1), 0);
    // The backup's path is a path: the name's letters in UTF-8.
    EXPECT_EQ(gesLog.lastBackupPath, dataDir + "Andr\xC3\xA9");
    EXPECT_TRUE(std::filesystem::exists(dataDir + "Andr\xC3\xA9"));
}

// Found by fuzzing: a name of 84 or more characters outside ASCII was cut
// at 100 Windows-1252 bytes but took three bytes each on disk, so its backup
// (with a scratch suffix or "_n") could not be written and the log never
// deleted.
TEST_F(LogListTest, LongNameOutsideAsciiCanBeDeletedAgainAndAgain)
{
    // A dagger takes three bytes in UTF-8, so 84 of them make 252. Common file systems allow 255
    // bytes in a name, and a suffix such as "_9999" would bring it to 257; the cut has to count
    // bytes on disk, not characters.
    for (int length : {84, 100, 1000}) {
        const std::string name(static_cast<size_t>(length), '\x86'); // dagger
        std::string first;
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(gesLog.CreateLog(name, "", "u"), 0);
            ASSERT_EQ(gesLog.DeleteLog(gesLog.GetFirstId()), 0) << length;
            const std::string file = gesLog.lastBackupPath.substr(dataDir.size());
            EXPECT_LE(file.size(), 255u) << "room for _9999";
            EXPECT_TRUE(std::filesystem::exists(gesLog.lastBackupPath));
            if (i == 0)
                first = file;
            else
                EXPECT_EQ(file, first + "_1");
        }
        // Names of different lengths can be cut to the same file name. Backups left from one
        // length would make the next length's first backup a numbered one, and the "_1" check
        // would fail. E2 is the first UTF-8 byte of the dagger, so the database file is left in
        // place.
        for (const auto &e : std::filesystem::directory_iterator(dataDir))
            if (e.path().filename().string()[0] == '\xE2')
                std::filesystem::remove(e.path());
    }
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(LogListTest, ExportToANameNearTheLimitWritesItsScratchFileBesideIt)
{
    ASSERT_EQ(gesLog.CreateLog("x", "", "u"), 0);
    AddQsos(1, 2);
    // 84 daggers: 252 bytes on disk, the scratch suffix would pass 255.
    std::filesystem::create_directories(tmp.file("out"));
    const std::string target = tmp.file("out/") + vyr::cp1252ToUtf8(std::string(84, '\x86'));
    // The return value counts lines, heading included: one plus two QSOs.
    EXPECT_EQ(gesLog.ExportLog(1, target), 3);
    EXPECT_EQ(readFile(target).rfind("ID;QsoNr;", 0), 0u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.file("out")),
                            std::filesystem::directory_iterator()),
              1)
        << "the scratch file is gone";
}

TEST_F(LogListTest, FailedBackupKeepsTheLogAndTellsTheUser)
{
    ASSERT_EQ(gesLog.CreateLog("keep me", "", "u"), 0);
    AddQsos(1, 2);
    struct Row {
        const char *what;
        std::string folder;
    } rows[] = {
        {"missing folder", dataDir + "missing/folder/"},
        // The name cannot even be looked up: no endless search for a free one.
        {"folder name too long", dataDir + std::string(300, 'x') + "/"},
    };
    for (const auto &r : rows) {
        prompt.shown.clear();
        // Moves only the place for backups; the open database stays where it is. Both rows can use
        // log 1 because a failed deletion must leave it, with its two QSOs, for the next round.
        db.SetDataDir(r.folder);
        EXPECT_EQ(gesLog.DeleteLog(1), -1) << r.what;
        ASSERT_EQ(prompt.shown.size(), 1u) << r.what;
        EXPECT_NE(prompt.shown[0].find("keep me"), std::string::npos) << r.what;
        EXPECT_NE(prompt.shown[0].find("not deleted"), std::string::npos) << r.what;
        EXPECT_EQ(CountLogs(), 1) << r.what;
        EXPECT_EQ(Query("SELECT count(*) FROM Log_00001").Cell(0, 1), "2") << r.what;
    }
}

TEST_F(LogListTest, BackupsGoToTheFolderTheDatabaseWasOpenedFrom)
{
    // A main window that opens the database without setting the data
    // folder itself still gets its backups there, not in the current
    // directory.
    clVyrDB other;
    TGesLog gl;
    other.prompt = &prompt;
    ASSERT_EQ(OpenLogDatabase(other, gl, dataDir), 0);
    EXPECT_EQ(other.dataDir, dataDir);
    ASSERT_EQ(gl.CreateLog("Q0AAA", "", "u"), 0);
    ASSERT_EQ(gl.DeleteLog(gl.GetFirstId()), 0);
    EXPECT_EQ(gl.lastBackupPath, dataDir + "Q0AAA");
    EXPECT_TRUE(std::filesystem::exists(dataDir + "Q0AAA"));
}

TEST_F(LogListTest, LogRowWithoutTableCanStillBeDeleted)
{
    // Inserts the list row directly, so no Log_00001 exists. Having nothing to back up must not
    // count as a failed backup, or such a row could never be removed from the list.
    ASSERT_GE(db.ExecSql("INSERT INTO VyrCWLogs (active, name) VALUES ('no', 'orphan')"), 0);
    EXPECT_EQ(gesLog.DeleteLog(1), 0);
    EXPECT_EQ(CountLogs(), 0);
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(LogListTest, ExportWritesHeaderAndOneLinePerQso)
{
    ASSERT_EQ(gesLog.CreateLog("empty", "", "u"), 0);
    ASSERT_EQ(gesLog.CreateLog("ten", "", "u"), 0);
    // The hook runs once for each line written, the heading included, so an empty log gives one
    // call. This is a list object of its own and needs db set before it can export.
    struct Counter : TGesLog {
        int calls = 0;
        int OnLineExported(int) override { return ++calls; }
    } counting;
    counting.db = &db;
    EXPECT_EQ(counting.ExportLog(1, tmp.file("empty.txt")), 1);
    EXPECT_EQ(counting.calls, 1);
    std::string header = readFile(tmp.file("empty.txt"));
    EXPECT_EQ(header.substr(header.size() - 2), "\r\n");
    // 34 columns are joined by 33 semicolons, with none after the last. The 10 below is the length
    // of ";Comment" plus the two line end characters.
    EXPECT_EQ(std::count(header.begin(), header.end(), ';'), 33);
    EXPECT_EQ(header.rfind(";Comment\r\n"), header.size() - 10);

    AddQsos(2, 10);
    EXPECT_EQ(gesLog.ExportLog(2, tmp.file("ten.txt")), 11);
    ASSERT_EQ(gesLog.SetActive("2"), 0);
    EXPECT_EQ(gesLog.ExportActiveLog(tmp.file("active.txt")), 11);
    EXPECT_EQ(readFile(tmp.file("active.txt")), readFile(tmp.file("ten.txt")));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("ten.txt.part")));

    // Into a folder that does not exist: -1 and no file.
    EXPECT_EQ(gesLog.ExportLog(2, tmp.file("no/such/file.txt")), -1);
}

TEST_F(LogListTest, ExportLeavesFilesBesideTheTargetAlone)
{
    ASSERT_EQ(gesLog.CreateLog("x", "", "u"), 0);
    AddQsos(1, 2);
    // Both names are ones the export could pick for its scratch file. It has to pass over them
    // without writing to them, and its own scratch file must be gone afterwards.
    writeFile(tmp.file("e.txt.part"), "somebody's file");
    writeFile(tmp.file("e.txt.part1"), "another one");
    EXPECT_EQ(gesLog.ExportLog(1, tmp.file("e.txt")), 3);
    EXPECT_EQ(readFile(tmp.file("e.txt.part")), "somebody's file");
    EXPECT_EQ(readFile(tmp.file("e.txt.part1")), "another one");
    EXPECT_FALSE(std::filesystem::exists(tmp.file("e.txt.part2")));
    EXPECT_EQ(readFile(tmp.file("e.txt")).rfind("ID;QsoNr;", 0), 0u);
}

// The CSV export replaces its file through the one writer; a deleted
// log's backup is a new file beside the logs, made by the same writer.
TEST_F(LogListTest, ExportsAndBackupsGoThroughTheOneWriter)
{
    vyrtest::ExpectReplacedLikeTheWriter({"a deleted log's backup", "Field day",
                                          [&](const std::string &folder) {
                                              // The backup goes to the data folder, so that is
                                              // pointed at the folder under test and set back
                                              // before returning, also when a step failed. The
                                              // list must be empty at this point: GetFirstId has
                                              // to return the log just created, which is why "x"
                                              // is created only afterwards.
                                              db.SetDataDir(folder);
                                              const bool deleted = gesLog.CreateLog("Field day", "", "u") == 0 &&
                                                                   gesLog.DeleteLog(gesLog.GetFirstId()) == 0 &&
                                                                   gesLog.lastBackupPath == folder + "Field day";
                                              db.SetDataDir(dataDir);
                                              return deleted;
                                          },
                                          false});
    ASSERT_EQ(gesLog.CreateLog("x", "", "u"), 0);
    // The id is looked up because the deleted logs have used up the earlier ones.
    AddQsos(gesLog.GetFirstId(), 2);
    vyrtest::ExpectReplacedLikeTheWriter({"CSV export", "log.csv", [&](const std::string &folder) {
                                              return gesLog.ExportLog(gesLog.GetFirstId(), folder + "log.csv", true) == 3;
                                          }});
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(LogListTest, ExportValues)
{
    ASSERT_EQ(gesLog.CreateLog("x", "", "u"), 0);
    struct Row {
        const char *what;
        std::string comment;
        std::string exported;
    } rows[] = {
        // Found by fuzzing: "(null)" was cut out of any text. A NULL reads
        // as an empty value; text is written as it stands.
        {"the text (null)", "(null)", "(null)"},
        {"(null) inside text", "ok (null) here", "ok (null) here"},
        {"empty value", "", ""},
        {"semicolons and quotes unchanged", "a;b'c\"d", "a;b'c\"d"},
        {"line break unchanged", "one\r\ntwo", "one\r\ntwo"},
    };
    for (const auto &r : rows) {
        // Leaves only the new QSO in the table, so its comment is what ends the file.
        ASSERT_GE(db.ExecSql("DELETE FROM Log_00001"), 0);
        AddQsos(1, 1, r.comment);
        // The result is 2 even for the comment with a line break: rows are counted, not line ends
        // in the text.
        ASSERT_EQ(gesLog.ExportLog(1, tmp.file("e.txt")), 2) << r.what;
        std::string text = readFile(tmp.file("e.txt"));
        // Comment is the last column, so its value stands between the last separator and the line
        // end. For the empty value the file simply ends in a semicolon and the line end.
        std::string tail = ";" + r.exported + "\r\n";
        EXPECT_EQ(text.rfind(tail), text.size() - tail.size()) << r.what;
    }
    // QsoBand is never written: an empty value between QsoFreq (the
    // unknown band, "?") and Mode.
    std::string text = readFile(tmp.file("e.txt"));
    EXPECT_NE(text.find(";?;;A1A;"), std::string::npos);
}

TEST_F(LogListTest, NamesWithApostrophesAreStoredUnchanged)
{
    // Each of the three texts holds an apostrophe, which would end a string literal early if it
    // were pasted into the SQL as it stands. Reading them back also shows that no doubled
    // apostrophes were stored.
    ASSERT_EQ(gesLog.CreateLog("O'Brien's log", "All day's 'log'", "d'Artagnan"), 0);
    std::string name, desc;
    EXPECT_EQ(gesLog.GetLogName(1, name), 1);
    EXPECT_EQ(gesLog.GetLogDescription(1, desc), 1);
    EXPECT_EQ(name, "O'Brien's log");
    EXPECT_EQ(desc, "All day's 'log'");
}

} // namespace
