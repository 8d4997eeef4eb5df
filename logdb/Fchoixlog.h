// The log selection window: lists the logs of the database, makes one the
// active log, adds, renames and deletes logs. It works on its creator's
// database object and log manager. Created, shown modally and deleted by
// its creator, who then reads the active log again. GUI thread only.
#pragma once

#include "logdb/Db_utl.h"
#include "logdb/EditMode.h"
#include "logdb/Logutils.h"
#include "logdb/Prompt.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class TListeAssoc;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QToolBar;
class QToolButton;
class QWidget;

class TfrmChoixLog : public QDialog {
    Q_OBJECT
public:
    // Writes one key of an ini file; false when the file cannot be written.
    using TIniWriter = std::function<bool(const std::string &file, const std::string &section,
                                          const std::string &key, const std::string &value)>;

    TfrmChoixLog(QWidget *owner, int languageIndex, clVyrDB *db, TGesLog *gesLog, const std::string *userName,
                 const std::string &programDir, const std::string &dataDir);
    ~TfrmChoixLog() override;

    // Texts of the numbered messages; by default from the window's own
    // table, filled from "VyrMsgL.ini" of the data folder.
    TMsgLookup messages;
    // Writes "Selected" of [Logs]; the ini file of the program by default.
    TIniWriter writeIniString;

    QTableWidget *grdLogs;
    QWidget *Panel1;
    QLabel *lblLogName;
    QLabel *lblLogTitle;
    QLineEdit *txtLogName;
    QLineEdit *txtLogTitle;
    QToolBar *tbTools;
    QToolButton *cmdAdd;
    QToolButton *cmdDelete;
    QToolButton *cmdEdit;
    QToolButton *cmdCancel;
    QToolButton *cmdApply;
    QPushButton *cmdSelect;
    QPushButton *cmdQuit;

    int SelectedId() const { return selectedId; }
    int CurrentRow() const { return currentRow; }
    TEditMode Mode() const { return mode; }
    const std::string &IniFileName() const { return iniFile; }
    // Cell of the shown list, column first; row 0 holds the titles.
    const std::string &GridCell(int col, int row) const { return shown.Cell(col, row); }
    int GridRowCount() const { return shown.RowCount(); }

public slots:
    void FormShow();
    void cmdQuitClick();
    void cmdSelectClick();
    void cmdAddClick();
    void cmdDeleteClick();
    void cmdEditClick();
    void cmdCancelClick();
    void cmdApplyClick();

private:
    void FormCreate();
    void SelectLog(int id);
    void ShowRow(int row);
    int RefreshGrid();
    void SetEditMode(TEditMode m);
    int ValidateInput(TEditMode m);
    void LoadToolbarImages();
    void FillTable();
    void OnCurrentCellChanged(int row, int col, int prevRow, int prevCol);
    std::string Msg(const char *id) const;
    TVyrPrompt *Prompt() const { return db ? db->prompt : nullptr; }

    int languageIndex;
    clVyrDB *db;
    TGesLog *gesLog;
    int selectedId = 0;
    const std::string *userName;
    std::string programDir;
    std::string dataDir;
    std::string languageFile;
    std::string iniFile;
    int currentRow = 0;
    TEditMode mode = emBrowse;
    std::unique_ptr<TListeAssoc> msgTable;
    TResultGrid shown; // the list as last read, rows numbered from 1
    bool filling = false;
};

// The window while a creator shows it.
extern TfrmChoixLog *frmChoixLog;
