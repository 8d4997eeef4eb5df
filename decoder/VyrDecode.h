// The decoder worker: receives mark and space lengths as thread messages
// (from the key path as millisecond stamps, from the sound path as block
// counts), feeds them to its TCWDecoder and hands decoded text to the panel.
// It can also record the marks and spaces through a recorder (a MIDI file).
//
// Thread use: HandleMessage runs on the decoder thread only (the thread
// wrapper calls it for every message it takes, tests call it directly). The
// GUI thread reads the results through TakeDecodedText and the atomics below
// and writes decoderOn; nothing here ever waits for the GUI.
#pragma once

#include "decoder/CwDecoder.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class IDecoderPanel;

// Message numbers the decoder thread takes (1026..1029).
enum : unsigned {
    kDecoderFirstMsg = 1026,
    kMsgDecKey = 1026,       // wParam 1 key down, 0 key up
    kMsgDecRecord = 1027,    // wParam 1 start, 2 pause/resume, 0 stop
    kMsgDecFlush = 1028,     // lParam: silence so far [blocks], 0 from the key path
    kMsgDecMarkSpace = 1029, // wParam state that ended (1 mark, 0 space), lParam [blocks]
    kDecoderLastMsg = 1029,
};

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

class TVyrDecode {
public:
    // codeTable: the Morse table the patterns are built from. nowMs: the
    // millisecond clock (timeGetTime). panel and recorder may be null.
    TVyrDecode(const uint8_t *codeTable, std::function<uint32_t()> nowMs, IDecoderPanel *panel,
               IDecodeRecorder *recorder);

    // Decoder thread, at its start: clears the flags and takes the state of
    // "Auto speed detection." (read once).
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

private:
    void OnMark(int ms);
    void OnSpace(int ms);
    void ClassifyAndShow();
    void SetMarkLamp(bool on);

    TCWDecoder decoder;
    std::function<uint32_t()> nowMs;
    IDecoderPanel *panel;
    IDecodeRecorder *recorder;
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
