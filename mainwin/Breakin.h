// The main window's 10 ms break-in timer: push-to-talk hang time and the
// decoder's silence count. The keying side reports key-down and key-up from
// any thread; the GUI thread ticks.
//
//   key down ...... key up ---- 40 ticks (400 ms) ----> PTT dropped
//                          ^ a new key-down before that keeps PTT
//
// PTT is never dropped while the key is down: a slow dah, the tune button
// or a straight key held longer than 400 ms keeps the transmitter keyed.
#pragma once

#include <atomic>

class TBreakin {
public:
    static constexpr int kPttHangTicks = 40;       // 400 ms of 10 ms ticks
    static constexpr int kDecoderFlushTicks = 150; // 1.5 s of 10 ms ticks

    // Any thread: the keying line went down or up.
    void KeyDown()
    {
        keyDown_.store(true);
        pttHangTicks.store(0);
    }
    void KeyUp()
    {
        keyDown_.store(false);
        pttHangTicks.store(0);
    }

    // GUI thread, every 10 ms. keyOutPtt: 0 no PTT line, 1 RTS, 2 DTR.
    // Returns the PTT line to drop now (1 or 2), else 0.
    int TickPtt(int keyOutPtt, bool portOpen);

    // GUI thread, every 10 ms: counts decoderSilenceTicks while it is not 0;
    // at 150 it goes back to 0 and the result says whether the decoder is
    // to be flushed (not when local decoding is off).
    static bool TickDecoder(std::atomic<int> &decoderSilenceTicks, bool noLocalDecode);

    std::atomic<int> pttHangTicks{0}; // 10 ms ticks since the last key change

private:
    std::atomic<bool> keyDown_{false};
};
