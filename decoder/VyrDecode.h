// The decoder worker: receives mark and space lengths as thread messages
// (from the key path as millisecond stamps, from the sound path as block
// counts), feeds them to its TCWDecoder and hands decoded text to the panel.
// It can also record the marks and spaces through a recorder (a MIDI file).
//
// Thread use: HandleMessage runs on the decoder thread only (Execute calls
// it for every message it takes; tests call it directly without starting the
// thread). The GUI thread reads the results through TakeDecodedText and the
// atomics below and writes decoderOn; nothing here ever waits for the GUI.
//
// Messages (engine/EngineMessages.h): UM_DEC_KEY, UM_DEC_RECORD,
// UM_DEC_MARKSPACE, and UM_DEC_FLUSH whose lParam, when not 0, is how long
// the sound path's silence has lasted [blocks] (the break-in timer posts 0).
#pragma once

#include "decoder/CwDecoder.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class IDecoderPanel;

// What records the decoded keying (the MIDI writer). All calls come from the
// decoder thread.
class IDecodeRecorder {
public:
    virtual ~IDecodeRecorder() = default;
    // Creates the recording named from path ("test" gives "test.mid"); 0 or -1.
    virtual int Open(const std::string &path) = 0;
    virtual void WriteNote(int ms) = 0; // a mark of ms
    virtual void AddRest(int ms) = 0;   // a space of ms
    virtual void Close() = 0;
};

class TVyrDecode : public vyr::Thread {
public:
    // clock: timeGetTime for the key path. panel and recorder may be null.
    // autoSpeed: "Auto speed detection.", read once when the thread starts.
    // startEvent (may be null) is set once the thread is ready for messages.
    TVyrDecode(vyr::IClock &clock, IDecoderPanel *panel, IDecodeRecorder *recorder, bool autoSpeed,
               vyr::ManualResetEvent *startEvent);
    ~TVyrDecode() override;

    // Owner (GUI thread): ends the loop and joins. Nothing is decoded after.
    void Stop();

    // Decoder thread, at its start: clears the flags and takes the state of
    // "Auto speed detection.".
    void Begin(bool autoSpeed);
    // Decoder thread: one message of 1026..1029; others are ignored.
    void HandleMessage(unsigned msg, int wParam, int lParam);

    // GUI thread: appends the text decoded since the last call to text and
    // gives the dot length and speed to show. Returns false when nothing new.
    bool TakeDecodedText(std::string &text, int &ditMs, int &wpm);

    std::atomic<bool> decoderOn{false}; // "Decoder ON" (GUI writes)
    std::atomic<bool> recording{false}; // a recording is open (GUI reads)
    std::atomic<bool> markOn{false};    // the mark lamp (GUI reads)
    // 0: no count; 1 after a mark, 0 after a space or a flush. The main
    // window's break-in timer counts it up and flushes at 150 (1.5 s).
    std::atomic<int> decoderSilenceTicks{0};

    TCWDecoder &Decoder() { return decoder; }

protected:
    void Execute() override;

private:
    // Sound-path runs shorter than half the dot (estimated, or of the fixed
    // speed) are noise bursts or dropouts (TCWDecoder::AddRun). Before the
    // first estimate the bound is 8 blocks (under the dot of 40 wpm
    // hand-sent); it is never more than 40, so that a dot estimate gone
    // long (two dashes read as one) cannot swallow the real dots of 12 wpm
    // and faster, after which it could never recover.
    static constexpr int kMinRunDivisor = 2;
    static constexpr int kMinRunStartMs = 8;
    static constexpr int kMinRunMaxMs = 40;

    // Both return true when a space was added to the events.
    bool OnMark(int ms, bool fromSound);
    bool OnSpace(int ms, bool fromSound);
    int MinRunMs() const;
    bool Feed(int level, int ms, bool fromSound);
    void ClassifyAndShow();
    void SetMarkLamp(bool on);

    TCWDecoder decoder;
    vyr::IClock &clock;
    IDecoderPanel *panel;
    IDecodeRecorder *recorder;
    bool startAutoSpeed;
    vyr::ManualResetEvent *startEvent;
    bool paused = false;
    bool lastWasMark = false;
    bool spaceFlushed = false; // the running space already ended a word by a flush
    uint32_t lastKeyDownTime = 0;
    uint32_t lastKeyUpTime = 0;

    std::mutex shownLock; // guards shownText
    std::string shownText;
    std::atomic<int> shownDitMs{TCWDecoder::kStartDitMs};
    std::atomic<int> shownWpm{18};
    std::atomic<bool> textPending{false};
};
