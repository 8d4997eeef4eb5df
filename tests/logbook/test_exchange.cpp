#include "QsoGen.h"
#include "core/Launch.h"
#include "logbook/Converters.h"
#include "logdb/CsvText.h"
#include "logdb/LogDbFixture.h"
#include "platform/Codec1252.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <locale.h>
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

// The QSL dates of one QSO through both programs under three locales: the
// same bytes each time, and the log's one date form "dd/mm/yyyy".
TEST_F(ExchangeTest, QslDatesGiveTheSameBytesUnderEveryLocale)
{
    const std::string bin = VYR_BIN_DIR "/";
    std::vector<std::string> locales;
    for (const char *name : {"C", "en_US.UTF-8", "de_DE.UTF-8"}) {
        if (locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr))) {
            freelocale(l);
            locales.push_back(name);
        } else {
            std::cout << "The locale " << name << " is not installed here (localedef -i "
                      << std::string(name).substr(0, 5) << " -f UTF-8 " << name << "); not compared.\n";
        }
    }
    if (locales.size() < 2)
        GTEST_SKIP() << "fewer than two of the locales C, en_US.UTF-8, de_DE.UTF-8 are installed";
    const char *old = std::getenv("LC_ALL");
    const std::string saved = old ? old : "";
    std::string firstAdi, firstCsv;
    for (const std::string &loc : locales) {
        SCOPED_TRACE(loc);
        setenv("LC_ALL", loc.c_str(), 1);
        const std::string folder = tmp.file("loc-" + loc);
        std::filesystem::create_directories(folder);
        writeFile(folder + "/log.csv", "ID;HisCall;QslSentDate;QslRecvdDate\r\n1;Q1ABC;02/03/2024;13/01/2024\r\n");
        writeFile(folder + "/log.txt", "NB_ENR;2\r\nLOG_NAME;log:desc\r\n");
        EXPECT_EQ(RunProgram({bin + "csv2adif", folder + "/log.csv"}).exitCode, kConvOk);
        std::string adi = readFile(folder + "/log.adi");
        EXPECT_NE(adi.find("<QSLSDATE:8>20240302"), std::string::npos) << adi;
        EXPECT_NE(adi.find("<QSLRDATE:8>20240113"), std::string::npos) << adi;
        // The creation stamp is the only part that may differ between runs.
        const size_t stamp = adi.find("<CREATED_TIMESTAMP:15>");
        ASSERT_NE(stamp, std::string::npos);
        adi.erase(stamp, 22 + 15);
        writeFile(folder + "/in.adi", "<CALL:2>Q1<QSLSDATE:8>20240302<QSLRDATE:8>20240113<EOR>");
        EXPECT_EQ(RunProgram({bin + "adif2csv", folder + "/in.adi"}).exitCode, kConvOk);
        const std::string csv = readFile(folder + "/Import.csv");
        EXPECT_EQ(csv, "HisCall|QslSentDate|QslRecvdDate\r\nQ1|02/03/2024|13/01/2024\r\n");
        if (firstAdi.empty()) {
            firstAdi = adi;
            firstCsv = csv;
        } else {
            EXPECT_EQ(adi, firstAdi);
            EXPECT_EQ(csv, firstCsv);
        }
    }
    if (old)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

// Runs adif2csv on `adi` in the test folder; the report's text.
std::string Convert(const std::string &path, const std::string &adi, int expected = kConvOk)
{
    writeFile(path, adi);
    std::ostringstream out, err;
    EXPECT_EQ(Adif2Csv(path, out, err), expected) << err.str();
    return readFile(Adif2CsvReportPath(path));
}

// A UTF-8 file whose lengths count characters keeps its accents whole and
// says so once; values read but not kept are named by kind with their
// count and first record.
TEST_F(ExchangeTest, ReportNamesCharacterCountsAndDroppedKinds)
{
    const std::string adi = tmp.file("other.adi");
    const std::string report = Convert(
        adi, "\xEF\xBB\xBFLog of another program<EOH>\r\n"
             "<CALL:4>Q1AB <NAME:6>J\xC3\xBCrgen <QTH:4>K\xC3\xB6ln <COMMENT:2>hi <NOTES:5>hello <EOR>\r\n"
             "<CALL:4>Q2CD <NAME:4>Ren\xC3\xA9 <QSO_DATE:8>20200815 <TIME_ON:6>093015 <EOR>\r\n"
             "<CALL:4>Q3EF <STATION_CALLSIGN:4>Q0AA <OPERATOR:4>Q0BB <COMMENT:1>a <NOTES:1>b <EOR>\r\n");
    EXPECT_EQ(readFile(Adif2CsvImportPath(adi)),
              "QsoStartD|QsoStartT|MyCall|HisCall|HisName|HisQth|Comment\r\n"
              "|||Q1AB|J\xFCrgen|K\xF6ln|hi\r\n"
              "15/08/2020 09:30|15/08/2020 09:30||Q2CD|Ren\xE9||\r\n"
              "||Q0AA|Q3EF|||a\r\n");
    auto lines = [&](const std::string &what) {
        size_t n = 0;
        for (size_t at = 0; (at = report.find(what, at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    EXPECT_EQ(lines("count characters instead of bytes: 3 values"), 1u) << report;
    EXPECT_EQ(lines("Dropped, NOTES beside COMMENT: 2 records, the first record 1"), 1u) << report;
    EXPECT_EQ(lines("Dropped, seconds of TIME_ON: 1 record, the first record 2"), 1u) << report;
    EXPECT_EQ(lines("Dropped, OPERATOR beside STATION_CALLSIGN: 1 record, the first record 3"), 1u) << report;
    // Problem lines keep the tags they name.
    const std::string tags = Convert(adi, "<CALL:2>Q1<EOR><EOH><CALL>x<EOR>");
    EXPECT_NE(tags.find("Record 2, EOH: <EOH> outside a header"), std::string::npos) << tags;
}

// Found by fuzzing: a log name and description of about 4 000 bytes put
// PROGRAMID past the part of the header that was looked at, our own
// Windows-1252 file was read as UTF-8, and the bytes C3 A9 came back as E9.
TEST_F(ExchangeTest, OwnFilesWithALongHeaderKeepTheirBytes)
{
    for (size_t nameLength : {10u, 3990u, 4000u, 20000u}) {
        SCOPED_TRACE(nameLength);
        const std::string csv = tmp.file("long.csv");
        writeFile(csv, "ID;HisCall;HisName\r\n1;Q1;\xC3\xA9\r\n");
        writeFile(tmp.file("long.txt"), "NB_ENR;2\r\nLOG_NAME;" + std::string(nameLength, 'N') + ":desc\r\n");
        std::ostringstream out, err;
        ASSERT_EQ(Csv2Adif(csv, out, err, 1700000000), kConvOk) << err.str();
        Convert(tmp.file("long.adi"), readFile(tmp.file("long.adi")));
        EXPECT_EQ(readFile(tmp.file("Import.csv")), "HisCall|HisName\r\nQ1|\xC3\xA9\r\n");
    }
    // The minimal file of the finding: read as our own, byte for byte.
    const std::string minimal = std::string(4000, 'N') + "<PROGRAMID:5>VyrCW<EOH><NAME:2>\xC3\xA9<EOR>";
    Convert(tmp.file("min.adi"), minimal);
    EXPECT_EQ(readFile(tmp.file("Import.csv")), "HisName\r\n\xC3\xA9\r\n");
}

// The QSOs of a log as csv2adif writes them: the .adi file's bytes.
std::string ExportAdi(TGesLog &gesLog, const vyrtest::TempDir &tmp, int logId, const std::string &name)
{
    const std::string csv = tmp.file(name + ".csv");
    const int lines = gesLog.ExportLog(logId, csv, true);
    EXPECT_GT(lines, 0);
    writeFile(tmp.file(name + ".txt"), "NB_ENR;" + std::to_string(lines) + "\r\nLOG_NAME;" + name + ":desc\r\n");
    std::ostringstream out, err;
    EXPECT_EQ(Csv2Adif(csv, out, err, 1551794820), kConvOk) << err.str();
    return readFile(tmp.file(name + ".adi"));
}

// The lines of a report that name a value: problems and what was dropped.
std::vector<std::string> NamedLines(const std::string &report)
{
    std::vector<std::string> named;
    std::istringstream in(report);
    bool problems = false;
    for (std::string line; std::getline(in, line);) {
        problems = problems || line.rfind("Problems:", 0) == 0;
        if (problems || line.rfind("Dropped", 0) == 0 || line.rfind("Fields the log has no column", 0) == 0)
            named.push_back(line);
    }
    return named;
}

// Found by fuzzing: our own export opened in an editor that saves UTF-8
// was read as Windows-1252 because of its PROGRAMID ("J\xC3\xBCrgen" came
// back as "J\xC3\xBCrge", cut, and the report said nothing). Re-saved with or
// without a byte-order mark, every value comes back and the report names
// none; as written, the file reads as before.
TEST_F(ExchangeTest, OwnExportResavedAsUtf8ComesBackWhole)
{
    const int count = vyrtest::kUnderSanitizer ? 300 : 1500;
    const int source = NewLog("source");
    std::vector<vyrtest::TQsoRow> rows = vyrtest::FillLog(db, source, count, 7171);
    // The names of the finding, and values ending in blanks that a byte
    // count and a character count both read up to a tag.
    const char *names[][2] = {{"J\xFCrgen", "M\xFCnchen"}, {"Ren\xE9" "e ", "K\xF6ln  "}, {"\xC6r\xF8sk\xF8" "bing", "\xFC <"}};
    for (const auto &n : names) {
        ASSERT_EQ(db.ExecSql("INSERT INTO " + LogTableName(source) + " (HisCall, HisName, HisQth) VALUES (?, ?, ?)",
                             {std::string("Q1ABC"), std::string(n[0]), std::string(n[1])}),
                  0);
        vyrtest::TQsoRow r;
        r[0] = std::to_string(db.LastInsertId());
        r[20] = "Q1ABC";
        r[23] = n[0];
        r[24] = n[1];
        rows.push_back(r);
    }
    const std::string written = ExportAdi(gesLog, tmp, source, "own");
    struct Variant {
        const char *what;
        std::string bytes;
        bool utf8;
    };
    const Variant variants[] = {
        {"as csv2adif wrote it", written, false},
        {"re-saved as UTF-8", vyr::cp1252ToUtf8(written), true},
        {"re-saved as UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + vyr::cp1252ToUtf8(written), true},
    };
    for (const Variant &v : variants) {
        SCOPED_TRACE(v.what);
        const std::string report = Convert(tmp.file("back.adi"), v.bytes);
        EXPECT_EQ(report.find("Text read as UTF-8") != std::string::npos, v.utf8) << report;
        EXPECT_TRUE(NamedLines(report).empty()) << report;
        const int target = NewLog(v.what);
        TGesLog::TImportSummary sum;
        ASSERT_EQ(gesLog.ImportCsv(tmp.file("Import.csv"), target, &sum), 0) << sum.firstProblem;
        const std::vector<vyrtest::TQsoRow> back = vyrtest::ReadLog(db, target);
        ASSERT_EQ(back.size(), rows.size());
        int differences = 0;
        for (size_t i = 0; i < rows.size() && differences < 10; ++i)
            for (int c = 1; c < kLogColumnCount; ++c)
                if (back[i][c] != rows[i][c]) {
                    ++differences;
                    ADD_FAILURE() << "QSO " << i + 1 << " " << kLogColumns[c] << ": \"" << back[i][c]
                                  << "\" instead of \"" << rows[i][c] << "\"";
                }
    }
}

// Our export changed by an editor: line ends turned from CR LF into LF (so
// a comment's length is a byte off per line break), in Windows-1252 and
// re-saved as UTF-8, or one call edited by hand in the UTF-8 file. Every
// QSO comes back, no record runs into the next, and each value is whole or
// named in the report with its record and field.
TEST_F(ExchangeTest, EditedExportsComeBackWholeOrNamed)
{
    const int source = NewLog("edited");
    const char *qsos[][4] = {{"Q1ABC", "J\xFCrgen", "M\xFCnchen", "73"},
                             {"Q2XY", "Zo\xEB", "Lyon", "first line\r\nsecond line\r\nthird"},
                             {"Q3Z", "Ren\xE9", "K\xF6ln", "hi"}};
    for (const auto &q : qsos)
        ASSERT_EQ(db.ExecSql("INSERT INTO " + LogTableName(source) +
                                 " (HisCall, HisName, HisQth, Comment) VALUES (?, ?, ?, ?)",
                             {std::string(q[0]), std::string(q[1]), std::string(q[2]), std::string(q[3])}),
                  0);
    const std::vector<vyrtest::TQsoRow> rows = vyrtest::ReadLog(db, source);
    const std::string written = ExportAdi(gesLog, tmp, source, "edited");
    auto lf = [](std::string text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
                out += text[i];
        return out;
    };
    std::string edited = vyr::cp1252ToUtf8(written);
    const size_t call = edited.find("<CALL:5>Q1ABC");
    ASSERT_NE(call, std::string::npos);
    edited.insert(call + 13, "D");
    struct Variant {
        const char *what;
        std::string bytes;
        std::string named; // the one problem line
        int column;        // the column it changed
        std::string value; // ... to this value
    };
    const Variant variants[] = {
        {"Windows-1252, CR LF turned into LF", lf(written), "Record 2, APP_VYRCW_COMMENT: the length 30 fits with the line ends counted", 33,
         "first line\nsecond line\nthird"},
        {"UTF-8, CR LF turned into LF", lf(vyr::cp1252ToUtf8(written)),
         "Record 2, APP_VYRCW_COMMENT: the length 30 fits with the line ends counted", 33, "first line\nsecond line\nthird"},
        {"UTF-8, a call edited by hand", edited,
         "Record 1, CALL: the length 5 ends before the next tag: read \"Q1ABC\", dropped \"D\"", 20, "Q1ABC"},
    };
    for (const Variant &v : variants) {
        SCOPED_TRACE(v.what);
        const std::string report = Convert(tmp.file("back.adi"), v.bytes);
        EXPECT_NE(report.find("Records read: 3"), std::string::npos) << report;
        // "Problems:", the line, "Import file: ...".
        const std::vector<std::string> named = NamedLines(report);
        ASSERT_EQ(named.size(), 3u) << report;
        EXPECT_EQ(named[1].rfind(v.named, 0), 0u) << report;
        const int target = NewLog(v.what);
        TGesLog::TImportSummary sum;
        ASSERT_EQ(gesLog.ImportCsv(tmp.file("Import.csv"), target, &sum), 0) << sum.firstProblem;
        const std::vector<vyrtest::TQsoRow> back = vyrtest::ReadLog(db, target);
        ASSERT_EQ(back.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            for (int c = 1; c < kLogColumnCount; ++c) {
                const bool changed = c == v.column && back[i][c] != rows[i][c];
                EXPECT_EQ(back[i][c], changed ? v.value : rows[i][c]) << "QSO " << i + 1 << " " << kLogColumns[c];
            }
    }
}

// The report names a value cut by its length with the text dropped, says
// how a file that mixes encodings was read, and lists nothing for a valid
// UTF-8 file whose byte counts a character count would also fit.
TEST_F(ExchangeTest, ReportNamesCutValuesAndMixedTextButNoValidValue)
{
    const std::string adi = tmp.file("cut.adi");
    std::string report = Convert(adi, "<NAME:3>Walter <CALL:2>Q1 <EOR>\r\n");
    EXPECT_NE(report.find("Record 1, NAME: the length 3 ends before the next tag: read \"Wal\", dropped \"ter\""),
              std::string::npos)
        << report;
    EXPECT_EQ(readFile(Adif2CsvImportPath(adi)), "HisCall|HisName\r\nQ1|Wal\r\n");

    report = Convert(adi, "<CALL:2>Q1 <NAME:7>J\xC3\xBCrgen <EOR>\r\n<CALL:2>Q2 <NAME:6>J\xFCrgen <EOR>\r\n");
    EXPECT_NE(report.find("Text read value by value, the file mixes encodings: 1 values in UTF-8 (converted to "
                          "Windows-1252), the first in record 1; 1 values in Windows-1252, the first in record 2."),
              std::string::npos)
        << report;
    EXPECT_TRUE(NamedLines(report).empty()) << report;
    EXPECT_EQ(readFile(Adif2CsvImportPath(adi)), "HisCall|HisName\r\nQ1|J\xFCrgen\r\nQ2|J\xFCrgen\r\n");

    // Our own file as written, that is also valid UTF-8: read as written,
    // and named as a guess.
    report = Convert(adi, "Log\r\n<PROGRAMID:5>VyrCW<EOH>\r\n<CALL:2>Q1 <NAME:2>\xC3\xA9 <EOR>\r\n");
    EXPECT_NE(report.find("Text read as Windows-1252, as our program writes it; the file is also valid UTF-8, so "
                          "this is a guess"),
              std::string::npos)
        << report;
    EXPECT_EQ(readFile(Adif2CsvImportPath(adi)), "HisCall|HisName\r\nQ1|\xC3\xA9\r\n");

    for (int count : {3, vyrtest::kUnderSanitizer ? 5000 : 50000}) {
        SCOPED_TRACE(count);
        const char *names[] = {"J\xC3\xBCrgen", "Ren\xC3\xA9", "Zo\xC3\xAB", "G\xC3\xB6khan", "Fran\xC3\xA7ois"};
        std::string text = "Another program\r\n<ADIF_VER:5>3.1.4 <PROGRAMID:5>Other <EOH>\r\n";
        for (int i = 0; i < count; ++i) {
            const std::string name = names[i % 5];
            text += "<CALL:6>Q" + std::to_string(10000 + i % 90000) + " <QSO_DATE:8>20240301 <NAME:" +
                    std::to_string(name.size()) + ">" + name + " <EOR>\r\n";
        }
        report = Convert(adi, text);
        EXPECT_EQ(report.find("Problems:"), std::string::npos) << report.substr(0, 2000);
        EXPECT_NE(report.find("Records written: " + std::to_string(count)), std::string::npos);
        const std::string csv = readFile(Adif2CsvImportPath(adi));
        EXPECT_EQ(csv.substr(0, csv.find("\r\n", csv.find("\r\n") + 2)),
                  "QsoStartD|QsoStartT|HisCall|HisName\r\n01/03/2024|01/03/2024|Q10000|J\xFCrgen");
    }
}

// Letters Windows-1252 cannot hold become '?': the report names each field
// with its records and the first one, as it names unknown fields; the log
// keeps the '?', and its export still gives every QSO a CALL.
TEST_F(ExchangeTest, LettersTheLogCannotHoldAreNamedByFieldAndTheExportKeepsEveryCall)
{
    const std::string adi = tmp.file("cyrillic.adi");
    const std::string report = Convert(
        adi, "<ADIF_VER:5>3.1.4<PROGRAMID:6>Other1<EOH>\r\n"
             "<CALL:5>Q1ABC <NAME:12>\xD0\xA1\xD0\xB5\xD1\x80\xD0\xB3\xD0\xB5\xD0\xB9 <EOR>\r\n"
             "<CALL:4>Q2PL <NAME:6>Pawe\xC5\x82 <QTH:7>\xC5\x81\xC3\xB3" "d\xC5\xBA <DXCC:3>269 <EOR>\r\n"
             "<CALL:6>R3\xD0\x96" "AB <QTH:12>\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 <DXCC:2>54 <EOR>\r\n"
             "<CALL:7>F/Q0\xC3\x89T <NAME:5>Ren\xC3\xA9 <EOR>\r\n");
    const std::vector<std::string> expected = {
        "Fields the log has no column for: DXCC (2), the first record 2\r",
        "Dropped, characters Windows-1252 cannot hold (written as '?') in CALL: 1 record, the first record 3; "
        "1 character\r",
        "Dropped, characters Windows-1252 cannot hold (written as '?') in NAME: 2 records, the first record 1; "
        "7 characters\r",
        "Dropped, characters Windows-1252 cannot hold (written as '?') in QTH: 2 records, the first record 2; "
        "8 characters\r",
    };
    EXPECT_EQ(NamedLines(report), expected) << report;
    const int logId = NewLog("cyrillic");
    TGesLog::TImportSummary sum;
    ASSERT_EQ(gesLog.ImportCsv(tmp.file("Import.csv"), logId, &sum), 0) << sum.firstProblem;
    const std::vector<vyrtest::TQsoRow> rows = vyrtest::ReadLog(db, logId);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][23], "??????");
    EXPECT_EQ(rows[1][24], "?\xF3" "d?");
    EXPECT_EQ(rows[2][20], "R3?AB");

    // Every record of the export names its call; another program reads
    // ASCII, our own field keeps the exact value where it differs.
    const TAdifFile f = ReadAdi(ExportAdi(gesLog, tmp, logId, "calls"));
    ASSERT_EQ(f.records.size(), 4u);
    const char *calls[][2] = {{"Q1ABC", nullptr}, {"Q2PL", nullptr}, {"R3?AB", nullptr}, {"F/Q0ET", "F/Q0\xC9T"}};
    for (size_t i = 0; i < f.records.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const std::string *call = f.records[i].Find("CALL");
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(*call, calls[i][0]);
        const std::string *app = f.records[i].Find("APP_VYRCW_HISCALL");
        EXPECT_EQ(app ? *app : std::string("(none)"), calls[i][1] ? calls[i][1] : "(none)");
    }
}

// Found by fuzzing: a row without any value became a bare <EOR>, which the
// reader then called an empty record. Such rows are skipped and counted;
// records without a value for the log are skipped by adif2csv, and the
// count file names them, so that line n of the import file names its
// record: line 1 the count, line 2 "SKIPPED;" and the record numbers.
TEST_F(ExchangeTest, EmptyRowsAndRecordsAreSkippedAndNamed)
{
    const std::string csv = tmp.file("empty.csv");
    writeFile(csv, "ID;HisCall;Comment\r\n1;;\r\n2;Q1;x\r\n3;;\r\n");
    std::ostringstream out, err;
    ASSERT_EQ(Csv2Adif(csv, out, err, 0), kConvOk) << err.str();
    EXPECT_NE(out.str().find("2 lines without any value skipped"), std::string::npos) << out.str();
    const TAdifFile f = ReadAdi(readFile(tmp.file("empty.adi")));
    EXPECT_EQ(f.records.size(), 1u);
    EXPECT_TRUE(f.issues.empty()) << f.issues[0].problem;

    struct Case {
        const char *what;
        std::string adi;
        std::string import;
        std::string count;
    };
    const Case cases[] = {
        {"the minimal record of the finding, then a QSO", "<COMMENT:0><EOR><CALL:2>Q1<EOR>", "HisCall\r\nQ1\r\n",
         "1\r\nSKIPPED;1\r\n"},
        {"records without a log value in between",
         "<CALL:2>Q1<EOR><DXCC:3>227<EOR><CALL:2>Q2<EOR><NAME:0><EOR><X:1>y<EOR><CALL:2>Q3<EOR>",
         "HisCall\r\nQ1\r\nQ2\r\nQ3\r\n", "3\r\nSKIPPED;2,4,5\r\n"},
        {"none skipped: the count alone", "<CALL:2>Q1<EOR><CALL:2>Q2<EOR>", "HisCall\r\nQ1\r\nQ2\r\n", "2\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string report = Convert(tmp.file("rec.adi"), c.adi);
        EXPECT_EQ(readFile(tmp.file("Import.csv")), c.import);
        EXPECT_EQ(readFile(tmp.file("WC-L.txt")), c.count);
        EXPECT_NE(report.find("no value for the log; skipped"), c.count.size() > 3 ? std::string::npos : 0u);
    }
    // Only an empty record: nothing to import.
    Convert(tmp.file("rec.adi"), "<COMMENT:0><EOR>", kConvBadInput);
}

// Found by fuzzing: QSL dates of any year went out as ADIF dates, which
// start in 1930. Those are kept in our own field only and named.
TEST_F(ExchangeTest, QslDatesBefore1930AreKeptButNotWrittenAsAdifDates)
{
    const std::string csv = tmp.file("old.csv");
    writeFile(csv, "ID;HisCall;QslSentDate;QslRecvdDate\r\n1;Q1;01/01/1900;01/01/1930\r\n2;Q2;05/05/1905;?\r\n");
    std::ostringstream out, err;
    ASSERT_EQ(Csv2Adif(csv, out, err, 0), kConvOk) << err.str();
    EXPECT_NE(out.str().find("2 dates are no ADIF date"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("line 2, QslSentDate \"01/01/1900\""), std::string::npos) << out.str();
    const std::string adi = readFile(tmp.file("old.adi"));
    EXPECT_EQ(adi.find("QSLSDATE"), std::string::npos) << adi;
    EXPECT_NE(adi.find("<QSLRDATE:8>19300101"), std::string::npos) << adi;
    EXPECT_NE(adi.find("<APP_VYRCW_QSLSENTDATE:10>01/01/1900"), std::string::npos) << adi;
    // The minimal file of the finding comes back exactly and raises no problem.
    const std::string report = Convert(tmp.file("q.adi"), "<APP_VYRCW_QSLSENTDATE:10>01/01/1900<EOR>");
    EXPECT_EQ(readFile(tmp.file("Import.csv")), "QslSentDate\r\n01/01/1900\r\n");
    writeFile(tmp.file("q.csv"), "ID;QslSentDate\r\n1;01/01/1900\r\n");
    ASSERT_EQ(Csv2Adif(tmp.file("q.csv"), out, err, 0), kConvOk);
    const TAdifFile f = ReadAdi(readFile(tmp.file("q.adi")));
    ASSERT_EQ(f.records.size(), 1u);
    std::vector<std::pair<std::string, std::string>> problems;
    QsoFromAdif(f.records[0], nullptr, &problems);
    EXPECT_TRUE(problems.empty()) << problems[0].first << ": " << problems[0].second;
}

// Found by fuzzing: a report line per malformed tag was built and kept
// (2 MB of "<>" took 200 MB); the report lists the first ones and counts
// the rest.
TEST_F(ExchangeTest, ReportOfManyMalformedTagsIsCapped)
{
    std::string pairs;
    for (int i = 0; i < (1 << 20); ++i)
        pairs += "<>";
    const std::string report = Convert(tmp.file("pairs.adi"), pairs + "<CALL:2>Q1<EOR>");
    EXPECT_NE(report.find("... and " + std::to_string((1 << 20) - kReportDetailLines) + " more problems."),
              std::string::npos);
    EXPECT_LT(report.size(), 100000u);
    EXPECT_EQ(readFile(tmp.file("Import.csv")), "HisCall\r\nQ1\r\n");
    // Many made-up field names: the first hundred are named.
    std::string names = "<CALL:2>Q1";
    for (int i = 0; i < 50000; ++i)
        names += "<X" + std::to_string(i) + ":0>";
    const std::string named = Convert(tmp.file("names.adi"), names + "<EOR>");
    EXPECT_NE(named.find("; and 49900 more"), std::string::npos);
    EXPECT_LT(named.size(), 10000u);
}

} // namespace
