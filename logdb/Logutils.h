// The logs of the database and the saving of one QSO.
//
// TGesLog works on its owner's clVyrDB: it creates a log (a row of
// VyrCWLogs and its own table Log_%05d), deletes one after writing a backup
// copy, marks one active, finds the active and the first log and exports a
// log to a ";"-separated text file. Every engine failure has already been
// shown by clVyrDB when an operation returns -1. GUI thread only.
//
// TQsoPanel holds what the main window's QSO panel needs beside its
// widgets: the station and correspondent texts, the stamping and the
// "Enreg. QSO" sequence. The window copies its fields in and out.
#pragma once

#include "logdb/Db_utl.h"
#include "logdb/Prompt.h"

#include <ctime>
#include <functional>
#include <string>

class TGesLog {
public:
    TGesLog() = default;
    virtual ~TGesLog() = default;

    // Progress hooks of the logbook's import and export loops.
    virtual int OnRowImported(int lineNumber);
    virtual int OnLineExported(int lineCount);

    int CreateLog(const std::string &name, const std::string &description, const std::string &user);
    int DeleteLog(int id);
    int SetActive(const std::string &id);
    int GetActiveId();
    int GetFirstId();
    int GetLogName(int id, std::string &name);
    int GetLogDescription(int id, std::string &description);
    // With quoteValues (the logbook's exchange export) a value holding ";",
    // "|", a quote or a line break is quoted and only a value that is
    // exactly "(null)" is emptied; without it (deletion backups) lines are
    // joined as they are. The number of lines written, header included.
    int ExportLog(int id, const std::string &path, bool quoteValues = false);
    int ExportActiveLog(const std::string &path);

    // Loads a "|"-separated import file into the table of log `logId` (0:
    // the active log) in one transaction. The header must name columns of
    // the log (any order and case, no repeats; "ID" is dropped, the engine
    // gives ids), else nothing is imported and one message says which. A
    // line with the wrong number of values, or one the engine refuses, is
    // counted and skipped; any other engine error rolls everything back.
    // 0 when committed, -1 otherwise; `summary` tells what happened.
    struct TImportSummary {
        int stored = 0;
        int refused = 0;
        std::string firstProblem; // first refused line, or why nothing was imported
    };
    int ImportCsv(const std::string &path, int logId = 0, TImportSummary *summary = nullptr);
    // How a refused line is named in the summary, from its data record
    // (from 1, the header not counted) and its line in the file. Unset:
    // "Line " and the line.
    std::function<std::string(int record, int line)> importRecordName;

    // A file name made from a log name that stays inside its folder: no
    // separators, no leading dots, no control bytes, at most 100 characters
    // and short enough on disk to take a backup number.
    static std::string SafeFileName(const std::string &logName, int id);
    // Backups of logs of one name are numbered "_1" up to this.
    static constexpr int kMaxBackupSuffix = 9999;

    clVyrDB *db = nullptr;
    // Source of "now" for the creation stamps; tests pin it.
    std::function<std::time_t()> clock = [] { return std::time(nullptr); };
    // Where the last successful DeleteLog put its backup.
    std::string lastBackupPath;
    // Why the last ExportLog failed: the system's or the engine's words.
    std::string lastExportProblem;

private:
    int ReadOneText(const char *sql, int id, std::string &out);
    std::string UniqueBackupPath(const std::string &logName, int id) const;
};

// The list of logs as the selection window shows it, the latest update
// first. The stamps are "dd/mm/yyyy hh:nn" texts, so they are compared
// rearranged as year, month, day and time.
extern const char *const kLogListSql;

// The station fields of the main window (saved as "my" columns).
struct TQsoStation {
    std::string txtSIndi; // own call sign
    std::string txtLocator;
    std::string txtQTH;
    std::string txtName; // operator's name
    std::string txtRig;
    std::string txtRigPower;
    std::string txtAntenna;
};

// The correspondent fields of the QSO panel, with their design texts.
struct TQsoCorrespondent {
    std::string txtNoQSO = "1";
    // The hidden band box keeps its design text; nothing sets it, so a
    // QSO is saved with the band "?" (unknown), never this one.
    std::string cmbQRG = "  80 m (3.5Mhz)";
    std::string txtCIndi = "?";
    std::string txtCName = "OM";
    std::string txtCQTH = "?";
    std::string txtCLocator = "?";
    std::string txtSRST = "599 5NN"; // the report given (%RST): saved as HisRst
    std::string memoCorresp;
    std::string txtHorDeb;
    std::string txtHorFin;
};

// The 32 columns that a saved QSO fills, in insert order.
extern const char *const kQsoColumns[32];

// Inserts one QSO into the table of the log `activeLogId`, every value bound
// as text. The report given goes to HisRst, the one received (unknown) to
// MyRst as "?", and the band (unknown) to QsoFreq as "?". 0 on success, -1 after the engine's error (and on an exception
// message "00010") was shown.
int SaveQso(clVyrDB &db, int activeLogId, const TQsoStation &station, const TQsoCorrespondent &corresp,
            const TMsgLookup &messages = {});

// Exit code of a program whose database cannot be opened.
constexpr int kDbOpenFailedExitCode = 1;

// Opens dataDir + "VyrCW.db" for the main window, keeps dataDir as the
// folder of log backups and points gesLog at the database. 0 when the
// database is usable. When db.isOpen is false afterwards, the message
// "Database Open error (VyrCW.db): ..." was shown and the caller must end
// the program with kDbOpenFailedExitCode; a negative result with the
// database open means that the second schema run failed (its engine error
// was shown) and start-up goes on without reading the active log.
int OpenLogDatabase(clVyrDB &db, TGesLog &gesLog, const std::string &dataDir);

// The active log as a save finds it now: the logbook may have made another
// one active, or deleted it, since it was last read. 0 when no log is
// active or the active log's table is gone; -1 when the list of logs cannot
// be read (the engine's error was shown).
int ActiveLogForSaving(clVyrDB &db);
int CloseLogDatabase(clVyrDB &db);

class TQsoPanel {
public:
    // Results of cmdEnregQSOClick.
    enum { kNotSaved = 0, kSaved = 1, kSaveFailed = -1 };

    TQsoStation station;
    TQsoCorrespondent corresp;
    int activeLogId = 0;

    clVyrDB *db = nullptr;
    TVyrPrompt *prompt = nullptr;
    TMsgLookup messages;
    std::function<std::time_t()> clock = [] { return std::time(nullptr); };
    // "Select LOG": opens the log selection window and reads the active
    // log again (sets activeLogId).
    std::function<void()> chooseLog;
    // Reads the active log again before each save (ActiveLogForSaving; a
    // negative answer keeps activeLogId); unset: activeLogId is taken as it
    // is.
    std::function<int()> readActiveLog;
    // Writes [General] NoQSO of the settings file.
    std::function<void(const std::string &)> writeNoQso;
    // Asked before the save when typed characters would be stored as "?":
    // false saves nothing. Unset: nothing to ask (the texts are already
    // Windows-1252 here).
    std::function<bool()> askUnstorable;
    // Set once ResetCorrespondent ran: every correspondent field holds its
    // reset text, whatever the boxes showed before.
    bool correspondentReset = false;

    void ResetCorrespondent();
    void cmdHorDebClick();
    void cmdHorFinClick();
    void txtCIndiExit();
    void cmdResetCorrespClick();
    int cmdEnregQSOClick();

private:
    std::string Msg(const char *id) const;
};
