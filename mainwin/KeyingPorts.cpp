/*
 * Opens and closes the serial ports and the MIDI input used for keying, runs the threads that read
 * them, and drives the lines that key the transmitter. Key input and keying output may be set to
 * the same port; keyInHandle and keyOutHandle_ then hold one handle, which the input side closes.
 * keyOutHandle_ is guarded by keyOutMutex_, and methods ending in Locked expect the caller to hold
 * it. onAir_ outlives a close, so that opening the ports again restores the keying state.
 */
#include "mainwin/KeyingPorts.h"

TKeyingPorts::TKeyingPorts(const TMainConfig &config, IManualKeyingHost &host, vyr::IClock &clock,
                           IMidiInputFactory &midi, std::function<void(const std::string &id)> showMessage)
    : config_(config), host_(host), clock_(clock), midi_(midi),
      showMessage_(std::move(showMessage))
{
}

TKeyingPorts::~TKeyingPorts()
{
    CloseMidiIn();
    CloseComPorts();
}

void TKeyingPorts::ApplyIdleLevels(const TComHandle &h, int rts, int dtr, bool keyingPort)
{
    if (!h)
        return;
    const int keyLine = config_.keyOutSignal == 1 ? 1 : 2;
    const int pttLine = config_.keyOutPtt;
    auto level = [&](int line, int wanted) { return keyingPort && (line == keyLine || line == pttLine) ? 0 : wanted; };
    SetComRTS(h, level(1, rts));
    SetComDTR(h, level(2, dtr));
}

// A shared port keeps the key input's own level on a line that neither keys nor drives PTT; a
// separate port rests with both lines at 0.
void TKeyingPorts::RestKeyingPortLocked()
{
    const bool shared = keyOutHandle_ && keyOutHandle_ == keyInHandle;
    ApplyIdleLevels(keyOutHandle_, shared ? config_.keyInRts : 0, shared ? config_.keyInDtr : 0, true);
}

int TKeyingPorts::OpenKeyInput()
{
    if (config_.serialKeyInput == 0)
        return 0;
    TComHandle h;
    const int rc = OpenComPort(config_.keyInPort, h);
    if (rc != 0) {
        // Half-open (set-up failed): closed, so nothing counts as open.
        CloseComPort(h);
        showMessage_("00006");
        return -1;
    }
    keyInHandle = h;
    const bool shared = config_.keyInPort == config_.keyOutPort;
    ApplyIdleLevels(h, config_.keyInRts, config_.keyInDtr, shared);
    if (shared) {
        std::lock_guard<std::mutex> l(keyOutMutex_);
        // keyInHandle is already the new handle here, so an earlier output handle counts as
        // separate and is closed before being replaced.
        CloseKeyOutLocked();
        keyOutHandle_ = h;
    }
    if (!comInThread && keyerEvent) {
        comInThread = std::make_unique<TComInThrd>(host_, h, *keyerEvent, clock_);
        comInThread->Start();
    }
    return 0;
}

int TKeyingPorts::OpenSecondKeyer()
{
    if (config_.key2Active == 0)
        return 0;
    TComHandle h;
    const int rc = OpenComPort(config_.key2Port, h);
    if (rc != 0) {
        CloseComPort(h);
        showMessage_("00006");
        return -1;
    }
    key2Handle = h;
    key2Straight_ = config_.key2Straight != 0;
    // Set on the keying port's number, its idle levels still never key the
    // transmitter.
    ApplyIdleLevels(h, config_.key2Rts, config_.key2Dtr, config_.key2Port == config_.keyOutPort);
    if (!comInThread2) {
        comInThread2 = std::make_unique<TComInThrd2>(host_, h, clock_, &clock_ == &vyr::systemClock());
        comInThread2->Start();
    }
    return 0;
}

// The second keyer is tried even when the first input fails, so -1 means that at least one of them
// did not open.
int TKeyingPorts::StartSerialKeyInputs()
{
    int result = 0;
    if (OpenKeyInput() != 0)
        result = -1;
    if (OpenSecondKeyer() != 0)
        result = -1;
    return result;
}

int TKeyingPorts::OpenComPorts()
{
    const int result = StartSerialKeyInputs();
    // Comes after the inputs, so that a port shared with the key input is found open and is not
    // opened a second time. A failure here does not change the result.
    SetOnAir(onAir_.load());
    return result;
}

void TKeyingPorts::StopInputThreads()
{
    if (comInThread) {
        comInThread->Stop();
        comInThread.reset();
    }
    if (comInThread2) {
        comInThread2->Stop();
        comInThread2.reset();
    }
}

void TKeyingPorts::StopSerialKeyInputs()
{
    // Threads first: none may read a port after it is closed.
    StopInputThreads();
    if (keyInHandle) {
        // The output's reference goes under the lock before the port closes, so a KeyComLine call
        // from another thread cannot use a closed handle.
        std::lock_guard<std::mutex> l(keyOutMutex_);
        if (keyOutHandle_ == keyInHandle)
            keyOutHandle_.reset(); // one handle, closed once below
        CloseComPort(keyInHandle);
    }
    keyInHandle.reset();
    if (key2Handle)
        CloseComPort(key2Handle);
    key2Handle.reset();
}

int TKeyingPorts::CloseComPorts()
{
    StopSerialKeyInputs();
    std::lock_guard<std::mutex> l(keyOutMutex_);
    CloseKeyOutLocked();
    return 0;
}

// A handle shared with the key input is only let go, since its thread may still be reading it.
void TKeyingPorts::CloseKeyOutLocked()
{
    if (keyOutHandle_ && keyOutHandle_ != keyInHandle)
        CloseComPort(keyOutHandle_);
    keyOutHandle_.reset();
}

void TKeyingPorts::ReopenKeyingPort()
{
    {
        std::lock_guard<std::mutex> l(keyOutMutex_);
        CloseKeyOutLocked();
        if (keyInHandle && config_.keyInPort == config_.keyOutPort) {
            keyOutHandle_ = keyInHandle;
            RestKeyingPortLocked();
        }
    }
    // Called outside the block above because SetOnAir takes the same mutex, which is not
    // recursive: holding it here would deadlock.
    SetOnAir(onAir_.load());
}

bool TKeyingPorts::SetOnAir(bool ticked)
{
    if (ticked) {
        {
            std::lock_guard<std::mutex> l(keyOutMutex_);
            if (!keyOutHandle_) {
                TComHandle h;
                // A failure leaves its status text, naming the port, and
                // the keying off the air; the next tick tries again.
                if (OpenComPort(config_.keyOutPort, h, true) != 0) {
                    CloseComPort(h);
                    onAir_.store(false);
                    return false;
                }
                keyOutHandle_ = h;
                RestKeyingPortLocked();
            }
        }
        onAir_.store(true);
        return true;
    }
    // Off the air before the port goes, so no key-down uses it meanwhile.
    onAir_.store(false);
    std::lock_guard<std::mutex> l(keyOutMutex_);
    if (!keyOutHandle_)
        return true;
    // A key-down that got the lock first has finished by now, and this drops its key and PTT
    // lines.
    RestKeyingPortLocked();
    // A port shared with the running key input stays open.
    if (keyOutHandle_ != keyInHandle)
        CloseKeyOutLocked();
    return true;
}

// PTT goes up before the key line, under one lock. Key-up leaves PTT raised; DropPtt lowers it.
// With no port or off the air nothing is set and 0 is returned.
int TKeyingPorts::KeyComLine(bool on)
{
    std::lock_guard<std::mutex> l(keyOutMutex_);
    if (!keyOutHandle_ || !onAir_.load())
        return 0;
    if (config_.keyOutPtt != 0 && on) {
        if (config_.keyOutPtt == 1)
            SetComRTS(keyOutHandle_, 1);
        else if (config_.keyOutPtt == 2)
            SetComDTR(keyOutHandle_, 1);
    }
    return config_.keyOutSignal == 1 ? SetComRTS(keyOutHandle_, on) : SetComDTR(keyOutHandle_, on);
}

// Does not look at onAir_, so PTT can still be lowered on a port that stays open off the air. A
// line other than 1 or 2 does nothing.
void TKeyingPorts::DropPtt(int line)
{
    std::lock_guard<std::mutex> l(keyOutMutex_);
    if (!keyOutHandle_)
        return;
    if (line == 1)
        SetComRTS(keyOutHandle_, 0);
    else if (line == 2)
        SetComDTR(keyOutHandle_, 0);
}

bool TKeyingPorts::KeyOutOpen() const
{
    std::lock_guard<std::mutex> l(keyOutMutex_);
    return keyOutHandle_ != nullptr;
}

// Compares open handles, not port numbers, so equal settings with the port closed give false.
bool TKeyingPorts::KeyOutShared() const
{
    std::lock_guard<std::mutex> l(keyOutMutex_);
    return keyOutHandle_ && keyOutHandle_ == keyInHandle;
}

void TKeyingPorts::OpenMidiIn()
{
    if (midiInThread || !keyerEvent)
        return;
    try {
        midiInThread = std::make_unique<TMidiInThrd>(*keyerEvent, midi_, config_.midiInDevice, clock_);
        midiInThread->Start();
    } catch (...) {
        // A device that fails to start leaves no thread behind, so a later call can try again.
        midiInThread.reset();
    }
}

void TKeyingPorts::CloseMidiIn()
{
    // Joined, so a reopen right after finds the device free.
    if (midiInThread) {
        midiInThread->Quit();
        midiInThread.reset();
    }
}
