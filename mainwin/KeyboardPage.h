// The keyboard page of the main window ("pgLibre", "Clavier/Wav/Mp3"): the
// typed text that is sent as it is typed or played from the caret, its tool
// bar, its menu of keyer commands, the keyboard speed and the conversion
// tabs. The page says what the user asks for; the window queues the text.
// GUI thread only.
#pragma once

#include <QFont>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPrinter;
class QPushButton;
class QTimer;
class THideTextMask;
class QPushButton;
class QSlider;
class QTabWidget;
class QTextEdit;
class QToolBar;

class TKeyboardPage : public QWidget {
    Q_OBJECT
public:
    explicit TKeyboardPage(QWidget *parent = nullptr);

    // The play button shows "Play" while idle and "Stop" while sending.
    void ShowIdle(bool idle);
    // Inserts the command of a menu item (its caption and a blank) at the caret.
    void InsertCommand(QAction *item);
    // The text to send from the caret: the selection, or all after the caret.
    QString TextFromCaret(int &start) const;

    // The page's text: the one place where commands, the generators and the
    // sound-file writers read and change it. Windows-1252, LF line ends.
    std::string Text() const;
    std::string SelectedText() const;
    int SelStart() const;
    int SelLength() const;
    // Replaces the selection (inserts at the caret when there is none); the
    // caret ends behind the new text. CR LF becomes one line end.
    void ReplaceSelection(const std::string &text);
    void SetText(const std::string &text);

    // The commands of the tool bar and the conversion buttons.
    void cmdEffManipClavClick();
    void cmdSelTextClick();
    void cmdLoadClavierClick();
    void cmdSaveClavierClick();
    void cmdClavPolice2Click();
    void cmdPrintTexte2Click();
    void cmdDelRCClick();
    void cmdDelAccClick();
    void chkHideTextClick();
    // The counters (memoClavierSelectionChange), when they are enabled.
    void RefreshCounters();
    // Inserts a text file at the caret; false when nothing was inserted
    // (message "00012" when it cannot be opened).
    bool LoadFile(const std::string &path);
    // Writes the text with CR LF line ends through a temporary file; false
    // when the user declined or the write failed (said in a box).
    bool SaveFile(const std::string &path);

    // What the page needs from the window and the dialogs; a null dialog
    // hook shows the real dialog.
    struct THooks {
        std::function<std::string(const std::string &id)> msgText;
        std::function<std::int64_t(const std::string &text)> durationMs; // sending time [ms]
        std::function<int()> fileCounter;                                // number of "VyrCW%03d"
        std::function<std::string()> folder;                             // first folder of the text dialogs
        std::function<void(const QString &text)> showMessage;
        std::function<bool(const QString &text)> askYesNo;
        std::function<QString(const QString &filter)> chooseOpenFile;                    // empty: cancelled
        std::function<QString(const QString &filter, const QString &name)> chooseSaveFile; // empty: cancelled
        std::function<bool(QFont &font)> chooseFont;
        std::function<bool(QPrinter &printer)> setupPrinter; // false: cancelled
        std::function<void()> cleanUpRunning;                // on the thread of a text clean-up, before it
    } hooks;
    // The file name last chosen in the text file dialog: the default of the
    // text saves (here and on the decoder page) and of the generators, which
    // leave their choice in it.
    std::string openTextName;

    // Controls, named as the form names them.
    QToolBar *actToolBarClav = nullptr;
    QAction *cmdPlayText = nullptr, *cmdHomeText = nullptr, *cmdPlayVoc = nullptr;
    QTextEdit *memoClavier = nullptr;
    QMenu *popMemoClavier = nullptr;
    QSlider *tbKbdSpeed = nullptr;
    QLabel *lblKbdSpeedV = nullptr;
    QCheckBox *chkHideText = nullptr, *chkEnableCounters = nullptr;
    QTabWidget *pgcTxt = nullptr;
    QAction *cmdGenTexte = nullptr, *cmdLoadClav = nullptr, *cmdSaveClav = nullptr, *cmdEffManipClavier = nullptr,
            *cmdSelTexte = nullptr, *cmdClavPolice = nullptr, *cmdPrintTexte = nullptr;
    QPushButton *cmdDelRC = nullptr, *cmdDelAcc = nullptr;
    QLabel *lblNumLig = nullptr, *lblPosCurseur = nullptr, *lblTimeFromStart = nullptr, *lblSelLength = nullptr,
           *lblSelectedTime = nullptr;
    THideTextMask *mask = nullptr;
    // Conversions and the recording tab; the window connects them.
    QPushButton *cmdConvMidi = nullptr, *cmdConvWav = nullptr;
    QWidget *pgEnreg = nullptr;
    QPushButton *cmdRecord = nullptr, *cmdStopRecord = nullptr, *cmdPlayMidi = nullptr,
                *cmdMidiPause = nullptr, *cmdSaveMidi = nullptr;

signals:
    void playTextClicked();
    void playVocClicked();
    void kbdSpeedChanged(int wpm);
    // A key pressed in the text that sends something: a printable key, the
    // backspace or the return key.
    void keyTyped(const QString &keyText, int key);
    // The text generator button: the window stops sending and opens it.
    void genTexteClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void WireTextCommands();
    std::string Msg(const std::string &id) const;
    std::string Folder() const { return hooks.folder ? hooks.folder() : std::string(); }
    void Show(const std::string &text);
    bool Ask(const std::string &text);
    bool Ask(const QString &text);
    // The keyboard page becomes the active page of its tab control.
    void MakeActive();
    // Replaces the editor's text by cleanUp's result, computed at the lowest
    // priority.
    void CleanUpText(void (&cleanUp)(std::string &utf8));

    // Gives freed memory back once the text has shrunk by a long text's
    // worth (cleared, replaced, cut) since the last time.
    void TextSizeChanged();

    QFont lastFont_; // the font last chosen in the font dialog
    QTimer *countersTimer_ = nullptr;
    int largestChars_ = 0; // [characters] of the text since memory was last given back
};
