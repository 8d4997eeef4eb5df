/*
 * Polls serial modem lines on two threads and turns contact changes into keying. The first thread
 * compares each read with the last one and posts only the differences to the shared paddle state.
 * The second keeps latches and memories of its own, queues elements and steps a small state
 * machine that keys the host directly. Both drop queued messages while they wait, and both must be
 * joined through Stop before their port is closed.
 */
#include "engine/Comin.h"

#include "core/Diversutl.h"
#include "engine/EngineMessages.h"
#include "platform/RealTime.h"

#include <algorithm>
#include <cerrno>


// ---------------------------------------------------------------- key input

TComInThrd::TComInThrd(IManualKeyingHost &host, TComHandle port, TKeyerEvent &keyerEvent, vyr::IClock &clock)
    : host_(host), port_(std::move(port)), keyerEvent_(keyerEvent), clock_(clock)
{
    SetName("VyrComIn");
}

TComInThrd::~TComInThrd()
{
    // Joins here because the running thread uses members that are gone by the time the base
    // destructor runs.
    Stop();
}

void TComInThrd::Stop()
{
    Terminate();
    vyr::kickThread(ThreadID());
    WaitFor();
}

void TComInThrd::Execute()
{
    Run();
}

void TComInThrd::WaitMs(int ms)
{
    const std::int64_t deadline = clock_.monotonicNs() + static_cast<std::int64_t>(ms) * 1000000;
    // An early wake-up goes round again with the same absolute deadline, so interruptions do not
    // lengthen the wait; Terminate cuts it short.
    while (!Terminated() && clock_.monotonicNs() < deadline) {
        clock_.waitUntil(deadline, true);
        vyr::Msg m{};
        while (vyr::peekMessage(m, 0, 0, true)) {
        }
    }
}

void TComInThrd::Run()
{
    struct LineCode {
        int line, down, up;
    };
    // In this order, as the lines are reported.
    static const LineCode kLines[] = {
        {vyr::kLineCts, kiDitDown, kiDitUp},
        {vyr::kLineDsr, kiDahDown, kiDahUp},
        {vyr::kLineRing, kiStraightDown, kiStraightUp},
        {vyr::kLineCd, kiStraightDown, kiStraightUp},
    };
    int last = 0;         // the input lines as last reported
    bool baseline = true; // the first good read only sets what "changed" means
    bool failing = false;
    int backoffMs = kFirstBackoffMs;
    while (!Terminated()) {
        int lines = 0;
        const int rc = port_ && port_->port ? port_->port->GetLines(lines) : EBADF;
        if (rc != 0) {
            if (!failing) {
                // Once per failure streak: the text, and every line we said
                // was on goes off, so an unplugged key does not stay down.
                std::string text;
                GetSystemErrorText(rc, text);
                host_.ShowStatus("WaitCommEvent() : Erreur " + std::to_string(rc) + ", " + text);
                for (const LineCode &l : kLines)
                    if (last & l.line)
                        keyerEvent_.Post(l.up);
                last = 0;
                failing = true;
                backoffMs = kFirstBackoffMs;
            }
            WaitMs(backoffMs);
            // The waits double from 10 ms (10, 20, 40 and so on to 640), then stay at 1000 until a
            // read succeeds; the next streak starts at 10 again.
            backoffMs = std::min(backoffMs * 2, kLongestBackoffMs);
            continue;
        }
        // The first lines read after a failure are a new starting point: a paddle closed at that
        // moment gives no press, because last is set equal to lines and changed comes out 0. It
        // must open and close again to key.
        if (failing)
            baseline = true;
        failing = false;
        lines &= vyr::kLineCts | vyr::kLineDsr | vyr::kLineRing | vyr::kLineCd;
        if (baseline) {
            last = lines;
            baseline = false;
        }
        const int changed = lines ^ last;
        for (const LineCode &l : kLines)
            if (changed & l.line)
                keyerEvent_.Post(lines & l.line ? l.down : l.up);
        last = lines;
        WaitMs(1);
    }
}

// ---------------------------------------------------------------- second keyer

TComInThrd2::TComInThrd2(IManualKeyingHost &host, TComHandle port, vyr::IClock &clock, bool realTime)
    : host_(host), port_(std::move(port)), clock_(clock), realTime_(realTime)
{
    SetName("VyrComIn");
}

TComInThrd2::~TComInThrd2()
{
    Stop();
}

void TComInThrd2::Stop()
{
    Terminate();
    vyr::kickThread(ThreadID());
    WaitFor();
}

void TComInThrd2::Execute()
{
    vyr::useFineTimerResolution();
    if (realTime_)
        host_.Trace("VyrComIn scheduling: " + vyr::RequestRealTimeScheduling(30).Text());
    Run();
}

int TComInThrd2::WaitQuarterMs(int n)
{
    if (n < 0) {
        host_.ShowMessage("00007");
        return -1;
    }
    const std::int64_t deadline = clock_.monotonicNs() + static_cast<std::int64_t>(n) * 250000;
    while (!Terminated() && clock_.monotonicNs() < deadline) {
        clock_.waitUntil(deadline, true);
        vyr::Msg m{};
        while (vyr::peekMessage(m, 0, 0, true)) {
        }
    }
    return 0;
}

void TComInThrd2::ReadLines()
{
    const std::int64_t now = clock_.monotonicNs();
    // lastReadNs_ starts at half of INT64_MIN, so the first call reads at once while the
    // subtraction stays within 64 bits. A call that returns here leaves latches and edges as they
    // were.
    if (now - lastReadNs_ < 1000000)
        return;
    lastReadNs_ = now;
    int lines = 0;
    const int rc = port_ && port_->port ? port_->port->GetLines(lines) : EBADF;
    if (rc == 0) {
        lines_ = lines;
        failing_ = false;
    } else {
        // A failed read keeps the last good lines_, so a short fault does not break an element.
        // Only the first failure of a streak takes the time stamp.
        if (!failing_) {
            failing_ = true;
            failStartMs_ = clock_.timeMs();
        }
        // A port that stays silent is gone: its keys are open.
        if (clock_.timeMs() - failStartMs_ >= kLostAfterMs)
            lines_ = 0;
    }
    cts = lines_ & vyr::kLineCts;
    dsr = lines_ & vyr::kLineDsr;
    const bool cd = lines_ & vyr::kLineCd;
    if (host_.Key2Straight()) {
        straight = cts || dsr || cd;
    } else {
        straight = cd;
        if (cts && !prevCts)
            ditLatch = ditMem = true;
        // Opening clears the latch but leaves the memory, so a tap made while the other element
        // runs is still sent afterwards.
        if (!cts && prevCts)
            ditLatch = false;
        if (dsr && !prevDsr)
            dahLatch = dahMem = true;
        if (!dsr && prevDsr)
            dahLatch = false;
    }
    prevCts = cts;
    prevDsr = dsr;
}

// Each pass handles one state: kIdle queues an element with its gap, kStart keys it, kTiming waits
// for its end, and kNext goes on with the queue or back to idle. Lines are polled between passes,
// so a paddle pressed during a mark is noticed.
void TComInThrd2::Run()
{
    enum { kIdle, kStart, kTiming, kNext };
    int state = kIdle;
    int current = 0;
    bool ditTurn = false;
    fifo.Reset();
    while (!Terminated()) {
        ditMs = PaddleDitMs(host_.SpeedCaption());
        dahMs = 3 * ditMs;
        ReadLines();
        switch (state) {
        case kIdle:
            // The turn flips on each idle pass: with both paddles closed dits and dahs alternate,
            // while a single closed paddle may wait one extra pass for its turn.
            if (!host_.Key2Straight())
                ditTurn = !ditTurn;
            if (ditTurn && (ditLatch || ditMem)) {
                fifo.Push(1);
                fifo.Push(3);
                state = kStart;
                lastElement = 1;
            } else if (!ditTurn && (dahLatch || dahMem)) {
                fifo.Push(2);
                fifo.Push(3);
                state = kStart;
                lastElement = 2;
            }
            if (straight && state != kStart) {
                fifo.Push(4);
                state = kStart;
            }
            break;
        case kStart:
            if (!host_.Idle() && host_.StopPlayWhenKey())
                host_.StopSending();
            if (fifo.Pop(current) != 0) {
                state = kNext;
                break;
            }
            // The gap (3) is timed from this stamp too, but makes no key call.
            stamp = clock_.timeMs();
            if (current == 1 || current == 2) {
                if (host_.HasPluginThread())
                    host_.PostPlugin(current == 1 ? UM_PLG_KEY2_DIT : UM_PLG_KEY2_DAH, static_cast<int>(stamp), 0);
                host_.KeyDown(0, 0);
                keyHeld = true;
            } else if (current == 4) {
                host_.KeyDown(0, 0);
                keyHeld = true;
            }
            state = kTiming;
            break;
        case kTiming: {
            const std::uint32_t elapsed = clock_.timeMs() - stamp;
            if ((current == 1 && elapsed > static_cast<std::uint32_t>(ditMs)) ||
                (current == 2 && elapsed > static_cast<std::uint32_t>(dahMs))) {
                host_.KeyUp(0, 0);
                keyHeld = false;
                state = kNext;
            } else if (current == 3 && elapsed > static_cast<std::uint32_t>(ditMs)) {
                // The memory of the element just sent is dropped at the end of its gap, unless its
                // paddle is still closed. When both paddles are released during a dah, dahMem goes
                // here but ditMem is still set from the press, so one more dit follows.
                state = kNext;
                if (lastElement == 1 && !ditLatch)
                    ditMem = false;
                if (lastElement == 2 && !dahLatch)
                    dahMem = false;
            } else if (current == 4 && !straight) {
                // The key stays down 5 ms longer than the contact, and no lines are read
                // meanwhile.
                WaitQuarterMs(20);
                host_.KeyUp(0, 0);
                keyHeld = false;
                state = kNext;
            }
            break;
        }
        case kNext:
            if (fifo.IsEmpty()) {
                current = 0;
                state = kIdle;
            } else {
                state = kStart;
            }
            break;
        }
        WaitQuarterMs(1);
    }
    // A key-down held when the thread ends is released.
    if (keyHeld.exchange(false))
        host_.KeyUp(0, 0);
}
