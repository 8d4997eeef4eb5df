/*
 * Counts 10 ms ticks for the two break-in timeouts and reports a timeout only on the tick where
 * its count reaches the limit.
 */
#include "mainwin/Breakin.h"

int TBreakin::TickPtt(int keyOutPtt, bool portOpen)
{
    if (keyOutPtt == 0 || keyDown_.load())
        return 0;
    // Counts on past 40 without effect until the next key change.
    const int ticks = pttHangTicks.fetch_add(1) + 1;
    // Equality makes this report once per key change; a port closed on that tick drops nothing.
    if (ticks == kPttHangTicks && portOpen && (keyOutPtt == 1 || keyOutPtt == 2))
        return keyOutPtt;
    return 0;
}

bool TBreakin::TickDecoder(std::atomic<int> &decoderSilenceTicks, bool noLocalDecode)
{
    if (decoderSilenceTicks.load() == 0)
        return false;
    const int ticks = decoderSilenceTicks.fetch_add(1) + 1;
    if (ticks != kDecoderFlushTicks)
        return false;
    decoderSilenceTicks.store(0);
    return !noLocalDecode;
}
