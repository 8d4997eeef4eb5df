// The word filter's patterns: any bytes as a pattern, as the begin, contains
// and end pattern (inside "^(...)", alone, inside "(...)$"), are refused
// with a message or compiled into something whose size stays bounded (the
// bound on the copies repetitions make holds for the compiler, not only for
// our count of them), and match words without failing; a pattern of plain
// letters and digits matches the words that begin with, contain or end with
// it, without case.
//
// Input: the pattern (up to a 0xFF byte), then words, one a line.
#include "fuzz/FuzzCheck.h"

#include "platform/Case1252.h"
#include "tools/filtText/FilterPattern.h"

#include <cctype>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define VYR_HEAP_BYTES() __sanitizer_get_current_allocated_bytes()
#endif
#endif

namespace {

// What a compiled pattern may hold; the costliest accepted shapes take a
// few megabytes.
constexpr std::size_t kMaxCompiledBytes = 64u << 20;

bool plain(const std::string &s)
{
    for (unsigned char c : s)
        if (!std::isalnum(c))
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

    if (PatternNodes(pattern) > kMaxPatternNodes)
        FUZZ_CHECK(!PatternCostProblem(pattern).empty());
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
#endif
        TFilterPattern filter;
        std::string error;
        if (!filter.Compile(pattern, field.placeholder, field.prefix, field.suffix, error)) {
            FUZZ_CHECK(error.rfind("invalid pattern \"", 0) == 0);
            FUZZ_CHECK(!plain(pattern)); // plain text of this length always compiles
            continue;
        }
#ifdef VYR_HEAP_BYTES
        const std::size_t heapAfter = VYR_HEAP_BYTES();
        FUZZ_CHECK(heapAfter < heapBefore || heapAfter - heapBefore <= kMaxCompiledBytes);
#endif
        std::size_t from = 0;
        while (from < words.size()) {
            std::size_t end = words.find('\n', from);
            if (end == std::string::npos)
                end = words.size();
            const std::string word =
                vyr::AnsiLowerCase(words.substr(from, std::min<std::size_t>(end - from, 255)));
            from = end + 1;
            const bool matches = filter.Matches(word);
            if (plain(pattern) && !pattern.empty() && word.find('\0') == std::string::npos)
                FUZZ_CHECK(matches == field.holds(word, folded));
        }
    }
    return 0;
}
