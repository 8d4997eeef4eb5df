// The database connection shared by both programs: one SQLite connection,
// statements run to completion with every value bound, results handed back
// as whole tables of texts, every engine error shown to the user, and an
// optional SQL trace file. GUI thread only; every call blocks until the
// engine is done.
#pragma once

#include "logdb/Prompt.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;

// A table of texts addressed column first, then row, standing in for the
// hidden string grid. Cells outside the table read as the empty text.
class TResultGrid {
public:
    TResultGrid() : colCount_(1), rowCount_(1), cells_(1) {}

    int ColCount() const { return colCount_; }
    int RowCount() const { return rowCount_; }
    void SetSize(int cols, int rows);
    const std::string &Cell(int col, int row) const;
    void SetCell(int col, int row, std::string text);
    void EmptyRow(int row);
    // Cell read as an integer, the default when it is not one.
    long long CellInt(int col, int row, long long def = 0) const;

private:
    int colCount_;
    int rowCount_;
    std::vector<std::string> cells_; // row-major, colCount_ per row
};

// One value bound to a statement parameter.
using TDbValue = std::variant<std::nullptr_t, long long, std::string>;
using TDbValues = std::vector<TDbValue>;

// One row of the field catalogue.
class TVyrDbField {
public:
    int FieldNr = 0;
    std::string FieldName;
    std::string FieldDesc;
    std::string ColumnTitle;
    std::string FieldType;
    bool UserEditable = false;
};
using TVyrDbFieldList = std::vector<std::unique_ptr<TVyrDbField>>;

// A whole decimal number (optional sign, nothing around it); false and the
// value untouched otherwise.
bool ParseInt(const std::string &text, long long &value);

// The current UTC time, or a given one, as "dd/mm/yyyy hh:nn".
std::string FormatUtcStamp(std::time_t t);
std::string UtcStampNow();

// A name read from the catalogue or a file, fit to stand in SQL text: a
// plain name as it is, anything else double-quoted with its quotes doubled.
std::string QuoteIdent(const std::string &name);

// "Log_%05d" of a log id.
std::string LogTableName(long long id);

class clVyrDB {
public:
    clVyrDB();
    ~clVyrDB();
    clVyrDB(const clVyrDB &) = delete;
    clVyrDB &operator=(const clVyrDB &) = delete;

    void SetDataDir(const std::string &dir) { dataDir = dir; }
    // 0 (or the schema's result) when open; -1 when the file cannot be
    // opened or is no database; -2 on an exception.
    int Open();
    int Close();
    std::string LastError() const { return lastError; }
    // Runs the text (one or more statements, values bound in order) into
    // `result`; the number of result rows, or -1 after the error was shown.
    int ExecSql(const std::string &sql, const TDbValues &values = {});
    int ExecSqlToGrid(const std::string &sql, const TDbValues &values, TResultGrid &grid);
    int CopyResultToGrid(TResultGrid &target) const;
    int Interrupt();
    int DeleteRow(const std::string &tableName, const std::string &id);
    static int StripQuotes(std::string &text);
    int CreateSchema();
    int GetFieldDefs(const std::string &key, TVyrDbFieldList &list);

    // Runs `body` inside BEGIN IMMEDIATE ... COMMIT; rolls back when it
    // gives a negative result. The body's result, or -1.
    template <class F> int InTransaction(F &&body);
    // Row id given by the last successful insert on this connection.
    long long LastInsertId() const;
    // Rows changed by the last INSERT, UPDATE or DELETE on this connection.
    int ChangedRows() const;
    // True when a table of that name exists.
    bool TableExists(const std::string &name);

    sqlite3 *db = nullptr;
    int rc = 0;
    bool isOpen = false;
    std::string lastError;
    bool traceOn = false;
    int nRow = 0;
    int nCol = 0;
    std::FILE *traceFile = nullptr;
    std::string dataDir; // a path (UTF-8), like dbPath
    std::string dbPath;  // handed to the engine as it is
    TResultGrid result;

    // Where engine errors are shown; none means they are only kept in
    // lastError.
    TVyrPrompt *prompt = nullptr;
    // The file could only be opened for reading (CreateSchema found it so):
    // its schema is left as it is and every write fails.
    bool readOnly = false;
    // How long a statement waits for the other program's lock [ms].
    int busyTimeoutMs = 5000;
    // The SQL trace file; relative, so it lies in the current directory.
    std::string traceFileName = "VyrCWDB.txt";

    static constexpr long kTraceRotateBytes = 2097152;

private:
    friend class TSchemaErrors;
    void OpenTrace();
    void ReportError(const std::string &text);
    int quietErrors_ = 0;         // above 0: errors are kept, not shown
    std::string firstQuietError_; // the first of them
    bool firstErrorOnly_ = false; // one box for a whole run, with the file
    bool errorShown_ = false;
    int Run(const std::string &sql);
    static int TraceCallback(unsigned type, void *ctx, void *p, void *x);
};

template <class F> int clVyrDB::InTransaction(F &&body)
{
    if (ExecSql("BEGIN IMMEDIATE") < 0)
        return -1;
    int r;
    try {
        r = body();
    } catch (...) {
        r = -1;
    }
    if (r < 0) {
        Run("ROLLBACK");
        return r;
    }
    if (ExecSql("COMMIT") < 0) {
        Run("ROLLBACK");
        return -1;
    }
    return r;
}
