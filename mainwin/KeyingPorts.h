// The main window's keying ports and manual key inputs, without the window:
// the key input port with its TComInThrd, the second keyer port with its
// TComInThrd2, the keying port of the transmitter ("On AIR !") and the MIDI
// input thread. The window calls these on the GUI thread; KeyComLine runs on
// the key threads (through the sound thread's KeyDown and KeyUp).
//
// The keying line and the PTT line rest low whenever no key-down is in
// progress: after every open, on air or not, and when "On AIR !" is
// unticked. The idle levels of the settings (Manip_In_Com_RTS/DTR) go only to
// the lines that neither key nor switch PTT, the ones that feed the paddles.
#pragma once

#include "core/Fconfig.h"
#include "engine/Comin.h"
#include "engine/Keyeractions.h"
#include "engine/Midiin.h"
#include "engine/Serialutl.h"
#include "platform/Clock.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class TKeyingPorts {
public:
    // showMessage: a numbered message in a box ("00006"). GUI thread.
    // The inputs post to keyerEvent; set it (and clear it) while no input
    // runs. Without it the ports open but no input thread starts.
    TKeyingPorts(const TMainConfig &config, IManualKeyingHost &host, vyr::IClock &clock, IMidiInputFactory &midi,
                 std::function<void(const std::string &id)> showMessage);
    ~TKeyingPorts();

    // GUI thread. The key input and second keyer ports with their threads,
    // then the keying port as "On AIR !" says. 0, or -1 when a key port
    // could not be opened ("00006" shown for each).
    int OpenComPorts();
    // GUI thread. Stops and joins the input threads, then closes the three
    // ports (a shared handle once); every handle ends null. 0.
    int CloseComPorts();
    // GUI thread: the key input and second keyer alone (ports and threads).
    int StartSerialKeyInputs();
    void StopSerialKeyInputs();
    // GUI thread: stops and joins the serial input threads, ports left open.
    void StopInputThreads();
    // GUI thread: the keying port after a change of its settings: a port of
    // its own is closed, then it is shared or opened again as "On AIR !" says.
    void ReopenKeyingPort();
    // GUI thread: "On AIR !" ticked or not (chkComClick without its colours).
    // False when ticked and the keying port cannot be opened (the status bar
    // names the port): the keying then stays off the air.
    bool SetOnAir(bool ticked);
    // GUI thread: a new TMidiInThrd on [Midi] MidiInDevice / its end, joined.
    void OpenMidiIn();
    void CloseMidiIn();

    // Any key thread: the keying line (and PTT at a key-down). Returns the
    // keying line's result; 0 when no keying port is open.
    int KeyComLine(bool on);
    // GUI thread (break-in timer): drops PTT line 1 (RTS) or 2 (DTR).
    void DropPtt(int line);

    // The MIDI service the input opens its device with (for the device list).
    IMidiInputFactory &MidiInputs() const { return midi_; }

    bool OnAir() const { return onAir_.load(); }
    // Any thread: the second keyer's "Straight key" as its port was last
    // opened; a change in the settings waits for the next opening.
    bool Key2Straight() const { return key2Straight_.load(); }
    bool KeyOutOpen() const;
    bool KeyOutShared() const;

    TKeyerEvent *keyerEvent = nullptr;
    TComHandle keyInHandle, key2Handle;
    std::unique_ptr<TComInThrd> comInThread;
    std::unique_ptr<TComInThrd2> comInThread2;
    std::unique_ptr<TMidiInThrd> midiInThread;

private:
    // RTS and DTR to the idle levels; on a keying port its keying and PTT
    // lines go low instead.
    void ApplyIdleLevels(const TComHandle &h, int rts, int dtr, bool keyingPort);
    // The keying port at rest: keying and PTT low; its other line feeds the
    // paddles only when the key input shares the port, else it is low too.
    void RestKeyingPortLocked();
    int OpenKeyInput();
    int OpenSecondKeyer();
    void CloseKeyOutLocked();

    const TMainConfig &config_;
    IManualKeyingHost &host_;
    vyr::IClock &clock_;
    IMidiInputFactory &midi_;
    std::function<void(const std::string &)> showMessage_;
    std::atomic<bool> onAir_{false};
    std::atomic<bool> key2Straight_{false};
    // Guards keyOutHandle between the key threads and the GUI.
    mutable std::mutex keyOutMutex_;
    TComHandle keyOutHandle_;
};
