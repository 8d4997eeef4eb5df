/*
 * Shows one log as a table with a panel of edits below it, and lets the user add, change and
 * delete its QSOs. FormShow opens the database, finds the active log, builds the map from edits to
 * columns and calls ReloadGrid, which fills the model and passes the current row to ShowRow.
 * ShowRow records the QSO's ID, its log and the texts shown. SaveRow later compares the edits with
 * those texts, so it writes only changed columns and notices changes made elsewhere. Mode, busy
 * flag and current row together decide, in SetEditMode, which controls are usable.
 */
#include "logbook/Flog.h"

#include "core/Fconfig.h"
#include "core/Flanguage.h"
#include "core/FrmAbout.h"
#include "core/FlanguageForm.h"
#include "core/Launch.h"
#include "core/ListeAssoc.h"
#include "logbook/QslDate.h"
#include "logdb/Fchoixlog.h"
#include "logdb/LogLook.h"
#include "logdb/QtPrompt.h"
#include "platform/Codec1252.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"
#include "platform/OutsideClose.h"
#include "platform/QtBridge.h"
#include "waitwin/Fmsg.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>

// The constructor sets this as its last step and the destructor clears it, so it is null while no
// window is complete.
TfrmLog *frmLog = nullptr;

namespace {

// The detail edits: field, label, grid position (row, column of the panel).
struct TDetail {
    // The part after "txt" and "lbl" in the object names Build gives the edit and its label.
    // Lower-cased, it must match the column name in the log table, or the edit finds no column in
    // fieldMap.
    const char *field;
    const char *label;
    // Row and column count panel places, not cells of the grid layout: Build turns each panel
    // column into three layout columns.
    int row;
    int col;
};
// Tab order: the first eleven, then the "My" and "His" columns, then the
// QSL manager and the comment.
const TDetail kDetails[] = {
    {"QsoNr", "QSO Nr", 0, 0},
    {"QsoFreq", "Frequency", 1, 0},
    {"User", "User", 2, 0},
    {"QsoStartD", "Start Date", 3, 0},
    {"QsoStartT", "Start hour:min", 4, 0},
    {"QsoEndD", "End date", 5, 0},
    {"QsoEndT", "End hour:min", 6, 0},
    {"QsoSerial", "Serial Nr", 7, 0},
    {"QsoIOTA", "IOTA", 8, 0},
    {"QslSentDate", "QSL Sent date", 9, 0},
    {"QslRecvdDate", "QSL recvd date", 10, 0},
    {"MyCall", "My Call", 0, 1},
    {"MyRst", "My RST", 1, 1},
    {"MyLoc", "My Locator", 2, 1},
    {"MyName", "My name", 3, 1},
    {"MyQth", "My QTH", 4, 1},
    {"MyRig", "My RIG", 5, 1},
    {"MyPower", "My Power", 6, 1},
    {"MyAntenna", "My Antenna", 7, 1},
    {"HisCall", "His Call", 0, 2},
    {"HisRst", "His RST", 1, 2},
    {"HisLoc", "His Locator", 2, 2},
    {"HisName", "His Name", 3, 2},
    {"HisQth", "His QTH", 4, 2},
    {"HisRig", "His RIG", 5, 2},
    {"HisPower", "His Power", 6, 2},
    {"HisAntenna", "His Antenna", 7, 2},
    {"QslVia", "QSL VIA ?", 9, 1},
    {"Comment", "Comment", 10, 1},
};

// Used on both sides of the fieldMap lookup, so that the case of a column name does not matter.
// The cast to unsigned char is needed because tolower is undefined for negative char values, which
// letters above 127 can be.
std::string Lower(std::string s)
{
    for (char &ch : s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

} // namespace

// The log as loaded, shown without copying it into 340 000 items.
class TLogGridModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The reset makes attached views drop their indexes and current row, so the caller has to
    // select a row again, as ReloadGrid does.
    void SetGrid(TResultGrid g)
    {
        beginResetModel();
        grid = std::move(g);
        endResetModel();
    }
    const TResultGrid &Grid() const { return grid; }
    // Row 0 of the grid holds the column headings and is not counted as data.
    int DataRows() const { return grid.RowCount() - 1; }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : DataRows(); }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : grid.ColCount();
    }
    // Model rows start at 0 and grid rows at 1, below the headings: model row 0 reads grid row 1.
    // Column 0 is the ID and gets its own colour, bold type and right alignment.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        const int col = index.column(), row = index.row() + 1;
        switch (role) {
        case Qt::DisplayRole:
            return vyr::toQ(grid.Cell(col, row));
        case Qt::BackgroundRole:
            // The ID column is the fixed one; data rows alternate.
            if (col == 0)
                return QColor(Qt::cyan);
            // Odd grid rows are coloured and even ones white, so the first data row is a coloured
            // one.
            return (row % 2) ? VclColor(kLogGridColor) : QColor(Qt::white);
        case Qt::FontRole:
            if (col == 0) {
                QFont f;
                f.setBold(true);
                return f;
            }
            return {};
        case Qt::TextAlignmentRole:
            return col == 0 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        default:
            return {};
        }
    }
    // Column headings come from grid row 0; other roles and the row headings keep Qt's defaults.
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal && role == Qt::DisplayRole)
            return vyr::toQ(grid.Cell(section, 0));
        return QAbstractTableModel::headerData(section, o, role);
    }

private:
    TResultGrid grid;
};

// The fixed start date is only a placeholder, since DateClick selects another day before the
// dialog runs. Ok and Cancel end it with accept and reject, which runDatePicker turns into true
// and false.
TfrmDatePicker::TfrmDatePicker(QWidget *owner) : QDialog(owner)
{
    setObjectName("frmDatePicker");
    setWindowTitle("frmDatePicker");
    auto *layout = new QVBoxLayout(this);
    calDatePicker = new QCalendarWidget(this);
    calDatePicker->setObjectName("calDatePicker");
    calDatePicker->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
    calDatePicker->setSelectedDate(QDate(2011, 7, 22));
    layout->addWidget(calDatePicker);
    auto *buttons = new QHBoxLayout;
    cmdOk = new QPushButton("Ok", this);
    cmdOk->setObjectName("cmdOk");
    cmdCancel = new QPushButton("Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    buttons->addStretch();
    buttons->addWidget(cmdOk);
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons);
    connect(cmdOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(247, 186);
}

// Every 64th call lets Qt handle waiting events, so the window keeps repainting during a long
// export without paying for it on each line. Window actions can therefore run in the middle of an
// export. The result is always 0.
int TGesLogDb::OnLineExported(int)
{
    if (++linesSincePump >= 64) {
        linesSincePump = 0;
        QCoreApplication::processEvents();
    }
    return 0;
}

// A prompt passed in stays the caller's and must outlive the window; without one the window makes
// and owns a TQtPrompt. Build has to run before FormCreate, which puts icons on the actions and
// translates the widgets that Build makes.
TfrmLog::TfrmLog(const std::string &programDir_, const std::string &dataDir_, TVyrPrompt *prompt_)
    : QMainWindow(nullptr), programDir(programDir_), dataDir(dataDir_), prompt(prompt_)
{
    if (!prompt) {
        ownPrompt = std::make_unique<TQtPrompt>(this);
        prompt = ownPrompt.get();
    }
    db.prompt = prompt;
    Build();
    FormCreate();
    frmLog = this;
}

TfrmLog::~TfrmLog()
{
    // A newer window may have put itself into frmLog; its pointer must survive the end of this
    // one.
    if (frmLog == this)
        frmLog = nullptr;
}

void TfrmLog::Build()
{
    setObjectName("frmLog");
    setWindowTitle("Log");
    resize(878, 701);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, VclColor(kLogFormColor));
    setPalette(pal);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);

    model = new TLogGridModel(this);
    grdLog = new QTableView(central);
    grdLog->setObjectName("grdLog");
    // setModel also creates the view's selection model, so it has to come before the connection to
    // currentRowChanged further down.
    grdLog->setModel(model);
    grdLog->setFixedHeight(297);
    grdLog->setFrameShape(QFrame::NoFrame);
    StyleLogGrid(grdLog);
    layout->addWidget(grdLog);

    tbTools = new QToolBar(central);
    tbTools->setObjectName("tbTools");
    // Each button takes its state from its default action, so SetEditMode enables or disables only
    // the actions and the buttons follow.
    auto tool = [&](QAction *&act, QToolButton *&button, const char *actName, const char *name,
                    const char *text, const char *hint) {
        act = new QAction(text, this);
        act->setObjectName(actName);
        act->setToolTip(hint);
        button = new QToolButton(tbTools);
        button->setObjectName(name);
        button->setDefaultAction(act);
        button->setIconSize(QSize(32, 32));
        button->setFixedSize(38, 38);
        tbTools->addWidget(button);
    };
    tool(actAdd, cmdAdd, "actAdd", "cmdAdd", "Add", "Add row");
    tool(actDelete, cmdDelete, "actDelete", "cmdDelete", "delete", "Delete row");
    tool(actEdit, cmdEdit, "actEdit", "cmdEdit", "Edit", "Edit row");
    tool(actCancel, cmdCancel, "actCancel", "cmdCancel", "Cancel", "Cancel updates");
    tool(actApply, cmdApply, "actApply", "cmdApply", "Apply", "Apply changes");
    layout->addWidget(tbTools);

    pnlBas = new QWidget(central);
    pnlBas->setObjectName("pnlBas");
    FillBackground(pnlBas, kLogGridColor);
    auto *grid = new QGridLayout(pnlBas);
    cmdSentDate = new QPushButton("...", pnlBas);
    cmdSentDate->setObjectName("cmdSentDate");
    cmdRecvDate = new QPushButton("...", pnlBas);
    cmdRecvDate->setObjectName("cmdRecvDate");
    // The object names given here are keys: Edit and the fieldMap lookups use "txt" plus the
    // field, LabelOf uses "lbl" plus the field. Renaming one breaks these links without a compile
    // error.
    for (const TDetail &d : kDetails) {
        auto *label = new QLabel(d.label, pnlBas);
        label->setObjectName(QString("lbl") + d.field);
        auto *edit = new QLineEdit(pnlBas);
        edit->setObjectName(QString("txt") + d.field);
        label->setBuddy(edit);
        // Three layout columns per panel column: label, edit and room for a date button. Panel
        // column 1 has its label in column 3 and its edit in column 4. The wide edits span columns
        // 4 to 8, across the "His" column, which therefore has no entries in rows 9 and 10.
        const int c = d.col * 3;
        grid->addWidget(label, d.row, c);
        if (d.col == 1 && d.row >= 9) // QSL manager and comment: wide
            grid->addWidget(edit, d.row, c + 1, 1, 5);
        else
            grid->addWidget(edit, d.row, c + 1);
        if (std::string(d.field) == "QslSentDate")
            grid->addWidget(cmdSentDate, d.row, c + 2);
        if (std::string(d.field) == "QslRecvdDate")
            grid->addWidget(cmdRecvDate, d.row, c + 2);
        // The edits are kept in the order of kDetails; the tab order, TypedDetails and the focus
        // set in PaintEditControls rely on that.
        detailControls.push_back(edit);
    }
    for (size_t i = 1; i < detailControls.size(); ++i)
        QWidget::setTabOrder(detailControls[i - 1], detailControls[i]);
    layout->addWidget(pnlBas);

    auto *bottom = new QHBoxLayout;
    cmdQuit = new QPushButton("Quitter", central);
    cmdQuit->setObjectName("cmdQuit");
    cmdQuit->setToolTip("Quitte le gestionnaire des logs");
    bottom->addStretch();
    bottom->addWidget(cmdQuit);
    bottom->setContentsMargins(8, 4, 8, 4);
    layout->addLayout(bottom);
    layout->addStretch();
    setCentralWidget(central);

    mnuFile = menuBar()->addMenu("File");
    mnuFile->setObjectName("File1");
    mnuOpenLog = mnuFile->addAction("Open Log");
    mnuOpenLog->setObjectName("mnuOpenLog");
    mnuExport = mnuFile->addMenu("Export Log");
    mnuExport->setObjectName("ExportLog1");
    actAdifExport = mnuExport->addAction("to ADIF file format");
    actAdifExport->setObjectName("mnuExpAdif");
    mnuImport = mnuFile->addMenu("Import Log");
    mnuImport->setObjectName("ImportLog1");
    actADIFImport = mnuImport->addAction("From ADIF file format");
    actADIFImport->setObjectName("mnuImpAdif");
    mnuQuit = mnuFile->addAction("Quit");
    mnuQuit->setObjectName("mnuQuit");
    QMenu *help = menuBar()->addMenu("?");
    help->setObjectName("N1");
    mnuAbout = help->addAction("About");
    mnuAbout->setObjectName("mnuAbout");
    statusBar();

    connect(actAdd, &QAction::triggered, this, &TfrmLog::cmdAddClick);
    connect(actDelete, &QAction::triggered, this, &TfrmLog::cmdDeleteClick);
    connect(actEdit, &QAction::triggered, this, &TfrmLog::cmdEditClick);
    connect(actCancel, &QAction::triggered, this, &TfrmLog::cmdCancelClick);
    connect(actApply, &QAction::triggered, this, &TfrmLog::cmdApplyClick);
    connect(cmdQuit, &QPushButton::clicked, this, &TfrmLog::cmdQuitClick);
    connect(mnuQuit, &QAction::triggered, this, &TfrmLog::cmdQuitClick);
    connect(mnuOpenLog, &QAction::triggered, this, &TfrmLog::mnuOpenLogClick);
    connect(mnuAbout, &QAction::triggered, this, &TfrmLog::mnuHelpClick);
    connect(cmdSentDate, &QPushButton::clicked, this, &TfrmLog::cmdSentDateClick);
    connect(cmdRecvDate, &QPushButton::clicked, this, &TfrmLog::cmdRecvDateClick);
    connect(actADIFImport, &QAction::triggered, this, &TfrmLog::actADIFImportExecute);
    connect(actAdifExport, &QAction::triggered, this, &TfrmLog::actAdifExportExecute);
    // Mouse, arrow keys and page keys all move the current row: the panel
    // follows it, so what is highlighted is what Edit and Delete act on.
    connect(grdLog->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // While ReloadGrid swaps the data, the current row changes on its own; filling
                // keeps those changes from reaching ShowRow, which ReloadGrid calls itself once
                // the new row is settled.
                if (!filling && current.isValid())
                    ShowRow(current.row() + 1);
            });

    // The modal dialogs are reached through these function members, so another function can take
    // the place of a dialog without a change to the handlers that call it.
    chooseImportFile = [this] {
        return vyr::pathFromQ(QFileDialog::getOpenFileName(this, QString(), vyr::pathToQ(vyr::documentsFolder()),
                                                           "ADI files (*.adi);;All files (*)"));
    };
    // The dialog itself does not ask about an existing file; the path comes back as chosen.
    chooseExportFile = [this] {
        return vyr::pathFromQ(QFileDialog::getSaveFileName(this, QString(), vyr::pathToQ(vyr::documentsFolder()),
                                                           "csv files (*.csv);;All files (*)", nullptr,
                                                           QFileDialog::DontConfirmOverwrite));
    };
    askImport = [](TfrmMsg &w) {
        w.ShowModalQuestion();
        return w.Libre1Flag();
    };
    runDatePicker = [](TfrmDatePicker &d) { return d.exec() == QDialog::Accepted; };
    runChoixLog = [](QDialog &d) { d.exec(); };
}

// File names are appended directly to dataDir and programDir, so both must end with a path
// separator. The settings file is named first because the language is read from it, and the
// language index is needed by both text loads. An exception ends the rest of the set-up with a
// message, and the window still comes into being.
void TfrmLog::FormCreate()
{
    try {
        LoadToolbarImages();
        settingsFile = dataDir + "VyrLog.ini";
        // The shipped texts go to the data folder once; the user's own
        // copies are never overwritten.
        CopyMissingShippedFiles(programDir, dataDir, {"VyrLogL.ini", "VyrMsgL.ini"});
        vyr::IniFile ini(settingsFile);
        languageIndex = GetLangIndex(ini.ReadString("General", "Lang", "English"));
        TranslateForm(this, languageIndex, dataDir + "VyrLogL.ini", vyr::fromQ(objectName()),
                      programDir + "VyrLogL.ini");
        messages = std::make_unique<TListeAssoc>();
        LoadSystemMessages(messages.get(), languageIndex, dataDir + "VyrMsgL.ini",
                           programDir + "VyrMsgL.ini");
    } catch (...) {
        prompt->ShowMessage("Form creation error");
    }
}

void TfrmLog::LoadToolbarImages()
{
    QStyle *st = style();
    actAdd->setIcon(st->standardIcon(QStyle::SP_FileDialogNewFolder));
    actDelete->setIcon(st->standardIcon(QStyle::SP_DialogDiscardButton));
    actEdit->setIcon(PencilIcon());
    actCancel->setIcon(st->standardIcon(QStyle::SP_DialogCancelButton));
    actApply->setIcon(st->standardIcon(QStyle::SP_DialogApplyButton));
}

std::string TfrmLog::Msg(const char *id) const
{
    return GetMsgText(id, messages.get());
}

// gesLog gets the database only after it has opened, so this must succeed before gesLog is asked
// for the active log.
bool TfrmLog::OpenDatabase()
{
    db.dbPath = dataDir + "VyrCW.db";
    db.SetDataDir(dataDir);
    if (db.Open() != 0) {
        prompt->ShowMessage("Database Open error (VyrCW.db)");
        return false;
    }
    gesLog.db = &db;
    return true;
}

// Returns false when the start should stop: the database did not open, no log was chosen, or the
// program is being ended from outside. The end flag is checked after each modal step, because the
// request can arrive while a dialog is open.
bool TfrmLog::FormShow()
{
    if (!OpenDatabase())
        return false;
    activeLogId = gesLog.GetActiveId();
    if (activeLogId == 0) {
        prompt->ShowMessage(Msg("00502"));
        if (vyr::endingFromOutside())
            return false;
        // This call may already load the grid, before fieldMap exists. The ReloadGrid at the end
        // of FormShow fills the panel again with the right columns.
        mnuOpenLogClick();
        if (activeLogId == 0 || vyr::endingFromOutside())
            return false;
    }
    LoadSettings();
    db.GetFieldDefs("LOG_", fieldDefs);
    fieldMap.clear();
    // Keys look like "txtqsofreq", the lower-cased object name of the edit. FieldNr counts from 1:
    // number 5 is grid column 4 and fieldDefs[4], and number 1 is the ID.
    for (const auto &f : fieldDefs)
        fieldMap["txt" + Lower(f->FieldName)] = f->FieldNr;
    mode = emBrowse;
    SetEditMode(mode);
    currentRow = 1;
    ReloadGrid();
    return true;
}

// The flag is set before the modal windows are dismissed, so that code resuming after a dialog
// sees it and stops. The close then goes through closeEvent, which puts it off while the window is
// busy.
void TfrmLog::CloseFromOutside()
{
    vyr::setEndingFromOutside();
    vyr::dismissModalWidgets(this);
    // Before the window was shown there is nothing to close: the start-up
    // sees the flag and stops.
    if (isVisible())
        close();
}

void TfrmLog::LoadSettings()
{
    vyr::IniFile ini(settingsFile);
    ApplyGeometry();
    // An empty or absent path falls back to a Logs folder below the data folder. The folder is
    // created if needed in either case.
    logsDir = ini.ReadString("DefaultPathNames", "Log", "");
    if (logsDir.empty())
        logsDir = dataDir + "Logs";
    vyr::makeFolders(logsDir);
    userName = ini.ReadString("User", "Name", "?");
}

void TfrmLog::ApplyGeometry()
{
    vyr::IniFile ini(settingsFile);
    int w = ini.ReadInteger("General", "Width", 804);
    int h = ini.ReadInteger("General", "Height", 624);
    QSize size = this->size();
    // Only saved sizes above 804 by 624 are applied: a saved width of 900 is taken, while 700
    // leaves the width the window already has.
    if (w > 804)
        size.setWidth(w);
    if (h > 624)
        size.setHeight(h);
    resize(size);
    int left = ini.ReadInteger("General", "Left", x());
    int top = ini.ReadInteger("General", "Top", y());
    // A position from another screen layout would put the window out of
    // sight: keep it on the screen we have.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect avail = screen->availableGeometry();
        // On a screen whose usable area runs from 0 to 1919, left is held between 0 and 1819, so a
        // saved 2500 becomes 1819 and at least about 100 pixels stay in sight. The inner max keeps
        // the upper bound from falling below the lower one on a tiny screen, which std::clamp does
        // not allow.
        left = std::clamp(left, avail.left(), std::max(avail.left(), avail.right() - 100));
        top = std::clamp(top, avail.top(), std::max(avail.top(), avail.bottom() - 100));
    }
    move(left, top);
}

// Takes the column first, then the row, with row 0 as the headings, like the grid itself.
const std::string &TfrmLog::GridCell(int col, int row) const
{
    return model->Grid().Cell(col, row);
}

int TfrmLog::GridRowCount() const
{
    return model->Grid().RowCount();
}

// Rows count from 1 as in the grid; others are ignored. Making another row current also fills the
// panel, through the currentRowChanged connection.
void TfrmLog::SelectGridRow(int row)
{
    if (row >= 1 && row <= model->DataRows())
        grdLog->setCurrentIndex(model->index(row - 1, 0));
}

// Finds an edit by its field name in the exact case of kDetails, and returns null for an unknown
// name.
QLineEdit *TfrmLog::Edit(const std::string &fieldName) const
{
    for (QLineEdit *e : detailControls)
        if (vyr::fromQ(e->objectName()) == "txt" + fieldName)
            return e;
    return nullptr;
}

// Reads the whole log again and picks the row to show. If the query fails or there is no active
// log, an empty grid is shown. Returns 0, or -1 after an exception.
int TfrmLog::ReloadGrid()
{
    try {
        TResultGrid g;
        if (activeLogId > 0 && db.ExecSql("SELECT * FROM " + LogTableName(activeLogId)) >= 0)
            db.CopyResultToGrid(g);
        // Remembers which log these rows came from, because activeLogId can change before the next
        // load; checks and writes go by gridLogId and shownLogId.
        gridLogId = activeLogId;
        filling = true;
        model->SetGrid(std::move(g));
        const int dataRows = model->DataRows();
        // The QSO shown before stays shown where it still exists.
        int row = 0;
        for (int r = 1; !shownId.empty() && r <= dataRows && row == 0; ++r)
            if (model->Grid().Cell(0, r) == shownId)
                row = r;
        // Without the old QSO the old position is kept as far as it exists. If row 5 of 5 was
        // deleted, four rows remain and row 4 is shown; in an empty log the result is 0, which
        // means no row.
        if (row == 0)
            row = std::clamp(currentRow < 1 ? 1 : currentRow, 0, dataRows);
        currentRow = row;
        grdLog->resizeColumnsToContents();
        if (row >= 1)
            grdLog->setCurrentIndex(model->index(row - 1, 0));
        filling = false;
        if (row >= 1) {
            // Called directly because the selection signal was held back by filling.
            ShowRow(row);
        } else {
            // Nothing of another log, or of a deleted QSO, stays in view.
            ClearDetails();
            mode = emBrowse;
            SetEditMode(mode);
        }
        return 0;
    } catch (...) {
        filling = false;
        return -1;
    }
}

// Puts grid row `row` into the panel and returns to browse mode. For row 0 the texts stay as they
// are and only the position and the mode are set.
void TfrmLog::ShowRow(int row)
{
    if (row > 0) {
        for (QLineEdit *e : detailControls) {
            auto it = fieldMap.find(Lower(vyr::fromQ(e->objectName())));
            // An edit without a column of its own shows column 0, the ID.
            int col = it == fieldMap.end() ? 0 : it->second - 1;
            e->setText(vyr::toQ(model->Grid().Cell(col, row)));
            e->setCursorPosition(0);
        }
        // These three belong together: the ID and log tell SaveRow and the delete which QSO is
        // meant, and shownValues is what each edit is compared with. The texts are taken back from
        // the edits, so later comparisons are like with like.
        shownId = model->Grid().Cell(0, row);
        shownLogId = gridLogId;
        shownValues.clear();
        for (QLineEdit *e : detailControls)
            shownValues[e] = e->text();
    }
    currentRow = row;
    mode = emBrowse;
    SetEditMode(mode);
}

void TfrmLog::ClearDetails()
{
    for (QLineEdit *e : detailControls)
        e->clear();
    shownId.clear();
    shownLogId = 0;
    shownValues.clear();
}

// Changes only the controls; callers set `mode` themselves. Edit and Delete also depend on
// currentRow and the shown QSO, so those must be up to date before the call. In delete mode
// neither browse nor editing holds, and everything handled here is disabled while the question is
// open.
void TfrmLog::SetEditMode(TEditMode m)
{
    const bool browse = m == emBrowse;
    const bool editing = m == emEdit || m == emAdd;
    const bool rowShown = browse && currentRow >= 1 && ShownRowInGrid();
    actApply->setEnabled(!busy && editing);
    actCancel->setEnabled(!busy && editing);
    actAdd->setEnabled(!busy && browse);
    actDelete->setEnabled(!busy && rowShown);
    actEdit->setEnabled(!busy && rowShown);
    grdLog->setEnabled(!busy && browse);
    PaintEditControls(m);
}

void TfrmLog::PaintEditControls(TEditMode m)
{
    // Indexed by the numeric value of the mode, so the order and number of colours must follow
    // TEditMode.
    const QColor colors[] = {QApplication::palette().color(QPalette::Base), Qt::yellow, QColor(0, 255, 0), Qt::red};
    const bool enabled = !busy && (m == emEdit || m == emAdd);
    for (QLineEdit *e : detailControls) {
        QPalette p = e->palette();
        p.setColor(QPalette::Base, colors[m]);
        e->setPalette(p);
        e->setEnabled(enabled);
        // A new QSO starts from blank edits; each further call in add mode blanks them again.
        if (m == emAdd)
            e->clear();
    }
    cmdSentDate->setEnabled(enabled);
    cmdRecvDate->setEnabled(enabled);
    if (enabled && !detailControls.empty())
        detailControls.front()->setFocus();
}

int TfrmLog::CheckRow(TEditMode)
{
    return 0;
}

// Checks just before a write that the log table still exists, as it can be dropped while the
// window is open. If it is gone, the user is told, the shown QSO is forgotten and the log now
// active is loaded. The caller must not write after false.
bool TfrmLog::LogStillThere()
{
    if (gridLogId != 0 && db.TableExists(LogTableName(gridLogId)))
        return true;
    prompt->ShowMessage(Msg("00454"));
    activeLogId = gesLog.GetActiveId();
    shownId.clear();
    shownLogId = 0;
    ReloadGrid();
    return false;
}

// Writes the edits as a new QSO or as an update of the shown one. Returns 0 when written or when
// nothing had changed, -1 on failure, and kRowChangedUnderneath when the stored QSO no longer
// matches what was shown. The typed texts are left in the edits in each case.
int TfrmLog::SaveRow()
{
    try {
        std::vector<std::string> columns;
        std::vector<QLineEdit *> edited;
        TDbValues values;
        TDbValues shownBefore;
        for (QLineEdit *e : detailControls) {
            auto it = fieldMap.find(Lower(vyr::fromQ(e->objectName())));
            // Skips edits without a column, and the ID (FieldNr 1), which is never written from
            // the panel.
            if (it == fieldMap.end() || it->second < 2)
                continue;
            // An edit writes only what the user changed: another window may
            // have changed the other columns of this QSO meanwhile.
            auto shown = shownValues.find(e);
            if (mode == emEdit && shown != shownValues.end() && shown->second == e->text())
                continue;
            // columns, edited, values and shownBefore grow together, so the same index means the
            // same field in all four.
            columns.push_back(fieldDefs[static_cast<size_t>(it->second - 1)]->FieldName);
            edited.push_back(e);
            values.push_back(vyr::fromQ(e->text()));
            shownBefore.push_back(vyr::fromQ(shown == shownValues.end() ? QString() : shown->second));
        }
        // An edit writes into the log its QSO was shown from, a new QSO
        // into the log of the grid (the caller checked they are the same).
        const std::string table = LogTableName(mode == emAdd ? gridLogId : shownLogId);
        std::string sql;
        long long id = 0;
        if (mode == emAdd) {
            std::string marks;
            for (size_t i = 0; i < columns.size(); ++i) {
                sql += (i ? ", " : "") + QuoteIdent(columns[i]);
                marks += i ? ", ?" : "?";
            }
            // Two columns A and B give "INSERT INTO t (A, B) VALUES (?, ?)", with the values bound
            // in the same order.
            sql = "INSERT INTO " + table + " (" + sql + ") VALUES (" + marks + ")";
        } else {
            if (!ParseInt(shownId, id))
                return -1;
            if (columns.empty())
                return 0;
            // Written only where each changed column still holds what was
            // shown (an empty cell was NULL or empty): a change made
            // underneath is never overwritten unseen.
            std::string where;
            for (size_t i = 0; i < columns.size(); ++i) {
                sql += (i ? ", " : "") + QuoteIdent(columns[i]) + " = ?";
                where += " AND COALESCE(" + QuoteIdent(columns[i]) + ", '') = ?";
            }
            // For columns A and B this reads "SET A = ?, B = ? WHERE ID = ? AND COALESCE(A, '') =
            // ? AND COALESCE(B, '') = ?". The parameters must follow that order: the new values,
            // the ID, then the values shown before.
            sql = "UPDATE " + table + " SET " + sql + " WHERE ID = ?" + where;
            // Index 1 selects the integer alternative of the value type, so the ID is bound as a
            // number and not as text.
            values.emplace_back(std::in_place_index<1>, id);
            values.insert(values.end(), shownBefore.begin(), shownBefore.end());
        }
        if (db.ExecSql(sql, values) < 0)
            return -1;
        if (mode == emAdd) {
            // With the new ID as the shown one, the ReloadGrid that follows finds the new QSO and
            // selects it.
            shownId = std::to_string(db.LastInsertId());
            shownLogId = gridLogId;
        } else if (db.ChangedRows() == 0) {
            // The values stored now become what the edits stand against:
            // the user has seen them in the message, so the next Apply
            // writes what was typed over them, unless they change again.
            std::string stored;
            for (size_t i = 0; i < columns.size(); ++i)
                stored += (i ? ", COALESCE(" : "COALESCE(") + QuoteIdent(columns[i]) + ", '')";
            TResultGrid g;
            // No row for this ID means the QSO itself was deleted meanwhile, which gets a message
            // of its own.
            if (db.ExecSqlToGrid("SELECT " + stored + " FROM " + table + " WHERE ID = ?", {id}, g) == 0) {
                prompt->ShowMessage(Msg("00453"));
                return kRowChangedUnderneath;
            }
            std::string conflicts;
            for (size_t i = 0; i < columns.size(); ++i) {
                const std::string &now = g.Cell(static_cast<int>(i), 1);
                if (now == std::get<std::string>(shownBefore[i]))
                    continue;
                // Example: "A" was shown, the user typed "B", and "C" is stored by now. The update
                // finds no "A" and writes nothing, and "C" becomes the shown value. The next Apply
                // then writes "B" where "C" still stands. If "B" had been stored instead, the
                // field would count as unchanged next time.
                shownValues[edited[i]] = vyr::toQ(now);
                conflicts += (conflicts.empty() ? "" : "\n") + LabelOf(edited[i]) + ": \"" + now + "\"";
            }
            prompt->ShowMessage(FormatMsg(Msg("00450"), conflicts));
            return kRowChangedUnderneath;
        }
        return 0;
    } catch (...) {
        return -1;
    }
}

// Each detail field with its label, for the question before characters the
// log cannot hold turn into "?".
std::vector<std::pair<std::string, QString>> TfrmLog::TypedDetails() const
{
    std::vector<std::pair<std::string, QString>> out;
    // Pairs label and edit by position, which holds because Build makes the edits in the order of
    // kDetails. The labels are those of the table, not the translated ones that LabelOf reads.
    for (size_t i = 0; i < detailControls.size() && i < std::size(kDetails); ++i)
        out.emplace_back(kDetails[i].label, detailControls[i]->text());
    return out;
}

// Swaps the "txt" of the edit's name for "lbl", so "txtQslVia" leads to "lblQslVia", and returns
// the text that label shows now. Without such a label the bare field name is used.
std::string TfrmLog::LabelOf(const QLineEdit *edit) const
{
    const QString name = edit->objectName();
    if (const auto *label = pnlBas->findChild<QLabel *>("lbl" + name.mid(3)))
        return vyr::fromQ(label->text());
    return vyr::fromQ(name.mid(3));
}

// Checks the two QSL dates before a save and rewrites each accepted one in the log's date format.
// At the first text that is no date it shows a message, selects the text and returns false, and
// the caller then saves nothing.
bool TfrmLog::TakeTypedQslDates()
{
    for (const char *field : {"QslSentDate", "QslRecvdDate"}) {
        QLineEdit *e = Edit(field);
        auto shown = shownValues.find(e);
        // A date not touched in an edit is not written, whatever its form.
        if (!e || (mode == emEdit && shown != shownValues.end() && shown->second == e->text()))
            continue;
        const std::string typed = vyr::fromQ(e->text().trimmed());
        // An empty date is allowed; clearing also removes blanks, which would otherwise be stored
        // as text.
        if (typed.empty()) {
            e->clear();
            continue;
        }
        // Day before month, as in the log's own form; a four-digit year
        // first reads as year, month, day. A day before ADIF dates begin
        // could not be exported: no date either.
        std::chrono::sys_days d;
        if (!ParseQslDate(typed, d)) {
            prompt->ShowMessage(FormatMsg(Msg("00451"), LabelOf(e), vyr::fromQ(e->text())));
            e->setFocus();
            e->selectAll();
            return false;
        }
        e->setText(vyr::toQ(FormatConfigDate(d, kQslDateFormat)));
    }
    return true;
}

void TfrmLog::cmdAddClick()
{
    mode = emAdd;
    SetEditMode(mode);
}

// The mode changes only while the shown QSO is in the grid, since SaveRow updates by the shown ID
// and log.
void TfrmLog::cmdEditClick()
{
    if (!ShownRowInGrid())
        return;
    mode = emEdit;
    SetEditMode(mode);
}

// Typed values are dropped by reading the log again: ReloadGrid finds the QSO by shownId and
// refills the edits from the database.
void TfrmLog::cmdCancelClick()
{
    mode = emBrowse;
    SetEditMode(mode);
    ReloadGrid();
}

void TfrmLog::cmdDeleteClick()
{
    if (busy)
        return;
    mode = emDelete;
    SetEditMode(mode);
    // The order matters: the question comes first, then the row is checked as it stands after the
    // answer. LogStillThere comes last because it can show a message and load another log.
    if (prompt->AskYesNo(Msg("00209") + " ?") && currentRow >= 1 && ShownRowInGrid() && LogStillThere()) {
        db.DeleteRow(LogTableName(shownLogId), shownId);
        // The deleted ID is no longer found, so the row that moved up into its place is shown, or
        // the last row if the deleted one was last.
        ReloadGrid();
    }
    mode = emBrowse;
    SetEditMode(mode);
}

// Runs the checks that need the user before any write: first the dates, then characters the log
// cannot hold. Stopping at either leaves the mode and the typed text as they were. Answering no to
// the question for a new QSO ends add mode without writing.
void TfrmLog::cmdApplyClick()
{
    if (busy)
        return;
    CheckRow(mode);
    int r = 0;
    if (mode == emEdit || mode == emAdd) {
        if (!TakeTypedQslDates())
            return;
        // The log holds Windows-1252 texts: the user decides before a
        // character it cannot hold turns into "?", seeing which and where.
        if (!AskToSaveUnstorable(*prompt, TypedDetails(),
                                 [this](const std::string &id) { return Msg(id.c_str()); }))
            return;
    }
    if (mode == emEdit && ShownRowInGrid()) {
        if (LogStillThere())
            r = SaveRow();
    } else if (mode == emAdd) {
        if (prompt->AskYesNo(Msg("00033") + " ?") && LogStillThere())
            r = SaveRow();
    }
    // A failed save keeps the typed values and the mode for another try
    // (or Cancel); the engine's reason was shown.
    if (r < 0)
        return;
    mode = emBrowse;
    SetEditMode(mode);
    ReloadGrid();
}

void TfrmLog::cmdQuitClick()
{
    close();
}

// The selection window lives on the stack, so frmChoixLog is valid only while it runs and must be
// reset on the exception path too. Without an active log afterwards this window closes, since it
// has nothing to show.
void TfrmLog::mnuOpenLogClick()
{
    if (busy)
        return;
    try {
        TfrmChoixLog window(this, languageIndex, &db, &gesLog, &userName, programDir, dataDir);
        frmChoixLog = &window;
        runChoixLog(window);
        frmChoixLog = nullptr;
        if (vyr::endingFromOutside())
            return;
        activeLogId = gesLog.GetActiveId();
        if (activeLogId == 0) {
            prompt->ShowMessage("There is non selected Log, please re-run the program and create a log");
            close();
            return;
        }
        // The grid shows the log just chosen at once: no edit may reach a
        // QSO of the same number in another log.
        shownId.clear();
        shownLogId = 0;
        currentRow = 1;
        mode = emBrowse;
        ReloadGrid();
    } catch (...) {
        frmChoixLog = nullptr;
        prompt->ShowMessage("VyrLog: Problem with the log selection window, aborting...");
        close();
    }
}

void TfrmLog::mnuHelpClick()
{
    try {
        ShowAboutBox(this, VyrLogAboutContent());
    } catch (...) {
    }
}

// Opens the calendar on the date in the edit, or on today if the text is no date in the log's
// format. An accepted day only changes the edit's text; nothing is stored before Apply. After
// Cancel or an exception the text stays as it was.
void TfrmLog::DateClick(QLineEdit *edit)
{
    try {
        TfrmDatePicker picker(this);
        std::chrono::sys_days d;
        QDate shown = QDate::currentDate();
        if (ParseConfigDate(vyr::fromQ(edit->text()), d, kQslDateFormat)) {
            std::chrono::year_month_day ymd(d);
            shown = QDate(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())));
        }
        // No day the log would refuse can be picked.
        picker.calDatePicker->setMinimumDate(QDate(kFirstAdifYear, 1, 1));
        picker.calDatePicker->setSelectedDate(shown);
        if (runDatePicker(picker)) {
            QDate q = picker.calDatePicker->selectedDate();
            std::chrono::sys_days out{std::chrono::year_month_day(std::chrono::year(q.year()),
                                                                  std::chrono::month(unsigned(q.month())),
                                                                  std::chrono::day(unsigned(q.day())))};
            edit->setText(vyr::toQ(FormatConfigDate(out, kQslDateFormat)));
        }
    } catch (...) {
    }
}

void TfrmLog::cmdSentDateClick()
{
    DateClick(Edit("QslSentDate"));
}

void TfrmLog::cmdRecvDateClick()
{
    DateClick(Edit("QslRecvdDate"));
}

// The flag has to be set before SetEditMode runs, because that reads it to lock or release the
// edit actions, the table and the panel. The mode itself is kept.
void TfrmLog::SetBusy(bool on)
{
    busy = on;
    for (QAction *a : {mnuOpenLog, actAdifExport, actADIFImport, mnuQuit})
        a->setEnabled(!on);
    cmdQuit->setEnabled(!on);
    SetEditMode(mode);
}

void TfrmLog::closeEvent(QCloseEvent *event)
{
    if (busy) {
        // A converter or an import is running: the window closes when it
        // has ended, never under it.
        closeWanted = true;
        event->ignore();
        return;
    }
    // Size and position are stored only when the close is accepted, under the keys ApplyGeometry
    // reads at the next start.
    vyr::IniFile ini(settingsFile);
    ini.WriteString("General", "Width", std::to_string(width()));
    ini.WriteString("General", "Height", std::to_string(height()));
    ini.WriteString("General", "Left", std::to_string(x()));
    ini.WriteString("General", "Top", std::to_string(y()));
    event->accept();
}

