// What the settings dialog needs from the running program: the lists it
// offers, and the operations its Apply runs on ports, inputs, threads, voices
// and texts. The main window implements it; tests use a fake that logs every
// call. GUI thread; every operation returns when it is done (threads it ends
// are joined).
#pragma once

#include <string>
#include <vector>

class TPortAudio;

class ISettingsHost {
public:
    virtual ~ISettingsHost() = default;

    // "COMn" of the serial ports present, in the order found; empty when none.
    virtual std::vector<std::string> SerialPortNames() = 0;
    // MIDI input devices as "n : name" (n the device number from 1); a
    // device whose name cannot be read is left out, its number skipped.
    virtual std::vector<std::string> MidiInputItems() = 0;
    // The sound output thread's PortAudio context; null when it has none.
    virtual const TPortAudio *SoundDevices() = 0;

    // Ports group. Apply calls, in this order: StopSending, StopKeyInputs,
    // CloseKeyingPorts, (the settings change), OpenKeyingPorts.
    virtual void StopSending() = 0;      // queue cleared, no element being keyed
    virtual void StopKeyInputs() = 0;    // serial key input threads ended and joined
    virtual void CloseKeyingPorts() = 0; // every open port handle closed once
    // From the settings: the key ports with their input threads, and the
    // keying port when "On AIR !" is ticked; keying and PTT lines low.
    virtual void OpenKeyingPorts() = 0;

    // MIDI group: the input thread is ended and joined before the device reopens.
    virtual void CloseMidiIn() = 0;
    virtual void OpenMidiIn() = 0;

    // Voice group: StopSending, StopKeyingThread (joined), ReplaceVoiceSet
    // (the set file of that name in the voice folder, and a new time-estimate
    // keyer), StartKeyingThread.
    virtual void StopKeyingThread() = 0;
    virtual void ReplaceVoiceSet(const std::string &fileName) = 0;
    virtual void StartKeyingThread() = 0;

    // Language group: the main window is translated again, its caption set,
    // and the message table loaded in the new language.
    virtual void LanguageChanged() = 0;

    // The sound output stream, for the ASIO control panel.
    virtual bool SoundStreamActive() = 0;
    virtual void PostSoundClose() = 0;
    virtual bool SoundStreamClosed() = 0;
    virtual void PostSoundReopen() = 0;
    // PortAudio's result of showing the device's control panel.
    virtual int ShowAsioControlPanel(int deviceIndex) = 0;

    // The text of a numbered message in the current language.
    virtual std::string MessageText(const std::string &id) = 0;
};
