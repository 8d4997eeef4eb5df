// The keyboard page of the main window ("pgLibre", "Clavier/Wav/Mp3"): the
// typed text that is sent as it is typed or played from the caret, its tool
// bar, its menu of keyer commands, the keyboard speed and the conversion
// tabs. The page says what the user asks for; the window queues the text.
// GUI thread only.
#pragma once

#include <QWidget>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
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

    // Controls, named as the form names them.
    QToolBar *actToolBarClav = nullptr;
    QAction *cmdPlayText = nullptr, *cmdHomeText = nullptr, *cmdPlayVoc = nullptr;
    QTextEdit *memoClavier = nullptr;
    QMenu *popMemoClavier = nullptr;
    QSlider *tbKbdSpeed = nullptr;
    QLabel *lblKbdSpeedV = nullptr;
    QCheckBox *chkHideText = nullptr, *chkEnableCounters = nullptr;
    QTabWidget *pgcTxt = nullptr;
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

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
};
