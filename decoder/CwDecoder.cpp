/*
 * Collects mark and space lengths into a short event list and turns finished letters into text.
 * AddRun first folds runs that are too short into their neighbours, then AddEvent stores the
 * result. Classify gives each pending event a class from the dot length and calls Decode at gaps,
 * which moves the consumed events out of the list and appends characters to the text. The dot
 * length either comes from pairs of neighbouring marks or is derived from the fixed speed, and
 * event list, dot length and text are shared by these steps without any locking.
 */
#include "decoder/CwDecoder.h"

#include "core/Morseutl.h"

#include <algorithm>
#include <climits>

namespace {

// Marks from 16 to 1299 units take part in the dot estimate.
bool InEstimateRange(int ms)
{
    return ms >= 16 && ms <= 1299;
}

// Pairs put after the table's own patterns, replacing what is there.
struct ExtraPattern {
    const char *pattern;
    const char *text;
};
const ExtraPattern kExtraPatterns[] = {
    {"..-..", "\xE9"}, {".-..-", "\xE8"}, {"-.-..", "\xE7"},  {".--.-", "\xE0"},
    {"..--", "\xFC"},  {".--.-.", "@"},   {"-....-", "-"},    {"........", "error"},
    {"......", "5"},   {"-.....", "6"},   {"-.-.--.-", "CQ"},
};

} // namespace

TCWDecoder::TCWDecoder()
{
    BuildPatternTable();
}

void TCWDecoder::BuildPatternTable()
{
    patterns.Clear();
    // Increasing codes: where several share a pattern the highest wins, so
    // letters decode as lower case.
    for (int c = 32; c <= 127; ++c) {
        // The lowest set bit ends the code; the bits above it, from bit 7 down, are the elements,
        // 1 for a dash. 0x60 = 01100000 gives "." from bit 7, "-" from bit 6 and stops at bit 5:
        // ".-". That leaves room for seven elements, so the eight-element patterns can come only
        // from the extra list.
        const unsigned b = MorseCodeTable[c];
        // 0 has no end marker, and 1 would read as seven dots.
        if (b <= 1)
            continue;
        std::string pattern;
        for (int bit = 7; bit >= 0; --bit) {
            if ((b & ((1u << bit) - 1u)) == 0) // the end marker: no lower bit set
                break;
            pattern += (b & (1u << bit)) ? '-' : '.';
        }
        patterns.Put(pattern, std::string(1, static_cast<char>(c)));
    }
    for (const auto &p : kExtraPatterns)
        patterns.Put(p.pattern, p.text);
}

std::string TCWDecoder::Lookup(const std::string &pattern) const
{
    std::string value;
    patterns.Get(pattern, value);
    return value;
}

void TCWDecoder::SetWpm(int speedWpm)
{
    // Both limits protect integer divisions: 0 wpm would divide by zero in ClassifyPass, and above
    // 1200 wpm 60000 / (wpm * 50) would give a dot length of 0, by which Classify divides.
    wpm = std::clamp(speedWpm, 1, 1200);
}

void TCWDecoder::AddEvent(int level, int ms)
{
    level = level != 0 ? 1 : 0;
    ms = std::max(ms, 0);
    if (count > 0 && events[count - 1].level == level) {
        int32_t &last = events[count - 1].ms;
        last = ms > INT32_MAX - last ? INT32_MAX : last + ms;
        return;
    }
    // A same-level run still lengthens the last event of a full list, since the merge above
    // returns first. The limit equals the one at which Classify forces a decode.
    if (count < kMaxEvents - 1) {
        events[count].level = static_cast<uint8_t>(level);
        events[count].ms = ms;
        events[count].mark = 0;
        ++count;
    }
}

namespace {

// Needs a >= 0, otherwise INT32_MAX - a itself overflows; AddRun passes lengths already raised to
// at least 0.
int32_t SaturatedSum(int32_t a, int32_t b)
{
    return b > INT32_MAX - a ? INT32_MAX : a + b;
}

} // namespace

// Short runs wait in held, summed per level, until a run of at least minMs shows where their time
// belongs. No time is lost between two long runs. Returns true when a space was passed on to
// AddEvent, be it this run or one built from held pieces.
bool TCWDecoder::AddRun(int level, int ms, int minMs)
{
    level = level != 0 ? 1 : 0;
    ms = std::max(ms, 0);
    if (ms < minMs) {
        if (count > 0)
            held[level] = SaturatedSum(held[level], ms);
        return false;
    }
    bool spaceAdded = level == 0;
    if (held[0] + static_cast<int64_t>(held[1]) > 0 && count > 0) {
        const int last = events[count - 1].level;
        const int other = 1 - last;
        const int32_t stretch = SaturatedSum(held[0], held[1]);
        if (level != last) {
            // The level changes, so each held sum joins its own side: mark 180, space 6, mark 4,
            // space 200 becomes mark 184, space 206.
            AddEvent(last, held[last]);
            ms = SaturatedSum(ms, held[level]);
        } else if (held[other] >= minMs && 2LL * held[other] >= stretch) {
            // Same level on both sides, but the pieces of the other level reach minMs and make up
            // at least half the stretch, so it counts as a real event. With minMs 10, held spaces
            // 6 + 6 and a held mark of 4 give one space of 16.
            AddEvent(other, stretch);
            spaceAdded = spaceAdded || other == 0;
        } else {
            AddEvent(last, stretch);
        }
    }
    held[0] = held[1] = 0;
    AddEvent(level, ms);
    return spaceAdded;
}

void TCWDecoder::Classify()
{
    // The first new estimate of a pass starts the pass over once, so that the
    // events before it are not classified with the old dot length and then
    // decoded together with the ones after it.
    if (ClassifyPass(true))
        ClassifyPass(false);
    if (autoSpeed)
        wpm = 60000 / (ditMs * 50);
    if (count >= kMaxEvents - 1) {
        Decode();
        ResetTiming();
    }
}

bool TCWDecoder::ClassifyPass(bool mayRestart)
{
    int current = 0, previous = 0;
    bool changed = false;
    for (int i = 0; i < count; ++i) {
        TDecodeEvent &e = events[i];
        if (autoSpeed) {
            if (e.level == 1)
                current = e.ms;
            // Index 2 is the first that can complete mark, space, mark. A space leaves current
            // unchanged, so previous has caught up with the last mark by the time the next one
            // arrives.
            if (i >= 2 && InEstimateRange(current) && InEstimateRange(previous)) {
                int longer = 0, shorter = 0;
                if (current >= 2 * previous && current <= 4 * previous) {
                    longer = current;
                    shorter = previous;
                } else if (previous >= 2 * current && previous <= 4 * current) {
                    longer = previous;
                    shorter = current;
                }
                if (longer != 0) {
                    // A dash is three dots, so both marks give a dot length and the mean is taken:
                    // 300 and 90 give (100 + 90) / 2 = 95.
                    const int estimate = (longer / 3 + shorter) / 2;
                    estimated = true;
                    if (mayRestart && !changed && estimate != ditMs) {
                        ditMs = estimate;
                        return true;
                    }
                    ditMs = estimate;
                    changed = true;
                }
            }
            previous = current;
        } else {
            ditMs = 60000 / (wpm * 50);
        }

        if (e.level == 1) {
            const int m = e.ms;
            // A mark of exactly two dots meets both tests and becomes a dot because this one comes
            // first. With a dot of 60, 30 to 120 is "." and 121 upwards is "-".
            if (m >= ditMs / 2 && m <= 2 * ditMs)
                e.mark = '.';
            else if (m >= 2 * ditMs)
                e.mark = '-';
            else
                e.mark = 0;
            continue;
        }

        const int g = e.ms;
        // Taken before Decode below, which changes both count and i.
        const bool isLast = i == count - 1;
        if (3LL * g <= 2LL * ditMs || g >= 2 * ditMs) {
            e.mark = g < 4 * ditMs ? '/' : 'X';
            // A letter or word gap shows the letter before it once the dot
            // length is known (always with a fixed speed).
            if (changed || !autoSpeed) {
                const int consumed = Decode();
                // The gap just marked is consumed at the least, so the scan goes on at the new
                // front of the list. Decode can also reach a later gap still marked by an earlier
                // pass; i - consumed then falls below -1 and has to be limited.
                i = std::max(-1, i - consumed);
            }
        } else {
            e.mark = ' ';
        }
        if (flush && isLast) {
            Decode();
            ResetTiming();
        }
    }
    return false;
}

int TCWDecoder::Decode()
{
    if (count == 0)
        return 0;
    int end = 0;
    for (int j = count - 1; j >= 1; --j) {
        if (events[j].mark == '/' || events[j].mark == 'X') {
            end = j;
            break;
        }
    }
    // Without a gap end stays 0 and one event still goes, so a full list gets room again.
    const int consumed = end + 1;

    std::string pattern, out;
    for (int j = 0; j < consumed; ++j) {
        const char m = events[j].mark;
        if (m == '.' || m == '-') {
            pattern += m;
        } else if (m == '/' || m == 'X') {
            if (!pattern.empty()) {
                std::string value;
                out += patterns.Get(pattern, value) >= 0 ? value : "(" + pattern + ")";
                pattern.clear();
            }
            // One blank between words, also across decodes; none at the start.
            if (m == 'X' && !(out.empty() ? endsInBlank : out.back() == ' '))
                out += ' ';
        }
    }
    for (size_t p; (p = out.find("  ")) != std::string::npos;)
        out.erase(p, 1);
    text += out;
    // An empty result keeps the old state, so a word gap in a later decode still knows whether a
    // blank is due.
    if (!out.empty())
        endsInBlank = out.back() == ' ';

    std::copy(events + consumed, events + count, events);
    std::fill(events + count - consumed, events + count, TDecodeEvent{});
    count -= consumed;
    return consumed;
}
