// Automatic keying: the keying thread "VyrManip" (TManipThread) and its keyer
// TCWKeyerAuto. The main window queues texts and posts UM_QUEUE_READY; the
// thread copies the queue head on the GUI thread, compiles it and plays it
// element by element, timing every element itself on a waitable timer, then
// sends UM_TEXT_SENT and waits until the main window has dropped the head.
//
// Per element of a dit (60 ms at 20 wpm):
//
//   KeyTone(on)   UM_PLG_AUTO_DIT 120   wait 120 half-ms   KeyTone(off)
//   |<------------------------- 60 ms ------------------------>|
//
// Element deadlines follow one another on the clock (each one is the last
// one plus the element), so the overhead of posting does not add up over a
// text. An element that starts late is shortened by the delay so that the
// rhythm stays on time; only after a stall of more than kCatchUpNs does the
// chain restart from now rather than cut the next elements short.
#pragma once

#include "engine/ManipHost.h"
#include "engine/Tcwkeyer.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class TManipThread;

class TCWKeyerAuto : public TCWKeyer {
public:
    static constexpr std::int64_t kCatchUpNs = 20000000;    // [ns] stall after which the chain restarts
    static constexpr std::int64_t kLastStretchNs = 1000000; // [ns] slept without watching messages

    TCWKeyerAuto(TCWContext *context, TManipThread &thread);

    int OnKeyerEvent(TCWEvent *event) override;
    // Waits halfMs half milliseconds; 0, or -1 when the timer cannot be set.
    int Wait(int halfMs);
    // Keying thread: the next element starts a new chain of deadlines.
    void RestartTiming() { chained_ = false; }

    bool inMacro = false;

private:
    TManipThread &thread_;
    vyr::WaitableTimer timer_;
    bool chained_ = false;
    std::int64_t lastDeadlineNs_ = 0;
};

class TManipThread : public vyr::Thread {
public:
    // What the GUI steps of the word window and the caret follow read about
    // the text and macro being sent; guarded, copied out whole.
    struct Record {
        const void *source = nullptr;
        int caretMode = 0;   // 1 "TMemo", 2 "TRichEdit", 0 other
        int startOffset = 0; // of the text being sent
        int position = 0;    // absolute position in the source at the macro's start
        std::string macroText;
        std::uint32_t macroSerial = 0; // grows with every macro start
    };

    // GUI thread. Does not start the thread. The program has one at a time.
    TManipThread(IManipHost &host, vyr::IClock &clock);
    ~TManipThread() override;

    // GUI thread: the number of lines in the send queue.
    void SetPendingCount(int n) { pendingCount_.store(n); }
    int PendingCount() const { return pendingCount_.load(); }
    // Any thread: a copy of the record.
    Record GetRecord() const;
    // GUI thread: clears the macro text (the hide step).
    void ClearMacroText();

    // Keying thread: key-down or key-up to the sound and plug-in threads,
    // then the thread's pending messages are dropped. 0.
    int KeyTone(bool on, int wParam, int lParam);
    void PostShowWord(const std::string &macroText, int position);
    void PostHideWord();
    void PostNextLetter(int index);
    // Keying thread: drops every message of the thread's queue.
    void ProcessMessages();

    IManipHost &Host() { return host_; }
    vyr::IClock &Clock() { return clock_; }
    bool Follow() const { return follow_; }
    int StartOffset() const { return startOffset_; }
    // The timer failure message is shown once per text.
    bool TakeTimerFailureReport()
    {
        bool first = !timerFailureShown_;
        timerFailureShown_ = true;
        return first;
    }
    // Any thread: asks the thread to end and wakes its wait.
    void RequestEnd();

    // Keying thread: arms the element timer for an absolute deadline [ns];
    // false when it cannot be armed.
    virtual bool ArmTimer(vyr::WaitableTimer &timer, std::int64_t deadlineNs)
    {
        timer.setAbsoluteNs(deadlineNs);
        return true;
    }

protected:
    void Execute() override;

private:
    void SendText(const IManipHost::QueueHead &head);

    IManipHost &host_;
    vyr::IClock &clock_;
    std::atomic<int> pendingCount_{0};
    mutable std::mutex recordMutex_;
    Record record_;
    // Keying thread only.
    TCWContext context_;
    std::unique_ptr<TCWKeyerAuto> keyer_;
    std::string text_;
    int startOffset_ = 0;
    bool follow_ = false;
    bool timerFailureShown_ = false;
};

// The caret mode of a source class name: exact names only.
int CaretModeOf(const std::string &sourceClass);
