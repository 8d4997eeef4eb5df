// The logbook's import of a "|"-separated file into one log.
#include "logdb/CsvText.h"
#include "logdb/Logutils.h"
#include "platform/PathText.h"

#include <sqlite3.h>

#include <cctype>
#include <fstream>
#include <sstream>

namespace {

// Works byte by byte. The cast matters because tolower is undefined for negative values, which
// bytes above 127 can be as plain char.
std::string Lower(std::string s)
{
    for (char &ch : s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// Errors that belong to one row: the others (busy, full disk, I/O,
// interrupt...) mean the database itself failed, and the whole import
// goes back.
bool RowError(int rc)
{
    // Extended codes keep the primary code in the low 8 bits: SQLITE_CONSTRAINT_UNIQUE is 2067,
    // and 2067 & 0xFF is 19, SQLITE_CONSTRAINT.
    int primary = rc & 0xFF;
    return primary == SQLITE_CONSTRAINT || primary == SQLITE_MISMATCH || primary == SQLITE_TOOBIG ||
           primary == SQLITE_RANGE;
}

// The longest line the import takes [bytes]; a longer one is refused.
constexpr std::size_t kMaxImportRecordBytes = 1 << 20;

} // namespace

// Checks file, log and header first, then inserts all records in one transaction. Gives 0 even
// when single records were refused, so the caller must look at the summary; -1 means that nothing
// was stored, with the reason in firstProblem.
int TGesLog::ImportCsv(const std::string &path, int logId, TImportSummary *summary)
{
    TImportSummary local;
    // A caller without interest in the summary passes null; the code then fills the local one.
    TImportSummary &sum = summary ? *summary : local;
    sum = TImportSummary{};
    // Declared outside the try block so that the handler at the end can still release it.
    sqlite3_stmt *stmt = nullptr;
    try {
        if (!db || !db->db) {
            sum.firstProblem = "The database is not open.";
            return -1;
        }
        // Opened at the end, so that tellg gives the file's size; binary, so that this size
        // matches the bytes read.
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in) {
            sum.firstProblem = "The import file cannot be opened: " + vyr::textFromPath(path);
            return -1;
        }
        const std::streamoff size = in.tellg();
        std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
        in.seekg(0);
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        // tellg gives -1 on failure, and a file that shrank meanwhile gives fewer bytes than asked
        // for; both are refused.
        if (size < 0 || in.gcount() != size) {
            sum.firstProblem = "The import file cannot be read: " + vyr::textFromPath(path);
            return -1;
        }
        // 0 stands for the active log. If it is still 0 afterwards, no log is active, and the test
        // below stops before looking for a table.
        if (logId == 0)
            logId = GetActiveId();
        const std::string table = LogTableName(logId);
        if (logId == 0 || !db->TableExists(table)) {
            sum.firstProblem = "The log to import into does not exist any more.";
            return -1;
        }

        // The header is checked before anything is written: a column the
        // log does not have would make every line fail.
        TVyrDbFieldList fieldDefs;
        if (db->GetFieldDefs("LOG_", fieldDefs) < 0) {
            sum.firstProblem = "The field catalogue cannot be read.";
            return -1;
        }
        TCsvReader reader(text, '|', kMaxImportRecordBytes);
        std::vector<std::string> header;
        if (!reader.Next(header) || reader.TooLong()) {
            sum.firstProblem = "The import file has no header line.";
            return -1;
        }
        // With a header A|B|C where A is field number 1, targetOf becomes -1, 0, 1 and columns
        // becomes B, C.
        std::vector<int> targetOf(header.size(), -1); // header index -> column index in `columns`
        std::vector<std::string> columns;
        for (size_t i = 0; i < header.size(); ++i) {
            const std::string name = Lower(header[i]);
            const TVyrDbField *def = nullptr;
            for (const auto &f : fieldDefs)
                if (Lower(f->FieldName) == name)
                    def = f.get();
            if (!def) {
                sum.firstProblem = "The import file names a column that the log does not have: \"" + header[i] +
                                   "\". Nothing was imported.";
                return -1;
            }
            // Compared without regard to case, like the catalogue lookup, so "Name" and "NAME"
            // count as the same column.
            for (const auto &c : columns)
                if (Lower(c) == name) {
                    sum.firstProblem =
                        "The import file names the column \"" + header[i] + "\" twice. Nothing was imported.";
                    return -1;
                }
            if (def->FieldNr == 1) // the ID: given by the engine
                continue;
            targetOf[i] = static_cast<int>(columns.size());
            // Takes the catalogue's spelling, so no text from the file gets into the SQL.
            columns.push_back(def->FieldName);
        }
        // Reached when the header names nothing but the ID.
        if (columns.empty()) {
            sum.firstProblem = "The import file names no column to import.";
            return -1;
        }
        // Names cannot be bound, so they are quoted; the values are. For B and C in log 7 this
        // gives INSERT INTO Log_00007 (B, C) VALUES (?, ?).
        std::string sql = "INSERT INTO " + table + " (";
        std::string marks;
        for (size_t i = 0; i < columns.size(); ++i) {
            sql += (i ? ", " : "") + QuoteIdent(columns[i]);
            marks += i ? ", ?" : "?";
        }
        sql += ") VALUES (" + marks + ")";

        // Keeps the engine's message from inside the transaction, because the ROLLBACK that
        // follows replaces it on the connection.
        std::string fatal;
        // A refused record undoes only its own insert by SQLite's default, and the run goes on; a
        // negative result from here undoes them all.
        int r = db->InTransaction([&]() -> int {
            if (sqlite3_prepare_v2(db->db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) !=
                SQLITE_OK) {
                fatal = sqlite3_errmsg(db->db);
                return -1;
            }
            std::vector<std::string> values;
            // Counts records for the progress call, not text lines; the reader's own line number
            // is used in messages.
            int linesRead = 1; // the header
            int record = 0;    // data records read, from 1
            auto refuse = [&](int line, const std::string &why) {
                ++sum.refused;
                if (sum.firstProblem.empty())
                    sum.firstProblem = (importRecordName ? importRecordName(record, line)
                                                         : "Line " + std::to_string(line)) +
                                       ": " + why;
            };
            while (reader.Next(values)) {
                const int line = reader.Line();
                ++record;
                // Tested first, so an overlong record is refused for its length whatever values it
                // gave. A blank line counts as neither stored nor refused; under a header of one
                // column it is an empty value and is stored.
                if (reader.TooLong()) {
                    refuse(line, "longer than " + std::to_string(kMaxImportRecordBytes) + " bytes");
                } else if (values.size() == 1 && values[0].empty() && header.size() > 1) {
                    // A blank line: nothing to store.
                } else if (values.size() != header.size()) {
                    refuse(line, std::to_string(values.size()) + " values for " + std::to_string(header.size()) +
                                     " columns");
                } else {
                    // SQLite takes new bindings only after a reset, also when the previous step
                    // failed.
                    sqlite3_reset(stmt);
                    sqlite3_clear_bindings(stmt);
                    for (size_t i = 0; i < values.size(); ++i) {
                        if (targetOf[i] < 0)
                            continue;
                        // "(null)" marks a missing value.
                        if (values[i] == "(null)")
                            values[i].clear();
                        // Parameters count from 1, hence the + 1. An emptied value still has a
                        // valid pointer, so it is stored as empty text, not as NULL.
                        sqlite3_bind_text(stmt, targetOf[i] + 1, values[i].data(),
                                          static_cast<int>(values[i].size()), SQLITE_TRANSIENT);
                    }
                    int rc = sqlite3_step(stmt);
                    if (rc == SQLITE_DONE) {
                        ++sum.stored;
                    } else {
                        rc = sqlite3_extended_errcode(db->db);
                        // A failure of the database itself ends the loop, and the records stored
                        // so far are rolled back.
                        if (!RowError(rc)) {
                            fatal = sqlite3_errmsg(db->db);
                            return -1;
                        }
                        refuse(line, sqlite3_errmsg(db->db));
                    }
                }
                // Called for refused and blank records too; the first record after the header
                // reports 2.
                OnRowImported(++linesRead);
            }
            return 0;
        });
        // Also right when BEGIN failed and nothing was prepared, since finalizing null does
        // nothing. Clearing the pointer keeps the handler below from finalizing twice.
        sqlite3_finalize(stmt);
        stmt = nullptr;
        if (r < 0) {
            // The rollback took back the rows counted so far. The cause replaces an earlier
            // refusal in firstProblem; with no engine message kept, as when BEGIN or COMMIT
            // failed, LastError gives it.
            sum.stored = 0;
            sum.firstProblem = "The import was undone: " + (fatal.empty() ? db->LastError() : fatal);
            return -1;
        }
        return 0;
    } catch (...) {
        // Exceptions from the record loop do not arrive here: InTransaction turns them into a
        // rollback and -1.
        if (stmt)
            sqlite3_finalize(stmt);
        sum.stored = 0;
        if (sum.firstProblem.empty())
            sum.firstProblem = "The import failed.";
        return -1;
    }
}
