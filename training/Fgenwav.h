// The WAV/MP3 generator window: renders the keyboard page's text (or its
// selection) as Morse code into WAV parts, optionally split, converted to
// MP3 and with a text file per part, after showing an estimate of the
// duration, size and number of parts. Created per use by the keyboard
// page, shown modally and deleted. The render runs in the GUI thread with
// the wait window showing progress and offering Cancel. GUI thread only.
#pragma once

#include "engine/Tcwkeyer.h"
#include "training/FileGenHost.h"
#include "training/Wavrender.h"

#include <QDialog>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;
class TPaLibraryLoader;

class TfrmGenWav : public QDialog {
    Q_OBJECT
public:
    TfrmGenWav(QWidget *owner, IFileGenHost &host);
    ~TfrmGenWav() override;

    // Where the MP3 step finds libmp3lame; null = dlopen.
    TPaLibraryLoader *lameLoader = nullptr;

    QLabel *lblTitle, *lblSpeed;
    QLineEdit *txtSpeed;
    QSlider *tbSpeedGenWav;
    QCheckBox *ckSelOnly, *ckMp3Conv, *ckDelWav, *ckCutFile, *ckCutEqual, *ckSaveText, *ckSilenceGen;
    QLineEdit *txtCutFile, *txtCutEqual;
    QSpinBox *udCutFile, *udCutEqual;
    QLineEdit *txtNbFiles, *txtFileLasting, *txtTotLasting, *txtFileSize, *txtTotSize;
    QPushButton *cmdGenereWav, *cmdQuitter;
    QTimer *tmChgSpeed;

    // The estimate on show.
    const TWavEstimate &Estimate() const { return estimate; }
    const std::string &SourceText() const { return sourceText; }
    bool Busy() const { return busy; }
    // What the last render returned: 0 done, -2 cancelled, -3 stopped; 1 when none ran.
    int LastResult() const { return lastResult; }
    const std::vector<std::string> &LastFiles() const { return lastFiles; }

public slots:
    void FormShow();
    void UpdateSourceText();
    void UpdateEstimate();
    void cmdGenereWavClick();
    void ckMp3ConvClick();
    void ckCutFileClick();
    void ckCutEqualClick();
    void ckSelOnlyClick();
    void tbSpeedGenWavChange(int position);
    void tmChgSpeedTimer();
    void cmdQuitterClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void FormCreate();
    void Generate();
    int RenderText(const std::string &text, int wpm);

    IFileGenHost &host;
    TCWContext context;
    std::unique_ptr<TCWKeyerWav> keyer;
    std::string sourceText;
    std::string renderText; // the text the keyer reads while rendering
    std::int64_t textMs = 0; // [ms] duration of the text, measured without keeping a list
    TWavEstimate estimate;
    TWavRenderOptions options;
    bool busy = false;
    bool shownOnce = false;
    int lastResult = 1;
    std::vector<std::string> lastFiles;
};

extern TfrmGenWav *frmGenWav;
