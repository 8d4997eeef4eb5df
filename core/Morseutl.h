// The Morse alphabet of the program and the arithmetic that turns speeds,
// characters and durations into dot units.
//
// MorseCodeTable is constant. MorseLengthTable is filled once by
// BuildMorseLengths at start-up, before any worker thread exists, and only
// read afterwards, so every thread reads both without a lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// One entry per Windows-1252 code (index = the character as unsigned byte).
// Elements are read from bit 7 down, 1 a dah and 0 a dit; the lowest set bit
// is a stop marker, not an element, so a code has at most seven elements.
// 0x00: no Morse code. 0x01: the error sign, eight dits (only '&').
extern const std::array<unsigned char, 256> MorseCodeTable;

// Dot units each code's elements occupy, without a gap after the last one.
extern std::array<unsigned char, 256> MorseLengthTable;

inline constexpr unsigned char MorseErrorSign = 0x01;

void BuildMorseLengths();

// The dot unit [ms] at a speed [wpm]: 60000 / (wpm * 50), truncated. Speeds
// outside 1..1200 are taken as 1 or 1200, so the unit is never 0.
int MorseUnitMs(int wpm);

// Whole dot units in a duration [ms] at a speed [wpm] (clamped as above).
int MorseMsToUnits(int ms, int wpm);

// Dot units a character takes with the gap that follows it: the word gap for
// a blank or a line feed, else the character's length plus the letter gap.
int MorseCharUnits(unsigned char ch, int interCharSpace, int interWordSpace);

// The same with the spacing [dot units] of the current settings, read at each
// call (see SetMorseSpacing).
int MorseCharUnits(unsigned char ch);

// The owner of the settings publishes the letter and word gaps here whenever
// they change; until then they are 3 and 7. Any thread may call it.
void SetMorseSpacing(int interCharSpace, int interWordSpace);

// "hh:mm'ss''" (each part at least two digits) of a duration [s].
void FormatDuration(int seconds, std::string &out);

// "<MiB>.<KiB left over> Mb": the part after the point counts whole
// kibibytes (0..1023), it is not a decimal fraction.
void FormatMegabytes(std::string &out, std::int64_t bytes);
