/*
 * Brings an opened database file up to the tables and catalogue rows the program needs.
 * CreateSchema runs the three creating statements, fills VyrDbTables with two rows and VyrDbFields
 * from kCatalogue, and can run again on a finished file because existing tables and rows are left
 * alone. On a read-only file it just looks for the tables. A table that cannot be made ends the
 * run with -1, while a row that cannot be added is reported and passed over. The statements go
 * through ExecSql, so they overwrite the connection's result grid.
 */
#include "logdb/DbSchema.h"
#include "logdb/Db_utl.h"

#include <sqlite3.h>

// SQLite keeps the column text with its blanks in sqlite_master, so a change of spacing here makes
// new files differ from existing ones. AUTOINCREMENT keeps the ID of a deleted log from being
// given out again.
const char *const kSqlCreateVyrCWLogs =
    "CREATE TABLE IF NOT EXISTS VyrCWLogs (ID INTEGER not NULL PRIMARY KEY AUTOINCREMENT        , active "
    "TEXT  "
    "      , name TEXT        , description TEXT        , creation_date TEXT        , user_c TEXT        , "
    "update_date TEXT        , user_u TEXT        );";

// The primary key on TableName is what lets INSERT OR IGNORE skip a row that is there already.
const char *const kSqlCreateVyrDbTables =
    "CREATE TABLE IF NOT EXISTS \"VyrDbTables\" (\"TableName\" CHAR(20) "
    "PRIMARY KEY  NOT NULL ,\"TableDesc\" TEXT)";

// TableName and FieldNr together are the key, so LOG_ and VyrCWLogs can both number their fields
// from 1. GetFieldDefs reads these columns by position, so their order matters.
const char *const kSqlCreateVyrDbFields = "CREATE TABLE IF NOT EXISTS \"VyrDbFields\" (\"TableName\" "
                                          "CHAR(20) NOT NULL , \"FieldNr\" INTEGER NOT NULL  "
                                          "        check(typeof(\"FieldNr\") = 'integer') , \"FieldName\" "
                                          "CHAR(20), \"FieldDesc\" TEXT, \"FieldType\"  "
                                          "        CHAR(20), \"ColumnTitle\" CHAR(20), \"UserEditable\" CHAR "
                                          "DEFAULT Y, PRIMARY KEY (\"TableName\", "
                                          "\"FieldNr\"));";

// The members stand in the column order of VyrDbFields. A text changed here reaches only files
// that lack the row: where LOG_ 4 exists already, its insert is ignored.
const TCatalogueRow kCatalogue[] = {
    {"LOG_", 1, "ID", "Ident", "INT", "ID", "N"},
    {"LOG_", 2, "QsoNr", "QSO number", "INT", "Number", "Y"},
    {"LOG_", 3, "QsoFreq", "QSO Frequency", "TEXT(20)", "Freq.", "Y"},
    {"LOG_", 4, "QsoBand", "QSO Band", "TEXT(20)", "Freq.", "Y"},
    {"LOG_", 5, "Mode", "Two way mode", "TEXT(5)", "Mode", "Y"},
    {"LOG_", 6, "User", "User name", "TEXT(20)", "User", "Y"},
    {"LOG_", 7, "QsoStartD", "QSO start date", "DATE", "St.Date", "Y"},
    {"LOG_", 8, "QsoStartT", "QSO start time", "TIME", "St.Time", "Y"},
    {"LOG_", 9, "QsoEndD", "QSO end date", "DATE", "EndDate", "Y"},
    {"LOG_", 10, "QsoEndT", "QSO end time", "TIME", "EndTime", "Y"},
    {"LOG_", 11, "QsoSerial", "QSO serial number/reference", "TEXT(20)", "Serial", "Y"},
    {"LOG_", 12, "QsoIOTA", "IOTA REFERENCE", "TEXT(20)", "IOTA", "Y"},
    {"LOG_", 13, "MyCall", "My callsign for this QSO", "TEXT(20)", "Call", "Y"},
    {"LOG_", 14, "MyRst", "My RST (the RST he gave me)", "TEXT(3)", "RST", "Y"},
    {"LOG_", 15, "MyLoc", "My locator", "TEXT(6)", "Loc.", "Y"},
    {"LOG_", 16, "MyName", "My name", "TEXT(20)", "Name", "Y"},
    {"LOG_", 17, "MyQth", "My QTH", "TEXT(20)", "QTH", "Y"},
    {"LOG_", 18, "MyRig", "My Rig brand, model", "TEXT(20)", "RIG", "Y"},
    {"LOG_", 19, "MyPower", "My Rig power in watts  (for this QSO)", "FLOAT", "PWR", "Y"},
    {"LOG_", 20, "MyAntenna", "My antenna brand and model (or homemade)", "TEXT(32)", "Ant.", "Y"},
    {"LOG_", 21, "HisCall", "His call sign", "TEXT(20)", "H.Call", "Y"},
    {"LOG_", 22, "HisRst", "His RST (the RST i gave him)", "TEXT(3)", "H.RST", "Y"},
    {"LOG_", 23, "HisLoc", "His locator", "TEXT(5)", "Loc.", "Y"},
    {"LOG_", 24, "HisName", "His name", "TEXT(20)", "H.Name", "Y"},
    {"LOG_", 25, "HisQth", "His QTH", "TEXT(20)", "H.QTH", "Y"},
    {"LOG_", 26, "HisRig", "His Rig (brand, model or homemade)", "TEXT(20)", "H.RIG", "Y"},
    {"LOG_", 27, "HisPower", "His Rig power in watts", "FLOAT", "H.PWR.", "Y"},
    {"LOG_", 28, "HisAntenna", "His Antenna brand, model or homemade", "TEXT(20)", "H.Ant.", "Y"},
    {"LOG_", 29, "QslSent", "QSL sent Y or N", "TEXT(1)", "QSL Sent?", "Y"},
    {"LOG_", 30, "QslSentDate", "Date when QSL was sent", "DATE", "Sent Date", "Y"},
    {"LOG_", 31, "QslVia", "QSL manager for contact (not mine)", "TEXT(20)", "VIA", "Y"},
    {"LOG_", 32, "QslRecvd", "QSL received Y or N", "TEXT(1)", "QSL Rcvd?", "Y"},
    {"LOG_", 33, "QslRecvdDate", "The date when i received the QSL", "DATE", "Recv QSL", "Y"},
    {"LOG_", 34, "Comment", "Any needed comment or remarks about this QSO or QRZ", "TEXT", "Remarks", "Y"},
    {"VyrCWLogs", 1, "ID", "Ident", "INT", "Id.", "N"},
    {"VyrCWLogs", 2, "active", "Log is active (yes/no)", "TEXT", "Active", "N"},
    {"VyrCWLogs", 3, "name", "Log name", "TEXT", "Name", "Y"},
    {"VyrCWLogs", 4, "description", "Log description", "TEXT", "Description", "Y"},
    {"VyrCWLogs", 5, "creation_date", "Log creation date", "DATE", "DteCreat.", "N"},
    {"VyrCWLogs", 6, "user_c", "who created the Log", "TEXT", "By User", "N"},
    {"VyrCWLogs", 7, "update_date", "Log update date", "DATE", "Update", "N"},
    {"VyrCWLogs", 8, "user_u", "Update by user", "TEXT", "Updt User", "N"},
};
const std::size_t kCatalogueSize = sizeof kCatalogue / sizeof kCatalogue[0];

// A statement that fails while the schema is made fails alike for the rest
// (a read-only file, a full disk, a folder that may not be written): from
// the opening on, the schema runs show their first error only, with the
// file it concerns.
class TSchemaErrors {
public:
    // The former mode is saved rather than assumed off, so a run inside another one leaves the
    // outer mode on.
    explicit TSchemaErrors(clVyrDB &db) : db_(db), saved_(db.firstErrorOnly_) { db_.firstErrorOnly_ = true; }
    // Runs on each way out of CreateSchema, early returns included.
    ~TSchemaErrors() { db_.firstErrorOnly_ = saved_; }

private:
    clVyrDB &db_;
    bool saved_;
};

// Returns 0 when the tables can be used and -1 when not; Open closes the connection again on -1.
int clVyrDB::CreateSchema()
{
    TSchemaErrors once(*this);
    // A file we may only read is used as it is, when its tables are there.
    readOnly = db && sqlite3_db_readonly(db, "main") == 1;
    // SQLite opens a write-protected file read-only even when asked for read and write, so the
    // open succeeds and the state shows here. Without a connection readOnly is false, and the
    // first ExecSql below fails.
    if (readOnly) {
        for (const char *table : {"VyrCWLogs", "VyrDbTables", "VyrDbFields"})
            if (!TableExists(table)) {
                // Sets lastError, which Open keeps for its caller.
                ReportError("attempt to write a readonly database");
                return -1;
            }
        return 0;
    }
    try {
        if (ExecSql(kSqlCreateVyrCWLogs) < 0)
            return -1;
        if (ExecSql(kSqlCreateVyrDbTables) < 0)
            return -1;
        // The result is not looked at: a failure goes to ReportError and the run goes on.
        ExecSql("INSERT OR IGNORE INTO \"VyrDbTables\" VALUES(?,?);",
                {std::string("LOG_"), std::string("Log table")});
        ExecSql("INSERT OR IGNORE INTO \"VyrDbTables\" VALUES(?,?);",
                {std::string("VyrCWLogs"), std::string("Logs table")});
        // A CREATE returns no rows, so r is 0 on success, and it stays the result even when rows
        // below fail to go in.
        int r = ExecSql(kSqlCreateVyrDbFields);
        if (r < 0)
            return -1;
        // Existing rows win, even edited ones; only missing rows come back.
        // One transaction, so a new file costs one sync instead of 42.
        bool grouped = Run("BEGIN") == 0;
        // If BEGIN failed, each insert commits by itself.
        for (const TCatalogueRow &row : kCatalogue)
            ExecSql("INSERT OR IGNORE INTO \"VyrDbFields\" VALUES(?,?,?,?,?,?,?);",
                    {std::string(row.TableName), static_cast<long long>(row.FieldNr),
                     std::string(row.FieldName), std::string(row.FieldDesc), std::string(row.FieldType),
                     std::string(row.ColumnTitle), std::string(row.UserEditable)});
        // A commit that fails (the other program still reading) loses the
        // rows: say so like any failing insert.
        if (grouped && ExecSql("COMMIT") < 0)
            Run("ROLLBACK");
        return r;
    } catch (...) {
        return -1;
    }
}
