#include "tools/filtText/FilterPattern.h"

#include "platform/Case1252.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <re2/re2.h>

namespace {

// A word has at most 255 bytes, so a larger count buys nothing; nested
// deep, the optional copies of "x{0,n}" make the compile slow.
constexpr unsigned long kMaxCount = 255;

using ByteSet = std::bitset<256>;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAsciiLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The C library's case folding without case in the C locale: ASCII only,
// to upper case, applied to the pattern and to the text alike.
unsigned char upper(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}

// The C locale's classes, as the C library fills them: ASCII only. Without
// case "upper" and "lower" are both "alpha".
bool knownClass(std::string_view name)
{
    for (const char *known : {"alpha", "upper", "lower", "digit", "alnum", "xdigit", "space", "blank",
                              "punct", "graph", "print", "cntrl"})
        if (name == known)
            return true;
    return false;
}

bool inClass(std::string_view name, unsigned char c)
{
    const bool letter = isAsciiLetter(c), digit = c >= '0' && c <= '9';
    const bool graph = c > ' ' && c < 0x7F;
    if (name == "alpha" || name == "upper" || name == "lower")
        return letter;
    if (name == "digit")
        return digit;
    if (name == "alnum")
        return letter || digit;
    if (name == "xdigit")
        return digit || (upper(c) >= 'A' && upper(c) <= 'F');
    if (name == "space")
        return c == ' ' || (c >= '\t' && c <= '\r');
    if (name == "blank")
        return c == ' ' || c == '\t';
    if (name == "punct")
        return graph && !letter && !digit;
    if (name == "graph")
        return graph;
    if (name == "print")
        return graph || c == ' ';
    return c < ' ' || c == 0x7F; // cntrl
}

// The bytes of a set as one RE2 class, each written as a code so that no
// byte means anything else there. The set never holds the zero byte: the C
// library reads a word up to it.
void writeSet(std::string &out, const ByteSet &set)
{
    if (set.none()) {
        out += "[^\\x00-\\x{ff}]"; // in Latin-1 nothing is left
        return;
    }
    char code[16];
    out += '[';
    for (int c = 1; c < 256;) {
        if (!set[static_cast<std::size_t>(c)]) {
            ++c;
            continue;
        }
        int last = c;
        while (last + 1 < 256 && set[static_cast<std::size_t>(last + 1)])
            ++last;
        std::snprintf(code, sizeof code, last == c ? "\\x{%02x}" : "\\x{%02x}-\\x{%02x}", c, last);
        out += code;
        c = last + 1;
    }
    out += ']';
}

// Reads the pattern as the C library's compiler reads it with REG_EXTENDED
// and REG_ICASE in the C locale (how the filter first ran), and writes it
// for RE2 matched with case against the lower-case words. RE2's own folding
// without case is not used: in Latin-1 it lost alternatives that begin with
// the same byte from 0x80 up.
class Translator {
public:
    explicit Translator(std::string_view pattern) : p_(pattern) {}

    bool Run(std::string &out, std::string &problem)
    {
        int depth = 0;
        bool anchor = false; // the item before is an anchor, which takes no count
        while (i_ < p_.size()) {
            const char c = p_[i_];
            if (anchor && (c == '*' || c == '+' || c == '?' || c == '{')) {
                problem = "a repetition of an anchor";
                return false;
            }
            anchor = false;
            if (c == '\0') {
                problem = "a zero byte";
                return false;
            }
            if (c == '\\') {
                if (!escape(out, anchor, problem))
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
                anchor = c == '^' || c == '$';
                if (std::strchr("()|*+?.^$}]", c))
                    out += c; // read alike by both
                else
                    literal(out, static_cast<unsigned char>(c));
                ++i_;
            }
        }
        return true;
    }

private:
    // One character of the pattern as the words hold it: in lower case.
    static void literal(std::string &out, unsigned char c)
    {
        const unsigned char folded = vyr::AnsiLowerChar(c);
        if (isAsciiLetter(folded) || (folded >= '0' && folded <= '9')) {
            out += static_cast<char>(folded);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x{%02x}", folded);
            out += code;
        }
    }

    // "\c". The C library reads "\1".."\9" as back-references and the
    // other escaped letters and digits as the letter (with REG_ICASE a
    // lower-case one then matches nothing), which no one writing "\d" or
    // "\0" means: those are refused. Any other escaped byte is itself.
    bool escape(std::string &out, bool &anchor, std::string &problem)
    {
        if (i_ + 1 >= p_.size()) {
            problem = "a \\ at the end";
            return false;
        }
        const char next = p_[i_ + 1];
        i_ += 2;
        switch (next) {
        case 'w': // the C locale's word characters
            out += "[0-9A-Za-z_]";
            return true;
        case 'W':
            out += "[^0-9A-Za-z_]";
            return true;
        case 's': // the C locale's space, vertical tab included
            out += "[\\t-\\r ]";
            return true;
        case 'S':
            out += "[^\\t-\\r ]";
            return true;
        case 'b':
        case 'B':
            out += '\\';
            out += next;
            anchor = true;
            return true;
        case '<':
        case '>':
        case '`':
        case '\'':
            problem = std::string("\\") + next +
                      " is not supported (\\b marks the edge of a word, ^ and $ its ends)";
            return false;
        default:
            break;
        }
        if (isDigit(next)) {
            problem = "a \\ before a digit (back-references are not supported; [" + std::string(1, next) +
                      "] is the digit)";
            return false;
        }
        if (isAsciiLetter(static_cast<unsigned char>(next))) {
            problem = std::string("\\") + next +
                      " is not supported (of the escaped letters only \\w \\W \\s \\S \\b \\B are)";
            return false;
        }
        literal(out, static_cast<unsigned char>(next));
        return true;
    }

    // One element of a bracket expression: a character, "[.c.]" (both may
    // end a range), "[=c=]" or "[:name:]".
    struct Element {
        enum Kind { Character, Equivalence, Class } kind = Character;
        unsigned char c = 0;
        std::string_view name;
    };

    bool element(Element &e, std::string &problem)
    {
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
            i_ = end + 2;
            if (kind == ':') {
                e.kind = Element::Class;
                e.name = inside;
                return true;
            }
            if (inside.size() != 1) {
                problem = "collating elements and equivalence classes are taken for one character only";
                return false;
            }
            e.kind = kind == '=' ? Element::Equivalence : Element::Character;
            e.c = static_cast<unsigned char>(inside[0]);
            return true;
        }
        e.kind = Element::Character;
        e.c = static_cast<unsigned char>(c);
        ++i_;
        return true;
    }

    // At '[': up to the ']' that ends it, as the set of the bytes of a
    // lower-case word it matches. A ']' right after "[" or "[^" is a
    // character, so is a backslash; a '-' is one first, last, or as the
    // end of a range. Letters count without case, ranges by byte value
    // once their ASCII ends are in upper case (so "[`-{]" holds no letter).
    bool bracket(std::string &out, std::string &problem)
    {
        ++i_;
        bool negated = false;
        if (i_ < p_.size() && p_[i_] == '^') {
            negated = true;
            ++i_;
        }
        ByteSet set; // indexed by the upper-case byte
        bool first = true;
        const std::string unclosed = "a \"[\" without its \"]\"";
        for (;;) {
            if (i_ >= p_.size()) {
                problem = unclosed;
                return false;
            }
            if (p_[i_] == ']' && !first)
                break;
            if (p_[i_] == '-' && !first && i_ + 1 < p_.size() && p_[i_ + 1] != ']') {
                problem = "a \"-\" inside a bracket expression that ends no range (put it first or last)";
                return false;
            }
            first = false;
            Element from;
            if (!element(from, problem))
                return false;
            if (from.kind == Element::Class) {
                if (!knownClass(from.name)) {
                    problem = "an unknown class name \"" + std::string(from.name) + "\"";
                    return false;
                }
                for (int c = 1; c < 256; ++c)
                    if (inClass(from.name, static_cast<unsigned char>(c)))
                        set.set(static_cast<std::size_t>(c));
                continue;
            }
            if (from.kind == Element::Character && i_ + 1 < p_.size() && p_[i_] == '-' && p_[i_ + 1] != ']') {
                ++i_;
                Element to;
                if (p_[i_] == '[' && i_ + 1 < p_.size() && (p_[i_ + 1] == ':' || p_[i_ + 1] == '=')) {
                    problem = "a range that ends in a class";
                    return false;
                }
                if (!element(to, problem))
                    return false;
                const unsigned low = upper(foldHigh(from.c)), high = upper(foldHigh(to.c));
                if (low > high) {
                    problem = "a range whose end comes before its start";
                    return false;
                }
                for (unsigned c = low; c <= high; ++c)
                    set.set(c);
                continue;
            }
            set.set(upper(foldHigh(from.c)));
        }
        ++i_;
        // A word's byte is in the expression if its upper case is.
        ByteSet words;
        for (int c = 1; c < 256; ++c)
            if (set[upper(static_cast<unsigned char>(c))] != negated)
                words.set(static_cast<std::size_t>(c));
        writeSet(out, words);
        return true;
    }

    static unsigned char foldHigh(unsigned char c) { return c >= 0x80 ? vyr::AnsiLowerChar(c) : c; }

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
    options.set_word_boundary(true); // \b \B
    options.set_one_line(true);
    options.set_dot_nl(true);         // the C library's "." and "[^a]" take any byte
    options.set_case_sensitive(true); // the words and the translated pattern are in lower case
    options.set_never_capture(true);
    options.set_log_errors(false);
    // The compiled form and the matcher's cache of states share one budget:
    // the small one refuses a compiled form too large, then the matcher
    // gets room for states, without which it falls back to a slower walk.
    // RE2 factors alternatives that begin alike ("stra\xDFe|stra\xDFen")
    // into a common literal that has lost the Latin-1 flag: as the first
    // item of the pattern, or the whole of it, its bytes from 0x80 up would
    // be sought in UTF-8 and never found. An empty group in front keeps
    // such a literal from either place; the pattern's own group keeps a
    // leading '*' from repeating it.
    const std::string full = "()(" + prefix + translated + suffix + ")";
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
    // The C library read a word up to its first zero byte.
    return !re_ || re2::RE2::PartialMatch(re2::StringPiece(foldedWord.c_str()), *re_);
}
