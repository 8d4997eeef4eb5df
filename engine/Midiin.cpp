/*
 * Turns MIDI notes into paddle codes. The thread opens the device and then sleeps until a quit
 * message; meanwhile the device's callback feeds each message to the key state, which counts the
 * held notes of each paddle and posts a code only for the first closing and the last opening.
 * Callback and thread share that state under one mutex. The device is closed before the last
 * release, so a late note cannot press a paddle again.
 */
#include "engine/Midiin.h"

#include "core/Trace.h"
#include "engine/EngineMessages.h"
#include "platform/Codec1252.h"

#include <RtMidi.h>
#include <cstdio>

// ---------------------------------------------------------------- RtMidi

namespace {

class RtMidiInput final : public IMidiInput {
public:
    explicit RtMidiInput(std::unique_ptr<RtMidiIn> in) : in_(std::move(in))
    {
        // Warnings go to our callback instead of stderr.
        in_->setErrorCallback(&RtMidiInput::errorThunk, this);
    }
    // The callbacks hold a bare pointer to this object, so the port must close before the members
    // go.
    ~RtMidiInput() override { Close(); }

    int PortCount() override
    {
        try {
            return static_cast<int>(in_->getPortCount());
        } catch (...) {
            return 0;
        }
    }
    bool PortName(int index, std::string &name) override
    {
        try {
            name = in_->getPortName(static_cast<unsigned>(index));
            return !name.empty();
        } catch (...) {
            return false;
        }
    }
    bool Open(int index, MessageCallback onMessage, ErrorCallback onError) override
    {
        if (index < 0 || index >= PortCount())
            return false;
        // Both handlers are in place before the port opens, because a message can arrive at once.
        onMessage_ = std::move(onMessage);
        onError_ = std::move(onError);
        try {
            // No system-exclusive, timing or active-sensing messages.
            in_->ignoreTypes(true, true, true);
            in_->setCallback(&RtMidiInput::messageThunk, this);
            in_->openPort(static_cast<unsigned>(index), "Key input");
            // With an error callback set, RtMidi reports a failure there instead of throwing, so
            // the port itself is asked.
            return in_->isPortOpen();
        } catch (...) {
            return false;
        }
    }
    void Close() override
    {
        try {
            if (in_->isPortOpen())
                in_->closePort();
            // A second Close, as from the destructor, finds no callback to cancel; RtMidi reports
            // that as a warning, which errorThunk drops.
            in_->cancelCallback();
        } catch (...) {
        }
    }

private:
    static void messageThunk(double, std::vector<unsigned char> *bytes, void *self)
    {
        auto *me = static_cast<RtMidiInput *>(self);
        if (bytes && me->onMessage_)
            me->onMessage_(*bytes);
    }
    static void errorThunk(RtMidiError::Type type, const std::string &text, void *self)
    {
        auto *me = static_cast<RtMidiInput *>(self);
        // An error makes the owner release all held notes, so a mere warning must not get through
        // and open a paddle in use.
        if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING && me->onError_)
            me->onError_(text);
    }

    std::unique_ptr<RtMidiIn> in_;
    MessageCallback onMessage_;
    ErrorCallback onError_;
};

class RtMidiFactory final : public IMidiInputFactory {
public:
    std::unique_ptr<IMidiInput> Create() override
    {
        try {
            return std::make_unique<RtMidiInput>(std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, "VyrCW"));
        } catch (...) {
            return nullptr; // no sequencer on this machine
        }
    }
};

} // namespace

IMidiInputFactory &rtMidiInputs()
{
    static RtMidiFactory factory;
    return factory;
}

// ---------------------------------------------------------------- notes

bool MidiNoteIsDit(int note)
{
    // The remainder is the key within the octave: note 60 gives 0, a dit; note 61 gives 1, a dah.
    switch (note % 12) {
    case 0:
    case 2:
    case 4:
    case 5:
    case 7:
    case 9:
    case 11:
        return true;
    default:
        return false;
    }
}

void TMidiKeyState::OnMessage(unsigned char status, unsigned char note, unsigned char velocity)
{
    // Keeps the index inside held_, which has 128 entries.
    if (note > 127)
        return;
    const bool on = status == 0x90 && velocity > 0;
    const bool off = status == 0x80 || (status == 0x90 && velocity == 0);
    if (!on && !off)
        return;
    // Two keys of one colour: the paddle opens with the last of them.
    if (on == held_[note])
        return;
    held_[note] = on;
    const bool dit = MidiNoteIsDit(note);
    // Only a real change of held_ gets here, so repeated note-ons and stray note-offs cannot upset
    // the count or take it below zero. Notes 60 and 64 pressed count 1, 2 and post one kiDitDown;
    // releasing 60 leaves 1 and posts nothing, releasing 64 gives 0 and posts kiDitUp.
    int &count = dit ? ditHeld_ : dahHeld_;
    if (on && count++ == 0)
        keyerEvent_.Post(dit ? kiDitDown : kiDahDown);
    if (off && --count == 0)
        keyerEvent_.Post(dit ? kiDitUp : kiDahUp);
}

void TMidiKeyState::ReleaseAll()
{
    // Goes through OnMessage so that the counts return to zero along with the flags; a second call
    // posts nothing.
    for (int n = 0; n < 128; ++n)
        if (held_[n])
            OnMessage(0x80, static_cast<unsigned char>(n), 0);
}

// ---------------------------------------------------------------- thread

TMidiInThrd::TMidiInThrd(TKeyerEvent &keyerEvent, IMidiInputFactory &factory, int device, vyr::IClock &clock)
    : factory_(factory), device_(device), clock_(clock), state_(keyerEvent)
{
    SetName("VyrMidiIn");
}

TMidiInThrd::~TMidiInThrd()
{
    Quit();
}

void TMidiInThrd::Quit()
{
    vyr::postThreadMessage(ThreadID(), UM_MIDI_QUIT, 0, 0);
    WaitFor();
}

void TMidiInThrd::TraceLine(const std::string &line)
{
    // Written whatever the trace setting: the MIDI log is always on.
    if (traceFile)
        traceFile->Trace(line);
}

void TMidiInThrd::MidiInCallback(const std::vector<unsigned char> &bytes)
{
    if (bytes.empty())
        return;
    const unsigned char status = bytes[0];
    // Missing bytes read as 0, so a 0x90 message without a velocity counts as a note-off.
    const unsigned char note = bytes.size() > 1 ? bytes[1] : 0;
    const unsigned char velocity = bytes.size() > 2 ? bytes[2] : 0;
    {
        // The key first: the trace's disk write must not delay it.
        std::lock_guard<std::mutex> l(stateMutex_);
        state_.OnMessage(status, note, velocity);
    }
    // Milliseconds since the opening: 1,500,000,000 ns gives 1500, written 0x000005DC. The value
    // wraps after about 49 days.
    const auto stampMs = static_cast<std::uint32_t>((clock_.monotonicNs() - openNs_) / 1000000);
    char line[64];
    std::snprintf(line, sizeof line, "0x%08X 0x%02X 0x%02X 0x%02X", stampMs, status, note, velocity);
    TraceLine(line);
}

void TMidiInThrd::MidiInError(const std::string &)
{
    {
        std::lock_guard<std::mutex> l(stateMutex_);
        state_.ReleaseAll();
    }
    TraceLine("MIM_ERROR");
}

void TMidiInThrd::Execute()
{
    if (device_ <= 0)
        return;
    std::unique_ptr<IMidiInput> input = factory_.Create();
    if (!input)
        return;
    // Set before Open, since the callback reads it from the first message on.
    openNs_ = clock_.monotonicNs();
    if (!input->Open(
            device_ - 1, [this](const std::vector<unsigned char> &b) { MidiInCallback(b); },
            [this](const std::string &t) { MidiInError(t); }))
        return;
    open_ = true;
    TraceLine("MIM_OPEN");
    vyr::Msg m{};
    while (!Terminated()) {
        // Looks before it waits, so a quit posted while the device was opening is found at once.
        if (vyr::peekMessage(m, UM_MIDI_QUIT, UM_MIDI_QUIT, true))
            break;
        vyr::waitMessage();
    }
    input->Close();
    open_ = false;
    {
        // No note-off will come for a key still held.
        std::lock_guard<std::mutex> l(stateMutex_);
        state_.ReleaseAll();
    }
    TraceLine("MIM_CLOSE");
}

int ListMidiInDevices(IMidiInputFactory &factory, std::vector<std::string> &items)
{
    items.clear();
    items.emplace_back();
    std::unique_ptr<IMidiInput> input = factory.Create();
    if (!input)
        return 0;
    const int count = input->PortCount();
    for (int i = 0; i < count; ++i) {
        std::string name;
        // The number is the port index plus one, not the place in the list: if the second of three
        // names cannot be read, "3 : ..." directly follows "1 : ...".
        if (input->PortName(i, name))
            items.push_back(std::to_string(i + 1) + " : " + vyr::utf8ToCp1252(name));
    }
    return 0;
}
