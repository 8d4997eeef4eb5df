// filtText DICT BEGIN CONTAINS END MINLEN MAXLEN OUTDIR
//
// Writes the words of the dictionary DICT (Windows-1252, one word per line,
// LF or CR LF) that begin with BEGIN, contain CONTAINS, end with END and
// have MINLEN..MAXLEN bytes into OUTDIR/wFilt.txt, one per line, in
// dictionary order, and prints their count (digits only) on standard output.
//
// Patterns are POSIX extended regular expressions; plain letters match as
// text. BEGIN is anchored at the word's start and END at its end. An empty
// pattern, and the generator's placeholders "." (BEGIN, END) and ".+"
// (CONTAINS), mean no restriction. Letters match without case, accented
// Windows-1252 letters included; a pattern selects what the C library's
// matcher selected in the C locale. The matcher takes time in proportion to
// the dictionary whatever the pattern; what it would read otherwise or
// cannot take (back-references and other escaped digits and letters, a ')'
// without its '(', a compiled form too large; see FilterPattern.h) is
// refused as invalid.
//
// The result file replaces the old one only whole and only after a
// successful run (platform/ReplaceFile.h).
// Exit codes: 0 success, 1 a file could not be read or written, 2 bad
// arguments or an invalid pattern (one line on standard error each).
#include "platform/Case1252.h"
#include "platform/ReplaceFile.h"
#include "tools/filtText/FilterPattern.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kMaxWordBytes = 255;

void fail(const std::string &text)
{
    std::fprintf(stderr, "filtText: %s\n", text.c_str());
}

bool parseLength(const char *text, long &out)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE)
        return false;
    out = v < 0 ? 0 : v;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 8) {
        fail("usage: filtText DICT BEGIN CONTAINS END MINLEN MAXLEN OUTDIR");
        return 2;
    }
    const std::string dictPath = argv[1];
    long minLength = 0, maxLength = 0;
    if (!parseLength(argv[5], minLength) || !parseLength(argv[6], maxLength)) {
        fail("MINLEN and MAXLEN must be whole numbers");
        return 2;
    }
    TFilterPattern begin, contains, end;
    std::string error;
    if (!begin.Compile(argv[2], ".", "^(", ")", error) || !contains.Compile(argv[3], ".+", "", "", error) ||
        !end.Compile(argv[4], ".", "(", ")$", error)) {
        fail(error);
        return 2;
    }
    std::string outDir = argv[7][0] ? argv[7] : ".";
    if (outDir.back() != '/')
        outDir += '/';

    FILE *in = std::fopen(dictPath.c_str(), "rb");
    if (!in) {
        fail("cannot read " + dictPath + ": " + std::strerror(errno));
        return 1;
    }
    std::string result;
    long count = 0;
    std::string line;
    auto take = [&]() {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.size() > kMaxWordBytes)
            return;
        const long length = static_cast<long>(line.size());
        if (length < minLength || length > maxLength)
            return;
        const std::string folded = vyr::AnsiLowerCase(line);
        if (begin.Matches(folded) && contains.Matches(folded) && end.Matches(folded)) {
            result += line;
            result += '\n';
            ++count;
        }
    };
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        for (std::size_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                take();
                line.clear();
            } else if (line.size() <= kMaxWordBytes + 1) {
                line += buffer[i];
            }
        }
    }
    const bool readError = std::ferror(in) != 0;
    std::fclose(in);
    if (readError) {
        fail("cannot read " + dictPath);
        return 1;
    }
    take();

    const std::string resultPath = outDir + "wFilt.txt";
    std::string reason;
    if (!vyr::ReplaceFile(resultPath, result, &reason)) {
        fail("cannot write " + resultPath + ": " + reason);
        return 1;
    }
    std::printf("%ld", count);
    return 0;
}
