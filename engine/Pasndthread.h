// TPaSndThread, the sound output thread ("VyrPaSnd"): owns the PortAudio
// context and the one stereo float32 output stream whose callback is the
// mixer, and serves the sound thread messages 1075..1089. Its KeyDown and
// KeyUp also key the transmitter line through the host, stream or not.
//
// Threads. The body, the message handlers, OpenStream and the tone and voice
// builds run on this thread. KeyDown/KeyUp run here and on the keyer-actions
// and second keyer threads (they only touch atomics). The stream callback
// runs on PortAudio's thread. The GUI reads portAudio and stream after the
// start signal. The owner (the main window) posts UM_SND_QUIT, then WaitFor;
// the object stays until the owner deletes it.
#pragma once

#include "engine/Pasndutils.h"
#include "engine/Vyrsounds.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// The program-wide sample rate [Hz] of the output and capture streams and of
// every WAV file written; set at start-up before the threads start.
extern int OutputSampleRate;

// One voice letter's recording as the voice set holds it.
struct TVoiceClip {
    const uint8_t *monoData = nullptr; // 16-bit little-endian mono samples
    int monoBytes = 0;
    int durationMs = 0; // [ms]
    int sampleRate = 0; // the recording's rate [Hz]
    // Keeps the samples alive while the clip is held (the voice set may be
    // replaced meanwhile); null when the data lives as long as its host.
    std::shared_ptr<const void> owner;
};

// What the sound output thread reads from and reports to the program around
// it (the main window in the program, a recorder in tests). Each method says
// its calling thread; values read by other threads than the GUI must be
// whole copies or atomics on the host's side.
class IPaSndHost {
public:
    virtual ~IPaSndHost() = default;
    // Sound thread, at start-up: [Sound] DefaultPaSoundCard, "host API:device" or "NULL".
    virtual std::string PaOutDevice() const = 0;
    // Sound thread, at each open: [Sound] OutChannels, for instance "1-2".
    virtual std::string OutChannels() const = 0;
    // Sound thread: the speed label's caption (wpm as text).
    virtual std::string SpeedCaption() const = 0;
    // Sound thread: tone [Hz] and rise time [1/10 ms].
    virtual int ToneFreq() const = 0;
    virtual int RiseTime() const = 0;
    // Sound thread: the track bar positions, volume 0..1000 (0 loudest), pans -1000..1000.
    virtual int VolumePosition() const = 0;
    virtual int PanPosition() const = 0;
    virtual int Pan2Position() const = 0;
    // Any key thread: key the sound card; the keying port is open ("On AIR").
    virtual bool SoundKeying() const = 0;
    virtual bool OnAir() const = 0;
    // Any key thread: raise (true) or drop the keying line and the PTT.
    virtual void KeyComLine(bool on) = 0;
    // Any key thread: every key-down (true) and key-up, on the air or not.
    virtual void KeyLocal(bool) {}
    // Sound thread: the current voice set's recording of one character (empty when none).
    virtual TVoiceClip GetVoc(unsigned char character) const = 0;
    // Sound thread: a window message to the main window (UM_AUDIO_FAILED).
    virtual void PostMain(uint32_t msg, int wParam, int lParam) = 0;
    // Sound thread: a status-bar text for the GUI thread to show.
    virtual void ShowStatus(const std::string &text) = 0;
    // Sound thread: start-up done (sets ThreadStartEvent).
    virtual void ThreadStarted() = 0;
};

class TPaSndThread : public vyr::Thread {
public:
    // Not started: call Start(). loader null = the system's dlopen.
    explicit TPaSndThread(IPaSndHost &host, TPaLibraryLoader *loader = nullptr);
    ~TPaSndThread() override;

    // Sound thread: 0 when the stream is open and started, -1 otherwise. A
    // stream still open is closed first.
    int OpenStream(int device);
    // Sound thread: 0, -1 after a PortAudio error (lastErrorText set).
    int CloseStream();
    int StopStream();
    // Sound thread: 0 also when the stream already runs; -1 without a stream.
    int StartStream();
    // Any key thread; never blocks beyond the host's KeyComLine. element 1
    // dit, 2 dah; mode 0 continuous tone, 1 pre-computed element. 0.
    int KeyDown(int element, int mode);
    int KeyUp(int element, int mode);

    // Sound thread: rebuilds tracks 0 to 3 for wpm with the host's tone and
    // rise time, then re-applies the track bars. 0.
    int GenDitDah(int wpm);
    int InitVolumes();
    int SetVolumes(int position) { return sounds.SetVolumes(position); }
    int SetPan(int position) { return sounds.SetPan(position); }
    int SetPan2(int position) { return sounds.SetPan2(position); }
    // Sound thread: plays a voice letter; its duration [ms], 0 when there is none.
    int PlayWavLetter(unsigned char character);
    int PlayWavIntlLetter(unsigned char character);

    // Sound thread, start-up steps 2 to 4: PortAudio context, device list, chosen device.
    void CreatePortAudio();
    // Sound thread: one message of the range 1075..1089.
    void HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);

    TVyrSounds sounds;
    std::unique_ptr<TPortAudio> portAudio; // set before the start signal
    std::atomic<PaStream *> stream{nullptr};
    std::atomic<bool> running{false};
    int deviceIndex = -1; // -1: PortAudio's default output device

    // "Error text" of the last PortAudio failure, or "" (no library).
    std::string LastErrorText() const { return portAudio ? portAudio->lastErrorText : std::string(); }

protected:
    void Execute() override;

private:
    // Stream failed: forget it, keep the error text. -1.
    int StreamError(PaError error);

    IPaSndHost &host_;
    TPaLibraryLoader *loader_;
};

// ASIO output channel selectors from [Sound] OutChannels: "a-b" gives a-1 and
// b-1 when a < b; anything else gives 0 and 1.
void AsioChannelSelectors(const std::string &outChannels, int selectors[2]);
