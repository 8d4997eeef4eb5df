/*
 * Turns paddle and straight-key contacts into timed key-down and key-up calls on the host. Post
 * only records contact states and counts closings in atomics; the keyer thread's Run polls them,
 * sends each element followed by a gap, and does all the waiting. Commands such as stop and speed
 * change travel separately through TKAEvent, which holds one command at a time, and the waits look
 * for a stop so that a long element can be cut short.
 */
#include "engine/Keyeractions.h"

#include "core/Fconfig.h"
#include "core/Morseutl.h"
#include "engine/EngineMessages.h"
#include "platform/RealTime.h"

#include <algorithm>

// The clamp keeps the speed handed to MorseUnitMs within 5 to 200; a caption that yields 0 is
// treated as 5.
int PaddleDitMs(std::string_view speedCaption)
{
    return MorseUnitMs(std::clamp(TMainConfig::SpeedValue(speedCaption), 5, 200));
}

// ---------------------------------------------------------------- paddle state

int TKeyerEvent::Post(int code)
{
    if (!alive.load())
        return 0;
    const bool modeB = iambicB.load();
    // The B memory of the element this contact sends under the inversion now.
    auto closeB = [this, modeB](bool sendsDit) {
        if (modeB)
            (sendsDit ? ditClosingsB : dahClosingsB).fetch_add(1);
    };
    switch (code) {
    case kiDitDown:
        ditDown.store(true);
        // ditDown holds the raw contact, while the closing is counted for the element it sends:
        // with paddleInv set, a press of the dit contact adds to dahClosingsB.
        closeB(!paddleInv.load());
        break;
    case kiDitUp:
        ditDown.store(false);
        break;
    case kiDahDown:
        dahDown.store(true);
        closeB(paddleInv.load());
        break;
    case kiDahUp:
        dahDown.store(false);
        break;
    case kiStraightDown:
        straightDown.store(true);
        break;
    case kiStraightUp:
        straightDown.store(false);
        break;
    default:
        break;
    }
    return 0;
}

void TKeyerEvent::ReleaseAll()
{
    ditDown.store(false);
    dahDown.store(false);
    straightDown.store(false);
    // The seen counts catch up with the closing counts, so no B memory outlives the release.
    ditSeenB.store(ditClosingsB.load());
    dahSeenB.store(dahClosingsB.load());
}

int TKAEvent::Signal(int cmd)
{
    if (!valid)
        return 0;
    // The command is stored before the handle is set, so a thread that finds the handle set reads
    // this command or a later one. A second Signal before the first is read replaces it.
    command.store(cmd);
    handle.set();
    vyr::kickThread(waiter_.load());
    return 0;
}

// ---------------------------------------------------------------- keyer thread

TEKActions::TEKActions(IManualKeyingHost &host, TKAEvent &kaEvent, TKeyerEvent &keyerEvent, vyr::IClock &clock,
                       bool realTime)
    : host_(host), kaEvent_(kaEvent), keyerEvent_(keyerEvent), clock_(clock), timer_(clock), realTime_(realTime)
{
    SetName("ExternKeyer");
    SetPriority(vyr::tpHigher);
}

TEKActions::~TEKActions()
{
    Terminate();
    vyr::kickThread(ThreadID());
    WaitFor();
}

void TEKActions::Execute()
{
    vyr::useFineTimerResolution();
    if (realTime_)
        host_.Trace("ExternKeyer scheduling: " + vyr::RequestRealTimeScheduling(30).Text());
    Run();
}

void TEKActions::ProcessMessages()
{
    vyr::Msg m{};
    while (vyr::peekMessage(m, 0, 0, true)) {
    }
}

void TEKActions::ReadSpeed()
{
    ditMs.store(PaddleDitMs(host_.SpeedCaption()));
}

bool TEKActions::StopAsked() const
{
    // The handle is only looked at, not reset, so Run still finds the stop command and acts on it.
    return Terminated() || (kaEvent_.handle.isSet() && kaEvent_.command.load() == kaStop);
}

bool TEKActions::WorkPending() const
{
    const TKeyerEvent &k = keyerEvent_;
    if (k.straightDown.load())
        return true;
    // In straight-key mode a paddle counts as work only when its contact differs from what is
    // keyed; otherwise a held paddle would keep Run spinning without its 1 ms rest.
    if (host_.StraightKeyMode())
        return paddleStraightDown_ != (k.ditDown.load() || k.dahDown.load());
    return k.DitMem() || k.DitMemB() || k.DahMem() || k.DahMemB();
}

void TEKActions::Run()
{
    kaEvent_.SetWaiter(vyr::currentThreadId());
    running.store(true);
    keyDown.store(false);
    chained_ = false;
    try {
        ReadSpeed();
        while (!Terminated()) {
            // At rest the state is polled every millisecond; with an element
            // due the next one starts on the last one's deadline.
            if (!WorkPending() && !kaEvent_.handle.isSet()) {
                chained_ = false;
                clock_.waitUntil(clock_.monotonicNs() + 1000000, true);
                ProcessMessages();
            }
            if (kaEvent_.handle.isSet()) {
                // Resetting before loading means a Signal that arrives in between sets the handle
                // again and at worst causes one more pass; the other order could lose its command.
                kaEvent_.handle.reset();
                const int cmd = kaEvent_.command.load();
                if (cmd == kaSpeedChanged) {
                    ReadSpeed();
                    if (host_.HasPluginThread())
                        host_.PostPlugin(UM_PLG_SPEED_SET, host_.SpeedPosition(), host_.ToneFreq());
                } else if (cmd == kaStop) {
                    Key(false, 0, 0);
                    break;
                }
                continue;
            }
            TKeyerEvent &k = keyerEvent_;
            if (k.straightDown.load()) {
                if (!host_.Idle() && host_.StopPlayWhenKey())
                    host_.StopSending();
                Key(true, 0, 0);
                chained_ = false;
                // A key held for ever must not keep the thread from ending.
                while (k.straightDown.load() && !StopAsked())
                    WaitQuarterMs(20);
                Key(false, 0, 0);
                // A hand-keyed mark has no planned end, so the next element must start from the
                // present time, not from the last 5 ms polling deadline.
                chained_ = false;
            }
            if (host_.StraightKeyMode()) {
                const bool closed = k.ditDown.load() || k.dahDown.load();
                if (!paddleStraightDown_ && closed) {
                    if (!host_.Idle() && host_.StopPlayWhenKey())
                        host_.StopSending();
                    Key(true, 0, 0);
                    paddleStraightDown_ = true;
                } else if (paddleStraightDown_ && !closed) {
                    Key(false, 0, 0);
                    paddleStraightDown_ = false;
                }
                continue;
            }
            if (paddleStraightDown_) {
                // "Double" chosen while a paddle keyed as a straight key.
                Key(false, 0, 0);
                paddleStraightDown_ = false;
            }
            // With both paddles held, one pass sends dit, gap, dah, gap. At a ditMs of 60 that is
            // 60 + 60 + 180 + 60 = 360 ms.
            if (k.DitMem() || k.DitMemB()) {
                SendElement(elDit);
                SendElement(elGap);
                // The mark is taken before the paddle is tested, so a closing counted after it is
                // not covered by the clear below.
                const std::uint32_t mark = k.DitMarkB();
                if (!k.DitMem())
                    k.ClearDitMemB(mark);
            }
            if (StopAsked())
                continue;
            if (k.DahMem() || k.DahMemB()) {
                SendElement(elDah);
                SendElement(elGap);
                const std::uint32_t mark = k.DahMarkB();
                if (!k.DahMem())
                    k.ClearDahMemB(mark);
            }
        }
    } catch (...) {
    }
    // An exception swallowed above also ends up here, so the key is not left down when the thread
    // leaves.
    if (keyDown.load())
        Key(false, 0, 0);
    running.store(false);
    timer_.cancel();
}

int TEKActions::Key(bool on, int element, int mode)
{
    if (on)
        host_.KeyDown(element, mode);
    else
        host_.KeyUp(element, mode);
    keyDown.store(on);
    ProcessMessages();
    return 0;
}

void TEKActions::SendElement(Element e)
{
    // The unit is fixed for the whole element. With ditMs at 60 it is 240, and a dah waits 720
    // quarter milliseconds, or 180 ms.
    const int unitQ = ditMs.load() * 4; // [1/4 ms]
    if (StopAsked())
        return;
    switch (e) {
    case elDit:
        if (host_.HasPluginThread())
            host_.PostPlugin(UM_PLG_PADDLE_DIT, unitQ, 0);
        Key(true, 1, 0);
        WaitQuarterMs(unitQ);
        // This also runs when a stop cut the wait short, which is what releases the key in
        // mid-element.
        Key(false, 0, 0);
        break;
    case elDah:
        if (host_.HasPluginThread())
            host_.PostPlugin(UM_PLG_PADDLE_DAH, 3 * unitQ, 0);
        Key(true, 2, 0);
        WaitQuarterMs(3 * unitQ);
        Key(false, 0, 0);
        break;
    case elGap:
        WaitQuarterMs(unitQ);
        break;
    }
}

int TEKActions::WaitQuarterMs(int n)
{
    if (n < 0) {
        chained_ = false;
        host_.ShowMessage("00007");
        return -1;
    }
    const std::int64_t now = clock_.monotonicNs();
    // A chained wait counts from the previous deadline instead of from now, so small wake-up
    // delays do not add up. If a dit was due to end at 60 ms and ended at 60.1, its 60 ms gap
    // still ends at 120, as long as the delay is within kCatchUpNs; beyond that, timing restarts
    // from now.
    const std::int64_t start = (chained_ && now <= lastDeadlineNs_ + kCatchUpNs) ? lastDeadlineNs_ : now;
    lastDeadlineNs_ = start + n * kQuarterMsNs;
    chained_ = true;
    timer_.setAbsoluteNs(lastDeadlineNs_);
    for (;;) {
        ProcessMessages();
        if (StopAsked()) {
            // The deadline was not reached, so nothing may be chained to it. The return value is
            // still 0, and callers learn of the stop through StopAsked.
            chained_ = false;
            break;
        }
        const std::int64_t left = lastDeadlineNs_ - clock_.monotonicNs();
        if (left <= 0)
            break;
        if (left <= 1000000) {
            // The last stretch sleeps on the deadline itself, so the edge is
            // not late by a message wait's wake-up.
            clock_.waitUntil(lastDeadlineNs_, false);
            break;
        }
        if (timer_.waitMessageAware(1) == vyr::WaitResult::Signalled)
            break;
    }
    return 0;
}
