// Generated QSOs for the exchange tests and the benchmark: every column
// filled with texts that stress the exchange (accents, ";", "|", quotes,
// multi-line comments, "?" placeholders, empty values, stamps and texts
// where ADIF wants dates or numbers, bands in upper case, submodes, dates
// before 1930). Deterministic for a seed.
#pragma once

#include "logbook/AdifMap.h"
#include "logdb/Db_utl.h"

#include <array>
#include <cstdint>
#include <random>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace vyrtest {

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro, while Clang answers through __has_feature,
// which has its own nested test because a compiler without it could not parse the call.
inline constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderSanitizer = true;
#else
inline constexpr bool kUnderSanitizer = false;
#endif
#else
inline constexpr bool kUnderSanitizer = false;
#endif

using TQsoRow = std::array<std::string, kLogColumnCount>;

// maxLen counts pieces, not bytes: 12 pieces can make 24 bytes. Accented letters are single bytes,
// so the text is generally not valid UTF-8.
inline std::string RandomText(std::mt19937 &rng, int maxLen, bool multiLine)
{
    static const std::string pieces[] = {"a",  "B",  "7",  " ",  "\xE9", "\xE8", "\xC7", "\xFC", "\xDF", ";",
                                         "|",  "\"", "'",  "<",  ">",    ":",    ",",    "\x80", "\x9C", "-",
                                         "OK", "73", "de", "\t", "(",    ")",    "\xB0", "\xA0", "\x85", "?"};
    // The standard fixes the engine's numbers but not how a distribution maps them, so a seed
    // promises the same text only with the same standard library.
    std::uniform_int_distribution<int> len(0, maxLen), pick(0, static_cast<int>(std::size(pieces)) - 1);
    std::string s;
    int n = len(rng);
    for (int i = 0; i < n; ++i) {
        // Without multiLine no number is drawn here, so the flag also changes everything generated
        // afterwards from the same engine.
        if (multiLine && rng() % 12 == 0)
            s += (rng() % 2) ? "\r\n" : "\n";
        else
            s += pieces[pick(rng)];
    }
    return s;
}

inline std::string RandomStamp(std::mt19937 &rng)
{
    char buf[40];
    auto n = [&](unsigned mod) { return static_cast<unsigned>(rng() % mod); };
    // Days stop at 28 so that every month has them; years run from 1990 to 2029. Draws of all
    // zeros give "01/01/1990 00:00".
    std::snprintf(buf, sizeof buf, "%02u/%02u/%04u %02u:%02u", 1 + n(28), 1 + n(12), 1990 + n(40), n(24), n(60));
    return buf;
}

// One QSO; column 0 (the ID) stays empty.
inline TQsoRow RandomQso(std::mt19937 &rng)
{
    TQsoRow r;
    auto choose = [&](std::initializer_list<std::string> options) {
        return *(options.begin() + rng() % options.size());
    };
    // Every column gets a value first, and the assignments below replace some of them, so they
    // must stay after this loop. Columns without one keep the random text.
    for (int c = 1; c < kLogColumnCount; ++c)
        r[c] = (rng() % 8 == 0) ? choose({"", "?"}) : RandomText(rng, 12, false);
    r[1] = std::to_string(rng() % 5000);
    r[2] = choose({"  80 m (3.5Mhz)", "14.025", "7.0305", "2 m", "fm band", "?"});
    r[3] = choose({"", "20m", "70cm", "40 m", "xx", "20M"});
    r[4] = choose({"A1A", "CW", "ssb", "?", "mode\xE9", "USB", "lsb", "FT4"});
    // The two stamps are drawn independently, so the end may lie before the start.
    const std::string start = RandomStamp(rng), end = RandomStamp(rng);
    r[6] = start;
    // Four times in five this repeats column 6; otherwise it is a stamp of its own.
    r[7] = rng() % 5 ? start : RandomStamp(rng);
    r[8] = rng() % 6 ? end : RandomText(rng, 10, false);
    r[9] = end;
    r[12] = choose({"Q0AAA", "q1bbb/p", "?", "F/Q0\xC9T"});
    r[14] = choose({"JN00aa", "IO91", "zz99", "?"});
    r[18] = choose({"100", "5.5", "100 W", ""});
    r[20] = choose({"Q1ABC", "Q2XY", "?", "\xC9T\xC9"});
    r[22] = choose({"JN18", "?", "io91wm"});
    r[26] = choose({"400", "?", "QRP"});
    r[28] = choose({"Y", "N", "n", "?"});
    r[29] = choose({"03/04/2019", "?", "", "2019-04-03", "31/12/1999", "01/01/1900", "02.03.2024"});
    r[31] = choose({"Y", "N", "V", "?"});
    r[32] = choose({"15/08/2020", "?", ""});
    r[33] = RandomText(rng, 80, true);
    return r;
}

// Inserts `count` QSOs into the table of log `logId` in one transaction.
inline std::vector<TQsoRow> FillLog(clVyrDB &db, int logId, int count, std::uint32_t seed)
{
    // All rows come from one engine in turn, so a smaller count with the same seed gives the first
    // rows of a larger one, IDs aside.
    std::mt19937 rng(seed);
    std::vector<TQsoRow> rows;
    std::string sql = "INSERT INTO " + LogTableName(logId) + " (";
    std::string marks;
    // Column 0 is left out so that the database assigns the ID.
    for (int c = 1; c < kLogColumnCount; ++c) {
        sql += (c > 1 ? ", " : "") + std::string(kLogColumns[c]);
        marks += c > 1 ? ", ?" : "?";
    }
    sql += ") VALUES (" + marks + ")";
    sqlite3_exec(db.db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db.db, sql.c_str(), -1, &st, nullptr);
    for (int i = 0; i < count; ++i) {
        TQsoRow r = RandomQso(rng);
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
        sqlite3_reset(st);
        // Parameters count from 1, so column c binds to parameter c. An empty string is stored as
        // empty text, not NULL.
        for (int c = 1; c < kLogColumnCount; ++c)
            sqlite3_bind_text(st, c, r[c].data(), static_cast<int>(r[c].size()), SQLITE_TRANSIENT);
        sqlite3_step(st);
        // Must be read before the next insert on this connection replaces it.
        r[0] = std::to_string(sqlite3_last_insert_rowid(db.db));
        rows.push_back(std::move(r));
    }
    sqlite3_finalize(st);
    sqlite3_exec(db.db, "COMMIT", nullptr, nullptr, nullptr);
    return rows;
}

// Every row of a log, NULL read as the empty text, in ID order.
inline std::vector<TQsoRow> ReadLog(clVyrDB &db, int logId)
{
    TResultGrid g;
    std::string cols;
    for (int c = 0; c < kLogColumnCount; ++c)
        cols += (c ? ", " : "") + std::string(kLogColumns[c]);
    int n = db.ExecSqlToGrid("SELECT " + cols + " FROM " + LogTableName(logId) + " ORDER BY ID", {}, g);
    std::vector<TQsoRow> rows;
    // Data rows are read from 1 to n, so a result of zero or less gives an empty list.
    for (int r = 1; r <= n; ++r) {
        TQsoRow row;
        for (int c = 0; c < kLogColumnCount; ++c)
            row[c] = g.Cell(c, r);
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace vyrtest
