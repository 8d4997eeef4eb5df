// The send-queue item TObjCW and IManipHost, what the keying thread needs
// from the program around it. Kept apart from the thread so that the main
// window's queue code needs neither the keyer nor the thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TCWVoiceLookup;

// One queued text's parameters; the send queue line owns it.
struct TObjCW {
    const void *source = nullptr; // the editor the text comes from (opaque here), or null
    int startOffset = 0;          // index in that editor of the text's first character
    bool follow = false;          // the editor's caret follows the sending
    bool sayMode = false;         // spell with the voice set instead of keying
    int wpm = 0;                  // speed of this text [wpm]
};

// What the keying thread needs from the program around it (the main window in
// the program, a recorder in tests). Each method says its calling thread.
class IManipHost {
public:
    // The head of the send queue and the control values read with it.
    struct QueueHead {
        std::string text;
        TObjCW item;
        std::string sourceClass; // class of the source editor: "TMemo", "TRichEdit" or another
        int charGap = 0;         // letter gap [units]
        int wordGap = 0;         // word gap [units]
        std::vector<std::pair<std::string, std::string>> macros; // lower-case name, value
    };

    virtual ~IManipHost() = default;
    // GUI thread (inside Synchronize): copies the queue head; false when empty.
    virtual bool TakeQueueHead(QueueHead &head) = 0;
    // Any thread: true once the operator stopped all sending.
    virtual bool Idle() const = 0;
    // Any thread: tone frequency [Hz].
    virtual int ToneFreq() const = 0;
    // Keying thread: thread messages to the sound output and plug-in threads.
    // Has* is false when the thread does not exist; Post* false when the
    // post failed (the caller's last error is then set).
    virtual bool HasSoundThread() const = 0;
    virtual bool PostSound(std::uint32_t msg, int wParam, int lParam) = 0;
    virtual bool HasPluginThread() const = 0;
    virtual bool PostPlugin(std::uint32_t msg, int wParam, int lParam) = 0;
    // Any thread: a window message to the main window, posted or sent (the
    // send returns once the main window has handled it).
    virtual void PostMain(std::uint32_t msg, int wParam, int lParam) = 0;
    virtual void SendMain(std::uint32_t msg) = 0;
    // Keying thread: texts for the user, shown later by the GUI thread: a
    // numbered message in a box, or a status-bar text.
    virtual void ShowMessage(const std::string &id) = 0;
    virtual void ShowStatus(const std::string &text) = 0;
    // Keying thread: the voice set that gives spoken letters their length
    // (null when there is none).
    virtual TCWVoiceLookup *Vocal() const = 0;
};
