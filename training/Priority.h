// The process priority changes that long GUI operations ask for (normal
// while rendering, idle while converting), made only when they can be
// undone: an unprivileged process may lower its priority but never raise
// it back, and one conversion must not leave the program slow for the rest
// of the session. Calling thread only (Linux nice values are per thread).
#pragma once

inline constexpr int kNiceIdle = 19;
inline constexpr int kNiceNormal = 0;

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
