// Real-time scheduling for the threads that time key elements. Asked for in
// this order: SCHED_FIFO through pthread (allowed for root or within
// RLIMIT_RTPRIO), then the desktop's real-time broker over the system D-Bus
// (RealtimeKit, when the bus and libdbus are there), then a raised nice value.
// Never fails: the result only says what the calling thread got.
#pragma once

#include <string>

namespace vyr {

enum class SchedulingClass { Fifo, RealtimeKit, Nice, Normal };

struct SchedulingResult {
    SchedulingClass kind = SchedulingClass::Normal;
    int value = 0; // FIFO or broker priority, or the nice value
    // "SCHED_FIFO 20", "rtkit 20", "nice -5" or "normal".
    std::string Text() const;
};

// Calling thread: asks for real-time scheduling at priority fifoPriority
// (1..99); no exception, no message.
SchedulingResult RequestRealTimeScheduling(int fifoPriority);

} // namespace vyr
