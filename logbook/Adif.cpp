#include "logbook/Adif.h"

#include "platform/Codec1252.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool NameChar(unsigned char ch)
{
    // Field names: printable ASCII without the characters that delimit a
    // tag or that the standard keeps out of names.
    return ch > 0x20 && ch < 0x7F && ch != ':' && ch != '<' && ch != '>' && ch != ',' && ch != '{' && ch != '}';
}

bool Blank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

// Names are ASCII; every tag asks, so no locale is consulted.
std::string Upper(std::string_view s)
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
std::size_t Utf8Seq(const unsigned char *p, std::size_t left)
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

bool Utf8Whole(std::string_view v)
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

bool HasNonAscii(std::string_view s)
{
    return std::any_of(s.begin(), s.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
}

bool ValidUtf8WithNonAscii(std::string_view s)
{
    return HasNonAscii(s) && Utf8Whole(s);
}

long Marks(std::string_view s)
{
    return static_cast<long>(std::count(s.begin(), s.end(), '?'));
}

// How a reading takes the lengths of UTF-8 values.
enum class TCount {
    AsFits,     // the count a real tag follows (the reading itself)
    Bytes,      // every length counts bytes (a probe)
    Characters, // every length counts characters (a probe)
};

// What a length may count.
enum class TUnit { Bytes, Characters, Utf16 };

// How line ends count: as they stand, or as they stood before an editor
// changed them (a lone LF was CR LF, or a CR LF was a lone LF).
enum class TEol { AsIs, LfWasCrLf, CrLfWasLf };

constexpr std::size_t kNone = std::string_view::npos;

// The blanks that stand after a value, as a layout: at most this long.
constexpr std::size_t kLayoutMax = 8;

// What a reading decided before its first record, so that a second
// reading of the same file gives the same records.
struct TPlan {
    bool utf8 = false;
    bool byValue = false;       // each value UTF-8 or Windows-1252 by its bytes
    bool preferChars = false;   // a value that both counts fit is read as characters
    bool quietEither = false;   // ... and the file's other values made that plain
    bool layoutKnown = false;   // most record values that one count reads are followed by `layout`
    std::string layout;
    bool guessedCp1252 = false;
};

class TReader {
public:
    // A quiet reading keeps no value, record or issue: it only counts how
    // the lengths fit.
    TReader(std::string_view bytes, const TPlan &plan, TCount count = TCount::AsFits, bool quiet = false,
            bool headerOnly = false)
        : s(bytes), plan(plan), count(count), quiet(quiet), headerOnly(headerOnly)
    {
        if (s.substr(0, kBom.size()) == kBom)
            s.remove_prefix(kBom.size());
        out.utf8 = plan.utf8;
        out.byValue = plan.byValue;
        out.guessedCp1252 = plan.guessedCp1252;
        // Mending costs at most a few times the file, whatever its lengths.
        workCap = 16 * s.size() + (16 << 20);
        if (!s.empty() && s[0] != '<') {
            out.hasHeader = true;
            inHeader = true;
            const std::size_t lt = s.find('<');
            pos = lt == std::string_view::npos ? s.size() : lt;
            if (!quiet) {
                const std::string_view text = s.substr(0, pos);
                out.headerText = plan.utf8 || (plan.byValue && Utf8Whole(text)) ? vyr::utf8ToCp1252(text)
                                                                                  : std::string(text);
            }
        }
    }

    bool Next(TAdifRecord &record)
    {
        while (!finished) {
            if (headerOnly && !inHeader) {
                finished = true;
                break;
            }
            const std::size_t lt = pos < s.size() ? s.find('<', pos) : std::string_view::npos;
            if (lt == std::string_view::npos) {
                Finish();
                break;
            }
            pos = Tag(lt);
            if (ready) {
                ready = false;
                record = std::move(done);
                done = TAdifRecord{};
                return true;
            }
        }
        return false;
    }

    TAdifFile out;
    // What a quiet reading counts.
    long misfits = 0;   // values that no real tag follows
    long unlike = 0;    // record values not followed by one blank and a tag, as csv2adif writes them
    long onlyBytes = 0; // UTF-8 values that only the byte count fits
    long onlyChars = 0; // ... only the character count
    // What follows the record values that one count alone reads: the
    // blanks up to the next tag, and how often.
    std::vector<std::pair<std::string, long>> gaps;

private:
    void Finish()
    {
        finished = true;
        if (inHeader) {
            Issue("", "the header is not closed by <EOH>");
        }
        if (!current.fields.empty())
            Issue("", "the last record is not closed by <EOR>; its fields are dropped");
    }

    long RecordNumber() const { return inHeader ? 0 : recordNumber + 1; }

    void Issue(const std::string &field, const std::string &problem)
    {
        if (quiet)
            return;
        ++out.issueCount;
        if (out.issues.size() < kAdifMaxIssues)
            out.issues.push_back({RecordNumber(), field, problem});
    }

    // The first '>' at or after `from`. Tags are read front to back, so one
    // search serves every '<' before the '>' it found: a run of '<' costs
    // its length, not its square.
    std::size_t NextGt(std::size_t from)
    {
        if (from < gtFrom || (gtAt != std::string_view::npos && gtAt < from)) {
            gtAt = s.find('>', from);
            gtFrom = from;
        }
        return gtAt;
    }

    // The first real tag at or after `from`, kNone when there is none. As
    // with NextGt, one search serves every later `from` up to what it found.
    std::size_t NextRealTag(std::size_t from)
    {
        if (realFrom != kNone && from >= realFrom && (realAt == kNone || from <= realAt))
            return realAt;
        std::size_t at = from;
        while ((at = s.find('<', at)) != kNone && !RealTagAt(at))
            ++at;
        realFrom = from;
        realAt = at;
        return at;
    }

    // Reads the tag at `lt`; returns where reading goes on.
    std::size_t Tag(std::size_t lt)
    {
        std::size_t gt = NextGt(lt + 1);
        if (gt == std::string_view::npos) {
            Issue("", "a tag is not closed by '>' before the end of the file");
            return s.size();
        }
        std::string_view inner = s.substr(lt + 1, gt - lt - 1);
        // A '<' before the '>' means the first one began no tag.
        std::size_t nextLt = inner.find('<');
        if (nextLt != std::string_view::npos) {
            Issue("", "a '<' that begins no tag");
            return lt + 1 + nextLt;
        }
        std::size_t colon = inner.find(':');
        std::string_view nameView = inner.substr(0, colon);
        std::string name = Upper(nameView);
        bool nameOk = !name.empty();
        for (unsigned char ch : nameView)
            nameOk = nameOk && NameChar(ch);
        if (!nameOk) {
            Issue(std::string(nameView.substr(0, 40)), "a tag without a valid field name");
            return gt + 1;
        }
        if (colon == std::string_view::npos) {
            if (name == "EOH") {
                if (inHeader) {
                    inHeader = false;
                    out.headerEnded = true;
                } else if (!out.hasHeader && !sawEor) {
                    // Many programs start the header with its first tag, no
                    // text before it: the fields up to this <EOH> are that header.
                    out.hasHeader = true;
                    out.headerEnded = true;
                    out.headerFields = std::move(current.fields);
                    pendingGaps.clear(); // a header's layout is not its records
                    current = TAdifRecord{};
                    index.clear();
                    indexed = nullptr;
                } else {
                    Issue(name, "<EOH> outside a header");
                }
            } else if (name == "EOR") {
                if (inHeader) {
                    Issue(name, "<EOR> inside the header");
                } else {
                    sawEor = true;
                    for (std::string &gap : pendingGaps)
                        CountGap(std::move(gap));
                    pendingGaps.clear();
                    EndRecord();
                }
            } else {
                Issue(name, "a field without a length");
            }
            return gt + 1;
        }
        std::string_view rest = inner.substr(colon + 1);
        std::string_view lenText = rest.substr(0, rest.find(':'));
        std::size_t len = 0;
        bool lenOk = !lenText.empty();
        for (char ch : lenText) {
            if (ch < '0' || ch > '9' || len > kAdifMaxValueBytes) {
                lenOk = false;
                break;
            }
            len = len * 10 + static_cast<std::size_t>(ch - '0');
        }
        if (!lenOk || len > kAdifMaxValueBytes) {
            Issue(name, "a length that is not a whole number from 0 to " + std::to_string(kAdifMaxValueBytes));
            return gt + 1;
        }
        const std::size_t start = gt + 1;
        if (count != TCount::AsFits) {
            if (len > s.size() - start) {
                ++misfits;
                return s.size();
            }
            std::size_t end = start + len;
            if (out.utf8 && count == TCount::Characters)
                end = std::min(Measure(start, len, TUnit::Characters, TEol::AsIs, s.size()), s.size());
            misfits += !TagOrEndAfter(end);
            unlike += !inHeader && s.compare(end, 2, " <") != 0;
            return end;
        }
        const TRead read = Read(name, start, len);
        if (read.end == kNone) {
            ++misfits;
            Issue(name, "a value that runs past the end of the file");
            return s.size();
        }
        if (quiet)
            return read.next;
        const std::string_view raw = s.substr(start, read.end - start);
        std::string value;
        if (read.utf8) {
            value = vyr::utf8ToCp1252(raw);
            // Characters that had no byte became '?'.
            if (const long lost = Marks(value) - Marks(raw); lost > 0) {
                out.unmappable += lost;
                if (!inHeader) {
                    TAdifLost &l = out.unmappableFields[name];
                    l.characters += lost;
                    if (l.lastRecord != RecordNumber()) {
                        ++l.records;
                        l.lastRecord = RecordNumber();
                        if (l.firstRecord == 0)
                            l.firstRecord = l.lastRecord;
                    }
                }
            }
        } else {
            value = std::string(raw);
        }
        if (plan.byValue && HasNonAscii(raw)) {
            long &n = read.utf8 ? out.utf8Values : out.cp1252Values;
            if (n++ == 0)
                (read.utf8 ? out.utf8First : out.cp1252First) = RecordNumber();
        }
        Store(name, std::move(value));
        return read.next;
    }

    // How a value was read: its bytes end at `end` (kNone: past the end of
    // the file), reading goes on at `next`.
    struct TRead {
        std::size_t end = kNone;
        std::size_t next = kNone;
        bool utf8 = false;
    };

    // Reads the value of `len` at `start`: see the header for the order in
    // which the counts and the mended readings are tried.
    TRead Read(const std::string &name, std::size_t start, std::size_t len)
    {
        TRead r;
        const std::size_t bEnd = len <= s.size() - start ? start + len : kNone;
        std::size_t cEnd = bEnd;
        bool utf8 = out.utf8;
        // A length past the end of the file is past it in every count.
        if ((out.utf8 || plan.byValue) && bEnd != kNone) {
            cEnd = Measure(start, len, TUnit::Characters, TEol::AsIs, s.size());
            if (plan.byValue)
                utf8 = (bEnd != kNone && ValidUtf8WithNonAscii(s.substr(start, len))) ||
                       (cEnd != kNone && ValidUtf8WithNonAscii(s.substr(start, cEnd - start)));
            if (!utf8)
                cEnd = bEnd;
        }
        r.utf8 = utf8;
        const bool bWhole = bEnd != kNone && (!utf8 || Utf8Whole(s.substr(start, len)));
        const bool bFit = bWhole && Fits(bEnd);
        const bool cFit = cEnd != bEnd && Fits(cEnd);
        const TUnit unit = utf8 ? TUnit::Characters : TUnit::Bytes;
        const auto done = [&](std::size_t end, bool chars) {
            out.charCounted += chars;
            r.end = r.next = end;
            return r;
        };
        if (bFit && cFit) {
            bool chars = plan.preferChars;
            bool quietChoice = plan.quietEither;
            if (!quietChoice && SplitsLineEnd(bEnd) != SplitsLineEnd(cEnd)) {
                // No writer ends a value between the CR and the LF of a line end.
                chars = SplitsLineEnd(bEnd);
                quietChoice = true;
            } else if (!quietChoice && plan.layoutKnown && KeepsLayout(bEnd) != KeepsLayout(cEnd)) {
                chars = KeepsLayout(cEnd);
                quietChoice = true;
            }
            if (!quietChoice)
                Issue(name, "the length " + std::to_string(len) + " fits as bytes (\"" + Shown(start, bEnd, true) +
                                "\") and as characters (\"" + Shown(start, cEnd, true) + "\"); read as " +
                                (chars ? "characters" : "bytes"));
            return done(chars ? cEnd : bEnd, chars);
        }
        if (bFit || cFit) {
            const std::size_t end = cFit ? cEnd : bEnd;
            if (cEnd != bEnd)
                ++(cFit ? onlyChars : onlyBytes);
            if (quiet && !inHeader)
                PendingGap(end);
            // Line ends an editor changed can leave a length that still
            // fits, ending a blank or a few bytes off (a record further on
            // where it runs over an <EOR>): the reading that keeps the
            // file's layout and no <EOR> wins.
            if (std::memchr(s.data() + start, '\n', end - start) != nullptr) {
                const std::size_t tag = NextRealTag(start);
                const bool overEor = tag < end && Upper(s.substr(tag, 5)) == "<EOR>";
                if ((plan.layoutKnown && !KeepsLayout(end)) || overEor)
                    if (const std::size_t alt = EolMended(start, len, cFit ? TUnit::Characters : TUnit::Bytes,
                                                          std::min(tag, s.size()), true);
                        alt != kNone && alt != end) {
                        EolIssue(name, len, start, alt, utf8);
                        return done(alt, cFit);
                    }
            }
            return done(end, cFit);
        }
        // No count fits.
        if (utf8 && bEnd != kNone) {
            if (const std::size_t u = Measure(start, len, TUnit::Utf16, TEol::AsIs, s.size());
                u != kNone && u != cEnd && Fits(u)) {
                ++out.utf16Counted;
                return done(u, false);
            }
        }
        const std::size_t tag = NextRealTag(start);
        const std::size_t limit = std::min(tag, s.size());
        // Characters first in UTF-8, then bytes where they cut no letter.
        const TUnit units[] = {unit, TUnit::Bytes};
        for (std::size_t i = 0; i < (utf8 && bWhole ? 2u : 1u); ++i)
            if (const std::size_t alt = EolMended(start, len, units[i], limit, false); alt != kNone) {
                EolIssue(name, len, start, alt, utf8);
                return done(alt, false);
            }
        ++misfits;
        // The count the file's values use, as far as it goes.
        const bool chars = utf8 && (!bWhole || plan.preferChars);
        std::size_t end = chars ? cEnd : bEnd;
        // Only here a value ends well before its length: what its counts
        // cost is paid from the cap, so no file of long lengths costs the
        // square of its size.
        if (tag != kNone && (end == kNone || tag < end) &&
            Afford(3 * std::min(4 * len, s.size() - start) + (tag - start))) {
            // Over an <EOR> or a field: the value ends at that tag, so no
            // record runs into the next.
            std::size_t q = tag;
            while (q > start && Blank(s[q - 1]))
                --q;
            Issue(name, "the length " + std::to_string(len) + " runs over the tag " +
                            std::string(s.substr(tag, std::min<std::size_t>(NextGt(tag) - tag + 1, 40))) +
                            "; read up to it: \"" + Shown(start, q, utf8) + "\"");
            r.end = q;
            r.next = tag;
            out.charCounted += chars;
            return r;
        }
        if (end == kNone)
            return r;
        std::string problem;
        if (utf8 && !bWhole)
            problem = "the length " + std::to_string(len) +
                      " cuts a letter in two, and no tag follows it as characters either; read as characters: \"" +
                      Shown(start, end, utf8) + "\"";
        const std::string dropped = DroppedAfter(end, utf8);
        if (!dropped.empty()) {
            if (problem.empty())
                problem = "the length " + std::to_string(len) + " ends before the next tag: read \"" +
                          Shown(start, end, utf8) + "\", dropped \"" + dropped + "\"";
            else
                problem += ", dropped \"" + dropped + "\"";
        }
        if (!problem.empty())
            Issue(name, problem);
        return done(end, chars);
    }

    // The end of a reading with the line ends counted as they stood before
    // an editor changed them, that a real tag follows and that ends at or
    // before `limit`; kNone when there is none. `layout`: only one that
    // keeps the file's layout.
    std::size_t EolMended(std::size_t start, std::size_t len, TUnit unit, std::size_t limit, bool layout)
    {
        if (std::memchr(s.data() + start, '\n', std::min(limit, s.size()) - start) == nullptr)
            return kNone;
        for (TEol eol : {TEol::LfWasCrLf, TEol::CrLfWasLf}) {
            if (!Afford(std::min(limit - start, 2 * len)))
                return kNone;
            const std::size_t end = Measure(start, len, unit, eol, limit);
            if (end != kNone && Fits(end) && (!layout || KeepsLayout(end)))
                return end;
        }
        return kNone;
    }

    void EolIssue(const std::string &name, std::size_t len, std::size_t start, std::size_t end, bool utf8)
    {
        Issue(name, "the length " + std::to_string(len) +
                        " fits with the line ends counted as they were before they were changed (CR LF and LF); "
                        "read so: \"" + Shown(start, end, utf8) + "\"");
    }

    // Extra work for mending: false once it would pass its cap.
    bool Afford(std::size_t n)
    {
        if (work > workCap)
            return false;
        work += n;
        return true;
    }

    // Text other than blanks between `end` and the next '<' (the first 40
    // bytes, without the blanks around it).
    std::string DroppedAfter(std::size_t end, bool utf8) const
    {
        std::size_t lt = s.find('<', end);
        if (lt == kNone)
            lt = s.size();
        std::size_t a = end, b = lt;
        while (a < b && Blank(s[a]))
            ++a;
        while (b > a && Blank(s[b - 1]))
            --b;
        if (a == b)
            return {};
        const std::string_view text = s.substr(a, std::min<std::size_t>(b - a, 40));
        return utf8 ? vyr::utf8ToCp1252(text) : std::string(text);
    }

    bool SplitsLineEnd(std::size_t end) const
    {
        return end > 0 && end < s.size() && s[end - 1] == '\r' && s[end] == '\n';
    }

    bool Fits(std::size_t end) const { return end != kNone && end <= s.size() && TagOrEndAfter(end); }

    // The blanks from `end` up to the next tag are the file's layout.
    bool KeepsLayout(std::size_t end) const
    {
        const std::string &l = plan.layout;
        return s.compare(end, l.size(), l) == 0 && (end + l.size() >= s.size() || s[end + l.size()] == '<');
    }

    // The blanks after a record value, counted once its record ends: the
    // fields before an <EOH> that no text precedes are the header's.
    void PendingGap(std::size_t end)
    {
        std::size_t q = end;
        while (q < s.size() && q - end <= kLayoutMax && Blank(s[q]))
            ++q;
        if (q - end <= kLayoutMax && pendingGaps.size() < 256)
            pendingGaps.emplace_back(s.substr(end, q - end));
    }

    void CountGap(std::string gap)
    {
        for (auto &[text, n] : gaps)
            if (text == gap) {
                ++n;
                return;
            }
        if (gaps.size() < 16)
            gaps.emplace_back(std::move(gap), 1);
    }

    std::string Shown(std::size_t start, std::size_t end, bool utf8) const
    {
        const std::string_view v = s.substr(start, end - start);
        return (utf8 ? vyr::utf8ToCp1252(v) : std::string(v)).substr(0, 40);
    }

    // Only blanks and line ends between `at` and a real tag or the end.
    bool TagOrEndAfter(std::size_t at) const
    {
        while (at < s.size() && Blank(s[at]))
            ++at;
        return at >= s.size() || RealTagAt(at);
    }

    // A tag as a writer writes it: "<EOR>", "<EOH>" or "<NAME:length>"
    // with an optional type. Long names and lengths are not looked at: a
    // value's end is tried a few times, and each try costs little.
    bool RealTagAt(std::size_t at) const
    {
        if (s[at] != '<')
            return false;
        const std::size_t nameAt = at + 1;
        const std::size_t nameEnd = std::min(s.size(), nameAt + 256);
        std::size_t q = nameAt;
        while (q < nameEnd && NameChar(static_cast<unsigned char>(s[q])))
            ++q;
        if (q == nameAt || q >= s.size())
            return false;
        if (s[q] == '>') {
            const std::string name = Upper(s.substr(nameAt, q - nameAt));
            return name == "EOR" || name == "EOH";
        }
        if (s[q] != ':')
            return false;
        const std::size_t digitsAt = ++q;
        while (q < s.size() && q - digitsAt < 20 && std::isdigit(static_cast<unsigned char>(s[q])))
            ++q;
        if (q == digitsAt || q >= s.size())
            return false;
        if (s[q] == ':') {
            const std::size_t typeAt = ++q;
            while (q < s.size() && q - typeAt < 8 && std::isalpha(static_cast<unsigned char>(s[q])))
                ++q;
        }
        return q < s.size() && s[q] == '>';
    }

    // Where `n` units from `start` end, counted as `unit` with line ends as
    // `eol`: kNone when `limit` comes first or the count ends inside a
    // character. A malformed UTF-8 byte is one character.
    std::size_t Measure(std::size_t start, std::size_t n, TUnit unit, TEol eol, std::size_t limit) const
    {
        const auto *p = reinterpret_cast<const unsigned char *>(s.data());
        std::size_t i = start;
        for (std::size_t c = 0; c < n;) {
            if (i >= limit)
                return kNone;
            std::size_t k = 1, w = 1;
            if (p[i] == '\r' && eol == TEol::CrLfWasLf && i + 1 < limit && p[i + 1] == '\n') {
                k = 2;
            } else if (p[i] == '\n' && eol == TEol::LfWasCrLf && (i == start || p[i - 1] != '\r')) {
                w = 2;
            } else if (unit != TUnit::Bytes && p[i] >= 0x80) {
                const std::size_t q = Utf8Seq(p + i, s.size() - i);
                k = q ? q : 1;
                w = unit == TUnit::Utf16 && k == 4 ? 2 : 1;
            }
            if (c + w > n || i + k > limit)
                return kNone;
            c += w;
            i += k;
        }
        return i;
    }

    void Store(const std::string &name, std::string value)
    {
        std::vector<TAdifField> &fields = inHeader ? out.headerFields : current.fields;
        // Records hold a few dozen fields; past that an index keeps a record
        // of many names from costing the square of their number.
        std::size_t at = fields.size();
        if (fields.size() < kScanFields) {
            for (std::size_t i = 0; i < fields.size(); ++i)
                if (fields[i].name == name)
                    at = i;
        } else {
            if (indexed != &fields || index.size() != fields.size()) {
                index.clear();
                for (std::size_t i = 0; i < fields.size(); ++i)
                    index.emplace(fields[i].name, i);
                indexed = &fields;
            }
            auto it = index.find(name);
            if (it != index.end())
                at = it->second;
            else
                index.emplace(name, fields.size());
        }
        if (at < fields.size()) {
            Issue(name, "the field appears twice; the last value is kept");
            fields[at].value = std::move(value);
            return;
        }
        fields.push_back({name, std::move(value)});
    }

    void EndRecord()
    {
        if (quiet)
            return;
        if (current.fields.empty()) {
            Issue("", "an empty record");
            return;
        }
        const std::size_t fields = current.fields.size();
        done = std::move(current);
        ready = true;
        ++recordNumber;
        current = TAdifRecord{};
        current.fields.reserve(fields); // the next record is much like this one
        index.clear();
        indexed = nullptr;
    }

    static constexpr std::size_t kScanFields = 64;

    std::string_view s;
    TPlan plan;
    TCount count;
    bool quiet;
    bool headerOnly;
    std::size_t pos = 0;
    bool finished = false;
    TAdifRecord current;
    TAdifRecord done; // the record Next hands out
    bool ready = false;
    long recordNumber = 0; // records handed out
    bool inHeader = false;
    bool sawEor = false;
    std::size_t gtFrom = std::string_view::npos; // where the last '>' search began
    std::size_t gtAt = std::string_view::npos;   // what it found
    std::vector<std::string> pendingGaps; // of the record being read
    std::size_t realFrom = kNone; // where the last search for a real tag began
    std::size_t realAt = kNone;   // what it found
    std::size_t work = 0;         // bytes looked at to mend lengths
    std::size_t workCap = 0;
    std::unordered_map<std::string, std::size_t> index; // names of `*indexed` -> their place
    const std::vector<TAdifField> *indexed = nullptr;
};

// A quiet reading of the whole file.
TReader Probe(std::string_view bytes, const TPlan &plan, TCount count)
{
    TReader r(bytes, plan, count, true);
    TAdifRecord none;
    while (r.Next(none)) {
    }
    return r;
}

// Whether `s` holds a well-formed UTF-8 letter past ASCII.
bool HasUtf8Letter(std::string_view s)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    for (std::size_t i = 0; i < s.size(); ++i)
        if (p[i] >= 0x80 && Utf8Seq(p + i, s.size() - i) > 1)
            return true;
    return false;
}

TPlan MakePlan(std::string_view bytes, TAdifEncoding encoding)
{
    TPlan plan;
    const bool bom = bytes.substr(0, kBom.size()) == kBom;
    const std::string_view body = bom ? bytes.substr(kBom.size()) : bytes;
    switch (encoding) {
    case TAdifEncoding::Utf8:
        plan.utf8 = true;
        break;
    case TAdifEncoding::Auto:
        plan.utf8 = bom || ValidUtf8WithNonAscii(body);
        // UTF-8 records beside Windows-1252 ones: each value by its bytes.
        plan.byValue = !plan.utf8 && HasUtf8Letter(body);
        break;
    case TAdifEncoding::Cp1252:
        if (bom) {
            plan.utf8 = true;
        } else if (ValidUtf8WithNonAscii(body)) {
            // Re-saved by an editor as UTF-8: the lengths, ours in
            // Windows-1252 bytes, now count characters. One value edited
            // by hand fits neither way and must not turn the file back.
            TPlan utf8;
            utf8.utf8 = true;
            const TReader asBytes = Probe(bytes, utf8, TCount::Bytes);
            const TReader asChars = Probe(bytes, utf8, TCount::Characters);
            // A file that reads equally well both ways (values ending in
            // blanks, or "\xC3\xA9" that the log held as two letters): the
            // reading whose values stand as csv2adif writes them.
            plan.utf8 = asChars.misfits < asBytes.misfits ||
                        (asChars.misfits == asBytes.misfits && asChars.unlike < asBytes.unlike);
            plan.guessedCp1252 = !plan.utf8;
        }
        break;
    }
    // The values that one count alone reads show how the file counts and
    // what stands after each value; those decide for the values that both
    // counts fit.
    TPlan first = plan;
    first.quietEither = true;
    const TReader r = Probe(bytes, first, TCount::AsFits);
    if (plan.utf8 || plan.byValue) {
        // Our own lengths count characters, so does a re-saved file of ours.
        const bool own = encoding == TAdifEncoding::Cp1252;
        if (r.onlyChars != r.onlyBytes)
            plan.preferChars = r.onlyChars > r.onlyBytes;
        else
            plan.preferChars = own;
        plan.quietEither = own ? r.onlyBytes == 0 : (r.onlyBytes == 0) != (r.onlyChars == 0);
    }
    long total = 0;
    const std::pair<std::string, long> *most = nullptr;
    for (const auto &gap : r.gaps) {
        total += gap.second;
        if (!most || gap.second > most->second)
            most = &gap;
    }
    if (most && 2 * most->second > total) {
        plan.layoutKnown = true;
        plan.layout = most->first;
    }
    return plan;
}
} // namespace

const std::string *TAdifRecord::Find(std::string_view name) const
{
    for (const TAdifField &f : fields)
        if (f.name == name)
            return &f.value;
    return nullptr;
}

struct TAdifReader::TImpl {
    std::string_view bytes;
    TPlan plan;
    std::optional<TReader> reader;
};

TAdifReader::TAdifReader(std::string_view bytes, TAdifEncoding encoding) : impl(std::make_unique<TImpl>())
{
    impl->bytes = bytes;
    impl->plan = MakePlan(bytes, encoding);
    impl->reader.emplace(bytes, impl->plan);
}

TAdifReader::~TAdifReader() = default;

bool TAdifReader::Next(TAdifRecord &record)
{
    return impl->reader->Next(record);
}

void TAdifReader::Rewind()
{
    impl->reader.emplace(impl->bytes, impl->plan);
}

const TAdifFile &TAdifReader::Info() const
{
    return impl->reader->out;
}

TAdifFile ReadAdi(std::string_view bytes, TAdifEncoding encoding)
{
    TReader r(bytes, MakePlan(bytes, encoding));
    std::vector<TAdifRecord> records;
    TAdifRecord record;
    while (r.Next(record))
        records.push_back(std::move(record));
    TAdifFile file = std::move(r.out);
    file.records = std::move(records);
    return file;
}

std::string AdifProgramId(std::string_view bytes)
{
    TReader r(bytes, TPlan{}, TCount::AsFits, false, true);
    TAdifRecord none;
    while (r.Next(none)) {
    }
    for (const TAdifField &f : r.out.headerFields)
        if (f.name == "PROGRAMID")
            return f.value;
    return {};
}

TAdifEncoding AdifEncodingOf(std::string_view bytes)
{
    return Upper(AdifProgramId(bytes)) == "VYRCW" ? TAdifEncoding::Cp1252 : TAdifEncoding::Auto;
}

std::string AdifField(std::string_view name, std::string_view value)
{
    std::string out = "<";
    out += name;
    out += ':';
    out += std::to_string(value.size());
    out += '>';
    out += value;
    return out;
}
