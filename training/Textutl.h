// Text clean-ups and text files of the keyboard page and the text generator.
// Texts are Windows-1252 bytes. Pure functions, any thread.
#pragma once

#include "core/StrUtils.h" // ToCrLf, with the text files

#include <cstdint>
#include <string>
#include <string_view>

class TCWContext;

// Replaces the accented letters, typographic quotes and dashes of the fixed
// table by plain characters (œ becomes "oe"); every other byte stays. One
// pass over the text. Returns 0.
int RemoveAccents(std::string &text);
// The same on UTF-8 text, as the editor holds it: characters outside
// Windows-1252 pass unchanged.
void RemoveAccentsUtf8(std::string &utf8);

// Joins the text into one line: a word hyphenated at a line end is joined,
// CR LF becomes a blank, other CR and LF go, runs of blanks become one blank,
// then tabs become blanks. Linear in the text. Every pattern is ASCII, so
// UTF-8 text is treated alike.
void RemoveLineBreaks(std::string &text);

// The largest text file the keyboard page loads [bytes].
inline constexpr std::int64_t kMaxTextFileBytes = 16 * 1024 * 1024;

enum class TextLoad { Ok, CannotOpen, Nothing };
// Reads a whole file as Windows-1252 bytes up to its first NUL byte.
// CannotOpen: missing, unreadable or larger than kMaxTextFileBytes.
// Nothing: empty, or a read failure part-way.
TextLoad LoadTextFile(const std::string &path, std::string &text);

// The characters of a UTF-8 text that Windows-1252 cannot hold, each once,
// in order of first appearance, as UTF-8.
std::string UnmappableCharacters(std::string_view utf8);

// The sending time [ms] of a text with the context as it stands (speed,
// gaps, macros, voice): the context's text is pointed at the given text only
// while it is measured. No event list is built, so a long text costs time,
// not memory.
std::int64_t TextDurationMs(TCWContext &context, const std::string &text);
