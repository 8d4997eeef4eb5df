// The wait window: a small stay-on-top window that long operations show while
// they work. It holds a read-only log, a progress bar, a Cancel button that
// only raises a flag and two spare buttons that raise their own flag and
// close the window. It does no work itself: its creator drives it from the
// GUI thread and polls the flags between steps. GUI thread only.
//
// Creators use TWaitWindowScope, which stores the window in the global
// frmMsg and closes, deletes and clears it on every way out. While shown
// modeless, closing it from the title bar or with Escape means Cancel (the
// work must not go on behind a window that is gone); shown modally for a
// question, closing it just ends the question.
#pragma once

#include "waitwin/WaitProgress.h"

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>

class QProgressBar;
class QPushButton;
class QTextEdit;
class QWidget;
class TListeAssoc;

class TfrmMsg : public QDialog, public IWaitProgress {
    Q_OBJECT
public:
    // No folders: design texts only.
    explicit TfrmMsg(QWidget *owner);
    // Folders end with a slash. The texts come from the data folder:
    // "VyrLogL.ini" (section "frmMsg") and "VyrMsgL.ini".
    TfrmMsg(QWidget *owner, const std::string &programDir, const std::string &dataDir);
    ~TfrmMsg() override;

    // The language new windows take their texts in; each program sets its
    // current language here (English until then).
    static void SetProgramLanguage(int languageIndex);
    static int ProgramLanguage();

    QTextEdit *memo;
    QProgressBar *pBar;
    QWidget *pnl1;
    QPushButton *cmdAnnuler;
    QPushButton *cmdLibre1;
    QPushButton *cmdLibre2;

    bool CancelFlag() const { return cancelFlag; }
    bool Libre1Flag() const { return libre1Flag; }
    bool Libre2Flag() const { return libre2Flag; }

    // Shows the window without blocking, in front, and lets it paint.
    void ShowModeless();
    // Ends the modeless display and asks the question modally; read the
    // spare flags afterwards.
    void ShowModalQuestion();

    // IWaitProgress.
    bool CancelRequested() const override { return cancelFlag; }
    void AddLine(const std::string &text) override;
    // A line already in Qt's letters (a path outside Windows-1252).
    void AddShownLine(const QString &line);
    void SetProgressRange(std::int64_t totalUnits) override;
    void StepProgress(std::int64_t units) override;
    void Pump() override;

public slots:
    void cmdAnnulerClick();
    void cmdLibre1Click();
    void cmdLibre2Click();
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Build();
    void FormCreate();
    void ShowPosition();

    bool cancelFlag = false;
    std::unique_ptr<TListeAssoc> messages;
    std::string programDir;
    std::string dataDir;
    int languageIndex;
    bool libre1Flag = false;
    bool libre2Flag = false;
    bool askingQuestion = false;
    // The bar holds ints: large totals are shown scaled down.
    std::int64_t progressTotal = 0;
    std::int64_t progressPos = 0;
    std::int64_t progressScale = 1;
};

// The one wait window that is open, or null.
extern TfrmMsg *frmMsg;

// Creates the wait window into frmMsg for one operation; the destructor
// closes and deletes it and sets frmMsg back to null, also when the
// operation ends by an exception.
class TWaitWindowScope {
public:
    TWaitWindowScope(QWidget *owner, const std::string &programDir, const std::string &dataDir);
    ~TWaitWindowScope();
    TWaitWindowScope(const TWaitWindowScope &) = delete;
    TWaitWindowScope &operator=(const TWaitWindowScope &) = delete;

    TfrmMsg *get() const { return window; }
    TfrmMsg *operator->() const { return window; }

private:
    TfrmMsg *window;
    TfrmMsg *previous;
};
