/*
 * Operates the log selection window through its real Qt widgets, on a database file in a temporary
 * folder. Tests create logs with known times, open the window, click its buttons and then compare
 * three places: the widgets, the log table read through TGesLog and the settings entry for the
 * selected log. Questions and messages go to a scripted prompt, which records them and answers in
 * the window's place. Logs have to be added before the window is built, since the list is filled
 * at construction. Rows are counted in two ways: the window's own CurrentRow and GridCell start at
 * 1 for the first log, the Qt table at 0.
 */
#include "logdb/FakePrompt.h"
#include "logdb/Fchoixlog.h"
#include "platform/QtBridge.h"
#include "support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

// Holds a fresh database and everything the window is given. A test that needs the window's real
// message or settings functions builds it itself instead of calling OpenWindow.
class ChoixLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The slash at the end is needed because file names are simply appended to dataDir.
        dataDir = tmp.path().string() + "/";
        db.prompt = &prompt;
        db.traceFileName = tmp.file("VyrCWDB.txt");
        db.SetDataDir(dataDir);
        ASSERT_EQ(OpenLogDatabase(db, gesLog, dataDir), 0);
    }

    // Each log created at its own time, so the list order is known.
    void AddLog(const std::string &name, std::time_t when)
    {
        // The fixed clock stays installed after the call, so a log added later through the window
        // carries the time of the last AddLog.
        gesLog.clock = [when] { return when; };
        ASSERT_EQ(gesLog.CreateLog(name, "title of " + name, "Ann"), 0);
    }

    // Builds the window in language 0 and then swaps in the test's message and settings functions.
    // The swap comes after construction, so captions set by the constructor do not pass through
    // them.
    void OpenWindow()
    {
        win = std::make_unique<TfrmChoixLog>(nullptr, 0, &db, &gesLog, &user, "/prog/", dataDir);
        win->messages = [](const std::string &id) { return "msg " + id; };
        win->writeIniString = [this](const std::string &file, const std::string &section,
                                     const std::string &key, const std::string &value) {
            // Records the value under "file|section|key" even when the write is to be reported as
            // failed; iniWritable decides the result alone.
            ini[file + "|" + section + "|" + key] = value;
            return iniWritable;
        };
        // The creator sets this global itself; the window's destruction sets it back to null.
        frmChoixLog = win.get();
    }

    // Row 0 of GridCell is the title row, so the values start at 1. GridCell takes the column
    // first, while the Qt table's item() takes the row first and counts it from 0: GridCell(2, 1)
    // and item(0, 2) are the same cell.
    std::vector<std::string> Column(int col)
    {
        std::vector<std::string> out;
        for (int r = 1; r < win->GridRowCount(); ++r)
            out.push_back(win->GridCell(col, r));
        return out;
    }

    // Joins name and title so that one comparison covers both boxes; two empty boxes give "|".
    std::string Edits()
    {
        return vyr::fromQ(win->txtLogName->text()) + "|" + vyr::fromQ(win->txtLogTitle->text());
    }

    vyrtest::TempDir tmp;
    std::string dataDir;
    FakePrompt prompt;
    clVyrDB db;
    TGesLog gesLog;
    std::string user = "Ann";
    // Declared after db, gesLog and user, to which the window is given pointers: members are
    // destroyed in reverse order, so the window goes first.
    std::unique_ptr<TfrmChoixLog> win;
    std::map<std::string, std::string> ini;
    bool iniWritable = true;
};

// Follows a first log from the empty list to the active log. While the list is empty only adding
// is possible; the buttons that act on a row come on once there is one.
TEST_F(ChoixLogTest, EmptyDatabaseThenFirstLogBecomesActive)
{
    OpenWindow();
    EXPECT_EQ(win->grdLogs->rowCount(), 0);
    // 0 stands for no current row, as the first log is row 1.
    EXPECT_EQ(win->CurrentRow(), 0);
    EXPECT_FALSE(win->cmdEdit->isEnabled());
    EXPECT_FALSE(win->cmdDelete->isEnabled());
    EXPECT_FALSE(win->cmdSelect->isEnabled());
    EXPECT_TRUE(win->cmdAdd->isEnabled());
    EXPECT_FALSE(win->cmdApply->isEnabled());

    win->cmdAdd->click();
    EXPECT_EQ(win->Mode(), emAdd);
    EXPECT_TRUE(win->txtLogName->isEnabled());
    // The list is locked while a log is being typed, so the current row cannot change under the
    // edit boxes.
    EXPECT_FALSE(win->grdLogs->isEnabled());
    EXPECT_FALSE(win->cmdAdd->isEnabled());
    win->txtLogName->setText("Q0AAA");
    win->txtLogTitle->setText("All day's log");
    win->cmdApply->click();
    // The window adds " ?" to the message text itself.
    EXPECT_EQ(prompt.asked.back(), "msg 00033 ?");
    // The first log becomes active without a click on Select, and the settings entry is written
    // along with it.
    EXPECT_EQ(gesLog.GetActiveId(), 1);
    EXPECT_EQ(win->SelectedId(), 1);
    EXPECT_EQ(ini[win->IniFileName() + "|Logs|Selected"], "1");
    EXPECT_EQ(win->IniFileName(), dataDir + "test_logdbui.ini");
    ASSERT_EQ(win->grdLogs->rowCount(), 1);
    QTableWidgetItem *name = win->grdLogs->item(0, 2);
    EXPECT_EQ(name->text(), "Q0AAA");
    EXPECT_TRUE(name->font().bold()) << "the active log is drawn bold red";
    EXPECT_EQ(name->foreground().color(), QColor(Qt::red));
    // When a log is added its apostrophe is kept; renaming treats it differently.
    EXPECT_EQ(Edits(), "Q0AAA|All day's log");
    EXPECT_EQ(win->Mode(), emBrowse);
    EXPECT_TRUE(win->cmdSelect->isEnabled());

    // A second log does not change the active one.
    win->cmdAdd->click();
    win->txtLogName->setText("Second");
    win->cmdApply->click();
    EXPECT_EQ(gesLog.GetActiveId(), 1);
    EXPECT_EQ(win->grdLogs->rowCount(), 2);
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(ChoixLogTest, EditStatesColoursAndButtons)
{
    AddLog("a", 1000000);
    OpenWindow();
    // One reading of the window. A single flag can stand for several buttons because look() first
    // checks that the buttons of a group agree.
    struct State {
        TEditMode mode;
        QColor edits;
        bool editsOn, applyCancel, add, rowButtons, grid;
    };
    // Takes the reading and checks the pairs on the way: both edit boxes share colour and state,
    // Apply goes with Cancel, and Select and Delete go with Edit.
    auto look = [this] {
        QColor c = win->txtLogName->palette().color(QPalette::Base);
        EXPECT_EQ(win->txtLogTitle->palette().color(QPalette::Base), c);
        EXPECT_EQ(win->txtLogTitle->isEnabled(), win->txtLogName->isEnabled());
        EXPECT_EQ(win->cmdCancel->isEnabled(), win->cmdApply->isEnabled());
        EXPECT_EQ(win->cmdSelect->isEnabled(), win->cmdEdit->isEnabled());
        EXPECT_EQ(win->cmdDelete->isEnabled(), win->cmdEdit->isEnabled());
        return State{win->Mode(),
                     c,
                     win->txtLogName->isEnabled(),
                     win->cmdApply->isEnabled(),
                     win->cmdAdd->isEnabled(),
                     win->cmdEdit->isEnabled(),
                     win->grdLogs->isEnabled()};
    };
    // The order matters: each action starts from the state the row before it left. Add is disabled
    // during an edit and click() on a disabled button does nothing, so the cancel row has to come
    // in between.
    struct Row {
        const char *what;
        std::function<void()> action;
        State expected;
    } rows[] = {
        {"browse with a row",
         [] {},
         {emBrowse, win->palette().color(QPalette::Base), false, false, true, true, true}},
        {"edit",
         [this] { win->cmdEdit->click(); },
         {emEdit, QColor(Qt::yellow), true, true, false, false, false}},
        {"cancel back to browse",
         [this] { win->cmdCancel->click(); },
         {emBrowse, win->palette().color(QPalette::Base), false, false, true, true, true}},
        {"add",
         [this] { win->cmdAdd->click(); },
         {emAdd, QColor(0, 255, 0), true, true, false, false, false}},
    };
    for (const auto &r : rows) {
        r.action();
        State s = look();
        EXPECT_EQ(s.mode, r.expected.mode) << r.what;
        EXPECT_EQ(s.edits, r.expected.edits) << r.what;
        EXPECT_EQ(s.editsOn, r.expected.editsOn) << r.what;
        EXPECT_EQ(s.applyCancel, r.expected.applyCancel) << r.what;
        EXPECT_EQ(s.add, r.expected.add) << r.what;
        EXPECT_EQ(s.rowButtons, r.expected.rowButtons) << r.what;
        EXPECT_EQ(s.grid, r.expected.grid) << r.what;
    }
    // The last row left the window in emAdd, where Delete is disabled and its click would have no
    // effect.
    win->cmdCancel->click();

    // While the deletion question is open the edits are red and enabled,
    // every button but none of the tools is usable.
    bool looked = false;
    // Runs inside the click on Delete, at the moment the question is asked; the state emDelete
    // exists only for that time and could not be seen after click() returns.
    prompt.onAsk = [&](const std::string &) {
        State s = look();
        looked = true;
        EXPECT_EQ(s.mode, emDelete);
        EXPECT_EQ(s.edits, QColor(Qt::red));
        EXPECT_TRUE(s.editsOn);
        EXPECT_FALSE(s.applyCancel);
        EXPECT_FALSE(s.add);
        EXPECT_FALSE(s.rowButtons);
        EXPECT_FALSE(s.grid);
    };
    prompt.answers = {false};
    win->cmdDelete->click();
    // Without this flag the checks in the callback could be skipped unnoticed if no question were
    // asked.
    EXPECT_TRUE(looked);
    EXPECT_EQ(win->Mode(), emBrowse);
    EXPECT_TRUE(win->cmdDelete->isEnabled());
}

TEST_F(ChoixLogTest, DesignTextsNamesAndPictures)
{
    OpenWindow();
    EXPECT_EQ(win->objectName(), "frmChoixLog");
    EXPECT_EQ(win->windowTitle(), "VyrCW Log selection");
    EXPECT_EQ(win->size(), QSize(660, 402));
    EXPECT_EQ(win->grdLogs->height(), 181);
    // Listed in toolbar order. The hints are compared letter for letter, so a change of spelling
    // in the window has to be made here too.
    struct Tool {
        QToolButton *button;
        const char *name, *hint;
    } tools[] = {
        {win->cmdAdd, "cmdAdd", "Create a new Log table"},
        {win->cmdDelete, "cmdDelete", "Delete this log ans its datas (beware)"},
        {win->cmdEdit, "cmdEdit", "Edit log name and description"},
        {win->cmdCancel, "cmdCancel", "Cancel changes"},
        {win->cmdApply, "cmdApply", "Accept changes"},
    };
    QList<QAction *> order = win->tbTools->actions();
    // The loop takes one action per entry of tools, so the count has to be right before it indexes
    // the list.
    ASSERT_EQ(order.size(), 5);
    int at = 0;
    for (const auto &t : tools) {
        EXPECT_EQ(t.button->objectName(), t.name);
        EXPECT_EQ(t.button->toolTip(), t.hint) << t.name;
        // The toolbar keeps actions, not buttons; widgetForAction leads from the action at this
        // position to its button.
        EXPECT_EQ(win->tbTools->widgetForAction(order[at++]), t.button) << t.name << " in its place";
        // A disabled tool must look disabled.
        QIcon icon = t.button->icon();
        ASSERT_FALSE(icon.isNull()) << t.name;
        // Compares the pictures pixel by pixel in the normal and the disabled state; equal ones
        // would leave the user no sign that a tool is off.
        EXPECT_NE(icon.pixmap(32, 32).toImage(), icon.pixmap(32, 32, QIcon::Disabled).toImage()) << t.name;
    }
    EXPECT_EQ(win->tbTools->toolTip(), "choose action to perform on this data grid");
    EXPECT_EQ(win->cmdSelect->text(), "Select Log database");
    EXPECT_EQ(win->cmdSelect->toolTip(), "Select Log under cursor, as new default log database");
    EXPECT_EQ(win->cmdQuit->text(), "Exit");
    EXPECT_EQ(win->cmdQuit->toolTip(), "Close this window");
    EXPECT_EQ(win->txtLogName->toolTip(), "You can use your callsign for example");
    EXPECT_EQ(win->txtLogTitle->toolTip(), "'All day's Log' for example");
    EXPECT_EQ(win->lblLogName->text(), "Log name :");
    EXPECT_EQ(win->lblLogTitle->text(), "Title :");
    EXPECT_EQ(win->Panel1->objectName(), "Panel1");
    EXPECT_EQ(win->grdLogs->objectName(), "grdLogs");
    EXPECT_EQ(win->tbTools->objectName(), "tbTools");
}

TEST_F(ChoixLogTest, DeletingTheLastLogLeavesNoTextsBehind)
{
    AddLog("only", 1000000);
    OpenWindow();
    EXPECT_EQ(Edits(), "only|title of only");
    // No answer is queued, so the deletion is confirmed.
    win->cmdDelete->click();
    EXPECT_EQ(win->grdLogs->rowCount(), 0);
    EXPECT_EQ(win->CurrentRow(), 0);
    EXPECT_EQ(Edits(), "|") << "a deleted log's texts must not stay shown";
    EXPECT_FALSE(win->cmdEdit->isEnabled());
    EXPECT_FALSE(win->cmdDelete->isEnabled());
    EXPECT_FALSE(win->cmdSelect->isEnabled());

    // An add cancelled on an empty list leaves nothing typed behind either.
    win->cmdAdd->click();
    win->txtLogName->setText("typed");
    // With no row to restore from, Cancel has to empty the boxes instead of reloading them.
    win->cmdCancel->click();
    EXPECT_EQ(Edits(), "|");
}

TEST_F(ChoixLogTest, TitlesAndOrderByRealDate)
{
    // The newest log must come first. Sorted as text, the dates would run 15/12/2019, 05/03/2019,
    // 02/01/2020 and put january last; by real date january leads. The order of creation differs
    // from the expected one too, so a list sorted by id would also fail.
    AddLog("december", 1576368000); // 15/12/2019
    AddLog("january", 1577923200);  // 02/01/2020
    AddLog("march", 1551794820);    // 05/03/2019
    OpenWindow();
    std::vector<std::string> titles;
    for (int c = 0; c < win->grdLogs->columnCount(); ++c)
        titles.push_back(vyr::fromQ(win->grdLogs->horizontalHeaderItem(c)->text()));
    // The expected titles are the column names of the table, and their order fixes the numbers
    // used elsewhere: 0 is the id, 2 the name, 3 the description, 6 the update date.
    EXPECT_EQ(titles, (std::vector<std::string>{"id", "active", "name", "description", "creation_date",
                                                "user_c", "update_date", "user_u"}));
    EXPECT_EQ(Column(2), (std::vector<std::string>{"january", "december", "march"}));
    EXPECT_EQ(Column(6),
              (std::vector<std::string>{"02/01/2020 00:00", "15/12/2019 00:00", "05/03/2019 14:07"}));
    // The first row is current as soon as the window opens, and its texts are already in the
    // boxes.
    EXPECT_EQ(Edits(), "january|title of january");
    // The id column is the fixed one: aqua, bold, right-aligned.
    QTableWidgetItem *id = win->grdLogs->item(0, 0);
    EXPECT_TRUE(id->textAlignment() & Qt::AlignRight);
    EXPECT_TRUE(id->font().bold());
    EXPECT_EQ(id->background().color(), QColor(0, 255, 255));
    EXPECT_FALSE(win->grdLogs->item(0, 2)->textAlignment() & Qt::AlignRight);
}

TEST_F(ChoixLogTest, EditBoxesFollowTheCurrentRowByKeyboardAndMouse)
{
    // The times fall from a to c, so the newest-first list shows them in id order: row 1 is log 1,
    // row 2 is log 2, row 3 is log 3.
    AddLog("a", 3000000);
    AddLog("b", 2000000);
    AddLog("c", 1000000);
    OpenWindow();
    win->show();
    // Key and mouse events need a window that is really on screen, and cell positions are settled
    // only after the layout.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    EXPECT_EQ(Edits(), "a|title of a");

    win->grdLogs->setFocus();
    QTest::keyClick(win->grdLogs, Qt::Key_Down);
    EXPECT_EQ(win->CurrentRow(), 2);
    EXPECT_EQ(Edits(), "b|title of b");

    // visualItemRect gives coordinates of the viewport, so the click has to be sent there and not
    // to the table widget.
    QRect cell = win->grdLogs->visualItemRect(win->grdLogs->item(2, 3));
    QTest::mouseClick(win->grdLogs->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(win->CurrentRow(), 3);
    EXPECT_EQ(Edits(), "c|title of c");

    QTest::keyClick(win->grdLogs, Qt::Key_Up);
    EXPECT_EQ(Edits(), "b|title of b");

    // A click beside the rows changes nothing: the row shown stays marked.
    QRect last = win->grdLogs->visualItemRect(win->grdLogs->item(2, 3));
    // 40 pixels below the last row lies empty table area, where no item is hit.
    QTest::mouseClick(win->grdLogs->viewport(), Qt::LeftButton, {},
                      QPoint(last.center().x(), last.bottom() + 40));
    EXPECT_EQ(win->CurrentRow(), 2);
    EXPECT_EQ(Edits(), "b|title of b");
    EXPECT_EQ(win->grdLogs->selectionModel()->selectedRows().size(), 1);
    // The selection model counts from 0, so its row 1 is the row that CurrentRow calls 2.
    EXPECT_TRUE(win->grdLogs->selectionModel()->isRowSelected(1, {}));

    // Select acts on the row shown.
    win->cmdSelect->click();
    EXPECT_EQ(prompt.asked.back(), "msg 00034 ?");
    // The row shown is b, whose id is 2. Had the click beside the rows moved or dropped the
    // current row, another log or none would be active now.
    EXPECT_EQ(gesLog.GetActiveId(), 2);
    EXPECT_EQ(ini[win->IniFileName() + "|Logs|Selected"], "2");

    // Edit and Apply act on it too; apostrophes become blanks when renaming.
    QTest::keyClick(win->grdLogs, Qt::Key_Down);
    EXPECT_EQ(Edits(), "c|title of c");
    win->cmdEdit->click();
    EXPECT_EQ(win->Mode(), emEdit);
    EXPECT_TRUE(win->txtLogName->isEnabled());
    win->txtLogName->setText("O'Brien");
    win->txtLogTitle->setText("day's log");
    win->cmdApply->click();
    // Read back from the database by id, so this proves the stored texts and not merely what the
    // boxes show.
    std::string name, desc;
    gesLog.GetLogName(3, name);
    gesLog.GetLogDescription(3, desc);
    EXPECT_EQ(name, "O Brien");
    EXPECT_EQ(desc, "day s log");
    // The neighbouring log must keep its name: the update may touch the edited id alone.
    gesLog.GetLogName(2, name);
    EXPECT_EQ(name, "b");
    EXPECT_EQ(Edits(), "O Brien|day s log");
}

TEST_F(ChoixLogTest, CancelRestoresTheStoredTexts)
{
    AddLog("a", 1000000);
    OpenWindow();
    win->cmdEdit->click();
    win->txtLogName->setText("changed");
    win->cmdCancel->click();
    // The boxes go back to the texts of the current row, and the lookup by id shows that the typed
    // name did not reach the table.
    EXPECT_EQ(Edits(), "a|title of a");
    std::string name;
    gesLog.GetLogName(1, name);
    EXPECT_EQ(name, "a");
}

TEST_F(ChoixLogTest, DeleteActsOnTheCurrentRowAfterABackup)
{
    AddLog("keep", 2000000);
    AddLog("drop/me", 1000000);
    // The log to be deleted is made the active one, so that its deletion has to leave no log
    // active.
    ASSERT_EQ(gesLog.SetActive("2"), 0);
    OpenWindow();
    // Qt counts from 0, so this is the second row: drop/me has the older time and stands below
    // keep.
    win->grdLogs->setCurrentCell(1, 0);
    EXPECT_EQ(Edits(), "drop/me|title of drop/me");

    // This No serves the first click; the second click finds no answer queued and deletes.
    prompt.answers = {false};
    win->cmdDelete->click();
    EXPECT_EQ(prompt.asked.back(), "msg 00209 ?");
    EXPECT_EQ(win->grdLogs->rowCount(), 2) << "No keeps the log";
    EXPECT_EQ(win->Mode(), emBrowse);

    win->cmdDelete->click();
    EXPECT_EQ(win->grdLogs->rowCount(), 1);
    EXPECT_EQ(win->GridCell(2, 1), "keep");
    // The backup is named after the log. The slash would be read as a folder, so it becomes an
    // underscore.
    EXPECT_TRUE(std::filesystem::exists(dataDir + "drop_me"));
    // 0 means that no log is active. The remaining log is not promoted, so the user has to select
    // one.
    EXPECT_EQ(gesLog.GetActiveId(), 0);
    EXPECT_FALSE(win->grdLogs->item(0, 2)->font().bold()) << "no log drawn red";
    EXPECT_EQ(Edits(), "keep|title of keep");

    // The current row has moved to the remaining log, so Select works at once, without a click in
    // the list.
    win->cmdSelect->click();
    EXPECT_EQ(gesLog.GetActiveId(), 1);
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(ChoixLogTest, BackupGoesToTheDataFolderEvenWhenTheCreatorDidNotSayWhereItIs)
{
    AddLog("gone", 1000000);
    // Emptied before the window is built, so the folder can come only from the path passed to its
    // constructor.
    db.dataDir.clear();
    OpenWindow();
    win->cmdDelete->click();
    EXPECT_EQ(win->grdLogs->rowCount(), 0);
    EXPECT_EQ(gesLog.lastBackupPath, dataDir + "gone");
    EXPECT_TRUE(std::filesystem::exists(dataDir + "gone"));
}

TEST_F(ChoixLogTest, UnwritableSettingsFileIsReportedButTheLogIsActive)
{
    AddLog("a", 1000000);
    OpenWindow();
    // The settings write fails after the log has been made active in the database. The activation
    // is not taken back; the user gets one message about the file.
    iniWritable = false;
    win->cmdSelect->click();
    EXPECT_EQ(gesLog.GetActiveId(), 1);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0], "Error while writing configuration file");
}

TEST_F(ChoixLogTest, SelectionIsWrittenToTheProgramsIniFile)
{
    AddLog("a", 1000000);
    // Built without OpenWindow, so that the real function for writing settings is used.
    win = std::make_unique<TfrmChoixLog>(nullptr, 0, &db, &gesLog, &user, "/prog/", dataDir);
    // An entry of another section is put in first: saving the selection has to add to the file and
    // not replace it.
    vyrtest::writeFile(dataDir + "test_logdbui.ini", "[General]\r\nNoQSO=7\r\n");
    win->cmdSelect->click();
    std::string text = vyrtest::readFile(dataDir + "test_logdbui.ini");
    EXPECT_NE(text.find("NoQSO=7"), std::string::npos);
    EXPECT_NE(text.find("[Logs]"), std::string::npos);
    EXPECT_NE(text.find("Selected=1"), std::string::npos);
}

TEST_F(ChoixLogTest, TextsComeFromTheLanguageAndMessageFiles)
{
    AddLog("a", 1000000);
    // Both files have to exist before the window is built, as it takes its captions at
    // construction. Sections name the window or one of its controls, and the prefix of each key
    // picks the language.
    vyrtest::writeFile(dataDir + "test_logdbuiL.ini", "[frmChoixLog]\nFR.Text=Choix du log\n"
                                                      "[frmChoixLog.cmdQuit]\nFR.Text=Quitter\n");
    vyrtest::writeFile(dataDir + "VyrMsgL.ini", "[SystemMessages]\nEN_M00034=Activate\nFR_M00034=Activer\n");
    // Language 1 picks the FR entries. OpenWindow would use language 0 and replace the message
    // lookup under test.
    win = std::make_unique<TfrmChoixLog>(nullptr, 1, &db, &gesLog, &user, "/prog/", dataDir);
    EXPECT_EQ(win->windowTitle(), "Choix du log");
    EXPECT_EQ(win->cmdQuit->text(), "Quitter");
    // The language file has no entry for this button, so the design text stays.
    EXPECT_EQ(win->cmdSelect->text(), "Select Log database");
    win->writeIniString = [](auto &&...) { return true; };
    win->cmdSelect->click();
    // The id 00034 is looked up as FR_M00034, and the window adds " ?" to the text found.
    EXPECT_EQ(prompt.asked.back(), "Activer ?");
}

// Adding stores a name exactly as typed, apostrophes and path characters included; such characters
// matter only where a file name is made from it.
TEST_F(ChoixLogTest, AwkwardNamesAreKept)
{
    OpenWindow();
    struct Row {
        const char *what;
        std::string name;
    } rows[] = {
        {"quotes", "O'Brien \"QRP\""},
        {"separators", "../logs\\2020:a"},
        {"1000 characters", std::string(1000, 'n')},
        {"8-bit letters", "Andr\xE9"},
    };
    int id = 0;
    for (const auto &r : rows) {
        win->cmdAdd->click();
        win->txtLogName->setText(vyr::toQ(r.name));
        win->cmdApply->click();
        // Ids are given out from 1 in the order of adding, so the counter names the log just
        // created.
        ++id;
        std::string back;
        EXPECT_EQ(gesLog.GetLogName(id, back), 1) << r.what;
        EXPECT_EQ(back, r.name) << r.what;
    }
    EXPECT_EQ(win->grdLogs->rowCount(), 4);
    EXPECT_TRUE(prompt.shown.empty());
}

// The log's texts are Windows-1252: a name typed in another script would turn
// into "?" without a word, so the window names the field and asks first.
TEST_F(ChoixLogTest, CharactersTheLogCannotHoldAreAskedAboutBeforeTheyBecomeQuestionMarks)
{
    OpenWindow();
    // The question is a text of the window's language, the fields filled in.
    win->messages = [](const std::string &id) { return "msg " + id + (id == "00452" ? ":\n%s" : ""); };
    win->cmdAdd->click();
    win->txtLogName->setText(QString::fromUtf8("Контест"));
    win->txtLogTitle->setText(QString::fromUtf8("Ok \u00e9t\u00e9"));
    prompt.answers = {false};
    win->cmdApply->click();
    ASSERT_FALSE(prompt.asked.empty());
    // Seven characters are counted but six codes listed, since U+0442 occurs twice in the name and
    // is shown once. The title does not appear because its accented letters exist in Windows-1252.
    EXPECT_EQ(prompt.asked.back(), "msg 00452:\nLog name: 7 characters (U+041A U+043E U+043D U+0442 U+0435 U+0441)");
    EXPECT_EQ(win->Mode(), emAdd) << "No keeps the typed texts for another try";
    EXPECT_EQ(win->txtLogName->text(), QString::fromUtf8("Контест"));
    EXPECT_EQ(win->grdLogs->rowCount(), 0);

    // Two questions follow: the first answer accepts the lost characters, the second confirms the
    // new log.
    prompt.answers = {true, true};
    win->cmdApply->click();
    std::string back;
    ASSERT_EQ(gesLog.GetLogName(1, back), 1);
    // Each character that cannot be held becomes one question mark, so the length of seven is
    // kept.
    EXPECT_EQ(back, "???????");

    // Letters Windows-1252 holds are saved without a question.
    const size_t asked = prompt.asked.size();
    win->cmdAdd->click();
    win->txtLogName->setText(QString::fromUtf8("Andr\u00e9"));
    win->cmdApply->click();
    ASSERT_EQ(prompt.asked.size(), asked + 1);
    EXPECT_EQ(prompt.asked.back(), "msg 00033 ?");
}

TEST_F(ChoixLogTest, ExitClosesTheWindowAndTheCreatorSeesTheSelection)
{
    AddLog("a", 1000000);
    OpenWindow();
    // Shown first, because a window that was never shown would pass the isVisible check below
    // without Exit doing anything.
    win->show();
    win->cmdSelect->click();
    win->cmdQuit->click();
    EXPECT_FALSE(win->isVisible());
    // Exit merely hides the window; the global pointer is cleared when the object is destroyed,
    // which is left to its owner.
    win.reset();
    EXPECT_EQ(frmChoixLog, nullptr);
    EXPECT_EQ(gesLog.GetActiveId(), 1);
}

} // namespace

namespace {

// Checks the widths on the shown window, since the header sections have to be laid out before they
// are measured.
TEST_F(ChoixLogTest, EveryColumnShowsItsBoldTitleWhole)
{
    // Short values under long titles: "id" 1, "active" yes, the users "A".
    user = "A";
    AddLog("F1", 1700000000);
    OpenWindow();
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    QHeaderView *header = win->grdLogs->horizontalHeader();
    QFont bold = header->font();
    // Measured in bold whatever font the header reports, because bold text is wider and a width
    // taken from the plain font would cut the title.
    bold.setBold(true);
    const QFontMetrics fm(bold);
    // The style's margin lies on both sides of the text, hence twice. With a margin of 4, a title
    // 60 pixels wide needs 60 + 4 + 8 = 72.
    const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // Keeps the loop from passing on a table with missing columns or none.
    ASSERT_GE(win->grdLogs->columnCount(), 8);
    for (int c = 0; c < win->grdLogs->columnCount(); ++c) {
        const QString title = win->grdLogs->horizontalHeaderItem(c)->text();
        // Inside the header's margins, the bold title and 4 pixels of room.
        EXPECT_GE(header->sectionSize(c), fm.horizontalAdvance(title) + 4 + margins) << title.toStdString();
    }
}

} // namespace
