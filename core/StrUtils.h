// Plain string helpers on Windows-1252 byte strings: cutting a text at a
// separator and replacing a pattern. They report nothing beyond their count;
// only an out-of-memory exception can leave them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Clears list and fills it with the pieces of text cut at every separator;
// empty pieces count, and the last piece runs to the end of the text (so
// "a|b|" gives a, b and an empty piece, and "" gives one empty piece).
// A null text is an empty text; an empty separator gives the whole text as
// one piece. Returns the number of pieces.
int Split(const char *text, std::vector<std::string> &list, const std::string &separator);
int Split(const std::string &text, std::vector<std::string> &list, const std::string &separator);

// Replaces the first occurrence of pattern in target (case-sensitive).
// Returns 1 when it replaced, 0 when an empty pattern or target found nothing.
int Sub(const std::string &pattern, const std::string &replacement, std::string &target);

// Replaces until pattern no longer occurs, each time searching the changed
// text from its start, so occurrences that a replacement creates are replaced
// too ("  " by " " squeezes any run of blanks). Returns the count.
// A replacement that holds the pattern would never end: it replaces each
// occurrence of the original text once, left to right, instead. Other
// replacements not shorter than the pattern stop after a bound of steps
// (at least the square of the text's length for one of the same length).
int GSub(const std::string &pattern, const std::string &replacement, std::string &target);

// LF line ends become CR LF, as the program's text files have them.
std::string ToCrLf(std::string_view text);
