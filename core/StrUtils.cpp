#include "core/StrUtils.h"

#include <algorithm>
#include <cstring>

int Split(const char *text, std::vector<std::string> &list, const std::string &separator)
{
    return Split(std::string(text ? text : ""), list, separator);
}

int Split(const std::string &text, std::vector<std::string> &list, const std::string &separator)
{
    list.clear();
    if (separator.empty()) {
        list.push_back(text);
        return 1;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            list.push_back(text.substr(start));
            break;
        }
        list.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    return static_cast<int>(list.size());
}

int Sub(const std::string &pattern, const std::string &replacement, std::string &target)
{
    if (pattern.empty() || target.empty()) {
        return 0;
    }
    const std::size_t at = target.find(pattern);
    if (at == std::string::npos) {
        return 0;
    }
    target.replace(at, pattern.size(), replacement);
    return 1;
}

namespace {

int replaceEachOnce(const std::string &pattern, const std::string &replacement, std::string &target)
{
    std::string out;
    int count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = target.find(pattern, start);
        if (at == std::string::npos) {
            break;
        }
        out.append(target, start, at - start);
        out += replacement;
        start = at + pattern.size();
        ++count;
    }
    if (count > 0) {
        out.append(target, start, std::string::npos);
        target.swap(out);
    }
    return count;
}

} // namespace

int GSub(const std::string &pattern, const std::string &replacement, std::string &target)
{
    if (pattern.empty() || target.empty()) {
        return 0;
    }
    if (replacement.find(pattern) != std::string::npos) {
        return replaceEachOnce(pattern, replacement, target);
    }
    if (target.find(pattern) == std::string::npos) {
        return 0;
    }

    // Same result as calling Sub again and again from the start of the text,
    // without rescanning it: `done` never holds the pattern, so the leftmost
    // occurrence is the first one to complete at the end of `done`. A
    // replacement goes back in front of the unread input, because it may
    // form a new occurrence with what surrounds it.
    std::string done;
    done.reserve(target.size());
    std::string pending(target.rbegin(), target.rend()); // unread input, reversed
    const std::string replacementReversed(replacement.rbegin(), replacement.rend());
    const std::size_t p = pattern.size();

    // A shorter replacement shrinks the text at every step, so that always
    // ends. One that is not shorter could in principle keep rebuilding the
    // pattern; bound the work so the call always ends. A replacement of the
    // same length may legitimately need a number of steps quadratic in the
    // text ("ab" by "ba" sorts it), without growing it, so it gets that many.
    const bool mayGrow = replacement.size() >= p;
    const std::size_t n = target.size() + 1;
    std::size_t limit = 16 * n + 1024;
    if (replacement.size() == p) {
        constexpr std::size_t sameLengthCap = std::size_t{1} << 26;
        limit = std::max(limit, n <= sameLengthCap / n ? n * n : sameLengthCap);
    }

    int count = 0;
    while (!pending.empty()) {
        done.push_back(pending.back());
        pending.pop_back();
        if (done.size() >= p && std::memcmp(done.data() + done.size() - p, pattern.data(), p) == 0) {
            done.resize(done.size() - p);
            pending += replacementReversed;
            ++count;
            if (mayGrow && static_cast<std::size_t>(count) >= limit) {
                break;
            }
        }
    }
    done.append(pending.rbegin(), pending.rend());
    target.swap(done);
    return count;
}

std::string ToCrLf(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}
