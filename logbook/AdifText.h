// The bytes of an ADIF file below the reader (logbook/Adif.cpp): blanks,
// names, and the evidence of how its text is encoded. Plain functions
// over bytes; no file access, no Qt.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace vyr::adiftext {

inline constexpr std::size_t kNone = std::string_view::npos;

inline bool Blank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

// Names are ASCII; every tag asks, so no locale is consulted.
inline std::string Upper(std::string_view s)
{
    std::string out(s);
    for (char &ch : out)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    return out;
}

// Length of a well-formed UTF-8 sequence starting at p, 0 when it is not
// one. Well-formed as the codec takes it: no overlong form, no surrogate,
// nothing past U+10FFFF.
inline std::size_t Utf8Seq(const unsigned char *p, std::size_t left)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF; // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        lo = c == 0xE0 ? 0xA0 : 0x80;
        hi = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (n > left || p[1] < lo || p[1] > hi)
        return 0;
    for (std::size_t i = 2; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return n;
}

inline bool Utf8Whole(std::string_view v)
{
    const auto *p = reinterpret_cast<const unsigned char *>(v.data());
    for (std::size_t i = 0; i < v.size();) {
        const std::size_t n = Utf8Seq(p + i, v.size() - i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

inline bool HasNonAscii(std::string_view s)
{
    return std::any_of(s.begin(), s.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
}

bool ValidUtf8WithNonAscii(std::string_view s);

// Whether `s` holds UTF-8 that Windows-1252 text seldom holds by chance: a
// sequence of three or four bytes, one led by C2 or C3 ("\xC2" and "\xC3"
// before a sign in Windows-1252), or two sequences in a row. One accented
// capital before a sign ("\xC9\xA0": an E acute and a no-break space) is
// no such evidence.
bool StrongUtf8(std::string_view s);

// Whether `s` is UTF-8, with a letter of two bytes or more, but for bytes
// that begin a letter right before a tag (blanks may stand between): a
// letter an edit cut short, or Windows-1252 letters at values' ends. Either
// way each value is read by its own bytes. A Windows-1252 letter inside a
// value, or a byte no UTF-8 letter starts with, is neither.
bool Utf8ButCuts(std::string_view s);

// How many bytes at the end of `v` begin a UTF-8 letter whose rest is
// missing; 0 when none do.
std::size_t CutAtEnd(std::string_view v);

// The first well-formed UTF-8 letter past ASCII in `s`, empty when none.
std::string FirstUtf8Letter(std::string_view s);

// Whether `s` holds letters in UTF-8 as a Windows-1252 text holds them by
// chance still less than StrongUtf8: a Latin-1 letter (led by C2 or C3) or
// two letters in a row, not one sign of three bytes.
bool Utf8Letters(std::string_view s);

// Where records appended to our own Windows-1252 file in UTF-8 begin: after
// the <EOR> that follows the last byte that is no UTF-8, when what follows
// holds UTF-8 letters (Utf8Letters) and none of our own fields; kNone else.
std::size_t AppendedFrom(std::string_view s);

} // namespace vyr::adiftext
