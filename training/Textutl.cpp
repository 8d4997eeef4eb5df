/*
 * Cleans up text bytes, loads text from files and measures how long a text takes to send. Both
 * accent removers look characters up in one constant table indexed by Windows-1252 byte; the UTF-8
 * one first converts a character to that byte, and the search for unmappable characters uses the
 * same round trip through the code page. The accent removers and the loader build their result
 * aside and swap it in last, so a failed load leaves the caller's text as it was.
 */
#include "training/Textutl.h"

#include "core/StrUtils.h"
#include "engine/Tcwkeyer.h"
#include "platform/Codec1252.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Replacement of each byte; empty = the byte stays.
const std::array<const char *, 256> &accentTable()
{
    // Built on the first call; C++ guards the initialisation of a local static, so first calls
    // from several threads are allowed. Unset entries are null, which is what the callers test
    // for.
    static const std::array<const char *, 256> table = [] {
        std::array<const char *, 256> t{};
        auto set = [&t](std::initializer_list<int> codes, const char *by) {
            for (int c : codes)
                t[c] = by;
        };
        set({0xE9, 0xE8, 0xEA, 0xEB}, "e");
        set({0xC8, 0xC9, 0xCA, 0xCB}, "E");
        set({0xE0, 0xE4, 0xE2}, "a");
        set({0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5}, "A");
        set({0xF9, 0xFC, 0xFB}, "u");
        set({0xD9, 0xDA, 0xDB, 0xDC}, "U");
        set({0xEF, 0xEE}, "i");
        set({0xCC, 0xCD, 0xCE, 0xCF}, "I");
        set({0x9C}, "oe");
        set({0xF6, 0xF4}, "o");
        set({0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD8}, "O");
        set({0xE7}, "c");
        set({0xC7}, "C");
        set({0xF1}, "n");
        set({0xD1}, "N");
        set({0xD0}, "D");
        set({0x9A}, "s");
        set({0xD7}, "x");
        set({0xDD}, "Y");
        set({0x9E}, "z");
        set({0x91, 0x92}, "'");
        set({0x93, 0x94}, "\"");
        set({0x96, 0x97}, "-");
        return t;
    }();
    return table;
}

} // namespace

int RemoveAccents(std::string &text)
{
    // Every replacement is plain ASCII, which no later step of the table
    // matches, so one pass gives what the table's steps in order give.
    const auto &t = accentTable();
    std::string out;
    // The spare sixteenth is for œ, which grows from one byte to two.
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        const char *by = t[static_cast<unsigned char>(c)];
        if (by)
            out += by;
        else
            out += c;
    }
    text.swap(out);
    return 0;
}

void RemoveAccentsUtf8(std::string &utf8)
{
    const auto &t = accentTable();
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes. Stray continuation bytes
        // count as one.
        const std::size_t len = c < 0x80         ? 1
                                : (c >> 5) == 6  ? 2
                                : (c >> 4) == 14 ? 3
                                : (c >> 3) == 30 ? 4
                                                 : 1;
        // ASCII, stray bytes and a sequence cut off by the end of the text are copied bytewise, so
        // no read passes the end.
        if (len == 1 || i + len > utf8.size()) {
            out += utf8[i++];
            continue;
        }
        const std::string_view one(utf8.data() + i, len);
        const std::string byte = vyr::utf8ToCp1252(one);
        // Converting back must give the same character, otherwise a substitute byte could pick a
        // wrong entry. For é, C3 A9 becomes E9, converts back unchanged and yields "e".
        const char *by = byte.size() == 1 && vyr::cp1252ToUtf8(byte) == one
                             ? t[static_cast<unsigned char>(byte[0])]
                             : nullptr;
        if (by)
            out += by;
        else
            out += one;
        i += len;
    }
    utf8.swap(out);
}

void RemoveLineBreaks(std::string &text)
{
    // GSub keeps each step linear; the order of the steps matters.
    GSub("-\r\n", "", text);
    // Must follow the hyphen step above, which needs the CR LF intact: "exam-\r\nple" becomes
    // "example", not "exam- ple".
    GSub("\r\n", " ", text);
    GSub("-\r", "", text);
    GSub("-\n", "", text);
    GSub("\r", "", text);
    GSub("\n", "", text);
    // Runs before the tab step, so blanks made from tabs are not merged: two tabs leave two
    // blanks.
    GSub("  ", " ", text);
    GSub("\t", " ", text);
}

TextLoad LoadTextFile(const std::string &path, std::string &text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return TextLoad::CannotOpen;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxTextFileBytes) {
        ::close(fd);
        return TextLoad::CannotOpen;
    }
    std::string buffer(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < buffer.size()) {
        // A read may deliver less than asked, so the loop goes on until the size taken from fstat
        // is reached.
        const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (buffer.empty() || got != buffer.size())
        return TextLoad::Nothing;
    // "AB\0CD" loads as "AB"; a file that starts with NUL counts as Nothing.
    const std::size_t nul = buffer.find('\0');
    if (nul != std::string::npos)
        buffer.resize(nul);
    if (buffer.empty())
        return TextLoad::Nothing;
    text.swap(buffer);
    return TextLoad::Ok;
}

std::string UnmappableCharacters(std::string_view utf8)
{
    // Round trip each code point through Windows-1252.
    std::string found;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (i + len > utf8.size())
            len = 1;
        const std::string_view one = utf8.substr(i, len);
        i += len;
        if (len == 1 && c < 0x80)
            continue;
        if (vyr::cp1252ToUtf8(vyr::utf8ToCp1252(one)) == one)
            continue;
        // In valid UTF-8 a character cannot match inside another one, so a plain substring search
        // finds duplicates.
        if (found.find(one) == std::string::npos)
            found += one;
    }
    return found;
}

std::int64_t TextDurationMs(TCWContext &context, const std::string &text)
{
    context.text = text.c_str();
    context.length = static_cast<int>(text.size());
    const std::int64_t ms = TCWKeyer::MeasureMs(&context);
    // The context only borrows the string's pointer, so it is cleared before the caller's text can
    // go away. An earlier text of the context is not restored.
    context.text = nullptr;
    context.length = 0;
    return ms;
}
