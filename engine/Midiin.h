// MIDI key input: white keys are the dit paddle, black keys the dah paddle.
// TMidiInThrd ("VyrMidiIn") opens the device chosen in the settings; the
// device's own thread delivers each message to MidiInCallback, which turns
// notes of channel 1 into TKeyerEvent codes and writes every message to the
// trace file. The device sits behind IMidiInput: RtMidi on ALSA in the
// program, a fake in tests.
#pragma once

#include "engine/Keyeractions.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One MIDI input device. Open, Close and the list run on one thread; the
// callbacks run on the device's thread until Close has returned.
class IMidiInput {
public:
    using MessageCallback = std::function<void(const std::vector<unsigned char> &bytes)>;
    using ErrorCallback = std::function<void(const std::string &text)>;

    virtual ~IMidiInput() = default;
    virtual int PortCount() = 0;
    // false when the device's name cannot be read.
    virtual bool PortName(int index, std::string &name) = 0;
    // false when the device cannot be opened. onError also tells of a device
    // that went away.
    virtual bool Open(int index, MessageCallback onMessage, ErrorCallback onError) = 0;
    virtual void Close() = 0;
};

// Makes the input objects; null when the system has no MIDI service.
class IMidiInputFactory {
public:
    virtual ~IMidiInputFactory() = default;
    virtual std::unique_ptr<IMidiInput> Create() = 0;
};

// RtMidi on the ALSA sequencer (never JACK, which may start a server).
IMidiInputFactory &rtMidiInputs();

// The notes held per paddle: a paddle is down while any key of its colour is.
// MIDI callback thread, then the owner once the device is closed.
class TMidiKeyState {
public:
    explicit TMidiKeyState(TKeyerEvent &keyerEvent) : keyerEvent_(keyerEvent) {}
    // One short message: 0x90 with a velocity note-on, 0x80 or 0x90 with
    // velocity 0 note-off; other channels and messages change nothing.
    void OnMessage(unsigned char status, unsigned char note, unsigned char velocity);
    // Every held note released (the device went away or closed).
    void ReleaseAll();

private:
    TKeyerEvent &keyerEvent_;
    bool held_[128] = {};
    int ditHeld_ = 0, dahHeld_ = 0;
};

// True for the white keys C D E F G A B (the dit paddle).
bool MidiNoteIsDit(int note);

class TMidiInThrd : public vyr::Thread {
public:
    // device: [Midi] MidiInDevice, 0 = none, n = device n - 1. Not started.
    TMidiInThrd(TKeyerEvent &keyerEvent, IMidiInputFactory &factory, int device, vyr::IClock &clock);
    ~TMidiInThrd() override;

    // Owner: posts UM_MIDI_QUIT and waits until the device is closed.
    void Quit();
    // True while the device is open.
    bool IsOpen() const { return open_.load(); }

    // Device thread: one message from the device.
    void MidiInCallback(const std::vector<unsigned char> &bytes);
    void MidiInError(const std::string &text);

protected:
    void Execute() override;

private:
    void TraceLine(const std::string &line);

    // The key events go out through state_.
    IMidiInputFactory &factory_;
    const int device_;
    vyr::IClock &clock_;
    std::int64_t openNs_ = 0;
    std::mutex stateMutex_;
    TMidiKeyState state_;
    std::atomic<bool> open_{false};
};

// The settings dialog's list: an empty item, then "%d : %s" (number from 1,
// name) for every device whose name can be read. 0.
int ListMidiInDevices(IMidiInputFactory &factory, std::vector<std::string> &items);
