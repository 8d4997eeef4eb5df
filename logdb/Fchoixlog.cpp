/*
 * Lets the user work on the log list through one cached copy, shown, and one edit mode.
 * RefreshGrid reads the list, keeps currentRow in range, rebuilds the table and, through ShowRow,
 * fills the two edits and returns to browse mode. The button handlers set mode, let SetEditMode
 * enable what fits it, and hand the work to db or gesLog before reading the list again. Data rows
 * count from 1 in shown and currentRow but from 0 in the table widget, so a row number is shifted
 * by one between them.
 */
#include "logdb/Fchoixlog.h"
#include "logdb/LogLook.h"

#include "core/Fconfig.h"
#include "core/Flanguage.h"
#include "core/FlanguageForm.h"
#include "core/ListeAssoc.h"
#include "platform/IniFile.h"
#include "platform/QtBridge.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// Nothing here sets this pointer; the destructor only clears it.
TfrmChoixLog *frmChoixLog = nullptr;

namespace {

// Cuts the path and the last suffix: a program file "Prog.exe" gives "Prog", hence "Prog.ini" and
// "ProgL.ini" in FormCreate. Needs the application object to exist.
std::string ProgramBaseName()
{
    return vyr::fromQ(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
}

// The bar owns the button through its parent. The 38 pixel button leaves 3 pixels around the 32
// pixel icon, which LoadToolbarImages sets later.
QToolButton *MakeTool(QToolBar *bar, const char *name, const char *hint)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setIconSize(QSize(32, 32));
    b->setFixedSize(38, 38);
    bar->addWidget(b);
    return b;
}

} // namespace

// db, gesLog and userName are kept as plain pointers and never deleted here, so they must outlive
// the window. The user name is read only when a log is added, so a change made meanwhile counts.
TfrmChoixLog::TfrmChoixLog(QWidget *owner, int languageIndex_, clVyrDB *db_, TGesLog *gesLog_,
                           const std::string *userName_, const std::string &programDir_,
                           const std::string &dataDir_)
    : QDialog(owner), languageIndex(languageIndex_), db(db_), gesLog(gesLog_), userName(userName_),
      programDir(programDir_), dataDir(dataDir_)
{
    // Backups of deleted logs belong in the data folder, also for a
    // creator that did not tell its database object where that is.
    if (db && db->dataDir.empty())
        db->SetDataDir(dataDir);
    // Must be set before FormCreate runs, which passes this name to TranslateForm as the form to
    // translate.
    setObjectName("frmChoixLog");
    setWindowTitle("VyrCW Log selection");
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    setWindowOpacity(245.0 / 255.0);
    resize(660, 402);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, VclColor(kLogFormColor));
    setPalette(pal);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);

    grdLogs = new QTableWidget(this);
    grdLogs->setObjectName("grdLogs");
    grdLogs->setFixedHeight(181);
    StyleLogGrid(grdLogs);
    layout->addWidget(grdLogs);

    tbTools = new QToolBar(this);
    tbTools->setObjectName("tbTools");
    tbTools->setToolTip("choose action to perform on this data grid");
    cmdAdd = MakeTool(tbTools, "cmdAdd", "Create a new Log table");
    cmdDelete = MakeTool(tbTools, "cmdDelete", "Delete this log ans its datas (beware)");
    cmdEdit = MakeTool(tbTools, "cmdEdit", "Edit log name and description");
    cmdCancel = MakeTool(tbTools, "cmdCancel", "Cancel changes");
    cmdApply = MakeTool(tbTools, "cmdApply", "Accept changes");
    layout->addWidget(tbTools);

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    FillBackground(Panel1, kLogGridColor);
    auto *grid = new QGridLayout(Panel1);
    lblLogName = new QLabel("Log name :", Panel1);
    lblLogName->setObjectName("Label1");
    lblLogTitle = new QLabel("Title :", Panel1);
    lblLogTitle->setObjectName("Label2");
    txtLogName = new QLineEdit(Panel1);
    txtLogName->setObjectName("txtLogName");
    txtLogName->setToolTip("You can use your callsign for example");
    txtLogTitle = new QLineEdit(Panel1);
    txtLogTitle->setObjectName("txtLogTitle");
    txtLogTitle->setToolTip("'All day's Log' for example");
    grid->addWidget(lblLogName, 0, 0);
    grid->addWidget(txtLogName, 0, 1);
    grid->addWidget(lblLogTitle, 1, 0);
    grid->addWidget(txtLogTitle, 1, 1);
    layout->addWidget(Panel1);

    auto *buttons = new QHBoxLayout;
    cmdSelect = new QPushButton("Select Log database", this);
    cmdSelect->setObjectName("cmdSelect");
    cmdSelect->setToolTip("Select Log under cursor, as new default log database");
    cmdQuit = new QPushButton("Exit", this);
    cmdQuit->setObjectName("cmdQuit");
    cmdQuit->setToolTip("Close this window");
    buttons->setContentsMargins(8, 0, 8, 4);
    buttons->addStretch();
    buttons->addWidget(cmdSelect);
    buttons->addWidget(cmdQuit);
    // The grid has a fixed height, so this stretch takes the spare height and keeps the buttons at
    // the bottom.
    layout->addStretch();
    layout->addLayout(buttons);

    connect(cmdAdd, &QToolButton::clicked, this, &TfrmChoixLog::cmdAddClick);
    connect(cmdDelete, &QToolButton::clicked, this, &TfrmChoixLog::cmdDeleteClick);
    connect(cmdEdit, &QToolButton::clicked, this, &TfrmChoixLog::cmdEditClick);
    connect(cmdCancel, &QToolButton::clicked, this, &TfrmChoixLog::cmdCancelClick);
    connect(cmdApply, &QToolButton::clicked, this, &TfrmChoixLog::cmdApplyClick);
    connect(cmdSelect, &QPushButton::clicked, this, &TfrmChoixLog::cmdSelectClick);
    connect(cmdQuit, &QPushButton::clicked, this, &TfrmChoixLog::cmdQuitClick);
    // Both function members get their defaults before FormCreate runs; a creator can replace them
    // afterwards. The ini file is opened anew for each write.
    writeIniString = [](const std::string &file, const std::string &section, const std::string &key,
                        const std::string &value) {
        vyr::IniFile ini(file);
        return WriteIniString(ini, section, key, value);
    };
    // Looks at msgTable when called, not now: the table is only created in FormCreate.
    messages = [this](const std::string &id) { return GetMsgText(id, msgTable.get()); };

    // Mouse and keyboard both move the current row; the edits follow it.
    connect(grdLogs, &QTableWidget::currentCellChanged, this, &TfrmChoixLog::OnCurrentCellChanged);
    // A click beside the rows clears Qt's selection but not the current
    // row, on which the buttons act: keep that row marked.
    connect(grdLogs, &QTableWidget::itemSelectionChanged, this, [this] {
        // selectRow raises this signal again, but the row then has selected items, so the second
        // call does nothing.
        if (!filling && currentRow >= 1 && grdLogs->selectedItems().isEmpty())
            grdLogs->selectRow(currentRow - 1);
    });

    // Comes last because it fills the table and uses the widgets, the signals and the message
    // lookup set up above.
    FormCreate();
}

// Has to stay in this source file: destroying msgTable needs the full TListeAssoc type, which the
// header only declares.
TfrmChoixLog::~TfrmChoixLog()
{
    // Clears the global pointer only when it means this window, so another window's entry
    // survives.
    if (frmChoixLog == this)
        frmChoixLog = nullptr;
}

void TfrmChoixLog::FormCreate()
{
    try {
        LoadToolbarImages();
        // The folder and the file name are joined without a separator, so dataDir and programDir
        // must end with one.
        languageFile = dataDir + ProgramBaseName() + "L.ini";
        iniFile = dataDir + ProgramBaseName() + ".ini";
        TranslateForm(this, languageIndex, languageFile, vyr::fromQ(objectName()),
                      programDir + ProgramBaseName() + "L.ini");
        msgTable = std::make_unique<TListeAssoc>();
        LoadSystemMessages(msgTable.get(), languageIndex, dataDir + "VyrMsgL.ini",
                           programDir + "VyrMsgL.ini");
        // Asks for the first row; RefreshGrid lowers this to 0 when the list is empty.
        currentRow = 1;
        RefreshGrid();
        mode = emBrowse;
        SetEditMode(mode);
    } catch (...) {
        if (Prompt())
            Prompt()->ShowMessage(Msg("00032"));
    }
}

void TfrmChoixLog::FormShow() {}

void TfrmChoixLog::LoadToolbarImages()
{
    QStyle *st = style();
    cmdAdd->setIcon(st->standardIcon(QStyle::SP_FileDialogNewFolder));
    // Pictures in colour, so that a disabled button visibly greys out.
    cmdDelete->setIcon(st->standardIcon(QStyle::SP_DialogDiscardButton));
    cmdEdit->setIcon(PencilIcon());
    cmdCancel->setIcon(st->standardIcon(QStyle::SP_DialogCancelButton));
    cmdApply->setIcon(st->standardIcon(QStyle::SP_DialogApplyButton));
}

std::string TfrmChoixLog::Msg(const char *id) const
{
    // Without a lookup function the message number itself is shown.
    return messages ? messages(id) : std::string(id);
}

// Called after every change to the logs. An exception gives -1 and goes no further, so callers
// need no handler of their own.
int TfrmChoixLog::RefreshGrid()
{
    try {
        // Starts from an empty 1 by 1 grid, so a failed query leaves only the title row and counts
        // as an empty list.
        shown = TResultGrid();
        if (db && db->ExecSql(kLogListSql) >= 0)
            db->CopyResultToGrid(shown);
        int dataRows = shown.RowCount() - 1;
        // Row 0 is left over from an empty list; once there are rows again, the first becomes
        // current.
        if (currentRow == 0)
            currentRow = 1;
        // Keeps the place after a delete: with 3 logs and row 3 deleted, dataRows is 2 and row 2
        // becomes current. With no rows it becomes 0, the value for no current row.
        if (currentRow > dataRows)
            currentRow = dataRows;
        if (dataRows == 0) {
            // No row to show: the texts of a log just deleted (or of an
            // add that was cancelled) must not stay as if they were one.
            txtLogName->clear();
            txtLogTitle->clear();
        }
        FillTable();
        ShowRow(currentRow);
        return 0;
    } catch (...) {
        return -1;
    }
}

void TfrmChoixLog::FillTable()
{
    // Clearing the table and setting its current cell raise the signals that call ShowRow and
    // selectRow; this flag holds both back until the table is whole.
    filling = true;
    int dataRows = shown.RowCount() - 1;
    int cols = shown.ColCount();
    grdLogs->clear();
    grdLogs->setColumnCount(cols);
    // Row 0 of shown goes to the header, so a list of 4 grid rows gives 3 table rows.
    grdLogs->setRowCount(dataRows);
    QStringList titles;
    for (int c = 0; c < cols; ++c)
        titles << vyr::toQ(shown.Cell(c, 0));
    grdLogs->setHorizontalHeaderLabels(titles);
    for (int r = 1; r <= dataRows; ++r) {
        // The active log stands out in bold red; rows alternate pale blue
        // and white.
        bool active = shown.Cell(1, r) == "yes";
        QColor back = (r % 2) ? VclColor(kLogGridColor) : QColor(Qt::white);
        for (int c = 0; c < cols; ++c) {
            auto *item = new QTableWidgetItem(vyr::toQ(shown.Cell(c, r)));
            QFont f = item->font();
            f.setBold(active || c == 0);
            item->setFont(f);
            item->setForeground(active ? QColor(Qt::red) : palette().color(QPalette::WindowText));
            item->setBackground(c == 0 ? QColor(Qt::cyan) : back);
            if (c == 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grdLogs->setItem(r - 1, c, item);
        }
    }
    grdLogs->resizeColumnsToContents();
    // The titles are drawn bold by the header's style sheet, which the
    // contents sizing does not measure: a column narrower than its bold
    // title + 4 (inside the header's own margins) is widened to that.
    QFont bold = grdLogs->horizontalHeader()->font();
    bold.setBold(true);
    const QFontMetrics titleMetrics(bold);
    const int margins = 2 * grdLogs->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, grdLogs->horizontalHeader());
    for (int c = 0; c < cols; ++c) {
        const int need = titleMetrics.horizontalAdvance(titles[c]) + 4 + margins;
        if (grdLogs->columnWidth(c) < need)
            grdLogs->setColumnWidth(c, need);
    }
    // Puts the cursor back on the remembered row, since the rebuild lost it. Still under the flag:
    // RefreshGrid calls ShowRow itself right after.
    if (currentRow >= 1)
        grdLogs->setCurrentCell(currentRow - 1, 0);
    filling = false;
}

void TfrmChoixLog::OnCurrentCellChanged(int row, int, int, int)
{
    // The row is -1 when the table has no current cell; currentRow then keeps its value.
    if (filling || row < 0)
        return;
    ShowRow(row + 1);
}

// Relies on the column order of kLogListSql: 0 the ID, 1 the active mark, 2 the name, 3 the title.
// Row 0 leaves the edits alone; RefreshGrid has emptied them by then.
void TfrmChoixLog::ShowRow(int row)
{
    if (row > 0) {
        txtLogName->setText(vyr::toQ(shown.Cell(2, row)));
        txtLogTitle->setText(vyr::toQ(shown.Cell(3, row)));
    }
    // Must be set before SetEditMode, which enables Edit, Select and Delete only when there is a
    // current row.
    currentRow = row;
    mode = emBrowse;
    SetEditMode(mode);
}

void TfrmChoixLog::SetEditMode(TEditMode m)
{
    // Indexed by the mode's value, so the order must follow TEditMode: browse plain, edit yellow,
    // add green, delete red. A new mode needs a colour here.
    const QColor colors[] = {palette().color(QPalette::Base), Qt::yellow, Qt::green, Qt::red};
    bool editing = m == emEdit || m == emAdd || m == emDelete;
    for (QLineEdit *e : {txtLogName, txtLogTitle}) {
        QPalette p = e->palette();
        p.setColor(QPalette::Base, colors[m]);
        e->setPalette(p);
        e->setEnabled(editing);
    }
    bool rowShown = m == emBrowse && currentRow >= 1;
    cmdApply->setEnabled(m == emEdit || m == emAdd);
    cmdCancel->setEnabled(m == emEdit || m == emAdd);
    cmdAdd->setEnabled(m == emBrowse);
    cmdEdit->setEnabled(rowShown);
    cmdSelect->setEnabled(rowShown);
    cmdDelete->setEnabled(rowShown);
    // Locked outside browsing, since moving to another row would make ShowRow overwrite the typed
    // texts and drop the mode.
    grdLogs->setEnabled(m == emBrowse);
}

int TfrmChoixLog::ValidateInput(TEditMode)
{
    return 0;
}

void TfrmChoixLog::cmdSelectClick()
{
    try {
        if (!Prompt() || !Prompt()->AskYesNo(Msg("00034") + " ?"))
            return;
        // A cell that is no integer reads as 0, which is refused below just like a missing row.
        int id = static_cast<int>(shown.CellInt(0, currentRow, 0));
        if (currentRow >= 1 && id != 0)
            SelectLog(id);
    } catch (...) {
    }
}

// Makes the log active in the database first and only then notes it in selectedId and the ini
// file. When SetActive refuses, both keep their old value and the list is merely read again.
void TfrmChoixLog::SelectLog(int id)
{
    try {
        if (gesLog && gesLog->SetActive(std::to_string(id)) >= 0) {
            selectedId = id;
            // The throw goes to the handler below, which refreshes before its message, so the list
            // already shows the log as active behind the box.
            if (writeIniString && !writeIniString(iniFile, "Logs", "Selected", std::to_string(id)))
                throw std::runtime_error("ini");
        }
        RefreshGrid();
    } catch (...) {
        RefreshGrid();
        if (Prompt())
            Prompt()->ShowMessage("Error while writing configuration file");
    }
}

void TfrmChoixLog::cmdAddClick()
{
    // Only the edits are emptied; currentRow stays, so a cancelled add returns to the same log.
    txtLogName->clear();
    txtLogTitle->clear();
    mode = emAdd;
    SetEditMode(mode);
    txtLogName->setFocus();
}

void TfrmChoixLog::cmdEditClick()
{
    mode = emEdit;
    SetEditMode(mode);
    txtLogName->setFocus();
}

void TfrmChoixLog::cmdCancelClick()
{
    mode = emBrowse;
    SetEditMode(mode);
    // Fetches the stored texts again, which overwrites what was typed.
    RefreshGrid();
}

void TfrmChoixLog::cmdDeleteClick()
{
    // While the question is open the edits are red and the tool buttons and Select are disabled.
    mode = emDelete;
    SetEditMode(mode);
    if (Prompt() && Prompt()->AskYesNo(Msg("00209") + " ?") && currentRow >= 1 && gesLog) {
        gesLog->DeleteLog(static_cast<int>(shown.CellInt(0, currentRow, 0)));
        RefreshGrid();
    }
    // Needed for the answer no; after a delete, RefreshGrid has already returned to browse mode.
    mode = emBrowse;
    SetEditMode(mode);
}

void TfrmChoixLog::cmdApplyClick()
{
    ValidateInput(mode);
    // When the user declines, the mode and the typed texts stay, so they can be corrected and
    // applied again.
    if ((mode == emEdit || mode == emAdd) && Prompt() &&
        !AskToSaveUnstorable(*Prompt(), {{"Log name", txtLogName->text()}, {"Title", txtLogTitle->text()}},
                             messages))
        return;
    if (mode == emEdit && db && currentRow >= 1) {
        std::string name = vyr::fromQ(txtLogName->text());
        std::string title = vyr::fromQ(txtLogTitle->text());
        // Works on copies; the edits get the stored form back from the refresh at the end.
        clVyrDB::StripQuotes(name);
        clVyrDB::StripQuotes(title);
        // The ID comes from the cached list, where currentRow has not moved since editing began
        // because the table was locked.
        db->ExecSql("UPDATE VyrCWLogs SET name = ?, description = ? WHERE ID = ?",
                    {name, title, shown.CellInt(0, currentRow, 0)});
    } else if (mode == emAdd && gesLog) {
        // Answering no drops the entry: the code below returns to browsing and shows the current
        // row's texts again.
        if (Prompt() && Prompt()->AskYesNo(Msg("00033") + " ?")) {
            std::string user = userName ? *userName : std::string();
            // If no log is active after the new one is created, as with the first log of a
            // database, the first log is made active at once.
            if (gesLog->CreateLog(vyr::fromQ(txtLogName->text()), vyr::fromQ(txtLogTitle->text()), user) >=
                    0 &&
                gesLog->GetActiveId() == 0)
                SelectLog(gesLog->GetFirstId());
        }
    }
    mode = emBrowse;
    SetEditMode(mode);
    RefreshGrid();
}

void TfrmChoixLog::cmdQuitClick()
{
    close();
}
