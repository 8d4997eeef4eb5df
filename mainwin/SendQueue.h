// The main window's send queue: texts waiting for the keying thread, first
// in first out, each with its TObjCW. GUI thread only; the keying thread
// gets copies of the head through its host.
#pragma once

#include "engine/ManipHost.h"

#include <deque>
#include <string>

class TSendQueue {
public:
    struct Line {
        std::string text;
        TObjCW obj;
    };

    // Appends a line; returns the new count.
    int Append(const std::string &text, const TObjCW &obj);
    // Removes every line.
    void Clear() { lines_.clear(); }
    // Backspace while typing: the last line goes only when more than one is
    // queued (the first may already be in the keying thread's hands).
    bool RemoveLastOfSeveral();
    // The keying thread finished the head: drops it. Returns the count left,
    // or -1 when the queue was already empty (after a stop).
    int DropHead();

    int Count() const { return static_cast<int>(lines_.size()); }
    bool Empty() const { return lines_.empty(); }
    const Line &Head() const { return lines_.front(); }
    const Line &At(int i) const { return lines_[static_cast<std::size_t>(i)]; }

private:
    std::deque<Line> lines_;
};
