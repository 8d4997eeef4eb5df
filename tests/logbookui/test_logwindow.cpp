/*
 * Drives the log window against a real database in a temporary folder without a person at the
 * screen. FakePrompt answers questions from a script, and hooks such as runChoixLog, runDatePicker
 * and askImport stand in for the modal dialogs. Usually a test adds logs and marks one active
 * through gesLog before it calls Open, since the window picks up the active log when it is shown.
 * The window gets the data folder and the prompt but not db, so what Cell and Count find through
 * db has really reached the file.
 */
#include "core/Fconfig.h"
#include "logbook/Flog.h"
#include "logdb/FakePrompt.h"
#include "logdb/Fchoixlog.h"
#include "platform/IniFile.h"
#include "platform/QtBridge.h"
#include "support/TempDir.h"
#include "waitwin/Fmsg.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using vyrtest::readFile;
using vyrtest::writeFile;

class LogWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dataDir = tmp.path().string() + "/VyrCW/";
        std::filesystem::create_directories(dataDir);
        db.prompt = &prompt;
        db.traceFileName = tmp.file("VyrCWDB.txt");
        ASSERT_EQ(OpenLogDatabase(db, gesLog, dataDir), 0);
    }

    // Returns the id of a new log with QSOs numbered from 1: AddLog("A", 3) gives HisCall A-1, A-2
    // and A-3. The table is new, so a QSO's ID equals its QsoNr, and the tests use that to tell
    // rows apart.
    int AddLog(const std::string &name, int qsos)
    {
        EXPECT_EQ(gesLog.CreateLog(name, "title " + name, "Ann"), 0);
        // Has to be read before the loop, whose inserts move the last insert id on to the QSO
        // rows.
        int id = static_cast<int>(db.LastInsertId());
        for (int i = 0; i < qsos; ++i)
            EXPECT_EQ(db.ExecSql("INSERT INTO " + LogTableName(id) +
                                     " (QsoNr, HisCall, Comment, Mode, QsoBand) VALUES (?, ?, ?, 'A1A', '20m')",
                                 {std::to_string(i + 1), name + "-" + std::to_string(i + 1), std::string("c")}),
                      0);
        return id;
    }

    // Replaces any earlier window over the same data folder. The ASSERT inside leaves only this
    // function when it fails, so the calling test goes on.
    void Open(bool expectShown = true)
    {
        win = std::make_unique<TfrmLog>(std::string(VYR_BIN_DIR) + "/", dataDir, &prompt);
        ASSERT_EQ(win->FormShow(), expectShown);
    }

    // The field needs an edit of its own: Edit gives nullptr for one shown only in the grid, such
    // as Mode, and the pointer is dereferenced here.
    std::string Text(const char *field) { return vyr::fromQ(win->Edit(field)->text()); }
    // The column name becomes part of the statement while the id is bound as a number, so it must
    // be numeric text. A row that is gone and a NULL both read as "", which is how the tests see a
    // deletion.
    std::string Cell(int logId, const std::string &column, const std::string &id)
    {
        TResultGrid g;
        db.ExecSqlToGrid("SELECT " + column + " FROM " + LogTableName(logId) + " WHERE ID = ?", {std::stoll(id)}, g);
        return g.Cell(0, 1);
    }
    int Count(int logId)
    {
        TResultGrid g;
        db.ExecSqlToGrid("SELECT count(*) FROM " + LogTableName(logId), {}, g);
        return static_cast<int>(g.CellInt(0, 1, -1));
    }
    void Key(Qt::Key k)
    {
        win->grdLog->setFocus();
        QTest::keyClick(win->grdLog, k);
    }

    // Members are destroyed in reverse order: the window first, while the prompt it points to
    // still exists, then db, and the temporary folder last.
    vyrtest::TempDir tmp;
    std::string dataDir;
    FakePrompt prompt;
    clVyrDB db;
    TGesLog gesLog;
    std::unique_ptr<TfrmLog> win;
};

TEST_F(LogWindowTest, ShowsTheActiveLogAndItsFirstQso)
{
    AddLog("other", 1);
    int a = AddLog("A", 3);
    ASSERT_EQ(gesLog.SetActive(std::to_string(a)), 0);
    Open();
    EXPECT_EQ(win->ActiveLogId(), a);
    EXPECT_EQ(win->GridRowCount(), 4);
    EXPECT_EQ(win->GridCell(0, 0), "ID");
    EXPECT_EQ(win->DetailEdits().size(), 29u);
    EXPECT_EQ(Text("HisCall"), "A-1");
    EXPECT_EQ(Text("QsoNr"), "1");
    EXPECT_EQ(win->Edit("Mode"), nullptr); // shown in the grid only
    EXPECT_TRUE(win->actEdit->isEnabled());
    EXPECT_TRUE(win->actDelete->isEnabled());
    EXPECT_FALSE(win->actApply->isEnabled());
    EXPECT_FALSE(win->Edit("HisCall")->isEnabled());
}

TEST_F(LogWindowTest, AnEmptyLogHasNoRowToEditOrDelete)
{
    int a = AddLog("A", 0);
    gesLog.SetActive(std::to_string(a));
    Open();
    EXPECT_EQ(win->GridRowCount(), 1);
    EXPECT_FALSE(win->actEdit->isEnabled());
    EXPECT_FALSE(win->actDelete->isEnabled());
    EXPECT_TRUE(win->actAdd->isEnabled());
}

// The highlighted QSO is the one that changes, whether the mouse or the
// keyboard moved there.
TEST_F(LogWindowTest, EditAndDeleteActOnTheHighlightedQso)
{
    int a = AddLog("A", 4);
    gesLog.SetActive(std::to_string(a));
    Open();
    // FormShow highlights the first QSO, so two steps down reach ID 3.
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    EXPECT_EQ(win->ShownId(), "3");
    EXPECT_EQ(Text("HisCall"), "A-3");

    win->cmdEditClick();
    EXPECT_TRUE(win->Edit("Comment")->isEnabled());
    win->Edit("Comment")->setText("changed, O'Brien");
    win->cmdApplyClick();
    EXPECT_EQ(Cell(a, "Comment", "3"), "changed, O'Brien");
    EXPECT_EQ(Cell(a, "Comment", "2"), "c");
    EXPECT_EQ(Cell(a, "Mode", "3"), "A1A"); // columns without an edit keep their values
    EXPECT_EQ(win->ShownId(), "3");

    // A click on the first row, then Delete: that row goes.
    QRect r = win->grdLog->visualRect(win->grdLog->model()->index(0, 2));
    // visualRect gives viewport coordinates and the viewport takes an item view's mouse events, so
    // the click goes there and not to grdLog. Model row 0 is the first QSO; the title row counts
    // only in GridRowCount and GridCell.
    QTest::mouseClick(win->grdLog->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(win->ShownId(), "1");
    // FakePrompt says yes once its script is empty, so a No has to be queued before the click that
    // asks.
    prompt.answers = {false};
    win->cmdDeleteClick();
    EXPECT_EQ(Count(a), 4);
    EXPECT_EQ(win->Mode(), emBrowse);
    prompt.answers = {true};
    win->cmdDeleteClick();
    EXPECT_EQ(Count(a), 3);
    EXPECT_EQ(Cell(a, "HisCall", "1"), "");
    EXPECT_EQ(Cell(a, "HisCall", "3"), "A-3");
}

TEST_F(LogWindowTest, AddWithYesStoresOneQsoAndWithNoNothing)
{
    int a = AddLog("A", 1);
    gesLog.SetActive(std::to_string(a));
    Open();
    win->cmdAddClick();
    EXPECT_EQ(Text("HisCall"), "");
    win->Edit("HisCall")->setText("Q9NEW");
    // Comment is a QLineEdit, a one-line widget, yet the CR and LF have to reach the table
    // unchanged.
    win->Edit("Comment")->setText("two\r\nlines");
    prompt.answers = {false};
    win->cmdApplyClick();
    EXPECT_EQ(Count(a), 1);
    win->cmdAddClick();
    win->Edit("HisCall")->setText("Q9NEW");
    win->Edit("Comment")->setText("two\r\nlines");
    prompt.answers = {true};
    win->cmdApplyClick();
    ASSERT_EQ(Count(a), 2);
    EXPECT_EQ(Cell(a, "HisCall", "2"), "Q9NEW");
    EXPECT_EQ(Cell(a, "Comment", "2"), "two\r\nlines");
    EXPECT_EQ(Cell(a, "Mode", "2"), ""); // no edit: stays NULL
    EXPECT_EQ(win->ShownId(), "2");
    EXPECT_EQ(win->Mode(), emBrowse);
}

// After "Open Log" chose another log, the grid shows it at once and Delete
// hits the new log's QSO, never the same-numbered QSO of the old log.
TEST_F(LogWindowTest, OpenLogSwitchesTheGridBeforeAnyEdit)
{
    // Both logs hold IDs 1 to 3, so a delete sent to the old log would find a row 2 there too. The
    // two counts, 3 and 2, show which log was hit.
    int a = AddLog("A", 3);
    int b = AddLog("B", 3);
    gesLog.SetActive(std::to_string(a));
    Open();
    Key(Qt::Key_Down);
    ASSERT_EQ(win->ShownId(), "2");
    // Takes the place of the chooser dialog. It changes only the stored active log, so the window
    // has to look that up again after the hook returns.
    win->runChoixLog = [&](QDialog &) { gesLog.SetActive(std::to_string(b)); };
    win->mnuOpenLogClick();
    EXPECT_EQ(win->ActiveLogId(), b);
    EXPECT_EQ(Text("HisCall"), "B-1");
    Key(Qt::Key_Down);
    prompt.answers = {true};
    win->cmdDeleteClick();
    EXPECT_EQ(Count(a), 3);
    EXPECT_EQ(Count(b), 2);
    EXPECT_EQ(Cell(b, "HisCall", "2"), "");
}

// When the grid has no QSO left to show (another log without QSOs, the
// last QSO deleted), the panel is empty and no Edit, Apply or Delete
// reaches a QSO, even one whose edit had begun.
TEST_F(LogWindowTest, NoQsoInTheGridLeavesAnEmptyPanelThatChangesNothing)
{
    struct Case {
        const char *what;
        std::function<void(TfrmLog &, int a, int b)> emptyTheGrid;
    } cases[] = {
        {"switched to a log without QSOs",
         [this](TfrmLog &w, int, int b) {
             // Edit mode and typed text are left pending when the log changes, so a late Apply
             // would have something to write into A.
             w.cmdEditClick();
             w.Edit("HisCall")->setText("typed");
             w.runChoixLog = [this, b](QDialog &) { gesLog.SetActive(std::to_string(b)); };
             w.mnuOpenLogClick();
         }},
        {"the last QSO deleted",
         [this](TfrmLog &w, int a, int) {
             // QSO 2 is removed behind the window's back; deleting the shown QSO 1 through the
             // window then leaves none.
             ASSERT_EQ(db.ExecSql("DELETE FROM " + LogTableName(a) + " WHERE ID = 2"), 0);
             prompt.answers = {true};
             w.cmdDeleteClick();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int a = AddLog("A", 2), b = AddLog("B", 0);
        gesLog.SetActive(std::to_string(a));
        Open();
        ASSERT_EQ(Text("HisCall"), "A-1");
        c.emptyTheGrid(*win, a, b);
        for (QLineEdit *e : win->DetailEdits())
            EXPECT_EQ(e->text(), "") << vyr::fromQ(e->objectName());
        EXPECT_EQ(win->ShownId(), "");
        EXPECT_EQ(win->ShownLogId(), 0);
        EXPECT_FALSE(win->actEdit->isEnabled());
        EXPECT_FALSE(win->actDelete->isEnabled());
        const int before = Count(a);
        // The handlers are called directly, past the disabled actions, so they must themselves
        // refuse when no QSO is shown.
        win->cmdEditClick();
        EXPECT_EQ(win->Mode(), emBrowse);
        win->cmdApplyClick();
        prompt.answers = {true};
        win->cmdDeleteClick();
        EXPECT_EQ(Count(a), before);
        EXPECT_EQ(Count(b), 0);
        if (before > 0) {
            EXPECT_EQ(Cell(a, "HisCall", "1"), "A-1");
        }
        win.reset();
        ASSERT_EQ(gesLog.DeleteLog(a), 0);
        ASSERT_EQ(gesLog.DeleteLog(b), 0);
    }
}

TEST_F(LogWindowTest, NoActiveLogAsksForOneAndEndsWithoutIt)
{
    AddLog("A", 1);
    bool chooserShown = false;
    // Open is not used because the hook must be in place before FormShow, which calls the chooser
    // when no log is active.
    win = std::make_unique<TfrmLog>(std::string(VYR_BIN_DIR) + "/", dataDir, &prompt);
    win->runChoixLog = [&](QDialog &) { chooserShown = true; };
    EXPECT_FALSE(win->FormShow());
    EXPECT_TRUE(chooserShown);
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[1], "There is non selected Log, please re-run the program and create a log");
}

TEST_F(LogWindowTest, DatabaseThatCannotBeOpenedEndsTheProgram)
{
    // Removing the file first gives the window a new one; writing straight over it would hit the
    // file that db still has open.
    std::filesystem::remove(dataDir + "VyrCW.db");
    writeFile(dataDir + "VyrCW.db", std::string(4096, 'x'));
    Open(false);
    ASSERT_FALSE(prompt.shown.empty());
    EXPECT_EQ(prompt.shown.back(), "Database Open error (VyrCW.db)");
}

TEST_F(LogWindowTest, GeometryPersistsInTheDataFolder)
{
    int a = AddLog("A", 1);
    gesLog.SetActive(std::to_string(a));
    Open();
    // No settings file: the design size, user "?".
    EXPECT_EQ(win->width(), 878);
    EXPECT_EQ(win->height(), 701);
    EXPECT_EQ(win->UserName(), "?");
    EXPECT_EQ(win->SettingsFile(), dataDir + "VyrLog.ini");
    win->resize(1000, 760);
    ASSERT_TRUE(win->close());
    EXPECT_EQ(vyr::IniFile(dataDir + "VyrLog.ini").ReadInteger("General", "Width", 0), 1000);
    Open();
    EXPECT_EQ(win->width(), 1000);
    EXPECT_EQ(win->height(), 760);
    // A width below the design width is not used: 700 comes back as 878. The window is not closed
    // after this line, since closing stores its own width over the value.
    vyr::IniFile(dataDir + "VyrLog.ini").WriteString("General", "Width", "700");
    Open();
    EXPECT_EQ(win->width(), 878); // at most the design size is kept
}

TEST_F(LogWindowTest, DatePickerOpensOnTheFieldsDateAndWritesTheChoice)
{
    int a = AddLog("A", 1);
    gesLog.SetActive(std::to_string(a));
    Open();
    win->cmdEditClick();
    using namespace std::chrono;
    const std::string april3 = FormatConfigDate(sys_days(year(2019) / April / 3), kQslDateFormat);
    win->Edit("QslSentDate")->setText(vyr::toQ(april3));
    QDate seen;
    // The hook plays the modal picker: it notes the date the calendar opened on, then picks
    // another. True means the choice is taken, false that the field stays as it was.
    win->runDatePicker = [&](TfrmDatePicker &p) {
        seen = p.calDatePicker->selectedDate();
        p.calDatePicker->setSelectedDate(QDate(2020, 8, 15));
        return true;
    };
    win->cmdSentDateClick();
    EXPECT_EQ(seen, QDate(2019, 4, 3));
    EXPECT_EQ(Text("QslSentDate"), FormatConfigDate(sys_days(year(2020) / August / 15), kQslDateFormat));
    win->Edit("QslRecvdDate")->clear();
    win->runDatePicker = [&](TfrmDatePicker &p) {
        seen = p.calDatePicker->selectedDate();
        return false;
    };
    win->cmdRecvDateClick();
    EXPECT_EQ(seen, QDate::currentDate());
    EXPECT_EQ(Text("QslRecvdDate"), "");
    // The calendar offers no day before ADIF dates begin, which the log
    // would refuse.
    win->runDatePicker = [&](TfrmDatePicker &p) {
        // 1 May 1920 lies before the calendar's first day, so the selection lands on that day
        // instead, and 1 January 1930 is what the field gets.
        p.calDatePicker->setSelectedDate(QDate(1920, 5, 1));
        return true;
    };
    win->cmdRecvDateClick();
    EXPECT_EQ(Text("QslRecvdDate"), "01/01/1930");
}

class LogExchangeWindowTest : public LogWindowTest {
protected:
    void SetUp() override
    {
        LogWindowTest::SetUp();
        logId = AddLog("A", 2);
        gesLog.SetActive(std::to_string(logId));
        Open();
    }
    int logId = 0;
};

TEST_F(LogExchangeWindowTest, ImportAsksWithTheReportAndStoresTheRecords)
{
    const std::string adi = tmp.file("in.adi");
    // The number in a tag counts bytes: NAME:4 covers R, e, n and the single 8-bit byte E9.
    writeFile(adi, "hdr <ADIF_VER:5>3.1.4<EOH><CALL:4>Q1AA<NAME:4>Ren\xE9<EOR><CALL:4>Q2BB<DXCC:3>227<EOR>");
    win->chooseImportFile = [&] { return adi; };
    bool wasBusy = false, closedMeanwhile = true;
    std::string report;
    // Runs while the import waits for its answer, when the window has to be busy and must refuse
    // to close. The starting values are the failing ones, so the test also fails if this hook is
    // not reached.
    win->askImport = [&](TfrmMsg &w) {
        report = vyr::fromQ(w.memo->toPlainText());
        wasBusy = win->Busy() && !win->actADIFImport->isEnabled() && !win->mnuOpenLog->isEnabled();
        closedMeanwhile = win->close();
        return true;
    };
    win->show();
    win->actADIFImportExecute();
    EXPECT_TRUE(wasBusy);
    EXPECT_FALSE(closedMeanwhile);
    EXPECT_NE(report.find("Records written: 2"), std::string::npos) << report;
    EXPECT_NE(report.find("DXCC (1)"), std::string::npos) << report;
    EXPECT_EQ(Count(logId), 4);
    EXPECT_EQ(Cell(logId, "HisName", "3"), "Ren\xE9");
    ASSERT_FALSE(prompt.shown.empty());
    EXPECT_EQ(prompt.shown.back(), "Import complete.\n2 QSOs imported, 0 refused.");
    EXPECT_EQ(win->GridRowCount(), 5);
    EXPECT_EQ(frmMsg, nullptr);
    EXPECT_FALSE(win->Busy());
}

TEST_F(LogExchangeWindowTest, CancelAfterTheReportImportsNothing)
{
    const std::string adi = tmp.file("in.adi");
    writeFile(adi, "<CALL:4>Q1AA<EOR>");
    win->chooseImportFile = [&] { return adi; };
    win->askImport = [](TfrmMsg &) { return false; };
    win->actADIFImportExecute();
    EXPECT_EQ(Count(logId), 2);
}

// A converter that fails leaves nothing to import, however old files lie
// in the folder, and says so; "Import complete." never appears.
TEST_F(LogExchangeWindowTest, FailedConversionImportsNothing)
{
    // If this leftover were read after the failed conversion, STALE would turn up as a third QSO.
    writeFile(tmp.file("Import.csv"), "HisCall\r\nSTALE\r\n");
    writeFile(tmp.file("WC-L.txt"), "1\r\n");
    const std::string adi = tmp.file("bad.adi");
    writeFile(adi, "a header without its end <CALL:4>Q1AA<EOR>");
    win->chooseImportFile = [&] { return adi; };
    bool offered = true;
    win->askImport = [&](TfrmMsg &w) {
        // isVisibleTo asks whether the button would be seen if the report were on screen, so the
        // report need not be shown. The Yes that follows must import nothing either.
        offered = w.cmdLibre1->isVisibleTo(&w);
        return true;
    };
    win->actADIFImportExecute();
    EXPECT_FALSE(offered);
    EXPECT_EQ(Count(logId), 2);
    ASSERT_FALSE(prompt.shown.empty());
    EXPECT_EQ(prompt.shown.back(), "The ADIF file could not be converted; nothing was imported.");
    // A missing converter: the same, and the program goes on.
    win = std::make_unique<TfrmLog>(tmp.path().string() + "/noprograms/", dataDir, &prompt);
    ASSERT_TRUE(win->FormShow());
    win->chooseImportFile = [&] { return adi; };
    win->askImport = [](TfrmMsg &) { return true; };
    prompt.shown.clear();
    win->actADIFImportExecute();
    EXPECT_EQ(Count(logId), 2);
    ASSERT_GE(prompt.shown.size(), 2u);
    EXPECT_NE(prompt.shown[0].find("adif2csv cannot be run"), std::string::npos) << prompt.shown[0];
}

TEST_F(LogExchangeWindowTest, ExportWritesCsvCompanionAndAdif)
{
    // The comment holds a semicolon, a line break and quotes, which a semicolon-separated file
    // must protect. Its length in the ADIF tag is 21: 11 for "multi; line", 2 for CR and LF, 8 for
    // the quoted word.
    db.ExecSql("UPDATE " + LogTableName(logId) + " SET Comment = ? WHERE ID = 1",
               {std::string("multi; line\r\n\"quoted\"")});
    const std::string csv = tmp.file("export");
    win->chooseExportFile = [&] { return csv; };
    win->actAdifExportExecute();
    EXPECT_EQ(readFile(tmp.file("export.txt")), "NB_ENR;3\r\nLOG_NAME;A:title A\r\n");
    ASSERT_TRUE(std::filesystem::exists(tmp.file("export.adi")));
    EXPECT_NE(readFile(tmp.file("export.adi")).find("<APP_VYRCW_COMMENT:21>multi; line\r\n\"quoted\""),
              std::string::npos);
    ASSERT_FALSE(prompt.shown.empty());
    EXPECT_EQ(prompt.shown.back(), "Export complete");
    // Over existing files: one question; No leaves them untouched.
    writeFile(tmp.file("export.csv"), "keep");
    // The list of questions runs from the start of the test, so a size of one also shows that the
    // first export, with no files in the way, asked nothing.
    prompt.answers = {false};
    win->actAdifExportExecute();
    EXPECT_EQ(readFile(tmp.file("export.csv")), "keep");
    ASSERT_EQ(prompt.asked.size(), 1u);
}

} // namespace
