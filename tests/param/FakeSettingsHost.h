// A settings host that logs every call in one list, and models the port
// handles and threads the calls act on, so that a test sees a handle closed
// while its input still runs, a port closed twice, or a thread started
// before its predecessor was joined.
#pragma once

#include "core/Fconfig.h"
#include "mainwin/SettingsHost.h"

#include <set>
#include <string>
#include <vector>

// Faults are written into the same log as the calls, so a test that compares the whole log fails
// on them without a check of its own.
class FakeSettingsHost : public ISettingsHost {
public:
    // Keeps a reference to the settings the dialog also works on, so each call acts on the values
    // in force at that moment. That is how a test sees whether a setting was changed before or
    // after the call.
    explicit FakeSettingsHost(TMainConfig &c) : config(c) {}

    std::vector<std::string> SerialPortNames() override { return ports; }
    std::vector<std::string> MidiInputItems() override { return midiInputs; }
    const TPortAudio *SoundDevices() override { return portAudio; }

    void StopSending() override { log.push_back("stop sending"); }
    void StopKeyInputs() override
    {
        log.push_back("stop inputs");
        inputsRunning = false;
    }
    void CloseKeyingPorts() override
    {
        // The set is ordered, so ports are closed, and below opened, by rising number: COM1 comes
        // before COM3 in the log.
        for (int port : openPorts) {
            if (inputsRunning)
                log.push_back("FAULT: COM" + std::to_string(port) + " closed under a running input");
            log.push_back("close COM" + std::to_string(port));
        }
        openPorts.clear();
    }
    void OpenKeyingPorts() override
    {
        // One handle per port number, however many users it has.
        std::set<int> wanted;
        if (config.serialKeyInput)
            wanted.insert(config.keyInPort);
        // The output port counts only while on the air. With input and output both on port 1 the
        // set holds a single 1, and one open is logged.
        if (onAir)
            wanted.insert(config.keyOutPort);
        if (config.key2Active)
            wanted.insert(config.key2Port);
        for (int port : wanted) {
            if (openPorts.count(port))
                log.push_back("FAULT: COM" + std::to_string(port) + " opened while open");
            log.push_back("open COM" + std::to_string(port));
            openPorts.insert(port);
        }
        log.push_back("start inputs");
        inputsRunning = true;
    }
    void CloseMidiIn() override
    {
        log.push_back("join midi");
        midiRunning = false;
    }
    void OpenMidiIn() override
    {
        if (midiRunning)
            log.push_back("FAULT: midi opened while its thread runs");
        log.push_back("open midi " + std::to_string(config.midiInDevice));
        midiRunning = true;
    }
    void StopKeyingThread() override
    {
        log.push_back("join keying thread");
        keyingRunning = false;
    }
    void ReplaceVoiceSet(const std::string &path) override
    {
        if (keyingRunning)
            log.push_back("FAULT: voice set replaced under the keying thread");
        log.push_back("voice " + path);
    }
    void StartKeyingThread() override
    {
        if (keyingRunning)
            log.push_back("FAULT: second keying thread");
        log.push_back("start keying thread");
        keyingRunning = true;
    }
    void LanguageChanged() override { log.push_back("language " + std::to_string(config.languageIndex)); }
    bool SoundStreamActive() override { return streamActive; }
    // With streamCloses false the request is logged but the stream stays active, so a caller that
    // waits for SoundStreamClosed runs into its own time limit.
    void PostSoundClose() override
    {
        log.push_back("post close stream");
        if (streamCloses)
            streamActive = false;
    }
    bool SoundStreamClosed() override { return !streamActive; }
    void PostSoundReopen() override
    {
        log.push_back("post reopen stream");
        streamActive = true;
    }
    int ShowAsioControlPanel(int deviceIndex) override
    {
        log.push_back("panel " + std::to_string(deviceIndex));
        return panelResult;
    }
    std::string MessageText(const std::string &id) override { return "message " + id; }

    // Opens what the settings say, as start-up would.
    void StartUp()
    {
        OpenKeyingPorts();
        midiRunning = keyingRunning = true;
        // Cleared last, so that a test sees just the calls made after start-up, while the open
        // ports and running threads stay as start-up left them.
        log.clear();
    }

    TMainConfig &config;
    std::vector<std::string> ports{"COM1", "COM3", "COM12"};
    // The number before the colon is the device number that the settings store, which need not be
    // the place in the list.
    std::vector<std::string> midiInputs{"1 : Keyer MIDI", "2 : Through"};
    const TPortAudio *portAudio = nullptr;
    bool onAir = false;
    bool inputsRunning = false, midiRunning = false, keyingRunning = false;
    std::set<int> openPorts;
    bool streamActive = false, streamCloses = true;
    int panelResult = 0;
    std::vector<std::string> log;
};
