#include "tools/filtText/FilterPattern.h"

#include "platform/Case1252.h"

#include <algorithm>
#include <cstdint>

namespace {

using Nodes = std::uint64_t;
constexpr Nodes kBeyond = kMaxPatternNodes + 1;
// The largest count of an interval, the least every POSIX compiler takes.
// The compiler's closures grow with the square of the optional copies of
// "x{m,n}": n = 4000 takes about 130 MB, 255 under 1 MB.
constexpr Nodes kMaxCount = 255;
// Groups nested deeper than this are refused (and keep the count's own
// recursion short).
constexpr int kMaxDepth = 100;

Nodes add(Nodes a, Nodes b)
{
    return std::min(a + b, kBeyond);
}

Nodes times(Nodes a, Nodes n)
{
    if (a == 0 || n == 0)
        return 0;
    return n > kBeyond / a ? kBeyond : std::min(a * n, kBeyond);
}

// Walks the pattern the way the compiler parses it, far enough to count what
// the repetitions copy: groups, alternatives, bracket expressions, escapes
// and the repetition marks after an item.
// What part of a pattern makes: its nodes, and whether it can match the
// empty string (a star, an anchor, an empty alternative).
struct Part {
    Nodes nodes = 0;
    bool empty = true;
};

// Walks the pattern the way the compiler parses it, far enough to count what
// the repetitions copy: groups, alternatives, bracket expressions, escapes
// and the repetition marks after an item.
class Counter {
public:
    explicit Counter(std::string_view pattern) : p_(pattern) {}

    Nodes Whole()
    {
        Nodes total = 0;
        while (i_ < p_.size()) {
            total = add(total, alternatives(0).nodes);
            if (i_ < p_.size()) { // a ')' without its '(' is a plain character
                ++i_;
                total = add(total, repetitions(Part{1, false}).nodes);
            }
        }
        return total;
    }
    bool BackReference() const { return backReference_; }
    bool RepeatsEmpty() const { return repeatsEmpty_; }
    bool BigCount() const { return bigCount_; }

private:
    // Up to the ')' that ends the group, or the end.
    Part alternatives(int depth)
    {
        Part whole{0, false}, branch;
        while (i_ < p_.size() && p_[i_] != ')') {
            if (p_[i_] == '|') {
                ++i_;
                whole.nodes = add(add(whole.nodes, branch.nodes), 1);
                whole.empty = whole.empty || branch.empty;
                branch = Part{};
            } else {
                const Part one = item(depth);
                branch.nodes = add(branch.nodes, one.nodes);
                branch.empty = branch.empty && one.empty;
            }
        }
        whole.nodes = add(whole.nodes, branch.nodes);
        whole.empty = whole.empty || branch.empty;
        return whole;
    }

    // One atom and the repetitions that follow it.
    Part item(int depth)
    {
        Part part{1, false};
        const char c = p_[i_];
        if (c == '(') {
            ++i_;
            if (depth >= kMaxDepth)
                return Part{kBeyond, false};
            part = alternatives(depth + 1);
            part.nodes = add(part.nodes, 1);
            if (i_ < p_.size())
                ++i_; // ')'
        } else if (c == '\\') {
            if (i_ + 1 < p_.size()) {
                const char e = p_[i_ + 1];
                if (e >= '1' && e <= '9')
                    backReference_ = true;
                // The word and buffer anchors match no character.
                part.empty = std::string_view("bB<>`'").find(e) != std::string_view::npos;
            }
            i_ += std::min<std::size_t>(2, p_.size() - i_);
        } else if (c == '[') {
            bracket();
        } else {
            part.empty = c == '^' || c == '$';
            ++i_;
        }
        return repetitions(part);
    }

    // The repetition marks after an atom.
    Part repetitions(Part part)
    {
        while (i_ < p_.size()) {
            // A loop, or copies, of a part that can match nothing makes the
            // compiler's closures grow far faster than the pattern
            // ("(a*){1,10}+" takes minutes), and never changes what matches.
            const bool wasEmpty = part.empty;
            bool repeats = true;
            if (p_[i_] == '*' || p_[i_] == '?') {
                repeats = p_[i_] == '*';
                ++i_;
                part = Part{add(part.nodes, 1), true};
            } else if (p_[i_] == '+') { // "x+" is compiled as "xx*"
                ++i_;
                part.nodes = add(times(part.nodes, 2), 1);
            } else if (Interval r; p_[i_] == '{' && interval(r)) {
                repeats = !r.bounded || r.high > 1;
                bigCount_ = bigCount_ || r.low > kMaxCount || (r.bounded && r.high > kMaxCount);
                const Nodes copies = r.bounded ? std::max(r.low, r.high) : r.low + 1;
                part = Part{add(times(part.nodes, std::max<Nodes>(copies, 1)), 1), wasEmpty || r.low == 0};
            } else {
                break;
            }
            repeatsEmpty_ = repeatsEmpty_ || (repeats && wasEmpty);
        }
        return part;
    }

    struct Interval {
        Nodes low = 0, high = 0;
        bool bounded = true;
    };

    // At '{': "{m}", "{m,}", "{,n}", "{,}" or "{m,n}". False, with nothing
    // taken, for anything else (which the compiler refuses). The compiler
    // reads the count a token at a time, so an escaped comma is a comma and
    // "\0" a digit.
    bool interval(Interval &r)
    {
        std::size_t j = i_ + 1;
        // How many bytes the digit or the comma at j takes; 0 for none.
        auto digit = [&]() -> std::size_t {
            if (j < p_.size() && p_[j] >= '0' && p_[j] <= '9')
                return 1;
            return p_.compare(j, 2, "\\0") == 0 ? 2 : 0;
        };
        auto commaWidth = [&]() -> std::size_t {
            return p_.compare(j, 1, ",") == 0 ? 1 : p_.compare(j, 2, "\\,") == 0 ? 2 : 0;
        };
        auto number = [&](Nodes &out) {
            const std::size_t from = j;
            out = 0;
            for (std::size_t w; (w = digit()) > 0;) {
                j += w;
                out = std::min<Nodes>(out * 10 + static_cast<Nodes>(p_[j - 1] - '0'), 1000000);
            }
            return j > from;
        };
        const bool haveLow = number(r.low);
        const std::size_t commaBytes = commaWidth();
        j += commaBytes;
        const bool comma = commaBytes > 0;
        const bool haveHigh = comma && number(r.high);
        if (j >= p_.size() || p_[j] != '}' || (!haveLow && !comma))
            return false;
        i_ = j + 1;
        if (!comma)
            r.high = r.low;
        r.bounded = !comma || haveHigh;
        return true;
    }

    // At '[': past the closing ']' ("[]...]", "[^]...]" and "[:alpha:]"
    // inside included); a backslash is a plain character in there.
    void bracket()
    {
        std::size_t j = i_ + 1;
        if (j < p_.size() && p_[j] == '^')
            ++j;
        if (j < p_.size() && p_[j] == ']')
            ++j;
        while (j < p_.size() && p_[j] != ']') {
            if (p_[j] == '[' && j + 1 < p_.size() &&
                (p_[j + 1] == ':' || p_[j + 1] == '.' || p_[j + 1] == '=')) {
                const char close[] = {p_[j + 1], ']', '\0'};
                const std::size_t end = p_.find(close, j + 2);
                j = end == std::string_view::npos ? p_.size() : end + 2;
            } else {
                ++j;
            }
        }
        i_ = std::min(j + 1, p_.size());
    }

    std::string_view p_;
    std::size_t i_ = 0;
    bool backReference_ = false;
    bool repeatsEmpty_ = false;
    bool bigCount_ = false;
};

// Lower-cases the bytes from 0x80 up; ASCII stays for the matcher's own
// case folding, and backslash escapes stay intact.
std::string foldHigh(const std::string &pattern)
{
    std::string out = pattern;
    for (char &c : out)
        if (static_cast<unsigned char>(c) >= 0x80)
            c = static_cast<char>(vyr::AnsiLowerChar(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::size_t PatternNodes(std::string_view pattern)
{
    return static_cast<std::size_t>(Counter(pattern).Whole());
}

std::string PatternCostProblem(std::string_view pattern)
{
    Counter counter(pattern);
    if (counter.Whole() > kMaxPatternNodes)
        return "too complex (repetitions inside repetitions, or too long)";
    if (counter.BigCount())
        return "a count above 255 in {m,n}";
    if (counter.RepeatsEmpty())
        return "a part that can match nothing is repeated (as in \"(a*)+\"); drop the repetition";
    if (counter.BackReference())
        return "back-references (\\1 to \\9) are not supported";
    return {};
}

TFilterPattern::~TFilterPattern()
{
    if (compiled_)
        regfree(&re_);
}

bool TFilterPattern::Compile(const std::string &pattern, const char *placeholder, const std::string &prefix,
                             const std::string &suffix, std::string &error)
{
    if (pattern.empty() || pattern == placeholder)
        return true;
    const std::string full = prefix + foldHigh(pattern) + suffix;
    if (const std::string problem = PatternCostProblem(full); !problem.empty()) {
        error = "invalid pattern \"" + pattern + "\": " + problem;
        return false;
    }
    const int rc = regcomp(&re_, full.c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB);
    if (rc != 0) {
        char buffer[256];
        regerror(rc, &re_, buffer, sizeof buffer);
        error = "invalid pattern \"" + pattern + "\": " + buffer;
        return false;
    }
    compiled_ = true;
    return true;
}

bool TFilterPattern::Matches(const std::string &foldedWord) const
{
    return !compiled_ || regexec(&re_, foldedWord.c_str(), 0, nullptr, 0) == 0;
}
