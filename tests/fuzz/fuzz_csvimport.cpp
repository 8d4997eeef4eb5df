// The log program's import of a "|"-separated file and its quoted ";"
// export. Any file imports all or nothing: on success the log holds exactly
// the rows counted as stored, on failure none, and nothing is shown to the
// user. QSOs written the way the converter writes them import with every
// value as it was ("(null)" alone stands for a missing value), and the
// quoted export reads back as the same values. The database passes its
// integrity check.
//
// The reader under them, with a small record limit: records written field
// by field read back as they were, or as one record too long, never as
// more or fewer records, and a record past the limit keeps nothing.
//
// Input: a mode byte. Mode 0 (of 3): the rest is the import file. Mode 1:
// a column count and columns (a byte each, picking log columns), then the
// values, row after row, each up to a 0xFF byte. Mode 2: a separator byte,
// a limit byte, then fields (up to a 0xFF byte each), a record ending at a
// field that starts with a 0xFE byte.
#include "fuzz/FuzzLogColumns.h"
#include "fuzz/FuzzLogDb.h"

#include "logdb/CsvText.h"

#include <algorithm>

namespace {

// One database for the whole run: opening one per input would spend the
// time on the schema instead of the import.
vyrfuzz::LogDb &Db()
{
    static vyrfuzz::LogDb db("csvimport");
    static const bool fast = [] {
        // Nothing here has to survive a power cut.
        FUZZ_CHECK(db.db.ExecSql("PRAGMA synchronous = OFF") >= 0);
        return true;
    }();
    (void)fast;
    return db;
}

int LogId()
{
    static const int id = [] {
        FUZZ_CHECK(Db().gesLog.CreateLog("import", "", "u") == 0);
        return static_cast<int>(Db().db.LastInsertId());
    }();
    return id;
}

int Count(const std::string &table)
{
    TResultGrid g;
    FUZZ_CHECK(Db().db.ExecSqlToGrid("SELECT count(*) FROM " + table, {}, g) == 1);
    return g.CellInt(0, 1, -1);
}

void CheckReader(vyrfuzz::Input &in)
{
    const char sep = static_cast<char>(in.Byte());
    if (sep == '"' || sep == '\r' || sep == '\n')
        return;
    const std::size_t limit = in.Byte();
    std::vector<std::vector<std::string>> records(1);
    while (!in.Empty() && records.size() < 50) {
        std::string f = in.Text(100);
        if (!f.empty() && f[0] == '\xFE') {
            records.emplace_back();
            f.erase(0, 1);
        }
        records.back().push_back(f);
    }
    std::string text;
    for (const auto &r : records) {
        for (size_t i = 0; i < r.size(); ++i)
            text += (i ? std::string(1, sep) : "") + CsvField(r[i], sep);
        text += "\r\n";
    }
    TCsvReader reader(text, sep, limit);
    std::vector<std::string> fields;
    for (const auto &r : records) {
        FUZZ_CHECK(reader.Next(fields));
        FUZZ_CHECK(!reader.Unterminated());
        if (reader.TooLong()) {
            FUZZ_CHECK(fields.empty());
            continue;
        }
        // No fields at all write as an empty line, read as one empty field.
        FUZZ_CHECK(fields == r || (r.empty() && fields == std::vector<std::string>{""}));
    }
    FUZZ_CHECK(!reader.Next(fields));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16384)
        return 0;
    vyrfuzz::Input in(data, size);
    const uint8_t mode = in.Byte() % 3;
    if (mode == 2) {
        CheckReader(in);
        return 0;
    }
    vyrfuzz::LogDb &logDb = Db();
    const int logId = LogId();
    const std::string table = LogTableName(logId);
    FUZZ_CHECK(logDb.db.ExecSql("DELETE FROM " + table) >= 0);
    const std::string path = vyrfuzz::ScratchFolder("csvimport") + "Import.csv";
    TGesLog::TImportSummary sum;

    if (mode == 0) {
        const std::string text = in.Rest();
        vyrfuzz::WriteFile(path, text);
        const int r = logDb.gesLog.ImportCsv(path, logId, &sum);
        FUZZ_CHECK(r == 0 || r == -1);
        FUZZ_CHECK(Count(table) == (r == 0 ? sum.stored : 0));
        FUZZ_CHECK(r == 0 || sum.stored == 0);
        FUZZ_CHECK(r == 0 || !sum.firstProblem.empty());
        FUZZ_CHECK(sum.refused == 0 || !sum.firstProblem.empty());
        // Each line is one row at most.
        const long lines = std::count(text.begin(), text.end(), '\n') + 1;
        FUZZ_CHECK(sum.stored + sum.refused <= lines);
    } else {
        const std::vector<int> cols = vyrfuzz::PickLogColumns(in, 6, false);
        std::string text = vyrfuzz::LogColumnsLine(cols, '|');
        std::vector<std::vector<std::string>> rows;
        while (!in.Empty() && rows.size() < 20) {
            std::vector<std::string> row;
            for (size_t i = 0; i < cols.size(); ++i)
                row.push_back(in.Text(300));
            // A line of one empty value is a blank line, skipped.
            if (cols.size() > 1 || !row[0].empty()) {
                for (size_t i = 0; i < cols.size(); ++i)
                    text += (i ? "|" : "") + CsvField(row[i], '|');
                text += "\r\n";
                rows.push_back(std::move(row));
            }
        }
        vyrfuzz::WriteFile(path, text);
        FUZZ_CHECK(logDb.gesLog.ImportCsv(path, logId, &sum) == 0);
        FUZZ_CHECK(sum.stored == static_cast<int>(rows.size()) && sum.refused == 0);

        std::string columns;
        for (size_t i = 0; i < cols.size(); ++i)
            columns += (i ? ", " : "") + std::string(kLogColumns[cols[i]]);
        TResultGrid g;
        FUZZ_CHECK(logDb.db.ExecSqlToGrid("SELECT " + columns + " FROM " + table + " ORDER BY ID", {}, g) ==
                   static_cast<int>(rows.size()));
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t i = 0; i < cols.size(); ++i) {
                const std::string want = rows[r][i] == "(null)" ? "" : rows[r][i];
                FUZZ_CHECK(g.Cell(static_cast<int>(i), static_cast<int>(r) + 1) == want);
            }

        // The quoted export gives the same values on their columns.
        const std::string out = vyrfuzz::ScratchFolder("csvimport") + "export.csv";
        FUZZ_CHECK(logDb.gesLog.ExportLog(logId, out, true) == static_cast<int>(rows.size()) + 1);
        const std::string exported = vyrfuzz::ReadFile(out);
        TCsvReader reader(exported, ';');
        std::vector<std::string> header, values;
        FUZZ_CHECK(reader.Next(header));
        FUZZ_CHECK(header.size() == static_cast<size_t>(kLogColumnCount));
        for (size_t r = 0; r < rows.size(); ++r) {
            FUZZ_CHECK(reader.Next(values) && !reader.TooLong() && !reader.Unterminated());
            FUZZ_CHECK(values.size() == header.size());
            for (size_t i = 0; i < cols.size(); ++i)
                FUZZ_CHECK(values[static_cast<size_t>(cols[i])] ==
                           g.Cell(static_cast<int>(i), static_cast<int>(r) + 1));
        }
        FUZZ_CHECK(!reader.Next(values));
    }
    FUZZ_CHECK(logDb.IntegrityOk());
    FUZZ_CHECK(logDb.prompt.shown.empty());
    return 0;
}
