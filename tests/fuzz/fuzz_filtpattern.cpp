// The word filter's patterns: any bytes as a pattern, as the begin, contains
// and end pattern (inside "^(...)", alone, inside "(...)$"), are refused
// with a message or compiled into something whose memory stays within the
// budget, also once it has matched words; a begin or end pattern accepted
// only because of the group around it (a ')' closing it) would select words
// the bare pattern does not; a pattern of letters (Windows-1252 accents
// included) and digits matches the words that begin with, contain or end
// with it, without case.
//
// Input: the pattern (up to a 0xFF byte), then words, one a line.
#include "fuzz/FuzzCheck.h"

#include "platform/Case1252.h"
#include "tools/filtText/FilterPattern.h"

#include <cctype>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define VYR_HEAP_BYTES() __sanitizer_get_current_allocated_bytes()
#endif
#endif

namespace {

// What a compiled pattern may hold, its parse kept beside the matcher's
// budget for its compiled form and states.
constexpr std::size_t kMaxCompiledBytes = kMatcherMemoryBytes + 4 * kPatternMemoryBytes;

bool plain(const std::string &s)
{
    for (unsigned char c : s)
        if (!std::isalnum(c) && (c < 0xC0 || c == 0xD7 || c == 0xF7))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    vyrfuzz::Input in(data, size);
    const std::string pattern = in.Text(400);
    const std::string words = in.Rest();

    std::vector<std::string> lines;
    for (std::size_t from = 0; from < words.size();) {
        std::size_t end = words.find('\n', from);
        if (end == std::string::npos)
            end = words.size();
        lines.push_back(vyr::AnsiLowerCase(words.substr(from, std::min<std::size_t>(end - from, 255))));
        from = end + 1;
    }
    // The contains pattern is the pattern alone: what it takes and selects
    // bounds what the wrapped ones may.
    TFilterPattern bare;
    std::string bareError;
    const bool bareOk = bare.Compile(pattern, ".+", "", "", bareError);
    struct Field {
        const char *placeholder, *prefix, *suffix;
        bool (*holds)(const std::string &word, const std::string &text);
    } const fields[] = {
        {".", "^(", ")", [](const std::string &w, const std::string &t) { return w.rfind(t, 0) == 0; }},
        {".+", "", "", [](const std::string &w, const std::string &t) { return w.find(t) != std::string::npos; }},
        {".", "(", ")$",
         [](const std::string &w, const std::string &t) {
             return w.size() >= t.size() && w.compare(w.size() - t.size(), t.size(), t) == 0;
         }},
    };
    const std::string folded = vyr::AnsiLowerCase(pattern);
    for (const Field &field : fields) {
#ifdef VYR_HEAP_BYTES
        const std::size_t heapBefore = VYR_HEAP_BYTES();
        auto grew = [&] {
            const std::size_t now = VYR_HEAP_BYTES();
            return now < heapBefore ? 0 : now - heapBefore;
        };
#endif
        TFilterPattern filter;
        std::string error;
        if (!filter.Compile(pattern, field.placeholder, field.prefix, field.suffix, error)) {
            FUZZ_CHECK(error.rfind("invalid pattern \"", 0) == 0);
            FUZZ_CHECK(!plain(pattern)); // plain text of this length always compiles
            continue;
        }
        // (The bare pattern searches anywhere and may pass the budget by
        // the few steps the anchored ones save.)
        FUZZ_CHECK(bareOk || pattern == field.placeholder || bareError.find("too large") != std::string::npos);
#ifdef VYR_HEAP_BYTES
        FUZZ_CHECK(grew() <= kMaxCompiledBytes);
#endif
        for (const std::string &word : lines) {
            const bool matches = filter.Matches(word);
            if (matches && bareOk && !pattern.empty() && pattern != field.placeholder)
                FUZZ_CHECK(bare.Matches(word));
            if (plain(pattern) && !pattern.empty() && word.find('\0') == std::string::npos)
                FUZZ_CHECK(matches == field.holds(word, folded));
        }
#ifdef VYR_HEAP_BYTES
        FUZZ_CHECK(grew() <= kMaxCompiledBytes);
#endif
    }
    return 0;
}
