/*
 * Checks the database layer against real SQLite files: the schema and its catalogue rows, the
 * result and binding rules of ExecSql, the naming helpers, the SQL trace and files that cannot be
 * opened. SetUp only fills in paths, the prompt and a fixed clock; a test calls OpenDb itself, so
 * it can first put a trace file or a broken database in place. Statements run through db and are
 * mostly read back with Query, which sees only what was committed. ExecSql returns the number of
 * rows, 0 when a statement yields none and -1 on failure, and its messages collect in
 * prompt.shown.
 */
#include "LogDbFixture.h"
#include "logdb/DbSchema.h"

#include <filesystem>
#include <fstream>

namespace {

using vyrtest::readFile;
using vyrtest::writeFile;

// Writes a run of blanks as a number. The statements are compared byte for byte, and eight or ten
// blanks inside a literal are hard to count by eye.
std::string Blanks(int n)
{
    return std::string(n, ' ');
}

// ---- schema ----

TEST_F(LogDbTest, NewFileGetsExactlyTheFixedTablesAndNoLogTable)
{
    OpenDb();
    TResultGrid g = Query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    std::vector<std::string> names;
    // Row 0 of a result holds the column names, so data starts at row 1 and RowCount is one more
    // than the number of rows.
    for (int r = 1; r < g.RowCount(); ++r)
        names.push_back(g.Cell(0, r));
    // SQLite makes sqlite_sequence itself for the AUTOINCREMENT key of VyrCWLogs. It sorts last
    // because the default ordering puts capitals before small letters.
    EXPECT_EQ(names,
              (std::vector<std::string>{"VyrCWLogs", "VyrDbFields", "VyrDbTables", "sqlite_sequence"}));
    EXPECT_EQ(Query("SELECT count(*) FROM VyrDbTables").Cell(0, 1), "2");
    EXPECT_EQ(Query("SELECT count(*) FROM VyrDbFields").Cell(0, 1), "42");
    EXPECT_EQ(Query("SELECT count(*) FROM VyrDbFields WHERE TableName = 'LOG_'").Cell(0, 1), "34");
    EXPECT_EQ(Query("SELECT count(*) FROM VyrCWLogs").Cell(0, 1), "0");
    TResultGrid t = Query("SELECT TableName, TableDesc FROM VyrDbTables ORDER BY TableName");
    EXPECT_EQ(t.Cell(0, 1) + "|" + t.Cell(1, 1), "LOG_|Log table");
    EXPECT_EQ(t.Cell(0, 2) + "|" + t.Cell(1, 2), "VyrCWLogs|Logs table");
}

TEST_F(LogDbTest, CreatingStatementsAreByteExact)
{
    const std::string logs =
        "CREATE TABLE IF NOT EXISTS VyrCWLogs (ID INTEGER not NULL PRIMARY KEY AUTOINCREMENT" + Blanks(8) +
        ", active TEXT" + Blanks(8) + ", name TEXT" + Blanks(8) + ", description TEXT" + Blanks(8) +
        ", creation_date TEXT" + Blanks(8) + ", user_c TEXT" + Blanks(8) + ", update_date TEXT" + Blanks(8) +
        ", user_u TEXT" + Blanks(8) + ");";
    const std::string tables =
        "CREATE TABLE IF NOT EXISTS \"VyrDbTables\" (\"TableName\" CHAR(20) PRIMARY KEY" + Blanks(2) +
        "NOT NULL ,\"TableDesc\" TEXT)";
    const std::string fields =
        "CREATE TABLE IF NOT EXISTS \"VyrDbFields\" (\"TableName\" CHAR(20) NOT NULL , "
        "\"FieldNr\" INTEGER NOT NULL" +
        Blanks(10) +
        "check(typeof(\"FieldNr\") = 'integer') , \"FieldName\" CHAR(20), \"FieldDesc\" "
        "TEXT, \"FieldType\"" +
        Blanks(10) +
        "CHAR(20), \"ColumnTitle\" CHAR(20), \"UserEditable\" CHAR DEFAULT Y, PRIMARY KEY "
        "(\"TableName\", \"FieldNr\"));";
    EXPECT_EQ(kSqlCreateVyrCWLogs, logs);
    EXPECT_EQ(kSqlCreateVyrDbTables, tables);
    EXPECT_EQ(kSqlCreateVyrDbFields, fields);

    // The file keeps the statement as run, less "IF NOT EXISTS" and the
    // closing semicolon.
    auto stored = [](std::string s) {
        // "IF NOT EXISTS " with its trailing blank is 14 characters, which leaves one blank
        // between TABLE and the name.
        s.erase(s.find("IF NOT EXISTS "), 14);
        // The VyrDbTables statement has no closing semicolon, so its last character must stay.
        if (s.back() == ';')
            s.pop_back();
        return s;
    };
    OpenDb();
    EXPECT_EQ(Query("SELECT sql FROM sqlite_master WHERE name = 'VyrCWLogs'").Cell(0, 1), stored(logs));
    EXPECT_EQ(Query("SELECT sql FROM sqlite_master WHERE name = 'VyrDbTables'").Cell(0, 1), stored(tables));
    EXPECT_EQ(Query("SELECT sql FROM sqlite_master WHERE name = 'VyrDbFields'").Cell(0, 1), stored(fields));
}

TEST_F(LogDbTest, CatalogueRowsHaveTheirExactTexts)
{
    // One line per row in the order of the query: LOG_ before VyrCWLogs, then by FieldNr. Rows are
    // compared by position, so a row added here must sit at its place in that order.
    const char *expected[] = {
        "LOG_|1|ID|Ident|INT|ID|N",
        "LOG_|2|QsoNr|QSO number|INT|Number|Y",
        "LOG_|3|QsoFreq|QSO Frequency|TEXT(20)|Freq.|Y",
        "LOG_|4|QsoBand|QSO Band|TEXT(20)|Freq.|Y",
        "LOG_|5|Mode|Two way mode|TEXT(5)|Mode|Y",
        "LOG_|6|User|User name|TEXT(20)|User|Y",
        "LOG_|7|QsoStartD|QSO start date|DATE|St.Date|Y",
        "LOG_|8|QsoStartT|QSO start time|TIME|St.Time|Y",
        "LOG_|9|QsoEndD|QSO end date|DATE|EndDate|Y",
        "LOG_|10|QsoEndT|QSO end time|TIME|EndTime|Y",
        "LOG_|11|QsoSerial|QSO serial number/reference|TEXT(20)|Serial|Y",
        "LOG_|12|QsoIOTA|IOTA REFERENCE|TEXT(20)|IOTA|Y",
        "LOG_|13|MyCall|My callsign for this QSO|TEXT(20)|Call|Y",
        "LOG_|14|MyRst|My RST (the RST he gave me)|TEXT(3)|RST|Y",
        "LOG_|15|MyLoc|My locator|TEXT(6)|Loc.|Y",
        "LOG_|16|MyName|My name|TEXT(20)|Name|Y",
        "LOG_|17|MyQth|My QTH|TEXT(20)|QTH|Y",
        "LOG_|18|MyRig|My Rig brand, model|TEXT(20)|RIG|Y",
        "LOG_|19|MyPower|My Rig power in watts  (for this QSO)|FLOAT|PWR|Y",
        "LOG_|20|MyAntenna|My antenna brand and model (or homemade)|TEXT(32)|Ant.|Y",
        "LOG_|21|HisCall|His call sign|TEXT(20)|H.Call|Y",
        "LOG_|22|HisRst|His RST (the RST i gave him)|TEXT(3)|H.RST|Y",
        "LOG_|23|HisLoc|His locator|TEXT(5)|Loc.|Y",
        "LOG_|24|HisName|His name|TEXT(20)|H.Name|Y",
        "LOG_|25|HisQth|His QTH|TEXT(20)|H.QTH|Y",
        "LOG_|26|HisRig|His Rig (brand, model or homemade)|TEXT(20)|H.RIG|Y",
        "LOG_|27|HisPower|His Rig power in watts|FLOAT|H.PWR.|Y",
        "LOG_|28|HisAntenna|His Antenna brand, model or homemade|TEXT(20)|H.Ant.|Y",
        "LOG_|29|QslSent|QSL sent Y or N|TEXT(1)|QSL Sent?|Y",
        "LOG_|30|QslSentDate|Date when QSL was sent|DATE|Sent Date|Y",
        "LOG_|31|QslVia|QSL manager for contact (not mine)|TEXT(20)|VIA|Y",
        "LOG_|32|QslRecvd|QSL received Y or N|TEXT(1)|QSL Rcvd?|Y",
        "LOG_|33|QslRecvdDate|The date when i received the QSL|DATE|Recv QSL|Y",
        "LOG_|34|Comment|Any needed comment or remarks about this QSO or QRZ|TEXT|Remarks|Y",
        "VyrCWLogs|1|ID|Ident|INT|Id.|N",
        "VyrCWLogs|2|active|Log is active (yes/no)|TEXT|Active|N",
        "VyrCWLogs|3|name|Log name|TEXT|Name|Y",
        "VyrCWLogs|4|description|Log description|TEXT|Description|Y",
        "VyrCWLogs|5|creation_date|Log creation date|DATE|DteCreat.|N",
        "VyrCWLogs|6|user_c|who created the Log|TEXT|By User|N",
        "VyrCWLogs|7|update_date|Log update date|DATE|Update|N",
        "VyrCWLogs|8|user_u|Update by user|TEXT|Updt User|N",
    };
    OpenDb();
    TResultGrid g =
        Query("SELECT TableName, FieldNr, FieldName, FieldDesc, FieldType, ColumnTitle, UserEditable, "
              "typeof(FieldNr) FROM VyrDbFields ORDER BY TableName, FieldNr");
    ASSERT_EQ(g.RowCount(), 43);
    for (int r = 1; r <= 42; ++r) {
        std::string line;
        // Columns 0 to 6 form the compared line; column 7, the type of FieldNr, is checked apart.
        // Stored as text, field 10 would sort before field 2.
        for (int c = 0; c < 7; ++c)
            line += (c ? "|" : "") + g.Cell(c, r);
        EXPECT_EQ(line, expected[r - 1]);
        EXPECT_EQ(g.Cell(7, r), "integer") << line;
    }
}

TEST_F(LogDbTest, SchemaRunTwiceKeepsEditsAndRestoresDeletedRows)
{
    OpenDb();
    // One row is changed and another removed, to show the two sides of a repeated schema run: rows
    // that exist are left as they are, missing ones are added.
    ASSERT_GE(
        db.ExecSql("UPDATE VyrDbFields SET FieldDesc = 'edited' WHERE TableName = 'LOG_' AND FieldNr = 5"),
        0);
    ASSERT_GE(db.ExecSql("DELETE FROM VyrDbFields WHERE TableName = 'VyrCWLogs' AND FieldNr = 8"), 0);
    db.Close();

    clVyrDB again;
    TGesLog gl;
    again.prompt = &prompt;
    ASSERT_EQ(OpenLogDatabase(again, gl, dataDir), 0);
    EXPECT_EQ(again.CreateSchema(), 0);
    EXPECT_EQ(Query("SELECT count(*) FROM VyrDbFields").Cell(0, 1), "42");
    EXPECT_EQ(Query("SELECT count(*) FROM VyrDbTables").Cell(0, 1), "2");
    EXPECT_EQ(Query("SELECT FieldDesc FROM VyrDbFields WHERE TableName = 'LOG_' AND FieldNr = 5").Cell(0, 1),
              "edited");
    EXPECT_EQ(
        Query("SELECT FieldName FROM VyrDbFields WHERE TableName = 'VyrCWLogs' AND FieldNr = 8").Cell(0, 1),
        "user_u");
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(LogDbTest, CatalogueThatCannotBeCommittedIsReported)
{
    OpenDb();
    // Gives the next schema run a row to write; the 41 rows counted later are the 42 less this
    // one.
    ASSERT_GE(db.ExecSql("DELETE FROM VyrDbFields WHERE TableName = 'LOG_' AND FieldNr = 34"), 0);
    db.Close();
    // Another connection in the middle of a read keeps the file from
    // being written.
    sqlite3 *reader = nullptr;
    ASSERT_EQ(sqlite3_open((dataDir + "VyrCW.db").c_str(), &reader), SQLITE_OK);
    // BEGIN alone takes no lock in SQLite. The SELECT takes the shared one and the open
    // transaction keeps it until COMMIT, and that is what stops the other connection from
    // committing.
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM VyrDbFields;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    clVyrDB d;
    d.prompt = &prompt;
    // No waiting for the lock: the reader lives in this same thread and would not let go in the
    // meantime.
    d.busyTimeoutMs = 0;
    d.dbPath = dataDir + "VyrCW.db";
    d.traceFileName = tmp.file("none.txt");
    ASSERT_EQ(d.Open(), 0);
    // The rows of VyrDbTables and the catalogue's commit could not be
    // written: one message for them all, naming the file.
    EXPECT_EQ(prompt.shown, std::vector<std::string>{"database is locked\n" + dataDir + "VyrCW.db"});
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    EXPECT_EQ(d.ExecSql("SELECT count(*) FROM VyrDbFields"), 1);
    EXPECT_EQ(d.result.Cell(0, 1), "41");
    // The next schema run adds the missing row; a failure there would not
    // be told a second time.
    EXPECT_EQ(d.CreateSchema(), 0);
    EXPECT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(d.ExecSql("SELECT count(*) FROM VyrDbFields"), 1);
    EXPECT_EQ(d.result.Cell(0, 1), "42");
}

TEST_F(LogDbTest, FieldDefsOfBothKeys)
{
    OpenDb();
    // Filled three times without being cleared here: each call replaces the contents, and an
    // unknown table leaves the list empty.
    TVyrDbFieldList list;
    ASSERT_EQ(db.GetFieldDefs("LOG_", list), 34);
    ASSERT_EQ(list.size(), 34u);
    EXPECT_EQ(list.front()->FieldNr, 1);
    EXPECT_EQ(list.front()->FieldName, "ID");
    EXPECT_FALSE(list.front()->UserEditable);
    EXPECT_EQ(list.back()->FieldNr, 34);
    EXPECT_EQ(list.back()->FieldName, "Comment");
    EXPECT_EQ(list.back()->FieldType, "TEXT");
    EXPECT_EQ(list.back()->ColumnTitle, "Remarks");
    EXPECT_TRUE(list.back()->UserEditable);
    EXPECT_EQ(db.GetFieldDefs("VyrCWLogs", list), 8);
    EXPECT_EQ(list[6]->FieldName, "update_date");
    EXPECT_EQ(db.GetFieldDefs("nothing", list), 0);
    EXPECT_TRUE(list.empty());
}

// ---- result table contract ----

TEST_F(LogDbTest, ResultTableContract)
{
    OpenDb();
    // Cell takes the column first and the row second. Two rows make ExecSql return 2 while
    // RowCount is 3, the title row included.
    ASSERT_EQ(db.ExecSql("SELECT 'a' AS x, NULL AS y UNION ALL SELECT 'b', 'c'"), 2);
    EXPECT_EQ(db.result.ColCount(), 2);
    EXPECT_EQ(db.result.RowCount(), 3);
    EXPECT_EQ(db.result.Cell(0, 0), "x");
    EXPECT_EQ(db.result.Cell(1, 0), "y");
    EXPECT_EQ(db.result.Cell(1, 1), "") << "NULL reads as the empty text";
    EXPECT_EQ(db.result.Cell(1, 2), "c");

    // A statement without rows: one row, cell (0, 1) empty, read as 0.
    ASSERT_EQ(db.ExecSql("UPDATE VyrCWLogs SET active = 'no' WHERE 0"), 0);
    EXPECT_EQ(db.result.RowCount(), 1);
    EXPECT_EQ(db.result.Cell(0, 1), "");
    EXPECT_EQ(db.result.CellInt(0, 1, 0), 0);

    // A failing statement: one message with the engine's text, -1, the
    // grid keeps the previous result.
    ASSERT_EQ(db.ExecSql("SELECT 'kept'"), 1);
    EXPECT_EQ(db.ExecSql("SELECT * FROM NoSuchTable"), -1);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0], "no such table: NoSuchTable");
    EXPECT_EQ(db.LastError(), "no such table: NoSuchTable");
    EXPECT_EQ(db.result.Cell(0, 1), "kept");

    TResultGrid copy;
    EXPECT_EQ(db.CopyResultToGrid(copy), 0);
    EXPECT_EQ(copy.Cell(0, 1), "kept");
}

TEST_F(LogDbTest, ValuesAreBoundNeverPasted)
{
    OpenDb();
    // Values that could break or change the statement if pasted into it. The last one is built
    // with its length, 3, because a plain literal would end at the NUL.
    struct Row {
        const char *what;
        std::string value;
    } rows[] = {
        {"apostrophe", "O'Brien"},
        {"statement in a value", "x'); DROP TABLE VyrCWLogs; --"},
        {"quotes and semicolons", "\"a\";'b';"},
        {"line breaks", "line1\r\nline2\n"},
        {"8-bit text", "Andr\xE9 \x80"},
        {"embedded NUL", std::string("a\0b", 3)},
    };
    for (const auto &r : rows) {
        ASSERT_GE(db.ExecSql("INSERT INTO VyrCWLogs (name) VALUES (?)", {r.value}), 0) << r.what;
        // Taken from db at once: SQLite keeps the last insert id per connection, so the one inside
        // Query could not supply it.
        long long id = db.LastInsertId();
        TResultGrid g = Query("SELECT name FROM VyrCWLogs WHERE ID = ?", {id});
        EXPECT_EQ(g.Cell(0, 1), r.value) << r.what;
    }
    EXPECT_EQ(Query("SELECT count(*) FROM VyrCWLogs").Cell(0, 1), "6");

    // Parameter and value counts must match.
    EXPECT_EQ(db.ExecSql("SELECT ?", {}), -1);
    // Too many values are refused like too few, each with one message of its own, hence the two in
    // prompt.shown.
    EXPECT_EQ(db.ExecSql("SELECT 1", {std::string("extra")}), -1);
    EXPECT_EQ(prompt.shown.size(), 2u);

    std::string s = "O'Brien's";
    EXPECT_EQ(clVyrDB::StripQuotes(s), 0);
    EXPECT_EQ(s, "O Brien s");
}

TEST_F(LogDbTest, SeveralStatementsRunInOrderAndStopAtTheFirstFailure)
{
    OpenDb();
    // The first insert is not rolled back when the second statement fails, and the third is not
    // run, so only "a" is found.
    EXPECT_EQ(db.ExecSql("INSERT INTO VyrCWLogs (name) VALUES ('a'); INSERT INTO Nope VALUES (1); "
                         "INSERT INTO VyrCWLogs (name) VALUES ('c');"),
              -1);
    EXPECT_EQ(Query("SELECT group_concat(name) FROM VyrCWLogs").Cell(0, 1), "a");
}

TEST_F(LogDbTest, InterruptOnAnIdleConnectionHasNoLastingEffect)
{
    OpenDb();
    // An interrupt with nothing running must not linger and abort the next statement. An object
    // that was not opened accepts Interrupt and Close too and returns 0.
    EXPECT_EQ(db.Interrupt(), 0);
    EXPECT_EQ(db.ExecSql("SELECT 1"), 1);
    clVyrDB closed;
    EXPECT_EQ(closed.Interrupt(), 0);
    EXPECT_EQ(closed.Close(), 0);
}

TEST_F(LogDbTest, DeleteRowBindsTheId)
{
    OpenDb();
    ASSERT_GE(db.ExecSql("INSERT INTO VyrCWLogs (name) VALUES ('a'), ('b')"), 0);
    EXPECT_EQ(db.DeleteRow("VyrCWLogs", "1"), 0);
    // Bound as one value, this text equals no ID and deletes nothing; pasted into the statement it
    // would empty the table. The return is 0 although no row matched.
    EXPECT_EQ(db.DeleteRow("VyrCWLogs", "1 OR 1=1"), 0);
    EXPECT_EQ(Query("SELECT group_concat(name) FROM VyrCWLogs").Cell(0, 1), "b");
}

TEST(LogDbHelpers, QuoteIdentAndTableNames)
{
    // Letters, digits and underscores pass unchanged unless a digit comes first. Other names are
    // put in double quotes with inner quotes doubled, and the empty name becomes two quotes.
    struct Row {
        const char *what;
        std::string in, out;
    } rows[] = {
        {"plain name", "QsoNr", "QsoNr"},
        {"underscore and digits", "My_Call2", "My_Call2"},
        {"blank", "My Call", "\"My Call\""},
        {"embedded quote doubled", "a\"b", "\"a\"\"b\""},
        {"statement", "x; DROP TABLE t", "\"x; DROP TABLE t\""},
        {"leading digit", "1abc", "\"1abc\""},
        {"empty", "", "\"\""},
    };
    for (const auto &r : rows)
        EXPECT_EQ(QuoteIdent(r.in), r.out) << r.what;
    // Ids are padded to five digits, and longer ones are not cut: 100000 keeps its six.
    EXPECT_EQ(LogTableName(3), "Log_00003");
    EXPECT_EQ(LogTableName(100000), "Log_100000");
    EXPECT_EQ(FormatUtcStamp(1551794820), "05/03/2019 14:07");
    EXPECT_EQ(FormatUtcStamp(0), "01/01/1970 00:00");
}

// ---- SQL trace ----

TEST_F(LogDbTest, TraceOffWithoutItsFile)
{
    // The trace is switched on by its file being present at Open. Without it ExecSql writes no
    // trace and does not create the file.
    OpenDb();
    EXPECT_FALSE(db.traceOn);
    db.ExecSql("SELECT 1");
    EXPECT_FALSE(std::filesystem::exists(db.traceFileName));
}

TEST_F(LogDbTest, TraceAppendsStatementsAfterOpen)
{
    // Has to exist before OpenDb, which decides on tracing. The old line must still come first
    // afterwards, as the trace appends.
    writeFile(db.traceFileName, "old line\n");
    OpenDb();
    ASSERT_TRUE(db.traceOn);
    db.ExecSql("SELECT name FROM VyrCWLogs WHERE name = ?", {std::string("secret value")});
    db.Close();
    std::string text = readFile(db.traceFileName);
    EXPECT_EQ(text.rfind("old line\n", 0), 0u);
    // Open's own schema run is not traced, OpenLogDatabase's second run is.
    EXPECT_EQ(text.find("CREATE TABLE IF NOT EXISTS VyrCWLogs"),
              text.rfind("CREATE TABLE IF NOT EXISTS VyrCWLogs"));
    // find and rfind are also equal when the text is missing, both npos, so this check is needed
    // to prove exactly one occurrence.
    EXPECT_NE(text.find("CREATE TABLE IF NOT EXISTS VyrCWLogs"), std::string::npos);
    EXPECT_NE(text.find(";SELECT name FROM VyrCWLogs WHERE name = ?\n"), std::string::npos);
    EXPECT_EQ(text.find("secret value"), std::string::npos) << "bound values stay out of the trace";
    // Lines start with a UTC stamp "dd/mm/yyyy hh:nn;".
    size_t at = text.find("\n") + 1;
    // The stamp takes 16 characters, indexes 0 to 15, so the semicolon sits at 16; index 2 is the
    // slash after the day.
    EXPECT_EQ(text[at + 2], '/');
    EXPECT_EQ(text[at + 16], ';');
}

TEST_F(LogDbTest, TraceRotatesAboveTwoMiB)
{
    // 2 MiB is 2 * 1024 * 1024 = 2097152 bytes. The two sizes sit on either side of the limit, and
    // the limit itself still counts as small enough.
    struct Row {
        const char *what;
        long size;
        bool rotated;
    } rows[] = {
        {"exactly 2 MiB is appended to", 2097152, false},
        {"one byte more is rotated", 2097153, true},
    };
    for (const auto &r : rows) {
        std::string old = tmp.file("VyrCWDB.001");
        writeFile(old, "older generation");
        writeFile(db.traceFileName, std::string(r.size, 'x'));
        clVyrDB d;
        d.traceFileName = db.traceFileName;
        d.dbPath = dataDir + "VyrCW.db";
        ASSERT_EQ(d.Open(), 0);
        EXPECT_TRUE(d.traceOn) << r.what;
        d.ExecSql("SELECT 42");
        d.Close();
        std::string now = readFile(db.traceFileName);
        if (r.rotated) {
            EXPECT_EQ(std::filesystem::file_size(old), static_cast<uintmax_t>(r.size)) << r.what;
            // "SELECT 42" and its newline are 10 characters, so the statement is the last line of
            // the fresh trace.
            EXPECT_EQ(now.rfind("SELECT 42"), now.size() - 10) << r.what;
            EXPECT_LT(now.size(), 100u) << r.what;
        } else {
            EXPECT_EQ(readFile(old), "older generation") << r.what;
            // One traced line is 27 bytes: 16 for the stamp, 1 for the semicolon, 10 for the
            // statement and its newline. The sum also shows that Open added no lines of its own.
            EXPECT_EQ(now.size(), static_cast<size_t>(r.size) + 27) << r.what;
        }
    }
}

// ---- files that are no database, locks ----

TEST_F(LogDbTest, DamagedOrForeignFileIsReportedAndLeftAlone)
{
    // A real database whose header was overwritten.
    std::string damaged;
    {
        // The inner scope destroys the connection before the file is read, so its bytes are final.
        clVyrDB d;
        d.dbPath = tmp.file("good.db");
        ASSERT_EQ(d.Open(), 0);
    }
    damaged = readFile(tmp.file("good.db"));
    // An SQLite file starts with a fixed text of 16 bytes. The replacement has 16 too, so the
    // bytes behind it keep their places.
    damaged.replace(0, 16, "garbage garbage!");

    struct Row {
        const char *what;
        std::string bytes;
    } rows[] = {
        {"a text file", "QSO list\r\nQ0AA;599\r\n"},
        {"random bytes", std::string("\x01\x02\xFF\x00\x10\x99", 6) + std::string(5000, '\x7F')},
        {"damaged database header", damaged},
    };
    for (const auto &r : rows) {
        std::string path = dataDir + "VyrCW.db";
        writeFile(path, r.bytes);
        FakePrompt p;
        clVyrDB d;
        TGesLog gl;
        d.prompt = &p;
        int res = OpenLogDatabase(d, gl, dataDir);
        EXPECT_NE(res, 0) << r.what;
        EXPECT_FALSE(d.isOpen) << r.what;
        // gl is tied to the database only when the open succeeds, so a null here tells that there
        // is none.
        EXPECT_EQ(gl.db, nullptr) << r.what;
        ASSERT_FALSE(p.shown.empty()) << r.what;
        EXPECT_EQ(p.shown.back(), "Database Open error (VyrCW.db): file is not a database\n" + path)
            << r.what;
        EXPECT_EQ(readFile(path), r.bytes) << r.what << ": the file must stay untouched";
        EXPECT_FALSE(std::filesystem::exists(path + "-journal")) << r.what;
    }
}

TEST_F(LogDbTest, FileThatCannotBeOpenedIsReported)
{
    std::filesystem::create_directory(dataDir + "VyrCW.db"); // a folder in its place
    int res = OpenLogDatabase(db, gesLog, dataDir);
    EXPECT_LT(res, 0);
    ASSERT_EQ(prompt.shown.size() >= 1, true);
    // Only the start is compared, since the engine's own reason follows it.
    EXPECT_EQ(prompt.shown.back().rfind("Database Open error (VyrCW.db): ", 0), 0u);
    EXPECT_NE(kDbOpenFailedExitCode, 0);
}

} // namespace
