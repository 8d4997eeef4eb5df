// Manual keying: the shared paddle state TKeyerEvent, the command mailbox
// TKAEvent and the keyer-actions thread TEKActions ("ExternKeyer"), with
// IManualKeyingHost, what the manual keyers read from the program around
// them (the main window, a recorder in tests).
//
// The inputs (serial key input, MIDI callback, joystick and dot button on the
// GUI thread) only call TKeyerEvent::Post; the keyer thread polls the state
// every millisecond and keys the sound thread. Iambic timing at 20 wpm:
//
//   dit paddle held:  ___|~~60~~|__60__|~~60~~|__60__ ...
//   both held:        ___|~dit~|_gap_|~~~~dah 180~~~~|_gap_|~dit~| ...
//
// Elements follow one another on chained deadlines, so a squeeze keeps its
// rhythm; only at rest does the thread sleep in 1 ms polls.
#pragma once

#include "platform/Clock.h"
#include "platform/MsgQueue.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

// What the manual keyers need from the program. Every method may be called
// from any key thread; values are whole words the GUI thread publishes.
class IManualKeyingHost {
public:
    virtual ~IManualKeyingHost() = default;
    // The paddle speed label's caption (wpm as text) and the speed bar.
    virtual std::string SpeedCaption() const = 0;
    virtual int SpeedPosition() const = 0;
    virtual int ToneFreq() const = 0; // [Hz]
    // Nothing is being sent automatically.
    virtual bool Idle() const = 0;
    // "Stop play when key" is ticked.
    virtual bool StopPlayWhenKey() const = 0;
    // "Pioche": the paddles key as a straight key.
    virtual bool StraightKeyMode() const = 0;
    // [ManipParam] 2ndKeyerStraight: every line of the second keyer is a straight key.
    virtual bool Key2Straight() const = 0;
    // Hands the stop of all automatic sending to the GUI thread; no wait.
    virtual void StopSending() = 0;
    // The sound output thread's key-down and key-up (element 1 dit, 2 dah; mode 0).
    virtual int KeyDown(int element, int mode) = 0;
    virtual int KeyUp(int element, int mode) = 0;
    virtual bool HasPluginThread() const = 0;
    virtual bool PostPlugin(std::uint32_t msg, int wParam, int lParam) = 0;
    // Texts for the user, shown later by the GUI thread.
    virtual void ShowMessage(const std::string &id) = 0;
    virtual void ShowStatus(const std::string &text) = 0;
    // One line of the program trace (written when the trace is on).
    virtual void Trace(const std::string &line) = 0;
};

// Codes of TKeyerEvent::Post.
enum TKeyInputCode : int {
    kiDitDown = 3,
    kiDitUp = 4,
    kiDahDown = 5,
    kiDahUp = 6,
    kiStraightDown = 9,
    kiStraightUp = 10,
};

// The dit length [ms] of a speed caption: its number clamped to 5..200 wpm,
// 18 wpm when it is not a number.
int PaddleDitMs(std::string_view speedCaption);

// The shared paddle and straight-key state. Writers: the input threads and
// the GUI thread through Post; reader: the keyer thread. All atomics.
//
// The dit and dah memories follow the contacts under the inversion that is
// current when they are read, so toggling the inversion while a paddle is
// held never leaves one stuck. The iambic-B memories count closings; the
// keyer clears one by taking the count it has seen, so a closing that comes
// after its test is kept for the next pass.
class TKeyerEvent {
public:
    TKeyerEvent() { alive.store(true); }

    // Any thread: applies one code; other values are ignored. 0.
    int Post(int code);
    // GUI thread: "Inversion paddles" and "iambic B" as they are now.
    void SetOptions(bool inverted, bool modeB)
    {
        paddleInv.store(inverted);
        iambicB.store(modeB);
    }
    // Keyer thread.
    bool DitMem() const { return paddleInv.load() ? dahDown.load() : ditDown.load(); }
    bool DahMem() const { return paddleInv.load() ? ditDown.load() : dahDown.load(); }
    bool DitMemB() const { return ditClosingsB.load() != ditSeenB.load(); }
    bool DahMemB() const { return dahClosingsB.load() != dahSeenB.load(); }
    // Keyer thread: the B memory's closing count, and its clear up to a
    // count read before.
    std::uint32_t DitMarkB() const { return ditClosingsB.load(); }
    std::uint32_t DahMarkB() const { return dahClosingsB.load(); }
    void ClearDitMemB(std::uint32_t mark) { ditSeenB.store(mark); }
    void ClearDahMemB(std::uint32_t mark) { dahSeenB.store(mark); }
    // Any thread: every contact open, the B memories forgotten (an input went away).
    void ReleaseAll();

    std::atomic<bool> ditDown{false}, dahDown{false}, straightDown{false};
    std::atomic<bool> alive{false}; // cleared at shutdown: later posts do nothing
    std::atomic<bool> paddleInv{false}, iambicB{false};
    // Closings in mode B of the paddle that sends dits (dahs), and the count
    // the keyer has consumed.
    std::atomic<std::uint32_t> ditClosingsB{0}, dahClosingsB{0};
    std::atomic<std::uint32_t> ditSeenB{0}, dahSeenB{0};
};

enum TKACommand : int { kaSpeedChanged = 13, kaStop = 14 };

// The keyer thread's command mailbox: one command at a time, a second Signal
// before the thread has read the first replaces it.
class TKAEvent {
public:
    // Any thread: stores the command, sets the event and wakes the keyer. 0.
    int Signal(int cmd);
    // Keyer thread: the thread whose waits Signal wakes.
    void SetWaiter(vyr::ThreadId id) { waiter_.store(id); }

    vyr::ManualResetEvent handle;
    bool valid = true;
    std::atomic<int> command{0};

private:
    std::atomic<vyr::ThreadId> waiter_{vyr::kInvalidThreadId};
};

// The keyer-actions thread. Created by the main window after TKeyerEvent and
// TKAEvent, ended by kaStop, then joined by its owner before they go.
class TEKActions : public vyr::Thread {
public:
    static constexpr std::int64_t kQuarterMsNs = 250000;
    static constexpr std::int64_t kCatchUpNs = 20000000; // [ns] stall after which the rhythm restarts

    // Not started: call Start(). realTime: ask for real-time scheduling.
    TEKActions(IManualKeyingHost &host, TKAEvent &kaEvent, TKeyerEvent &keyerEvent, vyr::IClock &clock,
               bool realTime = true);
    ~TEKActions() override;

    // The loop on the calling thread (Execute runs it); returns on kaStop,
    // Terminate() or an exception.
    void Run();

    std::atomic<bool> running{false};
    std::atomic<bool> keyDown{false};
    std::atomic<int> ditMs{66}; // [ms]

protected:
    void Execute() override;

private:
    enum Element { elDit, elDah, elGap };
    void SendElement(Element e);
    int Key(bool on, int element, int mode);
    // Waits n quarter milliseconds after the last element's deadline (or
    // now); 0, -1 when the timer cannot be set.
    int WaitQuarterMs(int n);
    bool StopAsked() const;
    bool WorkPending() const;
    void ReadSpeed();
    void ProcessMessages();

    IManualKeyingHost &host_;
    TKAEvent &kaEvent_;
    TKeyerEvent &keyerEvent_;
    vyr::IClock &clock_;
    vyr::WaitableTimer timer_;
    const bool realTime_;
    bool paddleStraightDown_ = false;
    bool chained_ = false;
    std::int64_t lastDeadlineNs_ = 0;
};
