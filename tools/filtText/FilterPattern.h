// One pattern of the word filter: a POSIX extended regular expression,
// matched against words in lower case by RE2, whose time grows with the
// length of the word and never with the shape of the pattern.
//
// The pattern selects what the C library's regcomp (REG_EXTENDED|REG_ICASE,
// C locale) selected when the filter ran on it: the dictionaries are
// Windows-1252 bytes, so RE2 reads pattern and words as Latin-1, one byte
// one character. Accented letters in the pattern are put in lower case as
// the words are; ASCII letters match without case, classes such as
// "[[:alpha:]]", "\w" and "\b" hold ASCII only, as in the C locale. The
// translation writes letters in lower case and every bracket expression as
// the set of bytes it matches, and RE2 matches with case. A backslash
// inside a bracket expression is a plain character, "[=a=]" and "[.a.]" of
// one character are that character, "{,n}" is "{0,n}".
// Refused as invalid: a backslash before a digit (back-references), before
// a letter other than w W s S b B, "\<", "\>", "\`" and "\'", a ')' without
// its '(', a '{' that starts no count, a repeated anchor, counts above 255
// (or above 1000 once multiplied by the counts around them), and a pattern
// whose compiled form passes the memory budget; and what the C library
// refuses (an unknown class name, a range that runs backwards...).
// Pure functions and plain objects, any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

// The memory budget that bounds the compiled form of a pattern: about
// 30000 steps, which compile in a fraction of a second.
constexpr std::size_t kPatternMemoryBytes = 512u << 10;
// The memory RE2 may use to match one pattern, its compiled form and the
// cache of states it builds while it reads the words. A state of a large
// pattern takes up to a few hundred kilobytes; with room for too few of
// them RE2 falls back to a walk that costs the size of the pattern per
// word (minutes on the French list, against a tenth of a second).
constexpr std::size_t kMatcherMemoryBytes = 32u << 20;

// The pattern in RE2's POSIX syntax, to be matched with case against words
// in lower case; empty with the reason in problem when it is refused.
std::string ToEngineSyntax(std::string_view pattern, std::string &problem);

class TFilterPattern {
public:
    TFilterPattern();
    TFilterPattern(const TFilterPattern &) = delete;
    TFilterPattern &operator=(const TFilterPattern &) = delete;
    ~TFilterPattern();

    // An empty pattern or the placeholder matches every word. Otherwise the
    // pattern goes between prefix and suffix and is compiled; it must be valid on its own, so that none of
    // its parentheses closes the prefix's group. False with the message to show when it is invalid or too
    // large.
    bool Compile(const std::string &pattern, const char *placeholder, const std::string &prefix,
                 const std::string &suffix, std::string &error);
    // The word must be in lower case already (vyr::AnsiLowerCase); as for
    // the C library, it ends at its first zero byte.
    bool Matches(const std::string &foldedWord) const;

private:
    std::unique_ptr<re2::RE2> re_;
};
