/*
 * Judges from raw bytes whether text is UTF-8 or Windows-1252, finds letters that were cut short,
 * and finds where UTF-8 records follow Windows-1252 ones. The functions keep no state and stand
 * alone, except that AppendedFrom asks Utf8Letters about the text after its cut. Apart from
 * CutAtEnd they rest on Utf8Seq, which is told how many bytes are left and so stays inside the
 * text. Results are verdicts, copies, byte counts or offsets; the text passed in is not changed.
 */
#include "logbook/AdifText.h"

namespace vyr::adiftext {

bool ValidUtf8WithNonAscii(std::string_view s)
{
    return HasNonAscii(s) && Utf8Whole(s);
}

bool StrongUtf8(std::string_view s)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (p[i] < 0x80)
            continue;
        const std::size_t n = Utf8Seq(p + i, s.size() - i);
        if (n < 2)
            continue;
        // D0 9F D1 80 counts, because a second sequence starts at i + 2; D0 9F before a plain
        // letter does not, and the search goes on.
        if (n > 2 || p[i] == 0xC2 || p[i] == 0xC3 ||
            (i + 2 < s.size() && Utf8Seq(p + i + 2, s.size() - i - 2) > 1))
            return true;
        ++i;
    }
    return false;
}

bool Utf8ButCuts(std::string_view s)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    bool letter = false;
    for (std::size_t i = 0; i < s.size();) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        if (const std::size_t n = Utf8Seq(p + i, s.size() - i); n > 1) {
            letter = true;
            i += n;
            continue;
        }
        if (p[i] < 0xC2 || p[i] > 0xF4)
            return false;
        // Takes up to two continuation bytes along with the lead. E2 82 right before "<" passes as
        // a cut letter, while E2 82 before "x" makes the whole text fail.
        std::size_t j = i + 1;
        while (j < s.size() && j - i < 3 && (p[j] & 0xC0) == 0x80)
            ++j;
        std::size_t q = j;
        while (q < s.size() && Blank(s[q]))
            ++q;
        if (q < s.size() && s[q] != '<')
            return false;
        i = j;
    }
    return letter;
}

std::size_t CutAtEnd(std::string_view v)
{
    const auto *p = reinterpret_cast<const unsigned char *>(v.data());
    std::size_t k = 0; // continuation bytes at the end
    while (k < 3 && k < v.size() && (p[v.size() - 1 - k] & 0xC0) == 0x80)
        ++k;
    if (k == v.size())
        return 0;
    const unsigned char lead = p[v.size() - 1 - k];
    // With E2 82 at the end, k is 1 and need is 3, so 2 bytes are cut. With C3 A9, need is 2 and
    // nothing is missing.
    const std::size_t need = lead >= 0xF0 && lead <= 0xF4   ? 4
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                                                            : 0;
    return need > k + 1 ? k + 1 : 0;
}

std::string FirstUtf8Letter(std::string_view s)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    for (std::size_t i = 0; i < s.size(); ++i)
        if (p[i] >= 0x80)
            if (const std::size_t n = Utf8Seq(p + i, s.size() - i); n > 1)
                return std::string(s.substr(i, n));
    return {};
}

bool Utf8Letters(std::string_view s)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    for (std::size_t i = 0; i + 1 < s.size(); ++i)
        if (p[i] >= 0xC2 && Utf8Seq(p + i, s.size() - i) == 2 &&
            (p[i] <= 0xC3 || (i + 2 < s.size() && Utf8Seq(p + i + 2, s.size() - i - 2) > 1)))
            return true;
    return false;
}

std::size_t AppendedFrom(std::string_view s)
{
    // From the end back: a file of ours has such a byte near its end.
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    std::size_t lastBad = kNone;
    for (std::size_t i = s.size(); i > 0 && lastBad == kNone;) {
        --i;
        if (p[i] < 0x80)
            continue;
        // The lead byte of the sequence this byte ends, if any.
        std::size_t lead = i;
        // The sequence found must end exactly at i. In C3 A9 A9 the last byte leads back to C3,
        // whose letter ends one byte earlier, so that byte is bad.
        while (lead > 0 && i - lead < 3 && (p[lead] & 0xC0) == 0x80)
            --lead;
        const std::size_t n = Utf8Seq(p + lead, s.size() - lead);
        if (n != 0 && lead + n == i + 1)
            i = lead;
        else
            lastBad = i;
    }
    if (lastBad == kNone)
        return kNone;
    // Only the first <EOR> after the bad byte is tried, in any case of letters; its verdict is
    // final.
    for (std::size_t lt = s.find('<', lastBad); lt != kNone; lt = s.find('<', lt + 1))
        if (lt + 5 <= s.size() && Upper(s.substr(lt, 5)) == "<EOR>")
            // Another program's records hold none of our own fields.
            return Utf8Letters(s.substr(lt + 5)) && s.find("<APP_VYRCW_", lt + 5) == kNone ? lt + 5 : kNone;
    return kNone;
}

} // namespace vyr::adiftext
