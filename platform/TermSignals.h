// SIGTERM, SIGINT and SIGHUP turned into a readable descriptor, so the event
// loop can close the main window through its normal shutdown instead of
// dying in the signal handler; SIGPIPE ignored, so a write to a pipe whose
// reader has gone is a failed write. Install once, from the main thread,
// before other threads.
#pragma once

namespace vyr {

class TermSignals {
public:
    // Installs the handlers. False when the pipe or a handler cannot be set.
    static bool install();
    // Turns readable when a signal came; -1 before install().
    static int fd();
    // Empties the pipe; returns the last signal number taken (0 if none).
    static int take();
};

} // namespace vyr
