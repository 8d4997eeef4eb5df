/*
 * Lays out the keyer's controls in one grid and turns each slider move into a signal, usually
 * after refreshing the text beside the bar. A value set from code takes the same path as a drag,
 * and a bar that does not move signals nothing. The two gaps are also held in charGap_ and
 * wordGap_, which ShowSpeed combines with the speed bar to work out the real speed. LoadSettings
 * therefore fills both fields before it moves the bars, and refreshes the labels at the end.
 */
#include "mainwin/KeyerPanel.h"

#include "core/Fconfig.h"
#include "core/Morseutl.h"
#include "mainwin/KeyPictures.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <algorithm>

namespace {

// Hands back the same pointer with its type kept, so a control can be created, named and assigned
// in one expression.
template <typename T> T *named(T *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The label is fixed to the size of its picture; data that does not decode leaves an empty pixmap
// and a label of no size.
QLabel *picture(const char *name, const TKeyPicture &png)
{
    auto *l = named(new QLabel, name);
    QPixmap p;
    p.loadFromData(png.data, png.size, "PNG");
    l->setPixmap(p);
    l->setFixedSize(p.size());
    return l;
}

// The range goes in before the value: a new QSlider ends at 99 and would cut a start value of 700
// down to that.
QSlider *slider(const char *name, int lo, int hi, int value, Qt::Orientation o = Qt::Horizontal)
{
    auto *s = named(new QSlider(o), name);
    s->setRange(lo, hi);
    s->setValue(value);
    return s;
}

} // namespace

// The upper limit is half the sample rate, itself excluded: at 8000 Hz, 3999 is taken and 4000
// gives 700. Blanks around the number are ignored, but "650 Hz" or an empty box gives 700. The box
// may go beyond the bar's 500 to 1000, so 300 is accepted.
int TKeyerPanel::ToneOfText(const QString &text, int sampleRate)
{
    bool ok = false;
    const int hz = text.trimmed().toInt(&ok);
    if (!ok || hz < 100 || hz >= sampleRate / 2)
        return 700;
    return hz;
}

int TKeyerPanel::VolumePosition() const
{
    return 1000 - tbVol->value();
}

// Mirrors the position onto the bar: 250 puts it at 750, and 1200 is first cut to 1000, which puts
// it at 0.
void TKeyerPanel::SetVolumePosition(int position)
{
    tbVol->setValue(1000 - std::clamp(position, 0, 1000));
}

// Takes the gaps from the fields, not from their bars, so a handler has to store a new gap before
// it calls this.
void TKeyerPanel::ShowSpeed()
{
    const int v = tbSpeed->value();
    lblSpeedV->setText(QString::number(v));
    lblSpeedR->setText(QString::number(EffectiveSpeed(v, charGap_, wordGap_)));
}

// Gaps of 3 and 7 make 15 + 7 + 31 = 53 units. If a unit lasts 60 ms, that is 3180 ms, and 60000 /
// 3180 gives 18.
int TKeyerPanel::EffectiveSpeed(int wpm, int charGap, int wordGap)
{
    // "PARIS " as the keyer sends it: 31 units of elements and their inner
    // gaps, a letter gap after each of the five letters, then the word gap;
    // each unit a whole number of milliseconds. Truncated toward zero.
    const long long units = 5LL * charGap + wordGap + 31;
    const long long parisMs = units * MorseUnitMs(wpm);
    // Negative gaps or a zero unit could leave no positive length; 0 is returned then, which also
    // avoids dividing by zero.
    return parisMs > 0 ? static_cast<int>(60000 / parisMs) : 0;
}

// Each slider has its start value before its handler is connected, so building the panel emits
// none of the value signals. The controls are created without a parent and come to belong to the
// panel through its layouts.
TKeyerPanel::TKeyerPanel(QWidget *parent) : QGroupBox("Keyer", parent)
{
    setObjectName("pnlManip");
    auto *g = new QGridLayout(this);
    g->setVerticalSpacing(1);
    g->setContentsMargins(6, 4, 6, 4);
    auto small = [](QLineEdit *e) {
        e->setFixedWidth(40);
        return e;
    };
    int r = 0;
    tbSpeed = slider("tbSpeed", 5, 200, 18);
    lblSpeedV = named(new QLabel("18"), "lblSpeedV");
    lblSpeedR = named(new QLabel("18"), "lblSpeedR");
    lblSpeedR->setToolTip("Real wpm:");
    g->addWidget(named(new QLabel("Speed"), "lblSpeed"), r, 0);
    g->addWidget(tbSpeed, r, 1);
    g->addWidget(lblSpeedV, r, 2);
    g->addWidget(lblSpeedR, r, 3);
    ++r;
    connect(tbSpeed, &QSlider::valueChanged, this, [this](int v) {
        ShowSpeed();
        emit speedChanged(v);
    });
    tbFreq = slider("tbFreq", 500, 1000, 700);
    txtFreq = small(named(new QLineEdit("700"), "txtFreq"));
    cmdApplyFreq = named(new QPushButton("Apply"), "cmdApplyFreq");
    cmdApplyFreq->setEnabled(false);
    connect(cmdApplyFreq, &QPushButton::clicked, this, &TKeyerPanel::applyClicked);
    connect(tbFreq, &QSlider::valueChanged, this, [this](int v) {
        txtFreq->setText(QString::number(v));
        emit toneFreqChanged(v);
        cmdApplyFreq->setEnabled(true);
    });
    g->addWidget(named(new QLabel("Tone Hz"), "lblFreq"), r, 0);
    g->addWidget(tbFreq, r, 1);
    g->addWidget(txtFreq, r, 2);
    g->addWidget(cmdApplyFreq, r, 3);
    ++r;
    tbEspInterCar = slider("tbEspInterCar", 1, 10, 3);
    txtEspCar = small(named(new QLineEdit("3"), "txtEspCar"));
    connect(tbEspInterCar, &QSlider::valueChanged, this, [this](int v) {
        txtEspCar->setText(QString::number(v));
        charGap_ = v;
        ShowSpeed();
        emit charGapChanged(v);
    });
    g->addWidget(named(new QLabel("Letter gap"), "lblEspCar"), r, 0);
    g->addWidget(tbEspInterCar, r, 1);
    g->addWidget(txtEspCar, r, 2);
    const int defaultRow = r;
    ++r;
    tbEspInterMots = slider("tbEspInterMots", 1, 30, 7);
    txtEspMots = small(named(new QLineEdit("7"), "txtEspMots"));
    connect(tbEspInterMots, &QSlider::valueChanged, this, [this](int v) {
        txtEspMots->setText(QString::number(v));
        wordGap_ = v;
        ShowSpeed();
        emit wordGapChanged(v);
    });
    cmdSpcDefault = named(new QPushButton("Default"), "cmdSpcDefault");
    // Resets through the bars, so the boxes, the real speed and the signals follow as for a drag.
    connect(cmdSpcDefault, &QPushButton::clicked, this, [this] {
        tbEspInterCar->setValue(3);
        tbEspInterMots->setValue(7);
    });
    g->addWidget(named(new QLabel("Word gap"), "lblEspMots"), r, 0);
    g->addWidget(tbEspInterMots, r, 1);
    g->addWidget(txtEspMots, r, 2);
    // Beside the two gaps it resets; the two rows below it hold the key picture.
    g->addWidget(cmdSpcDefault, defaultRow, 3);
    const int pictureRow = r;
    ++r;
    tbRiseTime = slider("tbRiseTime", 0, 100, 20);
    txtRiseTime = small(named(new QLineEdit("2.0"), "txtRiseTime"));
    // The bar counts tenths of a millisecond: 20 is shown as 2.0, while the signal carries 20.
    connect(tbRiseTime, &QSlider::valueChanged, this, [this](int v) {
        txtRiseTime->setText(QString::asprintf("%.1f", v * 0.1));
        emit riseTimeChanged(v);
        cmdApplyFreq->setEnabled(true);
    });
    g->addWidget(named(new QLabel("Rise ms"), "lblRiseTime"), r, 0);
    g->addWidget(tbRiseTime, r, 1);
    g->addWidget(txtRiseTime, r, 2);
    ++r;
    tbPan = slider("tbPan", -1000, 1000, 0);
    tbPan2 = slider("tbPan2", -1000, 1000, 0);
    tbPan->setToolTip("Balance of the continuous tone");
    tbPan2->setToolTip("Balance of dits, dahs and voice");
    auto *pans = new QHBoxLayout;
    pans->addWidget(tbPan);
    pans->addWidget(tbPan2);
    g->addWidget(named(new QLabel("Balance"), "lblBalance"), r, 0);
    g->addLayout(pans, r, 1, 1, 3);
    ++r;
    tbVol = slider("tbVol", 0, 1000, 1000, Qt::Vertical);
    tbVol->setTickInterval(100);
    tbVol->setTickPosition(QSlider::TicksRight);
    tbVol->setToolTip("Volume");
    connect(tbVol, &QSlider::valueChanged, this, [this](int loudness) { emit volumeChanged(1000 - loudness); });
    connect(tbPan, &QSlider::valueChanged, this, &TKeyerPanel::panChanged);
    connect(tbPan2, &QSlider::valueChanged, this, &TKeyerPanel::pan2Changed);
    // Six rows have been filled by now, so r is 6 and the volume bar stands beside rows 0 to 5.
    g->addWidget(tbVol, 0, 4, r, 1);

    auto *keys = new QGridLayout;
    keys->setVerticalSpacing(0);
    cmdTune = named(new QPushButton("Tune..."), "cmdTune");
    cmdDot = named(new QPushButton("....."), "cmdDot");
    rbPioche = named(new QRadioButton("Pioche"), "rbPioche");
    rbDouble = named(new QRadioButton("Double"), "rbDouble");
    rbDouble->setChecked(true);
    imgStraight = picture("imgStraight", vyrStraightKeyPicture);
    imgPaddle = picture("imgPaddle", vyrPaddlePicture);
    // One button is enough to watch: the two exclude each other, so rbPioche also toggles when
    // rbDouble is chosen. The direct call sets the first state, for which no toggle has come.
    connect(rbPioche, &QRadioButton::toggled, this, &TKeyerPanel::ShowKeyPicture);
    ShowKeyPicture();
    chkPaddleInv = named(new QCheckBox("Inversion paddles"), "chkPaddleInv");
    chkIambicB = named(new QCheckBox("iambic B"), "chkIambicB");
    ckStopPlayWhenManip = named(new QCheckBox("Stop play when key"), "ckStopPlayWhenManip");
    chkCom = named(new QCheckBox("On AIR !"), "chkCom");
    connect(cmdTune, &QPushButton::pressed, this, &TKeyerPanel::tunePressed);
    connect(cmdTune, &QPushButton::released, this, &TKeyerPanel::tuneReleased);
    // Let go outside the button, the press ends without released().
    cmdTune->installEventFilter(this);
    keys->addWidget(cmdTune, 0, 0);
    keys->addWidget(cmdDot, 0, 1);
    keys->addWidget(rbPioche, 1, 0);
    keys->addWidget(rbDouble, 1, 1);
    keys->addWidget(chkPaddleInv, 2, 0);
    keys->addWidget(chkIambicB, 2, 1);
    keys->addWidget(ckStopPlayWhenManip, 3, 0);
    keys->addWidget(chkCom, 3, 1);
    // Both pictures share one place, at the right of the word gap and rise
    // time rows, so that the key choice keeps the panel's whole width.
    g->addWidget(imgStraight, pictureRow, 3, 2, 1, Qt::AlignCenter);
    g->addWidget(imgPaddle, pictureRow, 3, 2, 1, Qt::AlignCenter);
    g->addLayout(keys, r, 0, 1, 5);
}

void TKeyerPanel::ShowKeyPicture()
{
    const bool straight = rbPioche->isChecked();
    imgStraight->setVisible(straight);
    imgPaddle->setVisible(!straight);
}

// Sees the mouse release before the button does and passes it on, so the button still pops up. A
// release over the button also arrives through released(), so listeners can get tuneReleased twice
// for one press.
bool TKeyerPanel::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == cmdTune && e->type() == QEvent::MouseButtonRelease)
        emit tuneReleased();
    return QGroupBox::eventFilter(watched, e);
}

void TKeyerPanel::LoadSettings(const TMainConfig &config)
{
    // The real speed shown beside the speed is the one of the loaded gaps.
    charGap_ = config.interCharSpace;
    wordGap_ = config.interWordSpace;
    tbSpeed->setValue(TMainConfig::SpeedValue(config.speed));
    tbFreq->setValue(config.toneFreq);
    // Written after the bar has moved, because the bar stops at 500 and 1000: a stored tone of 400
    // leaves it at 500, and its handler may have put 500 in the box.
    txtFreq->setText(QString::number(config.toneFreq));
    tbRiseTime->setValue(config.riseTime);
    // Has to follow the tone and rise time bars, whose handlers enable the button.
    cmdApplyFreq->setEnabled(false);
    tbEspInterCar->setValue(config.interCharSpace);
    tbEspInterMots->setValue(config.interWordSpace);
    SetVolumePosition(config.volume);
    tbPan->setValue(config.balance);
    tbPan2->setValue(config.balanceTexte);
    // Both calls are needed. Qt does not let the checked button of an exclusive pair be unchecked
    // directly, so for a straight key the first call may do nothing, and checking rbPioche then
    // clears rbDouble.
    rbDouble->setChecked(config.paddleKey);
    rbPioche->setChecked(!config.paddleKey);
    chkIambicB->setChecked(config.iambicB);
    chkPaddleInv->setChecked(config.paddleInv);
    ckStopPlayWhenManip->setChecked(config.stopPlayWKey);
    // A speed and gaps the bars had already do not move them.
    ShowSpeed();
}
