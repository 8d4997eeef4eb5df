// The timing classifier: turns a stream of mark and space lengths into text.
// It keeps the pending events, estimates the dot length from pairs of marks
// (or takes it from a fixed speed), classifies every event and turns each
// finished letter into characters through a pattern table built from the
// Morse table.
//
//   mark m:   m < dit/2: ignored | dit/2 <= m <= 2 dit: "." | m > 2 dit: "-"
//   space g:  g <= 2/3 dit: "/" | 2/3 dit < g < 2 dit: " " (inside a letter)
//             2 dit <= g < 4 dit: "/" (letter gap) | g >= 4 dit: "X" (word gap)
//
// Units: the lengths are milliseconds (key path) or one-millisecond blocks
// (sound path). Plain object, no threads inside; only the decoder thread
// calls it. All memory except the text is allocated at creation.
#pragma once

#include "core/ListeAssoc.h"

#include <cstdint>
#include <string>

struct TDecodeEvent {
    uint8_t level = 0; // 1 mark, 0 space
    int32_t ms = 0;    // length [ms]
    char mark = 0;     // class: 0 none, '.', '-', ' ', '/', 'X'
};

class TCWDecoder {
public:
    static constexpr int kMaxEvents = 1024; // at most kMaxEvents - 1 in use
    static constexpr int kStartDitMs = 150; // 8 wpm

    // Builds the pattern table from the program's Morse table.
    TCWDecoder();

    void BuildPatternTable();
    // Appends a mark (level 1) or space (0) of ms, or lengthens the last
    // event when it has the same level. Full lists drop the event.
    void AddEvent(int level, int ms);
    // A noise burst inside a gap, or a dropout inside a mark, must not
    // become an element or a gap: a run shorter than minMs is counted as
    // part of the event before it (of the other level), and the run after
    // it then lengthens that event too. With no event before it (the start,
    // or right after a decoded gap) it is dropped. Returns true when the run
    // was taken this way; false when it is to be added as it is.
    //   mark 180 | space 6 | mark 170   ->   mark 356
    bool AbsorbShortRun(int level, int ms, int minMs);
    // Classifies every pending event; decodes finished letters into the text.
    void Classify();
    // Decodes the events up to the last letter or word gap; returns how many
    // events it consumed.
    int Decode();
    // Back to the start dot length (150); events, text and speed stay.
    void ResetTiming()
    {
        ditMs = kStartDitMs;
        estimated = false;
    }
    // The dot length has been estimated from the signal since the start or
    // the last reset.
    bool HasDotEstimate() const { return estimated; }

    const std::string &GetText() const { return text; }
    int TextLength() const { return static_cast<int>(text.size()); }
    void ClearText() { text.clear(); }
    int GetDitMs() const { return ditMs; }
    int GetWpm() const { return wpm; }

    bool AutoSpeed() const { return autoSpeed; }
    void SetAutoSpeed(bool on) { autoSpeed = on; }
    // The fixed speed used without automatic speed; 1..1200 wpm.
    void SetWpm(int speedWpm);
    // Set while a flush is classified: the last space ends the letter and the
    // timing starts over.
    void SetFlush(bool on) { flush = on; }

    int Count() const { return count; }
    const TDecodeEvent &Event(int i) const { return events[i]; }
    // The decoded text of a pattern of "." and "-", or empty when unknown.
    std::string Lookup(const std::string &pattern) const;
    int PatternCount() const { return patterns.Count(); }

private:
    bool ClassifyPass(bool mayRestart);

    TDecodeEvent events[kMaxEvents];
    int count = 0;
    TListeAssoc patterns;    // Morse pattern -> text
    int ditMs = kStartDitMs; // dot length [event units]
    std::string text;        // decoded, not yet shown
    bool endsInBlank = true; // the decoded text so far ends with a blank (or is empty)
    bool flush = false;
    bool autoSpeed = true;
    bool estimated = false; // ditMs was estimated since the last reset
    int wpm = 18;           // [words per minute]
};
