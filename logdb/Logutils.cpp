/*
 * Keeps the logs of the database and saves QSOs into them. Each log is a row of VyrCWLogs plus a
 * table named from that row's id, so creating and deleting handle both inside one transaction.
 * OpenLogDatabase must succeed before the TGesLog operations can work, because it hands them the
 * database. A click on the save button runs through TQsoPanel, which settles the active log, asks
 * its questions, stamps missing times and then calls SaveQso. Failures come back as negative
 * numbers instead of exceptions, except in the id lookups that answer 0.
 */
#include "logdb/Logutils.h"

#include "logdb/CsvText.h"
#include "platform/PathText.h"
#include "platform/ReplaceFile.h"

#include <climits>
#include <filesystem>
#include <system_error>

namespace {

// CreateLog and ExportLog both take their columns from this query, so FieldNr decides the column
// order of new tables and of exported files.
const char *const kCatalogueFieldsSql =
    "SELECT FieldName FROM VyrDbFields where TableName = 'LOG_' order by FieldNr ; ";

// Reads the log's field names from the catalogue; -1 when the query failed.
int ReadLogFields(clVyrDB &db, std::vector<std::string> &names)
{
    TResultGrid g;
    // Row 0 of the grid holds the column titles, so the names start at row 1. A failed query gives
    // a negative n and the loop adds nothing.
    int n = db.ExecSqlToGrid(kCatalogueFieldsSql, {}, g);
    for (int row = 1; row <= n; ++row)
        names.push_back(g.Cell(0, row));
    return n;
}

// A file name takes at most this many bytes on disk (UTF-8).
constexpr size_t kMaxNameBytes = 255;

enum class TPathState { Free, Taken, Unknown };

// A dangling link counts as taken; an error that is not "no such file"
// (a name too long, a folder we may not search) leaves it unknown.
TPathState PathState(const std::string &path)
{
    std::error_code ec;
    auto st = std::filesystem::symlink_status(path, ec);
    // Tested before ec, because a missing path can set ec as well and would otherwise count as
    // Unknown.
    if (st.type() == std::filesystem::file_type::not_found)
        return TPathState::Free;
    return ec ? TPathState::Unknown : TPathState::Taken;
}

} // namespace

// The substr calls turn "05/03/2024 14:30" into "2024030514:30", which sorts correctly as text.
// Logs updated in the same minute fall back to the higher id first.
const char *const kLogListSql =
    "SELECT id AS id, active, name, description, creation_date, user_c, update_date, user_u FROM VyrcwLogs "
    "ORDER BY "
    "substr(update_date, 7, 4) || substr(update_date, 4, 2) || substr(update_date, 1, 2) || "
    "substr(update_date, 12, 5) desc, id desc";

int TGesLog::OnRowImported(int)
{
    return 0;
}
int TGesLog::OnLineExported(int)
{
    return 0;
}

// Returns 0 on success, not the new id. Exceptions are turned into -1 so that none reaches the
// caller.
int TGesLog::CreateLog(const std::string &name, const std::string &description, const std::string &user)
{
    try {
        if (!db)
            return -1;
        // The clock is read once, so a new log has identical creation and update stamps.
        std::string now = FormatUtcStamp(clock());
        // Row, table and index go in together: a failure leaves no log row
        // without its table.
        return db->InTransaction([&]() -> int {
            if (db->ExecSql("INSERT INTO VyrCWLogs (active, name, description, creation_date, user_c, "
                            "update_date, user_u) VALUES ('no', ?, ?, ?, ?, ?, ?)",
                            {name, description, now, user, now, user}) < 0)
                return -1;
            // Must be read before another insert runs: this id names the log's table and is the
            // only link between row and table.
            long long id = db->LastInsertId();
            std::vector<std::string> fields;
            ReadLogFields(*db, fields);
            std::string columns;
            // Starts at 1 because the first catalogue field is the ID, which the CREATE TABLE text
            // declares itself as the key. The other fields become TEXT columns.
            for (size_t i = 1; i < fields.size(); ++i)
                columns += ", " + QuoteIdent(fields[i]) + " TEXT";
            std::string table = LogTableName(id);
            std::string sql = "CREATE TABLE IF NOT EXISTS " + table +
                              " (ID INTEGER not NULL PRIMARY KEY AUTOINCREMENT " + columns + " );" +
                              std::string(20, ' ') + "CREATE UNIQUE INDEX IF NOT EXISTS '" + table +
                              "_idx' ON '" + table + "' ('ID' ASC);";
            return db->ExecSql(sql) < 0 ? -1 : 0;
        });
    } catch (...) {
        return -1;
    }
}

std::string TGesLog::SafeFileName(const std::string &logName, int id)
{
    std::string out;
    // The bytes are taken as unsigned; as signed chars, accented letters would be negative, pass
    // the test for being below 0x20 and turn into "_".
    for (unsigned char ch : logName) {
        if (ch < 0x20 || ch == 0x7F || ch == '/' || ch == '\\' || ch == ':' || ch == '*' || ch == '?' ||
            ch == '"' || ch == '<' || ch == '>' || ch == '|')
            out += '_';
        else
            out += static_cast<char>(ch);
    }
    // No hidden files, no "." or "..".
    size_t dots = out.find_first_not_of('.');
    out.erase(0, dots == std::string::npos ? out.size() : dots);
    if (out.size() > 100)
        out.resize(100);
    // On disk the name is UTF-8, up to three bytes a character, and may
    // take a "_9999" (the writer shortens its own scratch name to fit).
    const size_t maxBytes = kMaxNameBytes - (1 + std::to_string(kMaxBackupSuffix).size());
    size_t bytes = 0, keep = 0;
    for (; keep < out.size(); ++keep) {
        // Measuring one character at a time makes the cut fall between characters, never inside a
        // UTF-8 sequence.
        bytes += vyr::pathFromText(out.substr(keep, 1)).size();
        if (bytes > maxBytes)
            break;
    }
    out.resize(keep);
    // Done after both cuts, since a cut can leave a space or dot at the end, and Windows drops
    // those from file names.
    while (!out.empty() && (out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    if (out.empty())
        out = LogTableName(id);
    return out;
}

// Tries the plain name first, then "_1", "_2" and so on, so an earlier backup is not overwritten.
// An empty result means no usable path, which DeleteLog treats as a failed backup. The caller must
// have checked db.
std::string TGesLog::UniqueBackupPath(const std::string &logName, int id) const
{
    std::string base = db->dataDir + vyr::pathFromText(SafeFileName(logName, id));
    std::string path = base;
    for (int n = 1; n <= kMaxBackupSuffix; ++n) {
        switch (PathState(path)) {
        case TPathState::Free:
            return path;
        // Gives up instead of trying another number: a path whose state cannot be read might
        // belong to an existing file.
        case TPathState::Unknown:
            return {};
        case TPathState::Taken:
            path = base + "_" + std::to_string(n);
            break;
        }
    }
    return {};
}

// The order is backup, table, row. A failure at any step returns -1 from the transaction, so the
// log is not half deleted.
int TGesLog::DeleteLog(int id)
{
    try {
        if (!db)
            return -1;
        lastBackupPath.clear();
        // Filled inside the transaction but shown after it, so the write lock is not held while a
        // message box waits for the user.
        std::string name, failedPath;
        std::string table = LogTableName(id);
        // Backup and deletion under one write lock: nothing the other
        // program writes in between can miss the backup.
        int r = db->InTransaction([&]() -> int {
            GetLogName(id, name);
            // A log row left without its table has nothing to back up.
            if (db->TableExists(table)) {
                std::string path = UniqueBackupPath(name, id);
                // Values are not quoted here, so the backup holds the cells as the grid gives
                // them.
                if (path.empty() || ExportLog(id, path) < 0) {
                    failedPath = path.empty() ? db->dataDir + vyr::pathFromText(SafeFileName(name, id)) : path;
                    return -1;
                }
                lastBackupPath = path;
            }
            if (db->ExecSql("DROP TABLE IF EXISTS " + table) < 0)
                return -1;
            return db->ExecSql("DELETE FROM VyrCWLogs WHERE ID = ?", {static_cast<long long>(id)}) < 0 ? -1
                                                                                                       : 0;
        });
        // failedPath is set only when the backup failed; for other errors it stays empty and no
        // second message follows the engine's own.
        if (!failedPath.empty() && db->prompt)
            db->prompt->ShowMessage("The backup of the log \"" + name + "\" could not be written to " +
                                    vyr::textFromPath(failedPath) + "; the log was not deleted.");
        return r;
    } catch (...) {
        return -1;
    }
}

int TGesLog::SetActive(const std::string &id)
{
    try {
        if (!db)
            return -1;
        long long n = 0;
        // A numeric id is bound as an integer to compare with the integer key; other text is bound
        // unchanged.
        TDbValue key = ParseInt(id, n) ? TDbValue(n) : TDbValue(id);
        // Both flags change together, so no reader sees two or zero active
        // logs in between.
        return db->InTransaction([&]() -> int {
            if (db->ExecSql("update VyrCWLogs set active = 'no' where active = 'yes'") < 0)
                return -1;
            return db->ExecSql("update VyrCWLogs set active = 'yes' where ID = ?", {key}) < 0 ? -1 : 0;
        });
    } catch (...) {
        return -1;
    }
}

// Answers 0 both when no log is active and when the query fails. ActiveLogForSaving tells the two
// apart.
int TGesLog::GetActiveId()
{
    if (!db)
        return 0;
    TResultGrid g;
    if (db->ExecSqlToGrid("select id from VyrCWLogs where active = 'yes'", {}, g) < 0)
        return 0;
    return static_cast<int>(g.CellInt(0, 1, 0));
}

int TGesLog::GetFirstId()
{
    if (!db)
        return 0;
    TResultGrid g;
    // There is no ORDER BY, so "first" means whichever row the engine returns first.
    if (db->ExecSqlToGrid("SELECT id FROM VyrCWLogs limit 1", {}, g) < 0)
        return 0;
    return static_cast<int>(g.CellInt(0, 1, 0));
}

// Shared by the name and description lookups; sql needs exactly one placeholder, for the id.
// Returns the row count, so 0 means no such log and leaves out empty, and -1 means failure.
int TGesLog::ReadOneText(const char *sql, int id, std::string &out)
{
    try {
        out.clear();
        if (!db)
            return -1;
        TResultGrid g;
        int n = db->ExecSqlToGrid(sql, {static_cast<long long>(id)}, g);
        if (n > 0)
            out = g.Cell(0, 1);
        return n;
    } catch (...) {
        return -1;
    }
}

int TGesLog::GetLogName(int id, std::string &name)
{
    return ReadOneText("SELECT name FROM VyrCWLogs where id = ?", id, name);
}

int TGesLog::GetLogDescription(int id, std::string &description)
{
    return ReadOneText("SELECT description FROM VyrCWLogs where id = ?", id, description);
}

// Reads the whole log into memory before opening the file, so a failed query touches nothing on
// disk. Each failure after the db check leaves its reason in lastExportProblem.
int TGesLog::ExportLog(int id, const std::string &path, bool quoteValues)
{
    lastExportProblem.clear();
    try {
        if (!db)
            return -1;
        std::vector<std::string> fields;
        int r = ReadLogFields(*db, fields);
        if (r < 0) {
            lastExportProblem = db->LastError();
            return r;
        }
        std::string columns;
        for (size_t i = 0; i < fields.size(); ++i)
            columns += (i ? ", " : "") + QuoteIdent(fields[i]);
        TResultGrid g;
        int rows = db->ExecSqlToGrid("SELECT " + columns + " FROM " + LogTableName(id), {}, g);
        if (rows < 0) {
            lastExportProblem = db->LastError();
            return -1;
        }
        // A failed export never leaves a half file under the real name, and
        // a deleted log's backup is on disk before its table is dropped.
        vyr::TReplaceFile f(path);
        bool ok = f.Open();
        int lines = 0;
        // Row 0 writes the titles, so a log of 3 QSOs gives 4 lines and an empty log gives 1.
        for (int row = 0; row <= rows && ok; ++row) {
            std::string line;
            for (int col = 0; col < g.ColCount(); ++col) {
                if (col)
                    line += ';';
                const std::string &cell = g.Cell(col, row);
                if (!quoteValues)
                    line += cell;
                else if (cell != "(null)")
                    line += CsvField(cell, ';');
            }
            line += "\r\n";
            ok = f.Write(line);
            if (ok)
                OnLineExported(++lines);
        }
        // Commit runs only if every write succeeded; skipping it keeps the unfinished text from
        // replacing the file at path.
        if (!ok || !f.Commit()) {
            lastExportProblem = f.Error();
            return -1;
        }
        return lines;
    } catch (const std::exception &e) {
        lastExportProblem = e.what();
        return -1;
    }
}

int TGesLog::ExportActiveLog(const std::string &path)
{
    try {
        return ExportLog(GetActiveId(), path);
    } catch (...) {
        return -1;
    }
}

// ---- QSO saving ----

const char *const kQsoColumns[32] = {
    "QsoNr",     "QsoFreq",    "User",    "Mode",        "QsoStartD", "QsoStartT", "QsoEndD",      "QsoEndT",
    "QsoSerial", "QsoIOTA",    "MyCall",  "MyRst",       "MyLoc",     "MyName",    "MyQth",        "MyRig",
    "MyPower",   "MyAntenna",  "HisCall", "HisRst",      "HisLoc",    "HisName",   "HisQth",       "HisRig",
    "HisPower",  "HisAntenna", "QslSent", "QslSentDate", "QslVia",    "QslRecvd",  "QslRecvdDate", "Comment",
};

int SaveQso(clVyrDB &db, int activeLogId, const TQsoStation &s, const TQsoCorrespondent &c,
            const TMsgLookup &messages)
{
    try {
        const std::string q = "?";
        // Matched to kQsoColumns by position alone, so a change to one list needs the same change
        // in the other. Some texts fill two columns: the QSO number goes to QsoNr and QsoSerial,
        // the operator's name to User and MyName, and each full stamp to both its date and its
        // time column.
        TDbValues values = {c.txtNoQSO,
                            q,
                            s.txtName,
                            std::string("A1A"),
                            c.txtHorDeb,
                            c.txtHorDeb,
                            c.txtHorFin,
                            c.txtHorFin,
                            c.txtNoQSO,
                            q,
                            s.txtSIndi,
                            q,
                            s.txtLocator,
                            s.txtName,
                            s.txtQTH,
                            s.txtRig,
                            s.txtRigPower,
                            s.txtAntenna,
                            c.txtCIndi,
                            c.txtSRST,
                            c.txtCLocator,
                            c.txtCName,
                            c.txtCQTH,
                            q,
                            q,
                            q,
                            std::string("N"),
                            q,
                            q,
                            std::string("N"),
                            q,
                            c.memoCorresp};
        std::string sql = "INSERT INTO " + LogTableName(activeLogId) + " (";
        std::string marks;
        for (int i = 0; i < 32; ++i) {
            // The ID column is not named, so the engine numbers the row. Only fixed column names
            // enter the SQL text; the typed values are bound to the 32 marks.
            sql += (i ? ", " : "") + std::string(kQsoColumns[i]);
            marks += i ? ", ?" : "?";
        }
        sql += ") VALUES (" + marks + ")";
        return db.ExecSql(sql, values) < 0 ? -1 : 0;
    } catch (...) {
        // Reached only by exceptions. An ordinary engine error returns -1 above without a message
        // here, because clVyrDB has already shown one.
        if (db.prompt)
            db.prompt->ShowMessage(messages ? messages("00010") : "00010");
        return -1;
    }
}

int OpenLogDatabase(clVyrDB &db, TGesLog &gesLog, const std::string &dataDir)
{
    db.dbPath = dataDir + "VyrCW.db";
    // Backups of deleted logs go to the data folder.
    db.SetDataDir(dataDir);
    int r = db.Open();
    if (r != 0) {
        if (db.prompt)
            db.prompt->ShowMessage("Database Open error (VyrCW.db): " + db.LastError() + "\n" +
                                   vyr::textFromPath(db.dbPath));
        // Makes any failure negative: a positive code such as 5 becomes -1, while negative codes
        // pass through.
        return r < 0 ? r : -1;
    }
    // Set only after a successful open. The pointer is borrowed, so db must outlive gesLog's use
    // of it.
    gesLog.db = &db;
    return db.CreateSchema();
}

int ActiveLogForSaving(clVyrDB &db)
{
    TResultGrid g;
    if (db.ExecSqlToGrid("select id from VyrCWLogs where active = 'yes'", {}, g) < 0)
        return -1;
    const int id = static_cast<int>(g.CellInt(0, 1, 0));
    // The table is checked too: a row still marked active whose table is gone gives 0, and the
    // panel then asks for a log instead of failing at the insert.
    return id > 0 && db.TableExists(LogTableName(id)) ? id : 0;
}

int CloseLogDatabase(clVyrDB &db)
{
    db.Close();
    return 0;
}

// ---- QSO panel ----

std::string TQsoPanel::Msg(const char *id) const
{
    // Without a lookup the user sees the bare message number.
    return messages ? messages(id) : std::string(id);
}

// Leaves txtNoQSO alone; cmdEnregQSOClick relies on this when it works out the next number after
// the reset.
void TQsoPanel::ResetCorrespondent()
{
    correspondentReset = true;
    corresp.txtCIndi = "?";
    corresp.txtCName = "OM";
    corresp.txtCQTH = "?";
    corresp.txtCLocator = "?";
    corresp.txtSRST = "599 5NN";
    corresp.txtHorDeb.clear();
    corresp.txtHorFin.clear();
    corresp.memoCorresp.clear();
}

void TQsoPanel::cmdHorDebClick()
{
    corresp.txtHorDeb = FormatUtcStamp(clock());
}
void TQsoPanel::cmdHorFinClick()
{
    corresp.txtHorFin = FormatUtcStamp(clock());
}

void TQsoPanel::txtCIndiExit()
{
    // Leaving the field with a call sign starts the QSO. A start time already there is kept, so
    // correcting the call sign later does not move it.
    if (corresp.txtCIndi != "?" && corresp.txtHorDeb.empty())
        cmdHorDebClick();
}

void TQsoPanel::cmdResetCorrespClick()
{
    if (prompt && prompt->AskOkCancel(Msg("00008")))
        ResetCorrespondent();
}

// Every question comes before the first change to the correspondent's fields, so a refusal leaves
// them as typed. Only kSaved clears them and advances the number.
int TQsoPanel::cmdEnregQSOClick()
{
    if (!prompt || !db)
        return kNotSaved;
    if (readActiveLog) {
        // A list that cannot be read leaves the last known log: the save
        // then fails visibly and keeps what was typed.
        const int now = readActiveLog();
        // 0 is taken over as well, so a log deleted meanwhile leads to the question below; only a
        // negative answer keeps the old id.
        if (now >= 0)
            activeLogId = now;
    }
    if (activeLogId == 0) {
        // Even when a log becomes active in the window, this click saves
        // nothing: the user sees which log the next click goes to.
        if (prompt->AskYesNo(Msg("00500")) && chooseLog)
            chooseLog();
        return kNotSaved;
    }
    if (askUnstorable && !askUnstorable())
        return kNotSaved;
    if (!prompt->AskOkCancel(Msg("00009")))
        return kNotSaved;
    // Stamped after the confirmation, so a cancelled save leaves empty times empty. If the save
    // fails, these stamps stay and the next try uses them again.
    if (corresp.txtHorDeb.empty())
        cmdHorDebClick();
    if (corresp.txtHorFin.empty())
        cmdHorFinClick();
    if (SaveQso(*db, activeLogId, station, corresp, messages) < 0) {
        // What the user typed stays for another try.
        prompt->ShowMessage(Msg("00010"));
        return kSaveFailed;
    }
    ResetCorrespondent();
    long long n = 0;
    // "41" becomes "42". Text that is not a number restarts at "1", and so does LLONG_MAX, since
    // adding 1 to it would overflow.
    if (!ParseInt(corresp.txtNoQSO, n) || n == LLONG_MAX)
        n = 0;
    corresp.txtNoQSO = std::to_string(n + 1);
    // Written only after a successful save, so the stored number is the one for the next QSO.
    if (writeNoQso)
        writeNoQso(corresp.txtNoQSO);
    return kSaved;
}
