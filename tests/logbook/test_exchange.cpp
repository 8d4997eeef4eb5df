#include "QsoGen.h"
#include "core/Launch.h"
#include "logbook/Converters.h"
#include "logdb/CsvText.h"
#include "logdb/LogDbFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

using vyrtest::readFile;
using vyrtest::writeFile;

class ExchangeTest : public LogDbTest {
protected:
    void SetUp() override
    {
        LogDbTest::SetUp();
        OpenDb();
    }

    int NewLog(const std::string &name)
    {
        EXPECT_EQ(gesLog.CreateLog(name, "desc", "me"), 0);
        return static_cast<int>(db.LastInsertId());
    }

    int Count(int logId) { return static_cast<int>(Query("SELECT count(*) FROM " + LogTableName(logId)).CellInt(0, 1, -1)); }
};

struct ImportCase {
    const char *what;
    std::string file;
    int result;
    int stored;
    int refused;
    const char *checkColumn; // a column whose values are listed in `values`
    std::vector<std::string> values;
};

TEST_F(ExchangeTest, ImportCsvStoresGoodLinesAndCountsTheOthers)
{
    const std::string longValue(2 << 20, 'x');
    const ImportCase cases[] = {
        // success cases
        {"three columns, others stay NULL", "HisCall|HisName|Comment\r\nQ1A|Ann|hi\r\nQ2B|Bob|ho\r\n", 0, 2, 0,
         "QsoNr", {"", ""}},
        {"any order and case of names", "comment|HISCALL\nx|Q1A\n", 0, 1, 0, "HisCall", {"Q1A"}},
        {"a value (null) is empty, inside a text it stays", "HisCall|Comment\nQ1|(null)\nQ2|got (null)\n", 0, 2, 0,
         "Comment", {"", "got (null)"}},
        {"apostrophe unchanged", "HisName\nO'Brien\n", 0, 1, 0, "HisName", {"O'Brien"}},
        {"last line without line end keeps its last character", "HisCall\nQ1A\nQ2B", 0, 2, 0, "HisCall",
         {"Q1A", "Q2B"}},
        {"quoted values keep '|', quotes and line breaks", "HisCall|Comment\nQ1|\"a|b \"\"c\"\"\r\nd\"\n", 0, 1, 0,
         "Comment", {"a|b \"c\"\r\nd"}},
        {"the ID column is dropped: the engine numbers", "ID|HisCall\n77|Q1\n78|Q2\n", 0, 2, 0, "ID", {"1", "2"}},
        {"blank lines are skipped", "HisCall|Comment\n\nQ1|x\n\n", 0, 1, 0, "HisCall", {"Q1"}},
        // lines refused, the rest stored
        {"one value too many or too few", "HisCall|Comment\nQ1|a\nQ2|b|c\nQ3\nQ4|d\n", 0, 2, 2, "HisCall",
         {"Q1", "Q4"}},
        {"a line longer than the limit", "HisCall|Comment\nQ1|" + longValue + "\nQ2|y\n", 0, 1, 1, "HisCall",
         {"Q2"}},
        // Found by fuzzing: the lines of a quoted value past the limit were
        // read as QSOs of their own, and the real next QSO was lost.
        {"a quoted value longer than the limit, with line breaks",
         "HisCall|Comment\nQ1|\"" + longValue + "\nFAKE|x\n\"\nQ2|y\n", 0, 1, 1, "HisCall", {"Q2"}},
        // nothing imported
        {"a column the log does not have", "HisCall|Nonsense\nQ1|x\n", -1, 0, 0, "HisCall", {}},
        {"a column named twice", "HisCall|hiscall\nQ1|Q2\n", -1, 0, 0, "HisCall", {}},
        {"an empty file", "", -1, 0, 0, "HisCall", {}},
    };
    for (const ImportCase &c : cases) {
        SCOPED_TRACE(c.what);
        const int logId = NewLog(c.what);
        const std::string path = tmp.file("Import.csv");
        writeFile(path, c.file);
        TGesLog::TImportSummary sum;
        EXPECT_EQ(gesLog.ImportCsv(path, logId, &sum), c.result) << sum.firstProblem;
        EXPECT_EQ(sum.stored, c.stored);
        EXPECT_EQ(sum.refused, c.refused);
        if (c.result < 0 || c.refused > 0) {
            EXPECT_FALSE(sum.firstProblem.empty());
        }
        TResultGrid g = Query("SELECT " + std::string(c.checkColumn) + " FROM " + LogTableName(logId) + " ORDER BY ID");
        std::vector<std::string> got;
        for (int r = 1; r < g.RowCount() && !(g.RowCount() == 2 && c.values.empty()); ++r)
            got.push_back(g.Cell(0, r));
        EXPECT_EQ(got, c.values);
    }
    // No box per refused line: the caller shows one summary.
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(ExchangeTest, ImportCsvOf250LinesStores250Qsos)
{
    const int logId = NewLog("big");
    std::string text = "HisCall|QsoNr\r\n";
    for (int i = 0; i < 250; ++i)
        text += "Q" + std::to_string(i) + "|" + std::to_string(i) + "\r\n";
    writeFile(tmp.file("Import.csv"), text);
    EXPECT_EQ(gesLog.ImportCsv(tmp.file("Import.csv"), logId), 0);
    EXPECT_EQ(Count(logId), 250);
}

TEST_F(ExchangeTest, ImportCsvIntoTheActiveLogAndMissingFiles)
{
    const int logId = NewLog("active");
    ASSERT_EQ(gesLog.SetActive(std::to_string(logId)), 0);
    writeFile(tmp.file("Import.csv"), "HisCall\nQ1\n");
    EXPECT_EQ(gesLog.ImportCsv(tmp.file("Import.csv")), 0);
    EXPECT_EQ(Count(logId), 1);
    TGesLog::TImportSummary sum;
    EXPECT_EQ(gesLog.ImportCsv(tmp.file("missing.csv"), logId, &sum), -1);
    EXPECT_EQ(gesLog.ImportCsv(tmp.file("Import.csv"), 999, &sum), -1); // no such log
    EXPECT_EQ(Count(logId), 1);
}

// The engine fails in the middle of the import (a full disk here): the
// whole import goes back and the log keeps exactly what it had.
TEST_F(ExchangeTest, DatabaseErrorMidImportLeavesTheLogAsItWas)
{
    const int logId = NewLog("failing");
    vyrtest::FillLog(db, logId, 3, 1);
    sqlite3_create_function(
        db.db, "disk_full", 0, SQLITE_UTF8, nullptr,
        [](sqlite3_context *ctx, int, sqlite3_value **) { sqlite3_result_error_code(ctx, SQLITE_FULL); }, nullptr,
        nullptr);
    ASSERT_EQ(db.ExecSql("CREATE TRIGGER boom BEFORE INSERT ON " + LogTableName(logId) +
                         " WHEN NEW.HisCall = 'BOOM' BEGIN SELECT disk_full(); END"),
              0);
    std::string text = "HisCall\n";
    for (int i = 0; i < 100; ++i)
        text += (i == 60 ? "BOOM" : "Q" + std::to_string(i)) + "\n";
    writeFile(tmp.file("Import.csv"), text);
    TGesLog::TImportSummary sum;
    EXPECT_EQ(gesLog.ImportCsv(tmp.file("Import.csv"), logId, &sum), -1);
    EXPECT_EQ(sum.stored, 0);
    EXPECT_NE(sum.firstProblem.find("undone"), std::string::npos) << sum.firstProblem;
    EXPECT_EQ(Count(logId), 3);
}

TEST_F(ExchangeTest, QuotedExportKeepsEveryQsoOnItsColumns)
{
    const int logId = NewLog("quoted");
    ASSERT_EQ(db.ExecSql("INSERT INTO " + LogTableName(logId) + " (HisCall, Comment, HisName) VALUES (?, ?, ?)",
                         {std::string("Q1"), std::string("Nice QSO; rig 5 W, \"dipole\"\r\n73"),
                          std::string("(null)")}),
              0);
    const std::string path = tmp.file("out.csv");
    ASSERT_EQ(gesLog.ExportLog(logId, path, true), 2);
    const std::string text = readFile(path);
    TCsvReader reader(text, ';');
    std::vector<std::string> header, row;
    ASSERT_TRUE(reader.Next(header));
    ASSERT_TRUE(reader.Next(row));
    ASSERT_EQ(row.size(), 34u);
    EXPECT_EQ(row[20], "Q1");
    EXPECT_EQ(row[23], ""); // exactly "(null)" is a missing value
    EXPECT_EQ(row[33], "Nice QSO; rig 5 W, \"dipole\"\r\n73");
    EXPECT_FALSE(reader.Next(row));
}

// The whole exchange: 10 000 generated QSOs go out through csv2adif and
// come back through adif2csv into an empty log, every value the same. The
// sanitizer build checks the same path on fewer QSOs.
TEST_F(ExchangeTest, TenThousandQsosSurviveTheRoundTrip)
{
    const int count = vyrtest::kUnderSanitizer ? 2000 : 10000;
    const int source = NewLog("source");
    const std::vector<vyrtest::TQsoRow> rows = vyrtest::FillLog(db, source, count, 4242);
    const std::string csv = tmp.file("log.csv");
    const int lines = gesLog.ExportLog(source, csv, true);
    ASSERT_EQ(lines, count + 1);
    writeFile(tmp.file("log.txt"), "NB_ENR;" + std::to_string(count + 1) + "\r\nLOG_NAME;source:desc\r\n");
    std::ostringstream out, err;
    ASSERT_EQ(Csv2Adif(csv, out, err, 1551794820), kConvOk) << err.str();
    ASSERT_EQ(Adif2Csv(tmp.file("log.adi"), out, err), kConvOk) << err.str();
    EXPECT_EQ(readFile(tmp.file("WC-L.txt")), std::to_string(count) + "\r\n");
    const int target = NewLog("target");
    TGesLog::TImportSummary sum;
    ASSERT_EQ(gesLog.ImportCsv(tmp.file("Import.csv"), target, &sum), 0) << sum.firstProblem;
    EXPECT_EQ(sum.stored, count);
    EXPECT_EQ(sum.refused, 0);
    const std::vector<vyrtest::TQsoRow> back = vyrtest::ReadLog(db, target);
    ASSERT_EQ(back.size(), rows.size());
    int differences = 0;
    for (size_t i = 0; i < rows.size() && differences < 10; ++i)
        for (int c = 0; c < kLogColumnCount; ++c)
            if (back[i][c] != rows[i][c]) {
                ++differences;
                ADD_FAILURE() << "QSO " << i + 1 << " " << kLogColumns[c] << ": \"" << back[i][c] << "\" instead of \""
                              << rows[i][c] << "\"";
            }
}

TEST_F(ExchangeTest, Csv2AdifRefusesAnUnknownColumnAndRejoinsAnUnquotedComment)
{
    std::ostringstream out, err;
    writeFile(tmp.file("bad.csv"), "ID;HisCall;Bogus\r\n1;Q1;x\r\n");
    EXPECT_EQ(Csv2Adif(tmp.file("bad.csv"), out, err, 0), kConvBadInput);
    EXPECT_FALSE(std::filesystem::exists(tmp.file("bad.adi")));
    // An old export without quotes: the surplus of a line is the comment's.
    writeFile(tmp.file("old.csv"), "ID;HisCall;Comment\r\n1;Q1;a;b;c\r\n");
    EXPECT_EQ(Csv2Adif(tmp.file("old.csv"), out, err, 0), kConvOk) << err.str();
    TAdifFile f = ReadAdi(readFile(tmp.file("old.adi")));
    ASSERT_EQ(f.records.size(), 1u);
    EXPECT_EQ(*f.records[0].Find("COMMENT"), "a;b;c");
}

struct ConverterRun {
    int result = 0;
    int exitCode = -1;
    std::string output;
};

ConverterRun RunProgram(const std::vector<std::string> &argv)
{
    TLaunch launch;
    ConverterRun run;
    launch.outputCallback = [](void *user) {
        auto *l = static_cast<TLaunch *>(user);
        return static_cast<int>(l->outputCount);
    };
    launch.outputUser = &launch;
    launch.SetCommandLine(argv);
    run.result = launch.Run();
    run.exitCode = launch.exitCode;
    return run;
}

// The programs themselves: exit codes, and no stale output after a failure.
TEST_F(ExchangeTest, ConverterProgramsReportFailureByExitCode)
{
    const std::string bin = VYR_BIN_DIR "/";
    const std::string adi = tmp.file("in.adi");
    writeFile(adi, "<CALL:2>Q1<QSO_DATE:8>20190304<EOR>");
    ConverterRun ok = RunProgram({bin + "adif2csv", adi});
    EXPECT_EQ(ok.result, 0);
    EXPECT_EQ(ok.exitCode, kConvOk);
    EXPECT_EQ(readFile(tmp.file("Import.csv")), "QsoStartD|QsoStartT|HisCall\r\n04/03/2019|04/03/2019|Q1\r\n");
    EXPECT_EQ(readFile(tmp.file("WC-L.txt")), "1\r\n");
    EXPECT_NE(readFile(adi + ".LOG").find("Records written: 1"), std::string::npos);

    // The same folder, now a malformed file: last run's outputs are gone.
    writeFile(adi, "A header that never ends <CALL:2>Q1<EOR>");
    ConverterRun bad = RunProgram({bin + "adif2csv", adi});
    EXPECT_EQ(bad.exitCode, kConvBadInput);
    EXPECT_FALSE(std::filesystem::exists(tmp.file("Import.csv")));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("WC-L.txt")));
    EXPECT_NE(readFile(adi + ".LOG").find("FAILED"), std::string::npos);

    EXPECT_EQ(RunProgram({bin + "adif2csv"}).exitCode, kConvUsage);
    EXPECT_EQ(RunProgram({bin + "csv2adif", tmp.file("none.csv")}).exitCode, kConvBadInput);
    EXPECT_EQ(RunProgram({bin + "no-such-converter", adi}).result, -4);
}

} // namespace
