#include "tools/filtText/FilterPattern.h"

#include "platform/Case1252.h"

#include <algorithm>
#include <re2/re2.h>

namespace {

// A word has at most 255 bytes, so a larger count buys nothing; nested
// deep, the optional copies of "x{0,n}" make the compile slow.
constexpr unsigned long kMaxCount = 255;

char foldHigh(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 ? static_cast<char>(vyr::AnsiLowerChar(u)) : c;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads the POSIX pattern and writes it for RE2.
class Translator {
public:
    explicit Translator(std::string_view pattern) : p_(pattern) {}

    bool Run(std::string &out, std::string &problem)
    {
        int depth = 0;
        while (i_ < p_.size()) {
            const char c = p_[i_];
            if (c == '\\') {
                if (!escape(out, problem))
                    return false;
            } else if (c == '[') {
                if (!bracket(out, problem))
                    return false;
            } else if (c == '{') {
                if (!interval(out, problem))
                    return false;
            } else {
                // Balanced here, the pattern cannot close the group the
                // begin and end fields are wrapped in.
                if (c == '(')
                    ++depth;
                if (c == ')' && --depth < 0) {
                    problem = "a \")\" without its \"(\" (\\) is the character)";
                    return false;
                }
                out += foldHigh(c);
                ++i_;
            }
        }
        return true;
    }

private:
    // "\c": RE2 reads escaped ASCII itself (and refuses back-references);
    // an escaped accented letter is the letter, as for the C library. The
    // GNU anchors would be plain characters for RE2.
    bool escape(std::string &out, std::string &problem)
    {
        const char next = i_ + 1 < p_.size() ? p_[i_ + 1] : '\0';
        if (next == '<' || next == '>' || next == '`' || next == '\'') {
            problem = std::string("\\") + next + " is not supported (\\b marks the edge of a word, ^ and $ its ends)";
            return false;
        }
        if (static_cast<unsigned char>(next) >= 0x80)
            out += foldHigh(next);
        else
            out += p_.substr(i_, 2);
        i_ += 2;
        return true;
    }

    // At '[': up to the ']' that ends it. A ']' right after "[" or "[^" is
    // a character, a backslash is one too.
    bool bracket(std::string &out, std::string &problem)
    {
        out += '[';
        ++i_;
        if (i_ < p_.size() && p_[i_] == '^') {
            out += '^';
            ++i_;
        }
        for (bool first = true; i_ < p_.size() && (p_[i_] != ']' || first); first = false) {
            const char c = p_[i_];
            if (c == '[' && i_ + 1 < p_.size() && (p_[i_ + 1] == ':' || p_[i_ + 1] == '=' || p_[i_ + 1] == '.')) {
                const char kind = p_[i_ + 1];
                const char close[] = {kind, ']', '\0'};
                const std::size_t end = p_.find(close, i_ + 2);
                if (end == std::string_view::npos) {
                    problem = std::string("a \"[") + kind + "\" without its \"" + close + "\"";
                    return false;
                }
                const std::string_view inside = p_.substr(i_ + 2, end - i_ - 2);
                if (kind == ':') {
                    out += p_.substr(i_, end + 2 - i_); // RE2 knows the POSIX class names
                } else if (inside.size() == 1) {
                    classCharacter(out, inside[0]);
                } else {
                    problem = "collating elements and equivalence classes are taken for one character only";
                    return false;
                }
                i_ = end + 2;
                continue;
            }
            if (c == '\\' || c == ']')
                classCharacter(out, c);
            else
                out += foldHigh(c);
            ++i_;
        }
        if (i_ >= p_.size()) {
            problem = "a \"[\" without its \"]\"";
            return false;
        }
        out += ']';
        ++i_;
        return true;
    }

    // One character inside RE2's brackets, as itself.
    static void classCharacter(std::string &out, char c)
    {
        const auto u = static_cast<unsigned char>(c);
        const bool letterOrDigit = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        if (u < 0x80 && !letterOrDigit)
            out += '\\';
        out += foldHigh(c);
    }

    // At '{': "{m}", "{m,}", "{m,n}", "{,n}" or "{,}", written as RE2 reads
    // counts (no leading zeros, "{0,n}"). RE2 would read anything else as
    // plain text, where the C library refused it or read it otherwise.
    bool interval(std::string &out, std::string &problem)
    {
        std::size_t j = i_ + 1;
        auto number = [&](unsigned long &value) {
            const std::size_t from = j;
            value = 0;
            for (; j < p_.size() && isDigit(p_[j]); ++j)
                value = std::min(value * 10 + static_cast<unsigned long>(p_[j] - '0'), kMaxCount + 1);
            return j > from;
        };
        unsigned long low = 0, high = 0;
        const bool haveLow = number(low);
        const bool comma = j < p_.size() && p_[j] == ',';
        if (comma)
            ++j;
        const bool haveHigh = comma && number(high);
        if (j >= p_.size() || p_[j] != '}' || (!haveLow && !comma)) {
            problem = "a \"{\" that starts no count {m,n} (\\{ is the character)";
            return false;
        }
        if (low > kMaxCount || high > kMaxCount) {
            problem = "a count above " + std::to_string(kMaxCount) + " in {m,n}";
            return false;
        }
        out += '{' + std::to_string(low);
        if (comma)
            out += ',' + (haveHigh ? std::to_string(high) : std::string());
        out += '}';
        i_ = j + 1;
        return true;
    }

    std::string_view p_;
    std::size_t i_ = 0;
};

std::string engineProblem(const re2::RE2 &re)
{
    switch (re.error_code()) {
    case re2::RE2::ErrorPatternTooLarge:
        return "too large";
    case re2::RE2::ErrorRepeatSize:
        return "counts too large when multiplied by nesting (1000 at most)";
    case re2::RE2::ErrorBadEscape:
        return "an escape that is not supported (back-references, \\< and \\> among them)";
    case re2::RE2::ErrorMissingParen:
    case re2::RE2::ErrorUnexpectedParen:
        return "unbalanced parentheses";
    case re2::RE2::ErrorTrailingBackslash:
        return "a \\ at the end";
    case re2::RE2::ErrorRepeatArgument:
        return "a repetition of nothing";
    case re2::RE2::ErrorBadCharClass:
    case re2::RE2::ErrorBadCharRange:
    case re2::RE2::ErrorMissingBracket:
        return "a bad bracket expression";
    default:
        return re.error();
    }
}

} // namespace

std::string ToEngineSyntax(std::string_view pattern, std::string &problem)
{
    std::string out;
    if (!Translator(pattern).Run(out, problem))
        return {};
    return out;
}

TFilterPattern::TFilterPattern() = default;
TFilterPattern::~TFilterPattern() = default;

bool TFilterPattern::Compile(const std::string &pattern, const char *placeholder, const std::string &prefix,
                             const std::string &suffix, std::string &error)
{
    re_.reset();
    if (pattern.empty() || pattern == placeholder)
        return true;
    std::string problem;
    const std::string translated = ToEngineSyntax(pattern, problem);
    if (!problem.empty()) {
        error = "invalid pattern \"" + pattern + "\": " + problem;
        return false;
    }
    re2::RE2::Options options;
    options.set_encoding(re2::RE2::Options::EncodingLatin1);
    options.set_posix_syntax(true);
    options.set_longest_match(true);
    options.set_perl_classes(true);  // \w \s \W \S, as the C library takes them
    options.set_word_boundary(true); // \b \B
    options.set_one_line(true);
    options.set_case_sensitive(false);
    options.set_never_capture(true);
    options.set_log_errors(false);
    // The compiled form and the matcher's cache of states share one budget:
    // the small one refuses a compiled form too large, then the matcher
    // gets room for states, without which it falls back to a slower walk.
    const std::string full = prefix + translated + suffix;
    options.set_max_mem(static_cast<int64_t>(kPatternMemoryBytes));
    if (re2::RE2 sized(full, options); !sized.ok()) {
        error = "invalid pattern \"" + pattern + "\": " + engineProblem(sized);
        return false;
    }
    options.set_max_mem(static_cast<int64_t>(kMatcherMemoryBytes));
    auto re = std::make_unique<re2::RE2>(full, options);
    if (!re->ok()) {
        error = "invalid pattern \"" + pattern + "\": " + engineProblem(*re);
        return false;
    }
    re_ = std::move(re);
    return true;
}

bool TFilterPattern::Matches(const std::string &foldedWord) const
{
    return !re_ || re2::RE2::PartialMatch(foldedWord, *re_);
}
