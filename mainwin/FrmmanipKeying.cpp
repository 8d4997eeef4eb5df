// The main window's manual keying: the paddle state and the keyer-actions
// thread, the joystick and on-screen dot button rows of the hub, the serial
// and MIDI inputs with the keying port ("On AIR !"), and their stop.
#include "engine/EngineMessages.h"
#include "engine/EngineTrace.h"
#include "engine/Keyeractions.h"
#include "engine/Midiin.h"
#include "engine/Pasndthread.h"
#include "mainwin/Frmmanip.h"
#include "mainwin/KeyingPorts.h"
#include "platform/Joystick.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>

// What the manual keyers read from the window: whole words it publishes.
class TManualHost : public IManualKeyingHost {
public:
    explicit TManualHost(TfrmAutoManip &w) : w_(w) {}
    std::string SpeedCaption() const override { return std::to_string(w_.speedAtomic.load()); }
    int SpeedPosition() const override { return w_.speedAtomic.load(); }
    int ToneFreq() const override { return w_.toneFreqAtomic.load(); }
    bool Idle() const override { return w_.idle.load(); }
    bool StopPlayWhenKey() const override { return w_.stopPlayWhenKey.load(); }
    bool StraightKeyMode() const override { return w_.straightKeyMode.load(); }
    bool Key2Straight() const override { return w_.keyingPorts && w_.keyingPorts->Key2Straight(); }
    void StopSending() override
    {
        QMetaObject::invokeMethod(&w_, [this] { w_.cmdStopCQClick(); }, Qt::QueuedConnection);
    }
    int KeyDown(int element, int mode) override
    {
        return w_.sndThread ? w_.sndThread->KeyDown(element, mode) : 0;
    }
    int KeyUp(int element, int mode) override { return w_.sndThread ? w_.sndThread->KeyUp(element, mode) : 0; }
    bool HasPluginThread() const override { return w_.HasPluginThread(); }
    bool PostPlugin(std::uint32_t msg, int wParam, int lParam) override { return w_.PostPlugin(msg, wParam, lParam); }
    void ShowMessage(const std::string &id) override { w_.ShowMessage(id); }
    void ShowStatus(const std::string &text) override { w_.ShowStatus(text); }
    void Trace(const std::string &line) override { EngineTrace(line.c_str()); }

private:
    TfrmAutoManip &w_;
};

void TfrmAutoManip::CreateKeyingParts()
{
    manualHost_ = std::make_unique<TManualHost>(*this);
    // The hand keyers follow the operator in real time, whatever clock the
    // automatic keying runs on.
    keyingPorts = std::make_unique<TKeyingPorts>(
        config, *manualHost_, vyr::systemClock(), options_.midiInput ? *options_.midiInput : rtMidiInputs(),
        // Shown once the start-up is over: a box must not hold up the steps.
        [this](const std::string &id) { ShowMessage(id); });
    SetComStatusSink([this](const std::string &text) { ShowStatus(text); });
    // The keyer panel's options as the key threads read them.
    auto publishOptions = [this] {
        stopPlayWhenKey = ckStopPlayWhenManip->isChecked();
        straightKeyMode = rbPioche->isChecked();
        if (keyerEvent)
            keyerEvent->SetOptions(chkPaddleInv->isChecked(), chkIambicB->isChecked());
    };
    for (QCheckBox *c : {chkPaddleInv, chkIambicB, ckStopPlayWhenManip})
        connect(c, &QCheckBox::toggled, this, publishOptions);
    connect(rbPioche, &QRadioButton::toggled, this, publishOptions);
    connect(chkCom, &QCheckBox::toggled, this, [this] { chkComClick(); });
    connect(tbSpeed, &QSlider::valueChanged, this, [this] {
        if (initDone && kaEvent)
            kaEvent->Signal(kaSpeedChanged);
    });
    // The dot button is the dit paddle of a joystick.
    connect(cmdDot, &QPushButton::pressed, this, [this] {
        dotHeld_ = true;
        PostMain(MM_JOY1BUTTONDOWN, 1, 0);
    });
    connect(cmdDot, &QPushButton::released, this, [this] {
        if (dotHeld_)
            PostMain(MM_JOY1BUTTONUP, 256, 0);
        dotHeld_ = false;
    });
    // A press whose release never comes (the window lost the mouse) lets go.
    connect(qApp, &QApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive && dotHeld_) {
            dotHeld_ = false;
            PostMain(MM_JOY1BUTTONUP, 256, 0);
        }
    });
    publishOptions();
}

void TfrmAutoManip::CreateKeyerObjects()
{
    keyerEvent = std::make_unique<TKeyerEvent>();
    keyerEvent->SetOptions(chkPaddleInv->isChecked(), chkIambicB->isChecked());
    kaEvent = std::make_unique<TKAEvent>();
    keyingPorts->keyerEvent = keyerEvent.get();
    ekActions = std::make_unique<TEKActions>(*manualHost_, *kaEvent, *keyerEvent, vyr::systemClock());
    ekActions->Start();
}

void TfrmAutoManip::StartJoystick()
{
    if (joystickCount <= 0)
        return;
    joystick = std::make_unique<vyr::TJoystickReader>(
        vyr::JoystickPath(config.joyPort), [this](std::uint32_t msg, int w) { PostMain(msg, w, 0); });
    joystick->Start();
}

void TfrmAutoManip::JoyButtonDown(int buttons)
{
    joyButtons_ = buttons;
    if (!idle.load() && ckStopPlayWhenManip->isChecked())
        cmdStopCQClick();
    if (!keyerEvent)
        return;
    if (buttons & 1)
        keyerEvent->Post(kiDitDown);
    if (buttons & 2)
        keyerEvent->Post(kiDahDown);
}

void TfrmAutoManip::JoyButtonUp(int buttons)
{
    joyButtons_ = buttons;
    if (!keyerEvent)
        return;
    if (buttons & 0x100)
        keyerEvent->Post(kiDitUp);
    if (buttons & 0x200)
        keyerEvent->Post(kiDahUp);
}

void TfrmAutoManip::chkComClick()
{
    bool ticked = chkCom->isChecked();
    if (keyingPorts && !keyingPorts->SetOnAir(ticked))
        ticked = false;
    ShowOnAir(ticked);
}

void TfrmAutoManip::ShowOnAir(bool onAir)
{
    // A keying port that could not be opened unticks the box: nothing is
    // keyed then, and the status bar says which port failed.
    if (chkCom->isChecked() != onAir) {
        const QSignalBlocker quiet(chkCom);
        chkCom->setChecked(onAir);
    }
    const QString red = onAir ? "background-color: red;" : QString();
    chkCom->setStyleSheet(red);
    aniLogo->setStyleSheet(red);
}

int TfrmAutoManip::OpenComPorts()
{
    if (!keyingPorts)
        return 0;
    const int result = keyingPorts->OpenComPorts();
    ShowOnAir(keyingPorts->OnAir());
    return result;
}

int TfrmAutoManip::CloseComPorts()
{
    return keyingPorts ? keyingPorts->CloseComPorts() : 0;
}

void TfrmAutoManip::ReopenKeyingPort()
{
    if (!keyingPorts)
        return;
    keyingPorts->ReopenKeyingPort();
    ShowOnAir(keyingPorts->OnAir());
}

int TfrmAutoManip::StartSerialKeyInputs()
{
    return keyingPorts ? keyingPorts->StartSerialKeyInputs() : 0;
}

void TfrmAutoManip::StopSerialKeyInputs()
{
    if (keyingPorts)
        keyingPorts->StopSerialKeyInputs();
}

void TfrmAutoManip::OpenMidiIn()
{
    if (keyingPorts)
        keyingPorts->OpenMidiIn();
}

void TfrmAutoManip::CloseMidiIn()
{
    if (keyingPorts)
        keyingPorts->CloseMidiIn();
}

void TfrmAutoManip::StopManualKeying()
{
    // The inputs first (the joystick, the serial and MIDI threads), so none
    // posts to the paddle state while it goes; then the keyer thread; then
    // the ports, a handle shared by the key input and the keying line once.
    if (joystick) {
        joystick->Stop();
        joystick.reset();
    }
    dotHeld_ = false;
    if (keyingPorts) {
        keyingPorts->CloseMidiIn();
        keyingPorts->StopInputThreads();
    }
    if (keyerEvent)
        keyerEvent->alive = false;
    if (ekActions) {
        kaEvent->Signal(kaStop);
        ekActions->WaitFor();
        ekActions.reset();
    }
    if (keyingPorts) {
        keyingPorts->CloseComPorts();
        keyingPorts->keyerEvent = nullptr;
    }
    kaEvent.reset();
    keyerEvent.reset();
}
