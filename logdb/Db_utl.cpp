/*
 * Wraps one SQLite connection and hands query results back as a grid of texts. Open makes the
 * connection, runs CreateSchema and only then starts the trace; Close unhooks the trace and drops
 * the connection. Statements with values or rows run through ExecSqlToGrid, which puts the column
 * names in row 0 and the data from row 1 on, and sets rc, nCol and nRow. Its errors pass through
 * ReportError, which stores lastError and decides whether the message is shown, held back or left
 * there.
 */
#include "logdb/Db_utl.h"

#include "platform/PathText.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

// ---- TResultGrid ----

void TResultGrid::SetSize(int cols, int rows)
{
    // The grid never shrinks below one cell, so a result without columns still leaves a valid
    // grid.
    cols = cols < 1 ? 1 : cols;
    rows = rows < 1 ? 1 : rows;
    if (cols == colCount_) {
        cells_.resize(static_cast<size_t>(cols) * rows);
    } else {
        // Cells lie row after row, so a new column count moves them: column 1 of row 1 is at index
        // 3 with two columns and at index 4 with three. With the same count a plain resize keeps
        // them in place.
        std::vector<std::string> next(static_cast<size_t>(cols) * rows);
        for (int r = 0; r < rows && r < rowCount_; ++r)
            for (int c = 0; c < cols && c < colCount_; ++c)
                next[static_cast<size_t>(r) * cols + c] =
                    std::move(cells_[static_cast<size_t>(r) * colCount_ + c]);
        cells_ = std::move(next);
    }
    colCount_ = cols;
    rowCount_ = rows;
}

// The reference points into the grid and lasts only until the grid is resized; outside the grid it
// is a shared empty text.
const std::string &TResultGrid::Cell(int col, int row) const
{
    static const std::string empty;
    if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_)
        return empty;
    return cells_[static_cast<size_t>(row) * colCount_ + col];
}

void TResultGrid::SetCell(int col, int row, std::string text)
{
    if (col < 0 || row < 0)
        return;
    // Only the side that is too small grows. A new column lays out all cells again, so size the
    // grid first when filling many.
    if (col >= colCount_ || row >= rowCount_)
        SetSize(col >= colCount_ ? col + 1 : colCount_, row >= rowCount_ ? row + 1 : rowCount_);
    cells_[static_cast<size_t>(row) * colCount_ + col] = std::move(text);
}

void TResultGrid::EmptyRow(int row)
{
    if (row < 0 || row >= rowCount_)
        return;
    for (int c = 0; c < colCount_; ++c)
        cells_[static_cast<size_t>(row) * colCount_ + c].clear();
}

// An empty cell, a cell outside the grid and a text that is no whole number all give def.
long long TResultGrid::CellInt(int col, int row, long long def) const
{
    long long v = 0;
    return ParseInt(Cell(col, row), v) ? v : def;
}

// ---- free helpers ----

bool ParseInt(const std::string &text, long long &value)
{
    if (text.empty())
        return false;
    // strtoll sets errno on overflow but never clears it, so an old error would otherwise fail a
    // good number.
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // The number must reach the end of the text: "12x" and "12 " are refused, while " 12" passes
    // because strtoll skips leading blanks. On failure value keeps what it had.
    if (errno != 0 || end == text.c_str() || *end != '\0')
        return false;
    value = v;
    return true;
}

// tm_mon counts from 0 and tm_year from 1900, so a time of 0 gives "01/01/1970 00:00".
std::string FormatUtcStamp(std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
                  tm.tm_hour, tm.tm_min);
    return buf;
}

std::string UtcStampNow()
{
    return FormatUtcStamp(std::time(nullptr));
}

// Table names cannot be bound as parameters, so they are quoted into the SQL: Log_00001 stays as
// it is, my log becomes "my log", and a quote inside is doubled.
std::string QuoteIdent(const std::string &name)
{
    bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
    for (unsigned char ch : name) {
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
              ch == '_')) {
            plain = false;
            break;
        }
    }
    if (plain)
        return name;
    std::string out = "\"";
    for (char ch : name) {
        if (ch == '"')
            out += '"';
        out += ch;
    }
    out += '"';
    return out;
}

// Five digits are a minimum: 7 gives Log_00007 and 123456 gives Log_123456.
std::string LogTableName(long long id)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "Log_%05lld", id);
    return buf;
}

// ---- clVyrDB ----

clVyrDB::clVyrDB() = default;

// Close comes first because it still flushes traceFile.
clVyrDB::~clVyrDB()
{
    Close();
    if (traceFile) {
        std::fclose(traceFile);
        traceFile = nullptr;
    }
    traceOn = false;
}

// Returns 0 when the database is ready, -1 when it cannot be opened or used, and -2 after an
// exception.
int clVyrDB::Open()
{
    try {
        Close(); // never leak a connection opened before
        // A path: the system's bytes go to the engine as they are.
        const std::string &path = dbPath;
        sqlite3 *handle = nullptr;
        rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK) {
            // SQLite may give a handle even when opening fails; it holds the message, so the text
            // is taken before the handle is closed.
            lastError = handle ? sqlite3_errmsg(handle) : "out of memory";
            sqlite3_close(handle);
            db = nullptr;
            return -1;
        }
        db = handle;
        // The other program may be writing: wait for its lock a while
        // instead of failing at once.
        sqlite3_busy_timeout(db, busyTimeoutMs);
        // One box at most, naming the file: the caller's when the file
        // cannot be used, else the first failure of the schema run.
        ++quietErrors_;
        // While quietErrors_ is raised, ReportError stores the first message here instead of
        // showing it; one left from an earlier Open must not show up.
        firstQuietError_.clear();
        int r = CreateSchema();
        --quietErrors_;
        errorShown_ = !firstQuietError_.empty();
        // CreateSchema can return 0 with an error held back, for example when a catalogue row
        // could not be inserted.
        if (r == 0 && errorShown_ && prompt)
            prompt->ShowMessage(firstQuietError_ + "\n" + vyr::textFromPath(dbPath));
        if (r != 0) {
            // No database we can use (damaged, not a database, read-only):
            // leave the file exactly as it is and report.
            std::string keep = lastError;
            Close();
            lastError = keep;
            return -1;
        }
        // The trace starts after the schema run, so the schema statements are not in it.
        isOpen = true;
        OpenTrace();
        return r;
    } catch (...) {
        return -2;
    }
}

int clVyrDB::Close()
{
    // A second Close does nothing and returns 0.
    if (!db) {
        isOpen = false;
        return 0;
    }
    // The callback holds a pointer to this object, so it is taken off while the connection still
    // exists.
    if (traceOn) {
        sqlite3_trace_v2(db, 0, nullptr, nullptr);
        std::fflush(traceFile);
    }
    int r = sqlite3_close_v2(db);
    db = nullptr;
    isOpen = false;
    return r;
}

// The trace file is its own switch: tracing starts only when the file exists already, and the
// probe opens it for reading so as not to create it.
void clVyrDB::OpenTrace()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string &name = traceFileName;
    if (std::FILE *probe = std::fopen(name.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        return;
    }
    auto size = fs::file_size(name, ec);
    if (ec)
        return;
    std::FILE *f = nullptr;
    if (size <= static_cast<std::uintmax_t>(kTraceRotateBytes)) {
        f = std::fopen(name.c_str(), "a");
    } else {
        fs::path old = fs::path(name).replace_extension(".001");
        // One older trace is kept. The rename sets ec anew, so only its failure stops the trace,
        // before "w" could empty a file that was not moved.
        fs::remove(old, ec);
        fs::rename(name, old, ec);
        if (ec)
            return;
        f = std::fopen(name.c_str(), "w");
    }
    if (!f)
        return;
    if (traceFile)
        std::fclose(traceFile);
    traceFile = f;
    traceOn = true;
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &clVyrDB::TraceCallback, this);
}

int clVyrDB::TraceCallback(unsigned type, void *ctx, void *, void *x)
{
    auto *self = static_cast<clVyrDB *>(ctx);
    // For this event x is the SQL text with its placeholders, so bound values do not appear in the
    // trace.
    if (type == SQLITE_TRACE_STMT && self->traceFile && x)
        std::fprintf(self->traceFile, "%s;%s\n", UtcStampNow().c_str(), static_cast<const char *>(x));
    return 0;
}

void clVyrDB::ReportError(const std::string &text)
{
    lastError = text;
    if (quietErrors_ > 0) {
        // Only the first held-back message is kept, while lastError holds the latest.
        if (firstQuietError_.empty())
            firstQuietError_ = text;
        return;
    }
    if (!prompt)
        return;
    if (!firstErrorOnly_) {
        prompt->ShowMessage(text);
    } else if (!errorShown_) {
        errorShown_ = true;
        prompt->ShowMessage(text + "\n" + vyr::textFromPath(dbPath));
    }
}

// Runs without a message and leaves rc and lastError alone, which suits BEGIN and ROLLBACK in
// CreateSchema.
int clVyrDB::Run(const std::string &sql)
{
    if (!db)
        return -1;
    char *err = nullptr;
    int r = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    sqlite3_free(err);
    return r == SQLITE_OK ? 0 : -1;
}

// Each successful call replaces the rows in result; copy them or use ExecSqlToGrid with another
// grid to keep them.
int clVyrDB::ExecSql(const std::string &sql, const TDbValues &values)
{
    return ExecSqlToGrid(sql, values, result);
}

// Returns the number of data rows, or -1 on failure. Rows are gathered apart and moved into grid
// at the end, so a failing statement leaves the grid as it was.
int clVyrDB::ExecSqlToGrid(const std::string &sql, const TDbValues &values, TResultGrid &grid)
{
    try {
        if (!db) {
            rc = SQLITE_MISUSE;
            ReportError("database is not open");
            return -1;
        }
        std::vector<std::string> header;
        std::vector<std::vector<std::string>> rows;
        size_t nextValue = 0;
        const char *tail = sql.c_str();
        const char *end = sql.c_str() + sql.size();
        std::string error;
        // Runs the statements of sql one by one, sharing out values in order: with two parameters
        // in the first and one in the second, the second gets values[2]. Without a transaction,
        // statements that ran before a failing one keep their effect.
        while (tail < end && error.empty()) {
            sqlite3_stmt *stmt = nullptr;
            const char *next = nullptr;
            rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &stmt, &next);
            if (rc != SQLITE_OK) {
                error = sqlite3_errmsg(db);
                sqlite3_finalize(stmt);
                break;
            }
            tail = next;
            if (!stmt)
                continue; // blanks or a comment after the last semicolon
            int nParams = sqlite3_bind_parameter_count(stmt);
            if (nextValue + nParams > values.size()) {
                error = "too few values for the statement's parameters";
                sqlite3_finalize(stmt);
                break;
            }
            for (int i = 1; i <= nParams && rc == SQLITE_OK; ++i) {
                const TDbValue &v = values[nextValue++];
                if (auto *s = std::get_if<std::string>(&v))
                    rc = sqlite3_bind_text(stmt, i, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
                else if (auto *n = std::get_if<long long>(&v))
                    rc = sqlite3_bind_int64(stmt, i, *n);
                else
                    rc = sqlite3_bind_null(stmt, i);
            }
            if (rc != SQLITE_OK) {
                error = sqlite3_errmsg(db);
                sqlite3_finalize(stmt);
                break;
            }
            int cols = sqlite3_column_count(stmt);
            // Rows of several queries with the same column count pile up under the first header;
            // another count starts over, and a statement without columns leaves the rows alone.
            if (cols > 0 && static_cast<int>(header.size()) != cols) {
                header.clear();
                rows.clear();
                for (int c = 0; c < cols; ++c) {
                    const char *name = sqlite3_column_name(stmt, c);
                    header.emplace_back(name ? name : "");
                }
            }
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
                std::vector<std::string> row(cols);
                for (int c = 0; c < cols; ++c) {
                    auto *txt = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                    // An SQL NULL stays an empty text, so the grid does not tell the two apart.
                    if (txt)
                        row[c].assign(txt, static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
                }
                rows.push_back(std::move(row));
            }
            if (rc != SQLITE_DONE)
                error = sqlite3_errmsg(db);
            sqlite3_finalize(stmt);
            if (error.empty())
                rc = SQLITE_OK;
        }
        if (error.empty() && nextValue != values.size())
            error = "too many values for the statement's parameters";
        if (!error.empty()) {
            // A wrong number of values is found here and not by SQLite, so rc is set to match the
            // -1.
            if (rc == SQLITE_OK)
                rc = SQLITE_MISUSE;
            ReportError(error);
            return -1;
        }
        // SetSize keeps old texts: after an UPDATE the grid still has one cell, which would show
        // the former header.
        grid.EmptyRow(0);
        grid.EmptyRow(1);
        nCol = static_cast<int>(header.size());
        nRow = static_cast<int>(rows.size());
        grid.SetSize(nCol, nRow + 1);
        for (int c = 0; c < nCol; ++c)
            grid.SetCell(c, 0, header[c]);
        for (int r = 0; r < nRow; ++r)
            for (int c = 0; c < nCol; ++c)
                grid.SetCell(c, r + 1, std::move(rows[r][c]));
        return nRow;
    } catch (...) {
        return -1;
    }
}

int clVyrDB::CopyResultToGrid(TResultGrid &target) const
{
    target = result;
    return 0;
}

// May be called from another thread while a statement runs, as long as the connection stays open;
// the statement then fails and ExecSqlToGrid returns -1.
int clVyrDB::Interrupt()
{
    if (db)
        sqlite3_interrupt(db);
    return 0;
}

// Returns 0 even when no row matched or the statement failed; a failure goes to ReportError.
int clVyrDB::DeleteRow(const std::string &tableName, const std::string &id)
{
    try {
        long long n = 0;
        // An id such as "12" is bound as a number, anything else as text.
        TDbValue v = ParseInt(id, n) ? TDbValue(n) : TDbValue(id);
        ExecSql("DELETE FROM " + QuoteIdent(tableName) + " WHERE ID = ?", {v});
        return 0;
    } catch (...) {
        return -1;
    }
}

// Puts a blank for each single quote, so the length stays the same: it's becomes it s.
int clVyrDB::StripQuotes(std::string &text)
{
    for (char &ch : text)
        if (ch == '\'')
            ch = ' ';
    return 0;
}

long long clVyrDB::LastInsertId() const
{
    return db ? sqlite3_last_insert_rowid(db) : 0;
}

// Counts the rows of the latest INSERT, UPDATE or DELETE; a SELECT in between does not change it.
int clVyrDB::ChangedRows() const
{
    return db ? sqlite3_changes(db) : 0;
}

// Uses a grid of its own, so result is kept, though nCol and nRow change. A failed query counts as
// a missing table.
bool clVyrDB::TableExists(const std::string &name)
{
    TResultGrid g;
    return ExecSqlToGrid("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?", {name}, g) > 0;
}

int clVyrDB::GetFieldDefs(const std::string &key, TVyrDbFieldList &list)
{
    try {
        list.clear();
        TResultGrid g;
        // On failure n is -1, so the loop is skipped and the list stays empty.
        int n = ExecSqlToGrid("SELECT * FROM VyrDbFields WHERE TableName = ?", {key}, g);
        for (int row = 1; row <= n; ++row) {
            auto f = std::make_unique<TVyrDbField>();
            // SELECT * gives the columns in table order: 0 is TableName, 1 is FieldNr. Row 0 holds
            // the names, hence the start at row 1.
            f->FieldNr = static_cast<int>(g.CellInt(1, row, 0));
            f->FieldName = g.Cell(2, row);
            f->FieldDesc = g.Cell(3, row);
            f->FieldType = g.Cell(4, row);
            f->ColumnTitle = g.Cell(5, row);
            f->UserEditable = g.Cell(6, row) == "Y";
            list.push_back(std::move(f));
        }
        return n;
    } catch (...) {
        return -1;
    }
}
