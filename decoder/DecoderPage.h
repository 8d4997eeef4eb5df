// The decoder page of the main window ("pgSpectre", "Spectre/décodage"):
// the spectrum frame above, the decoder panel below it (decoding on and
// off, the speed and dot length found, the decoded text and its tool bar).
// The page shows what the decoder thread hands over; the window wires it to
// the threads. GUI thread only, except NoLocalDecode (any thread).
#pragma once

#include "decoder/Fspectre.h"

#include <QWidget>
#include <atomic>
#include <functional>
#include <string>

class QAction;
class QCheckBox;
class QLabel;
class QSlider;
class QTextEdit;
class QToolBar;
class TVyrDecode;

class TDecoderPage : public QWidget {
public:
    // What the page asks of its owner; every member may be left empty.
    struct Host {
        // The file to save the decoded text to, asked with a dialog;
        // defaultName is where it starts. Empty: cancelled.
        std::function<QString(const QString &defaultName, const QString &filter)> askSaveName;
        // Yes/No question; true for Yes.
        std::function<bool(const QString &text)> askYesNo;
        std::function<std::string(const std::string &id)> messageText; // numbered message texts
        std::function<void(const QString &text)> showBox;
        std::function<int()> fileCounter;          // numbers the default names "VyrCW%03d"
        std::function<std::string()> openTextName; // the text file dialog's last choice
        std::function<std::string()> folder;       // where the save dialog starts
    };

    explicit TDecoderPage(QWidget *parent = nullptr);

    // GUI thread: the decoder thread (may be null) whose decoderOn the
    // panel switches.
    void AttachDecoder(TVyrDecode *decoder) { decodeThread = decoder; }
    Host host;

    // Any thread: "Decode only from LF signal" is ticked.
    bool NoLocalDecode() const { return noLocalDecode.load(); }

    // Decoded text, dot length and speed from the decoder thread.
    void ShowDecodedText(const std::string &text, int ditMs, int wpm);
    // The mark lamp: red while a mark is on.
    void SetMarkLamp(bool on);

    void chkDecodeClick();
    void tbSpeedDecodeChange();
    void acDecodeClearExecute();
    // Saves memoDecode as Windows-1252 text through a temporary file renamed
    // into place; an existing file is replaced only after a Yes. 0 saved,
    // 1 not asked to (cancelled or No), -1 failed (the old file is kept).
    int acDecodeSaveExecute();
    void acDecodePoliceExecute();
    void acDecodePrintExecute();

    // Controls, named as the form names them.
    TfrmSpc *frmSpectre = nullptr;
    QSlider *tbSpeedDecode = nullptr;
    QCheckBox *ckAutoSpeedDetect = nullptr, *chkNoLocalDecode = nullptr, *chkDecode = nullptr;
    QLabel *lblMorseTrigged = nullptr, *lblWpm = nullptr, *lblSon = nullptr;
    QTextEdit *memoDecode = nullptr;
    QToolBar *actDecode = nullptr;
    QAction *acDecodeClear = nullptr, *acDecodeSave = nullptr, *acDecodePolice = nullptr,
            *acDecodePrint = nullptr;

private:
    TVyrDecode *decodeThread = nullptr;
    std::atomic<bool> noLocalDecode{false};
};
