// One pattern of the word filter: a POSIX extended regular expression the C
// library compiles, matched against words in lower case.
//
// The library's compiler copies what a "+" or a "{m,n}" repeats, so the
// compiled pattern grows with the product of the counts of nested or
// stacked repetitions: "a" and 22 "+" take gigabytes,
// "((a{1,60}){1,60}){1,60}" seconds. A pattern is refused before it reaches
// the compiler when the nodes it would make pass a bound far above what a
// word of at most 255 bytes can use. So is a repetition of a part that can
// match nothing ("(a*)+", "(a?){1,20}"): the compiler's closures over such
// loops grow far faster than the pattern ("(a*){1,60}+*++" took 50 s), and
// without the repetition the pattern matches the same words.
// Back-references are refused too: the library matches them by trying every
// split of the word, which takes minutes on one long word.
// The check reads the pattern inside its prefix and suffix, as the compiler
// gets it: a ')' that is a plain character on its own closes the group of
// "^(" and ")", so "|b*){15}+" as a begin pattern repeats an empty group.
// Pure functions and plain objects, any thread.
#pragma once

#include <cstddef>
#include <regex.h>
#include <string>
#include <string_view>

// The bound on the nodes a pattern makes once its repetitions are copied.
constexpr std::size_t kMaxPatternNodes = 4096;

// About the nodes the compiler makes for the pattern, counting each copy a
// repetition makes; kMaxPatternNodes + 1 for anything beyond the bound.
std::size_t PatternNodes(std::string_view pattern);

// Empty when the pattern may go to the compiler, else why it may not.
std::string PatternCostProblem(std::string_view pattern);

class TFilterPattern {
public:
    TFilterPattern() = default;
    TFilterPattern(const TFilterPattern &) = delete;
    TFilterPattern &operator=(const TFilterPattern &) = delete;
    ~TFilterPattern();

    // An empty pattern or the placeholder matches every word. Otherwise the
    // pattern, its bytes from 0x80 up in lower case, goes between prefix and
    // suffix and is compiled without case. False with the message to show
    // when it is invalid or too costly as compiled, prefix and suffix
    // included.
    bool Compile(const std::string &pattern, const char *placeholder, const std::string &prefix,
                 const std::string &suffix, std::string &error);
    // The word must be in lower case already (vyr::AnsiLowerCase).
    bool Matches(const std::string &foldedWord) const;

private:
    regex_t re_{};
    bool compiled_ = false;
};
