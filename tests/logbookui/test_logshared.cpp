// The logbook as one of two programs on one log: paths with letters of any
// script, imports that leave the user's folder alone, edits from two
// windows, failed saves, texts the log cannot hold and locale-free dates.
// Everything runs through the real converters and the real SQLite file.
#include "core/Fconfig.h"
#include "logbook/Flog.h"
#include "logdb/FakePrompt.h"
#include "platform/QtBridge.h"
#include "support/TempDir.h"
#include "waitwin/Fmsg.h"

#include <QAction>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QTextEdit>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using vyrtest::readFile;
using vyrtest::writeFile;

// Every file under a folder with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path &folder)
{
    std::map<std::string, std::string> files;
    for (const auto &e : fs::recursive_directory_iterator(folder))
        files[e.path().string()] = e.is_regular_file() ? readFile(e.path().string()) : std::string("<dir>");
    return files;
}

class LogSharedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The documents folder has Cyrillic letters, as a Russian desktop
        // names it; the converters' work folders go to a temp of our own.
        docs = tmp.path() / "Документы";
        dataDir = (docs / "VyrCW").string() + "/";
        fs::create_directories(dataDir);
        workTemp = tmp.path() / "work-temp";
        fs::create_directories(workTemp);
        const char *old = std::getenv("TMPDIR");
        oldTmp = old ? old : "";
        hadTmp = old != nullptr;
        setenv("TMPDIR", workTemp.c_str(), 1);
        db.prompt = &prompt;
        db.traceFileName = tmp.file("VyrCWDB.txt");
        ASSERT_EQ(OpenLogDatabase(db, gesLog, dataDir), 0) << db.LastError();
        ASSERT_TRUE(fs::exists(fs::path(dataDir) / "VyrCW.db")) << "the database lies in the folder as named";
        ASSERT_EQ(gesLog.CreateLog("A", "title A", "Ann"), 0);
        logId = static_cast<int>(db.LastInsertId());
        ASSERT_EQ(db.ExecSql("INSERT INTO " + LogTableName(logId) +
                                 " (QsoNr, HisCall, HisName, Comment) VALUES ('1', 'Q1AA', 'Bob', 'first')"),
                  0);
        ASSERT_EQ(gesLog.SetActive(std::to_string(logId)), 0);
    }
    void TearDown() override
    {
        if (hadTmp)
            setenv("TMPDIR", oldTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    std::unique_ptr<TfrmLog> Open(FakePrompt &p)
    {
        auto w = std::make_unique<TfrmLog>(std::string(VYR_BIN_DIR) + "/", dataDir, &p);
        EXPECT_TRUE(w->FormShow());
        return w;
    }
    std::string Cell(const std::string &column, long long id)
    {
        TResultGrid g;
        db.ExecSqlToGrid("SELECT " + column + " FROM " + LogTableName(logId) + " WHERE ID = ?", {id}, g);
        return g.Cell(0, 1);
    }
    int Count()
    {
        TResultGrid g;
        db.ExecSqlToGrid("SELECT count(*) FROM " + LogTableName(logId), {}, g);
        return static_cast<int>(g.CellInt(0, 1, -1));
    }
    static void Type(TfrmLog &w, const char *field, const QString &text) { w.Edit(field)->setText(text); }

    vyrtest::TempDir tmp;
    fs::path docs, workTemp;
    std::string dataDir, oldTmp;
    bool hadTmp = false;
    FakePrompt prompt;
    clVyrDB db;
    TGesLog gesLog;
    int logId = 0;
};

// An import reads the .adi and nothing else of its folder: the user's own
// "Import.csv" and "WC-L.txt" stay as they were, the folder gains no file,
// a folder we may not write imports as well, and no work folder is left.
TEST_F(LogSharedTest, ImportLeavesTheFolderOfTheAdifAsItWas)
{
    struct Case {
        const char *what;
        const char *folder;
        const char *file;
        bool readOnly;
    } cases[] = {
        {"plain folder", "adif", "log.adi", false},
        {"Cyrillic folder and name", "Журнал/Контесты", "журнал.adi", false},
        {"read-only folder", "ro", "log.adi", true},
    };
    auto win = Open(prompt);
    int expected = Count();
    for (const Case &c : cases) {
        const fs::path folder = tmp.path() / c.folder;
        fs::create_directories(folder);
        const std::string adi = (folder / c.file).string();
        writeFile(adi, "<ADIF_VER:5>3.1.4<EOH>\r\n<CALL:4>Q2BB<NAME:3>Ann<EOR>\r\n<CALL:4>Q3CC<EOR>\r\n");
        writeFile((folder / "Import.csv").string(), "the user's own table\r\n");
        writeFile((folder / "WC-L.txt").string(), "the user's own notes\r\n");
        if (c.readOnly)
            chmod(folder.c_str(), 0555);
        const auto before = Snapshot(folder);
        std::string report;
        QString shown;
        win->chooseImportFile = [&] { return adi; };
        win->askImport = [&](TfrmMsg &w) {
            shown = w.memo->toPlainText();
            report = vyr::fromQ(shown);
            return true;
        };
        prompt.shown.clear();
        win->actADIFImportExecute();
        expected += 2;
        EXPECT_EQ(Count(), expected) << c.what << "\n" << report;
        ASSERT_FALSE(prompt.shown.empty()) << c.what;
        EXPECT_EQ(prompt.shown.back(), "Import complete.\n2 QSOs imported, 0 refused.") << c.what;
        EXPECT_NE(report.find("Records written: 2"), std::string::npos) << c.what << "\n" << report;
        // The report names the file the user chose, in its own letters.
        EXPECT_TRUE(shown.contains("File: " + QString::fromUtf8(adi))) << c.what << "\n" << report;
        // The work folder is gone when the import ends: the report does not
        // send the user there.
        EXPECT_TRUE(shown.contains("Import file: Import.csv")) << c.what << "\n" << report;
        EXPECT_FALSE(shown.contains(QString::fromUtf8(workTemp.string()))) << c.what << "\n" << report;
        EXPECT_EQ(Snapshot(folder), before) << c.what;
        EXPECT_TRUE(fs::is_empty(workTemp)) << c.what << ": a work folder was left behind";
        if (c.readOnly)
            chmod(folder.c_str(), 0755);
    }
    EXPECT_EQ(Cell("HisName", 2), "Ann");
}

// The converter that fails: its own words stay above its report.
TEST_F(LogSharedTest, FailedConversionKeepsTheConvertersOwnLines)
{
    auto win = Open(prompt);
    const std::string adi = tmp.file("bad.adi");
    writeFile(adi, "a header without its end <CALL:4>Q1AA<EOR>");
    std::string shown;
    win->chooseImportFile = [&] { return adi; };
    win->askImport = [&](TfrmMsg &w) {
        shown = vyr::fromQ(w.memo->toPlainText());
        return true;
    };
    win->actADIFImportExecute();
    const size_t said = shown.find("The header is not closed by <EOH>");
    const size_t report = shown.find("ADIF import report");
    ASSERT_NE(said, std::string::npos) << shown;
    ASSERT_NE(report, std::string::npos) << shown;
    EXPECT_LT(said, report) << shown;
    EXPECT_TRUE(fs::is_empty(workTemp));
}

// A refused row is named by its ADIF record, counting the records the
// converter left out (no value for the log) as the file counts them, and
// CSV records, not lines, of the import file.
TEST_F(LogSharedTest, RefusedRowNamesItsAdifRecord)
{
    ASSERT_EQ(db.ExecSql("CREATE TRIGGER refuse BEFORE INSERT ON " + LogTableName(logId) +
                         " WHEN NEW.HisCall = 'Q0BAD' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"),
              0);
    std::string manySkipped;
    for (int i = 0; i < 1001; ++i)
        manySkipped += "<DXCC:3>227<EOR>\r\n";
    struct Case {
        const char *what;
        std::string adi;
        int stored;
        const char *refused;
    } cases[] = {
        {"skipped first and middle records",
         "<EOH><DXCC:3>227<EOR>\r\n<CALL:4>Q2BB<EOR>\r\n<DXCC:3>100<EOR>\r\n<CALL:5>Q0BAD<EOR>\r\n"
         "<CALL:4>Q3CC<EOR>\r\n",
         2, "ADIF record 4"},
        {"no skips", "<CALL:4>Q2BB<EOR><CALL:4>Q3CC<EOR><CALL:5>Q0BAD<EOR>", 2, "ADIF record 3"},
        {"the refused record first after a skipped one", "<DXCC:3>227<EOR><CALL:5>Q0BAD<EOR><CALL:4>Q2BB<EOR>", 1,
         "ADIF record 2"},
        {"records whose values are all empty are skipped too",
         "<NAME:0><EOR><CALL:4>Q2BB<EOR><NAME:0><COMMENT:0><EOR><CALL:5>Q0BAD<EOR>", 1, "ADIF record 4"},
        {"a quoted value spanning lines before",
         "<CALL:4>Q2BB<COMMENT:15>one\r\ntwo\r\nthree<EOR><CALL:5>Q0BAD<EOR>", 1, "ADIF record 2"},
        {"more skipped records than the report lists", manySkipped + "<CALL:4>Q2BB<EOR><CALL:5>Q0BAD<EOR>",
         1, "ADIF record 1003"},
    };
    auto win = Open(prompt);
    const std::string adi = tmp.file("mixed.adi");
    win->chooseImportFile = [&] { return adi; };
    win->askImport = [](TfrmMsg &) { return true; };
    for (const Case &c : cases) {
        writeFile(adi, c.adi);
        prompt.shown.clear();
        win->actADIFImportExecute();
        ASSERT_FALSE(prompt.shown.empty()) << c.what;
        EXPECT_EQ(prompt.shown.back(), "Import complete.\n" + std::to_string(c.stored) +
                                           " QSOs imported, 1 refused.\nFirst refused: " + c.refused +
                                           ": refused by the test")
            << c.what;
    }
}

// Paths reach the file system as the system names them: an export into a
// Cyrillic folder writes its three files there, and reads back.
TEST_F(LogSharedTest, ExportIntoCyrillicFolderAndBack)
{
    auto win = Open(prompt);
    const fs::path folder = tmp.path() / "Экспорт";
    fs::create_directories(folder);
    const std::string csv = (folder / "журнал").string();
    win->chooseExportFile = [&] { return csv; };
    win->actAdifExportExecute();
    ASSERT_FALSE(prompt.shown.empty());
    EXPECT_EQ(prompt.shown.back(), "Export complete");
    for (const char *ext : {".csv", ".txt", ".adi"})
        EXPECT_TRUE(fs::exists(csv + ext)) << ext;
    // The exported file imports again, from the same folder.
    const std::string adi = csv + ".adi";
    win->chooseImportFile = [&] { return adi; };
    win->askImport = [](TfrmMsg &) { return true; };
    win->actADIFImportExecute();
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(Cell("HisCall", 2), "Q1AA");
}

// What the QSO panel saves comes out of the export as the report given
// (RST_SENT) and no invented band or received report.
TEST_F(LogSharedTest, PanelReportAndBandReadBackThroughTheExport)
{
    TQsoStation station{"Q0AAA", "JN18du", "Paris", "Ann", "Rig", "5", "Dipole"};
    TQsoCorrespondent corresp;
    corresp.txtCIndi = "Q4DD";
    corresp.txtSRST = "579";
    corresp.txtHorDeb = corresp.txtHorFin = "05/03/2019 14:07";
    ASSERT_EQ(SaveQso(db, logId, station, corresp), 0);
    ASSERT_EQ(db.ExecSql("DELETE FROM " + LogTableName(logId) + " WHERE HisCall = 'Q1AA'"), 0);
    auto win = Open(prompt);
    const std::string csv = tmp.file("out");
    win->chooseExportFile = [&] { return csv; };
    win->actAdifExportExecute();
    const std::string adi = readFile(csv + ".adi");
    EXPECT_NE(adi.find("<RST_SENT:3>579"), std::string::npos) << adi;
    EXPECT_EQ(adi.find("<RST_RCVD:"), std::string::npos) << adi;
    EXPECT_EQ(adi.find("<BAND:"), std::string::npos) << adi;
    EXPECT_EQ(adi.find("<FREQ:"), std::string::npos) << adi;
}

// Two windows (two programs' worth of connections) edit one QSO: each
// writes only the fields it changed, so both edits stay; a field changed
// underneath, or a QSO deleted, is said and what was typed stays.
TEST_F(LogSharedTest, TwoWindowsEditingOneQso)
{
    FakePrompt prompt2;
    auto w1 = Open(prompt);
    auto w2 = Open(prompt2);
    w1->cmdEditClick();
    w2->cmdEditClick();
    Type(*w1, "HisName", "Robert");
    Type(*w2, "Comment", "second window");
    w2->cmdApplyClick();
    w1->cmdApplyClick();
    EXPECT_EQ(Cell("HisName", 1), "Robert");
    EXPECT_EQ(Cell("Comment", 1), "second window");
    EXPECT_TRUE(prompt.shown.empty()) << prompt.shown.front();
    EXPECT_EQ(w1->Mode(), emBrowse);

    struct Case {
        const char *what;
        const char *underneath; // SQL run by the other connection
        const char *said;       // start of the message
    } cases[] = {
        {"same field changed", "UPDATE Log_00001 SET HisName = 'Bobby' WHERE ID = 1", "This QSO was changed"},
        {"QSO deleted", "DELETE FROM Log_00001 WHERE ID = 1", "This QSO was deleted"},
    };
    for (const Case &c : cases) {
        w1->cmdCancelClick();
        w1->cmdEditClick();
        Type(*w1, "HisName", "Typed here");
        ASSERT_GE(db.ExecSql(c.underneath), 0) << c.what;
        prompt.shown.clear();
        w1->cmdApplyClick();
        ASSERT_EQ(prompt.shown.size(), 1u) << c.what;
        EXPECT_EQ(prompt.shown[0].rfind(c.said, 0), 0u) << prompt.shown[0];
        EXPECT_EQ(w1->Mode(), emEdit) << c.what;
        EXPECT_EQ(w1->Edit("HisName")->text(), "Typed here") << c.what;
        EXPECT_NE(Cell("HisName", 1), "Typed here") << c.what;
    }
}

// Once told of a conflict, the window stands against the values stored now:
// the message names each field in conflict with its stored value, and the
// next Apply writes what was typed, unless the field changed once more. A
// field edited only here is written with it; one changed only there stays.
TEST_F(LogSharedTest, ApplyAfterAConflictSavesWhatWasTyped)
{
    FakePrompt prompt2;
    auto w1 = Open(prompt);
    auto w2 = Open(prompt2);
    w1->cmdEditClick();
    w2->cmdEditClick();
    Type(*w1, "HisName", "From one");
    Type(*w1, "Comment", "only here");
    Type(*w2, "HisName", "From two");
    Type(*w2, "HisQth", "Lyon");
    w2->cmdApplyClick();
    ASSERT_EQ(Cell("HisName", 1), "From two");

    w1->cmdApplyClick();
    ASSERT_EQ(prompt.shown.size(), 1u);
    const std::string said = prompt.shown[0];
    EXPECT_EQ(said.rfind("This QSO was changed in the meantime", 0), 0u) << said;
    EXPECT_NE(said.find("\nHis Name: \"From two\"\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("Comment"), std::string::npos) << said;
    EXPECT_EQ(w1->Mode(), emEdit);
    EXPECT_EQ(w1->Edit("HisName")->text(), "From one");
    EXPECT_EQ(Cell("Comment", 1), "first");

    // Changed once more underneath: told again, with the newest value.
    ASSERT_EQ(db.ExecSql("UPDATE " + LogTableName(logId) + " SET HisName = 'From three' WHERE ID = 1"), 0);
    w1->cmdApplyClick();
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_NE(prompt.shown[1].find("His Name: \"From three\""), std::string::npos) << prompt.shown[1];
    EXPECT_EQ(Cell("HisName", 1), "From three");

    w1->cmdApplyClick();
    EXPECT_EQ(prompt.shown.size(), 2u) << prompt.shown.back();
    EXPECT_EQ(w1->Mode(), emBrowse);
    EXPECT_EQ(Cell("HisName", 1), "From one");
    EXPECT_EQ(Cell("Comment", 1), "only here");
    EXPECT_EQ(Cell("HisQth", 1), "Lyon");
    EXPECT_EQ(w1->Edit("HisQth")->text(), "Lyon"); // the panel shows the QSO as stored
    EXPECT_TRUE(prompt2.shown.empty()) << prompt2.shown.front();
}

// A save the engine refuses (a full disk, a read-only file: here a trigger
// that fails the same way) keeps the typed values and the mode.
TEST_F(LogSharedTest, FailedAddOrEditKeepsWhatWasTyped)
{
    auto win = Open(prompt);
    struct Case {
        const char *what;
        const char *trigger;
        bool add;
        const char *call, *comment;
    } cases[] = {
        {"Add", "BEFORE INSERT", true, "Q5EE", "keep me"},
        {"Edit", "BEFORE UPDATE", false, "Q6FF", "keep me too"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(db.ExecSql(std::string("CREATE TRIGGER full ") + c.trigger + " ON " + LogTableName(logId) +
                             " BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END"),
                  0);
        c.add ? win->cmdAddClick() : win->cmdEditClick();
        Type(*win, "HisCall", c.call);
        Type(*win, "Comment", c.comment);
        prompt.shown.clear();
        prompt.answers = {true};
        win->cmdApplyClick();
        ASSERT_FALSE(prompt.shown.empty()) << c.what;
        EXPECT_EQ(prompt.shown[0], "database or disk is full") << c.what;
        EXPECT_EQ(win->Mode(), c.add ? emAdd : emEdit) << c.what;
        EXPECT_EQ(win->Edit("HisCall")->text(), c.call) << c.what;
        EXPECT_EQ(win->Edit("Comment")->text(), c.comment) << c.what;
        EXPECT_TRUE(win->actApply->isEnabled()) << c.what;
        // Once the disk has room again, Apply saves what was typed.
        ASSERT_EQ(db.ExecSql("DROP TRIGGER full"), 0);
        win->cmdApplyClick();
        EXPECT_EQ(win->Mode(), emBrowse) << c.what;
        EXPECT_EQ(Cell("Comment", std::stoll(win->ShownId())), c.comment) << c.what;
    }
    EXPECT_EQ(Count(), 2);
}

// Characters the log cannot hold are named, field by field, before they
// would turn into "?"; No keeps them in the edits, Yes saves "?".
TEST_F(LogSharedTest, CharactersTheLogCannotHoldAreAskedAbout)
{
    auto win = Open(prompt);
    win->cmdEditClick();
    Type(*win, "HisName", QString::fromUtf8("Иван"));
    Type(*win, "HisQth", QString::fromUtf8("Zürich")); // Windows-1252 holds it
    Type(*win, "Comment", QString::fromUtf8("73 ✓"));
    prompt.answers = {false};
    win->cmdApplyClick();
    ASSERT_EQ(prompt.asked.size(), 1u);
    const std::string q = prompt.asked[0];
    EXPECT_NE(q.find("His Name: 4 characters (U+0418 U+0432 U+0430 U+043D)"), std::string::npos) << q;
    EXPECT_NE(q.find("Comment: 1 character (U+2713)"), std::string::npos) << q;
    EXPECT_EQ(q.find("His QTH"), std::string::npos) << q;
    EXPECT_EQ(win->Mode(), emEdit);
    EXPECT_EQ(Cell("HisName", 1), "Bob");
    prompt.answers = {true};
    win->cmdApplyClick();
    EXPECT_EQ(win->Mode(), emBrowse);
    EXPECT_EQ(Cell("HisName", 1), "????");
    EXPECT_EQ(Cell("HisQth", 1), "Z\xFCrich");
    EXPECT_EQ(Cell("Comment", 1), "73 ?");
}

// A QSL date typed in another common form is stored in the log's one form
// and exported as the same QSLSDATE; anything else is refused, naming the
// field, and leaves the QSO and the typed text as they were.
TEST_F(LogSharedTest, TypedQslDatesAreStoredInOneForm)
{
    auto win = Open(prompt);
    struct Stored {
        const char *what, *typed, *stored, *adif;
    } stored[] = {
        {"day.month.year", "24.12.2026", "24/12/2026", "20261224"},
        {"year-month-day", "2026-12-24", "24/12/2026", "20261224"},
        {"one-digit day/month", "1/2/2026", "01/02/2026", "20260201"},
        {"the log's own form", "05/06/2026", "05/06/2026", "20260605"},
        {"the first day of ADIF dates", "1930-01-01", "01/01/1930", "19300101"},
        {"blanks around", " 24.12.2026 ", "24/12/2026", "20261224"},
        {"empty", "", "", ""},
        {"blanks only", "   ", "", ""},
    };
    int n = 0;
    for (const Stored &c : stored) {
        win->cmdAddClick();
        const std::string call = "Q" + std::to_string(++n) + "QSL";
        Type(*win, "HisCall", QString::fromStdString(call));
        Type(*win, "QslSentDate", c.typed);
        Type(*win, "QslRecvdDate", c.typed);
        prompt.answers = {true};
        win->cmdApplyClick();
        ASSERT_EQ(win->Mode(), emBrowse)
            << c.what << ": " << (prompt.shown.empty() ? "" : prompt.shown.back());
        const long long id = std::stoll(win->ShownId());
        EXPECT_EQ(Cell("QslSentDate", id), c.stored) << c.what;
        EXPECT_EQ(Cell("QslRecvdDate", id), c.stored) << c.what;
        EXPECT_EQ(win->Edit("QslSentDate")->text(), c.stored) << c.what;
    }
    EXPECT_TRUE(prompt.shown.empty()) << prompt.shown.front();

    // Days ADIF has no date for are no date of the log either.
    const char *refused[] = {"tomorrow",   "24.13.2026", "31/02/2026", "24.12.26",   "24-12-2026",
                             "12/24/2026", "?",          "20261224",   "01/01/0000", "29/02/0000",
                             "0000-01-01", "1/1/1900",   "31.12.1929"};
    win->SelectGridRow(2);
    const long long id = std::stoll(win->ShownId());
    for (const char *typed : refused) {
        win->cmdEditClick();
        Type(*win, "HisName", "Eve");
        Type(*win, "QslRecvdDate", typed);
        prompt.shown.clear();
        win->cmdApplyClick();
        ASSERT_EQ(prompt.shown.size(), 1u) << typed;
        EXPECT_EQ(prompt.shown[0].rfind(
                      "The field \"QSL received date\" holds no date: \"" + std::string(typed) + "\"", 0),
                  0u)
            << prompt.shown[0];
        EXPECT_EQ(win->Mode(), emEdit) << typed;
        EXPECT_EQ(win->Edit("QslRecvdDate")->text(), typed);
        EXPECT_EQ(Cell("QslRecvdDate", id), "24/12/2026") << typed;
        EXPECT_NE(Cell("HisName", id), "Eve") << typed;
        win->cmdCancelClick();
    }

    // A date left as stored is not checked again, whatever its form.
    ASSERT_EQ(db.ExecSql("UPDATE " + LogTableName(logId) + " SET QslSentDate = '?' WHERE ID = 1"), 0);
    win->SelectGridRow(1);
    win->cmdEditClick();
    Type(*win, "HisName", "Bobby");
    prompt.shown.clear();
    win->cmdApplyClick();
    EXPECT_TRUE(prompt.shown.empty()) << prompt.shown.front();
    EXPECT_EQ(Cell("HisName", 1), "Bobby");
    EXPECT_EQ(Cell("QslSentDate", 1), "?");

    const std::string csv = tmp.file("qsl");
    win->chooseExportFile = [&] { return csv; };
    win->actAdifExportExecute();
    const std::string adi = readFile(csv + ".adi");
    n = 0;
    for (const Stored &c : stored) {
        const std::string call = "Q" + std::to_string(++n) + "QSL";
        const size_t at = adi.find("<CALL:" + std::to_string(call.size()) + ">" + call);
        ASSERT_NE(at, std::string::npos) << call << "\n" << adi;
        const size_t end = adi.find("<EOR>", at);
        const size_t begin = adi.rfind("<EOR>", at);
        const std::string record = adi.substr(begin == std::string::npos ? 0 : begin, end - begin);
        if (*c.adif) {
            EXPECT_NE(record.find(std::string("<QSLSDATE:8>") + c.adif), std::string::npos)
                << c.what << record;
            EXPECT_NE(record.find(std::string("<QSLRDATE:8>") + c.adif), std::string::npos)
                << c.what << record;
        } else {
            EXPECT_EQ(record.find("<QSLSDATE:"), std::string::npos) << c.what << record;
        }
    }
}

// The QSL date is "dd/mm/yyyy" whatever the locale says.
TEST_F(LogSharedTest, QslDatesDoNotDependOnTheLocale)
{
    const char *old = std::getenv("LC_ALL");
    const std::string oldAll = old ? old : "";
    auto win = Open(prompt);
    for (const char *locale : {"C", "en_US.UTF-8", "de_DE.UTF-8"}) {
        setenv("LC_ALL", locale, 1);
        setlocale(LC_ALL, "");
        win->cmdEditClick();
        Type(*win, "QslSentDate", "03/02/2024");
        QDate seen;
        win->runDatePicker = [&](TfrmDatePicker &p) {
            seen = p.calDatePicker->selectedDate();
            p.calDatePicker->setSelectedDate(QDate(2024, 3, 2));
            return true;
        };
        win->cmdSentDateClick();
        EXPECT_EQ(seen, QDate(2024, 2, 3)) << locale;
        EXPECT_EQ(win->Edit("QslSentDate")->text(), "02/03/2024") << locale;
        win->cmdCancelClick();
    }
    if (old)
        setenv("LC_ALL", oldAll.c_str(), 1);
    else
        unsetenv("LC_ALL");
    setlocale(LC_ALL, "");
}

} // namespace
