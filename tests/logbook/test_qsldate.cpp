// The QSL dates a user may type: only days the log can export as ADIF
// dates, so the typed bound, the ADIF writer and the ADIF reader agree.
#include "core/Fconfig.h"
#include "logbook/Adif.h"
#include "logbook/AdifMap.h"
#include "logbook/QslDate.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono;

TEST(QslDate, OnlyDaysAdifCanCarryAreTaken)
{
    struct Case {
        const char *what, *typed;
        const char *stored; // nullptr when refused
    };
    const Case cases[] = {
        {"the log's own form", "24/12/2026", "24/12/2026"},
        {"one-digit day and month", "1/2/2026", "01/02/2026"},
        {"year first", "2026-12-24", "24/12/2026"},
        {"with dots", "24.12.2026", "24/12/2026"},
        {"the first ADIF day", "01/01/1930", "01/01/1930"},
        {"the first ADIF day, year first", "1930-01-01", "01/01/1930"},
        {"a leap day", "29/02/2000", "29/02/2000"},
        {"the last four-digit year", "31/12/9999", "31/12/9999"},
        // Found by fuzzing: year 0000 is a year for the calendar, no day of
        // the log's.
        {"year 0000", "01/01/0000", nullptr},
        {"a leap day of year 0000", "29/02/0000", nullptr},
        {"year 0000, year first", "0000-01-01", nullptr},
        {"year 0000 with dots", "1.1.0000", nullptr},
        // Found by fuzzing: a day before 1930 was stored, then exported only
        // in our own field.
        {"1900", "1/1/1900", nullptr},
        {"the day before ADIF dates begin", "31/12/1929", nullptr},
        {"the same, year first", "1929-12-31", nullptr},
        {"year 1", "01/01/0001", nullptr},
        {"no such day", "30/02/2024", nullptr},
        {"no leap day in 1900 either", "29/02/1900", nullptr},
        {"two-digit year", "24/12/26", nullptr},
        {"an ADIF date", "20261224", nullptr},
        {"month first", "12/24/2026", nullptr},
        {"blanks are the caller's", " 24/12/2026", nullptr},
        {"empty", "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sys_days d{};
        const bool taken = ParseQslDate(c.typed, d);
        ASSERT_EQ(taken, c.stored != nullptr);
        if (!taken)
            continue;
        const std::string stored = FormatConfigDate(d, kQslDateFormat);
        EXPECT_EQ(stored, c.stored);
        // What is stored is taken again unchanged, goes out as a standard
        // ADIF date of that day and comes back from it.
        sys_days again{};
        EXPECT_TRUE(ParseQslDate(stored, again));
        EXPECT_EQ(again, d);
        std::array<std::string, kLogColumnCount> row;
        row[LogColumnIndex("HisCall")] = "Q1ABC";
        row[LogColumnIndex("QslSentDate")] = stored;
        std::vector<std::pair<std::string, std::string>> notDates;
        TAdifRecord rec;
        rec.fields = QsoToAdif(row, &notDates);
        EXPECT_TRUE(notDates.empty());
        const std::string *adif = rec.Find("QSLSDATE");
        ASSERT_NE(adif, nullptr);
        EXPECT_EQ(*adif, stored.substr(6, 4) + stored.substr(3, 2) + stored.substr(0, 2));
        TAdifRecord standard;
        standard.fields = {{"CALL", "Q1ABC"}, {"QSLSDATE", *adif}};
        std::vector<std::pair<std::string, std::string>> problems;
        EXPECT_EQ(QsoFromAdif(standard, nullptr, &problems).value[LogColumnIndex("QslSentDate")], stored);
        EXPECT_TRUE(problems.empty());
    }
}

// On both sides of the bound the ADIF reader takes what the typed dates
// take: a standard date before 1930 is named and not stored.
TEST(QslDate, TheAdifReaderKeepsTheSameBound)
{
    struct Case {
        const char *adif;
        const char *stored; // "" when named as no date
    };
    const Case cases[] = {
        {"19300101", "01/01/1930"},
        {"19291231", ""},
        {"19000101", ""},
        {"00000101", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.adif);
        TAdifRecord rec;
        rec.fields = {{"CALL", "Q1ABC"}, {"QSLRDATE", c.adif}};
        std::vector<std::pair<std::string, std::string>> problems;
        const TQsoCells q = QsoFromAdif(rec, nullptr, &problems);
        const int col = LogColumnIndex("QslRecvdDate");
        EXPECT_EQ(q.set[col] ? q.value[col] : std::string(), c.stored);
        EXPECT_EQ(problems.size(), *c.stored ? 0u : 1u);
        sys_days d{};
        const std::string a = c.adif;
        const std::string typed = a.substr(6, 2) + "/" + a.substr(4, 2) + "/" + a.substr(0, 4);
        EXPECT_EQ(ParseQslDate(typed, d), *c.stored != '\0');
    }
}

} // namespace
