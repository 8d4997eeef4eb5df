// The priorities of long GUI operations. Work that should give way to the
// keying (the text clean-ups, the MIDI conversion) runs on a thread of its
// own at the lowest priority, which needs no right and no way back. A
// priority change of the calling thread (normal while rendering) is made
// only when it can be undone: an unprivileged process may lower its
// priority but never raise it back, and one operation must not leave the
// program slow for the rest of the session. Linux nice values are per thread.
#pragma once

#include <functional>

inline constexpr int kNiceIdle = 19;
inline constexpr int kNiceNormal = 0;

// Runs work on a new thread at nice kNiceIdle and returns when it has run;
// an exception it throws is rethrown here. On the GUI thread the wait keeps
// the dispatcher turning (posted events, Synchronize calls; no user input).
// work must not touch widgets.
void RunAtIdlePriority(const std::function<void()> &work);

class TPriorityScope {
public:
    // Sets the calling thread's nice value when the old one can be set
    // again afterwards; otherwise changes nothing.
    explicit TPriorityScope(int niceValue);
    // Gives the old value back.
    ~TPriorityScope();
    TPriorityScope(const TPriorityScope &) = delete;
    TPriorityScope &operator=(const TPriorityScope &) = delete;

    bool Changed() const { return changed; }

private:
    int oldNice = 0;
    bool changed = false;
};
