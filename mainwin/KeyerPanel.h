// The keyer panel of the main window ("pnlManip"): speed, tone, letter and
// word gaps, rise time, volume and the two balances, with the tune and dot
// buttons and the paddle choices. It keeps its own copy of the keyer
// settings and says what the user changes through its signals; the window
// connects them to the sound thread and the settings. GUI thread only.
#pragma once

#include <QGroupBox>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class TMainConfig;

class TKeyerPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit TKeyerPanel(QWidget *parent = nullptr);

    // Puts the keyer values of the settings on the controls (signals fire
    // for what changes, as for a user's move).
    void LoadSettings(const TMainConfig &config);

    // "Real wpm": how many "PARIS " the keyer sends in a minute at a speed
    // with the given gaps [dot units].
    static int EffectiveSpeed(int wpm, int charGap, int wordGap);
    // The tone [Hz] that Apply takes from the tone box: 700 for anything
    // that is not a playable tone at sampleRate [Hz].
    static int ToneOfText(const QString &text, int sampleRate);
    // The stored volume position, 0 loudest .. 1000 silent. The bar itself
    // shows loudness, fuller when louder.
    int VolumePosition() const;
    void SetVolumePosition(int position);
    // Refreshes both speed labels from the speed bar and the gaps.
    void ShowSpeed();

    // Controls, named as the form names them.
    QSlider *tbSpeed = nullptr, *tbFreq = nullptr, *tbEspInterCar = nullptr, *tbEspInterMots = nullptr,
            *tbRiseTime = nullptr, *tbVol = nullptr, *tbPan = nullptr, *tbPan2 = nullptr;
    QLabel *lblSpeedV = nullptr, *lblSpeedR = nullptr;
    QLineEdit *txtFreq = nullptr, *txtEspCar = nullptr, *txtEspMots = nullptr, *txtRiseTime = nullptr;
    QPushButton *cmdApplyFreq = nullptr, *cmdSpcDefault = nullptr, *cmdTune = nullptr, *cmdDot = nullptr;
    QRadioButton *rbPioche = nullptr, *rbDouble = nullptr;
    // The picture of the chosen key: exactly one of the two is shown.
    QLabel *imgStraight = nullptr, *imgPaddle = nullptr;
    QCheckBox *chkPaddleInv = nullptr, *chkIambicB = nullptr, *ckStopPlayWhenManip = nullptr, *chkCom = nullptr;

signals:
    void speedChanged(int wpm);
    void toneFreqChanged(int toneHz);
    void charGapChanged(int dots);
    void wordGapChanged(int dots);
    void riseTimeChanged(int tenthsMs);
    void volumeChanged(int position);
    void panChanged(int position);
    void pan2Changed(int position);
    void applyClicked();
    // The Tune button went down, and up again (wherever the mouse was let go).
    void tunePressed();
    void tuneReleased();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void ShowKeyPicture();

    int charGap_ = 3, wordGap_ = 7; // [dot units], as last set
};
