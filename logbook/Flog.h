// The logbook window of VyrLog: the active log of the shared database in a
// grid, a detail panel with one edit per QSO field, a tool bar to add, edit
// and delete QSOs, the log selection window, and ADIF import and export
// through the two outside converters. GUI thread only.
//
// The grid and the detail panel always act on the same QSO: every change of
// the current row (mouse or keyboard) shows that row, and Apply and Delete
// address the shown QSO by its ID in the log it was shown from, and only
// while the grid still shows that log. A log without QSOs shows an empty
// panel.
#pragma once

#include "logdb/Db_utl.h"
#include "logdb/EditMode.h"
#include "logdb/Logutils.h"
#include "logdb/Prompt.h"

#include <QDialog>
#include <QMainWindow>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QCalendarWidget;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QToolBar;
class QToolButton;
class QWidget;
class TListeAssoc;
class TLaunch;
class TLogGridModel;
class TConverterLines;
class TfrmDatePicker;
class TfrmMsg;

// The progress hooks of the import and export loops: the wait window's bar
// moves once per imported line (back to 0 past its maximum), and window
// events are processed so that the window stays alive.
class TGesLogDb : public TGesLog {
public:
    int OnRowImported(int lineNumber) override;
    int OnLineExported(int lineCount) override;

private:
    int rowsSincePump = 0;
    int linesSincePump = 0;
};

class TfrmLog : public QMainWindow {
    Q_OBJECT
public:
    // Folders end with '/'. dataDir is the documents folder + "VyrCW/".
    TfrmLog(const std::string &programDir, const std::string &dataDir, TVyrPrompt *prompt = nullptr);
    ~TfrmLog() override;

    // Opens the database, reads the settings and the catalogue and shows
    // the active log. False when the program has to end (no database, no
    // log); the reason was shown.
    bool FormShow();

    // A signal or the window manager's close over a box: the open boxes
    // are answered, no new one is shown, and the window closes as by Quit
    // (after a running import or export has stopped at its next step).
    void CloseFromOutside();

    // Seams for tests; the program shows the real dialogs.
    std::function<std::string()> chooseImportFile; // the .adi to import, empty: cancelled
    std::function<std::string()> chooseExportFile; // the .csv to write, empty: cancelled
    // Shows the conversion report with "Ok for import" / "Cancel"; true to import.
    std::function<bool(TfrmMsg &)> askImport;
    // Runs the date picker modally; true for OK.
    std::function<bool(TfrmDatePicker &)> runDatePicker;
    // Runs the log selection window modally.
    std::function<void(QDialog &)> runChoixLog;

    QTableView *grdLog;
    QToolBar *tbTools;
    QToolButton *cmdAdd;
    QToolButton *cmdDelete;
    QToolButton *cmdEdit;
    QToolButton *cmdCancel;
    QToolButton *cmdApply;
    QAction *actAdd;
    QAction *actDelete;
    QAction *actEdit;
    QAction *actCancel;
    QAction *actApply;
    QWidget *pnlBas;
    QPushButton *cmdSentDate;
    QPushButton *cmdRecvDate;
    QPushButton *cmdQuit;
    QMenu *mnuFile;
    QAction *mnuOpenLog;
    QMenu *mnuExport;
    QAction *actAdifExport;
    QMenu *mnuImport;
    QAction *actADIFImport;
    QAction *mnuQuit;
    QAction *mnuAbout;

    // The detail edits by field name ("QsoNr" ... "Comment").
    QLineEdit *Edit(const std::string &fieldName) const;
    const std::vector<QLineEdit *> &DetailEdits() const { return detailControls; }

    int ActiveLogId() const { return activeLogId; }
    int CurrentRow() const { return currentRow; }
    TEditMode Mode() const { return mode; }
    // ID of the QSO the panel shows and its log; empty and 0 when none.
    const std::string &ShownId() const { return shownId; }
    int ShownLogId() const { return shownLogId; }
    bool Busy() const { return busy; }
    clVyrDB &Db() { return db; }
    TGesLogDb &GesLog() { return gesLog; }
    const std::string &SettingsFile() const { return settingsFile; }
    const std::string &UserName() const { return userName; }
    const std::string &LogsDir() const { return logsDir; }
    // Cell of the grid as loaded: column first; row 0 the column names.
    const std::string &GridCell(int col, int row) const;
    int GridRowCount() const;
    // Moves the grid's current row, as a click or an arrow key would.
    void SelectGridRow(int row);

public slots:
    void cmdAddClick();
    void cmdDeleteClick();
    void cmdEditClick();
    void cmdCancelClick();
    void cmdApplyClick();
    void cmdQuitClick();
    void mnuOpenLogClick();
    void mnuHelpClick();
    void cmdSentDateClick();
    void cmdRecvDateClick();
    void actADIFImportExecute();
    void actAdifExportExecute();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Build();
    void FormCreate();
    void LoadToolbarImages();
    bool OpenDatabase();
    void LoadSettings();
    void ApplyGeometry();
    int ReloadGrid();
    void ShowRow(int row);
    void SetEditMode(TEditMode m);
    void PaintEditControls(TEditMode m);
    int CheckRow(TEditMode m);
    // 0 when saved, -1 after the engine's error, kRowChangedUnderneath
    // when the QSO changed or went meanwhile (said to the user).
    int SaveRow();
    static constexpr int kRowChangedUnderneath = -2;
    std::vector<std::pair<std::string, QString>> TypedDetails() const;
    // The QSL dates typed in another common form become "dd/mm/yyyy"; false
    // after one that is no date was refused (said, and focused).
    bool TakeTypedQslDates();
    // The caption of an edit's label, as the user reads it.
    std::string LabelOf(const QLineEdit *edit) const;
    void ClearDetails();
    // The row the panel shows can be written: it belongs to the grid's log.
    bool ShownRowInGrid() const { return !shownId.empty() && shownLogId != 0 && shownLogId == gridLogId; }
    void DateClick(QLineEdit *edit);
    bool LogStillThere();
    void SetBusy(bool on);
    // Runs one converter under the wait window, its lines shown through
    // `lines`; its exit code, or a negative value when it could not be
    // started (the reason was shown).
    int RunConverter(const std::string &program, const std::string &argument, TConverterLines &lines);
    std::string Msg(const char *id) const;

    clVyrDB db;
    TGesLogDb gesLog;
    std::map<std::string, int> fieldMap; // "txt" + lower-case field name -> FieldNr
    std::vector<QLineEdit *> detailControls;
    std::string programDir;
    std::string dataDir;
    std::string logsDir;
    std::string userName = "?";
    std::string settingsFile;
    int currentRow = 0;
    TEditMode mode = emBrowse;
    int activeLogId = 0;
    int gridLogId = 0; // the log the grid was loaded from
    std::string shownId;
    int shownLogId = 0; // the log shownId belongs to
    // The texts ShowRow put in the edits; after a conflict, the stored
    // values of the fields in conflict.
    std::map<const QLineEdit *, QString> shownValues;
    TVyrDbFieldList fieldDefs;
    int languageIndex = 0;
    std::unique_ptr<TListeAssoc> messages;
    std::unique_ptr<TLaunch> launcher;
    std::unique_ptr<TVyrPrompt> ownPrompt;
    TVyrPrompt *prompt;
    TLogGridModel *model;
    bool busy = false;
    bool closeWanted = false;
    bool filling = false;
};

// The date picker of the QSL dates.
class TfrmDatePicker : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDatePicker(QWidget *owner);
    QCalendarWidget *calDatePicker;
    QPushButton *cmdOk;
    QPushButton *cmdCancel;
};

extern TfrmLog *frmLog;
