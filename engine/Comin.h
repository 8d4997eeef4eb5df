// Serial key inputs, both threads named "VyrComIn":
//  - TComInThrd watches the key input port's modem lines (CTS dit paddle,
//    DSR dah paddle, RI and DCD straight key) and reports each change to
//    TKeyerEvent; the keyer-actions thread does the keying.
//  - TComInThrd2 serves the second keyer port with a keyer of its own
//    (iambic B memories always kept, or every line a straight key), keying
//    the sound thread directly; a pass about every 250 us.
// Lines are read at most once per millisecond (a USB adapter answers a
// status read in about that time). The owner stops a thread (Stop) before it
// closes the port: the thread never uses a closed descriptor.
#pragma once

#include "engine/Keyeractions.h"
#include "engine/Serialutl.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

#include <atomic>
#include <climits>
#include <cstdint>

class TComInThrd : public vyr::Thread {
public:
    static constexpr int kFirstBackoffMs = 10;   // [ms] after a failed read
    static constexpr int kLongestBackoffMs = 1000; // [ms]

    // Not started. port stays open until after Stop().
    TComInThrd(IManualKeyingHost &host, TComHandle port, TKeyerEvent &keyerEvent, vyr::IClock &clock);
    ~TComInThrd() override;

    // The loop on the calling thread; returns once Terminate() is seen.
    void Run();
    // Owner: asks the thread to end, wakes it and waits for it.
    void Stop();

protected:
    void Execute() override;

private:
    void WaitMs(int ms);

    IManualKeyingHost &host_;
    TComHandle port_;
    TKeyerEvent &keyerEvent_;
    vyr::IClock &clock_;
};

// The second keyer's queue of elements: 1 dit, 2 dah, 3 space, 4 straight.
struct TMyFifo {
    int items[10] = {};
    int readIndex = 0, writeIndex = 0;

    void Reset() { readIndex = writeIndex = 0; }
    void Push(int element)
    {
        writeIndex = (writeIndex + 1) % 10;
        items[writeIndex] = element;
    }
    // 0 with the next element, -1 when empty.
    int Pop(int &element)
    {
        if (IsEmpty())
            return -1;
        readIndex = (readIndex + 1) % 10;
        element = items[readIndex];
        return 0;
    }
    bool IsEmpty() const { return readIndex == writeIndex; }
};

class TComInThrd2 : public vyr::Thread {
public:
    // After this long of failed status reads every line counts as open.
    static constexpr std::uint32_t kLostAfterMs = 20;

    // Not started. realTime: ask for real-time scheduling when started.
    TComInThrd2(IManualKeyingHost &host, TComHandle port, vyr::IClock &clock, bool realTime = true);
    ~TComInThrd2() override;

    void Run();
    void Stop();

    bool ditLatch = false, dahLatch = false, ditMem = false, dahMem = false;
    bool cts = false, dsr = false, straight = false, prevCts = false, prevDsr = false;
    int lastElement = 0;
    int ditMs = 66, dahMs = 198; // [ms]
    TMyFifo fifo;
    std::uint32_t stamp = 0; // [ms] timeMs at the start of the element
    std::atomic<bool> keyHeld{false};

protected:
    void Execute() override;

private:
    void ReadLines();
    int WaitQuarterMs(int n);

    IManualKeyingHost &host_;
    TComHandle port_;
    vyr::IClock &clock_;
    const bool realTime_;
    std::int64_t lastReadNs_ = INT64_MIN / 2;
    bool failing_ = false;
    std::uint32_t failStartMs_ = 0;
    int lines_ = 0;
};
