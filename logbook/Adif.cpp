#include "logbook/Adif.h"
#include "logbook/AdifText.h"

#include "platform/Codec1252.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

namespace {

using namespace vyr::adiftext;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool NameChar(unsigned char ch)
{
    // Field names: printable ASCII without the characters that delimit a
    // tag or that the standard keeps out of names.
    return ch > 0x20 && ch < 0x7F && ch != ':' && ch != '<' && ch != '>' && ch != ',' && ch != '{' && ch != '}';
}

long Marks(std::string_view s)
{
    return static_cast<long>(std::count(s.begin(), s.end(), '?'));
}

// How a reading takes the lengths of UTF-8 values.
enum class TCount {
    AsFits,     // each value as Decide finds it (the reading itself)
    Bytes,      // every length counts bytes (a probe)
    Characters, // every length counts characters (a probe)
};

// What a length may count.
enum class TUnit { Bytes, Characters, Utf16 };

// How line ends count: as they stand, or as they stood before an editor
// changed them (a lone LF was CR LF, or a CR LF was a lone LF).
enum class TEol { AsIs, LfWasCrLf, CrLfWasLf };

// The blanks that stand after a value, as a layout: at most this long.
constexpr std::size_t kLayoutMax = 8;

// The separators a probe tells apart; more are counted as unknown.
constexpr std::size_t kSeparatorsMax = 32;

// What a reading decided before its first record, so that a second
// reading of the same file gives the same records.
struct TPlan {
    bool utf8 = false;
    bool byValue = false; // each value UTF-8 or Windows-1252 by its bytes
    bool own = false;     // our own file: lengths in characters unless the values say bytes
    bool unitKnown = false;
    TUnit unit = TUnit::Bytes; // the file's count, Bytes or Characters, when known
    bool gapKnown = false;     // most values that both counts read alike are followed by `gap`, then a tag
    std::string gap;
    bool unitsTie = false;     // as many values show one unit as the other
    // Only one value reads exactly in one unit and with a blank at its end
    // in the other: a habit for the values that tell nothing themselves.
    bool unitLeans = false;
    TUnit lean = TUnit::Bytes;
    // As many values or more fit only with their line ends counted as they
    // stood before an editor changed them as fit with them as they stand.
    bool eolFlipped = false;
    bool utf16Quiet = false;   // the values that only UTF-16 units read are most of those that tell units apart
    bool tagGapKnown = false; // most tags stand after `tagGap` (PendingTagGap)
    bool tagGapSeveral = false; // ... and more than one value shows it
    std::string tagGap;
    bool guessedCp1252 = false;
    std::string guessedLetters; // the file's first UTF-8 letter, for the guess's note
    std::size_t utf8From = 0;   // by value: where values may be UTF-8 (after the header's text)
};

// The separator after a count's end agrees with the file's: a value that
// ends in a blank needs the file's separator after it; one that does not
// may have any layout after it, but not the file's separator with blanks
// before it, which are the value's then. `pure`: `sep` is known (blanks only).
bool ExactSeparator(bool blankEnd, std::string_view sep, bool pure, const TPlan &plan)
{
    if (blankEnd)
        return plan.gapKnown && pure && sep == plan.gap;
    return !(plan.gapKnown && pure && sep.size() > plan.gap.size() &&
             sep.substr(sep.size() - plan.gap.size()) == plan.gap);
}

// The tags whose blanks before them a probe reads ahead (RunningGap).
constexpr int kPrescanTags = 256;

// The tags a value's count may pass as its text.
constexpr int kTagTextMax = 64;

// Codes of a probe's votes (TReader::Code).
constexpr int kBlankEnd = 64;
constexpr int kCodes = 2 * kBlankEnd;

// Where a count ends, seen against the layout.
enum class TStand {
    Over,  // past the next real tag (or the end of the file)
    Short, // before text that is no layout
    Split, // between the CR and the LF of a line end
    Fit,   // only blanks, line ends and comments follow up to the tag
};

struct TEnd {
    std::size_t at = kNone;
    TStand stand = TStand::Over;
    bool blankEnd = false; // the value read ends in a blank, tab or line end
};

// The text most of a tally holds, when it is more than half of it.
const std::string_view *Majority(const std::vector<std::pair<std::string_view, long>> &tally)
{
    long total = 0;
    const std::pair<std::string_view, long> *most = nullptr;
    for (const auto &entry : tally) {
        total += entry.second;
        if (!most || entry.second > most->second)
            most = &entry;
    }
    return most && 2 * most->second > total ? &most->first : nullptr;
}

// The blanks before a file's tags, from a tally of them: none (tag text
// right after a value, as a field inside a value also shows) weighs no
// more than the blanks most others show.
const std::string_view *TagGapOf(const std::vector<std::pair<std::string_view, long>> &tally)
{
    long none = 0, total = 0;
    const std::pair<std::string_view, long> *most = nullptr;
    for (const auto &entry : tally) {
        if (entry.first.empty()) {
            none = entry.second;
            continue;
        }
        total += entry.second;
        if (!most || entry.second > most->second)
            most = &entry;
    }
    if (most && 2 * most->second > total && most->second >= none)
        return &most->first;
    return Majority(tally);
}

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
        out.guessedLetters = plan.guessedLetters;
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
            // A header that starts with its first tag ends at its <EOH>;
            // a file without one, at its first record.
            if (headerOnly && !inHeader && (out.hasHeader || sawEor)) {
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
    // The blanks between record values that both counts read alike and
    // the next tag, and how often; and those before the tags (PendingTagGap).
    std::vector<std::pair<std::string_view, long>> gaps;
    std::vector<std::pair<std::string_view, long>> tagGaps;
    // The values that the counts read differently, by Code of each count
    // (bytes * 64 + characters), and how often; `separators` names the codes.
    std::vector<std::pair<int, long>> votes;
    std::vector<std::string_view> separators;
    long onlyUtf16 = 0; // values that only UTF-16 units read
    // Values holding a line end: read with the line ends counted as they
    // stood before an editor changed them, and read as they stand.
    long eolMended = 0;
    long eolAsIs = 0;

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
                    pendingTagGaps.clear();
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
                    for (std::string_view gap : pendingGaps)
                        CountGap(gaps, gap);
                    for (std::string_view gap : pendingTagGaps)
                        CountGap(tagGaps, gap);
                    pendingGaps.clear();
                    pendingTagGaps.clear();
                    EndRecord();
                    // Text after a record that no tag holds: a value's
                    // rest that a tag inside it split off.
                    const std::size_t lt = s.find('<', gt + 1);
                    if (!quiet && !LayoutOnly(gt + 1, lt == kNone ? s.size() : lt))
                        Issue("", "text between records, dropped: \"" + DroppedAfter(gt + 1, out.utf8) + "\"");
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
            unlike += !inHeader && s.compare(end, 2, " <") != 0;
            if (TagOrEndAfter(end))
                return end;
            // A misfit does not take the tags after it along. One that cuts
            // a UTF-8 letter in two counts twice: bytes that form letters
            // were counted as letters.
            misfits += 1 + (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80 &&
                            !Utf8Whole(s.substr(start, len)));
            return std::min(end, NextRealTag(start));
        }
        const TRead read = Decide(name, start, len);
        if (read.end == kNone)
            return s.size();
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

    // The one place that decides where a value ends, and says so when the
    // count and the layout differ: see the header for the rule.
    TRead Decide(const std::string &name, std::size_t start, std::size_t len)
    {
        TRead r;
        const std::size_t bEnd = len <= s.size() - start ? start + len : kNone;
        bool utf8 = out.utf8;
        std::size_t cEnd = bEnd;
        if ((out.utf8 || plan.byValue) && bEnd != kNone) {
            cEnd = MeasureAffordable(start, len, TUnit::Characters, s.size());
            if (plan.byValue) {
                // A letter cut short at a value's end keeps its length: a
                // count that ends right before a tag has cut nothing.
                utf8 = Utf8Value(s.substr(start, len), !LayoutUpToTag(bEnd)) ||
                       (cEnd != kNone && Utf8Value(s.substr(start, cEnd - start), !LayoutUpToTag(cEnd)));
            }
            if (!utf8)
                cEnd = bEnd;
        }
        r.utf8 = utf8;
        // The tag that ends the layout reading: the next real tag, unless
        // no count fits before it and one fits after tags that stand in
        // the value as text.
        std::size_t tag = NextRealTag(start);
        const std::size_t firstTag = tag;
        const auto fitsBefore = [&](std::size_t e) {
            return e != kNone && e <= tag && !SplitsLineEnd(e) && LayoutOnly(e, tag);
        };
        if (tag != kNone && !fitsBefore(bEnd) && !fitsBefore(cEnd))
            for (std::size_t e : {bEnd, cEnd}) {
                // Where no blanks before the file's tags tell tag text from
                // tags, only the file's own count passes it: the one its
                // values show, bytes in a file that mixes encodings.
                const std::string_view *gap = plan.tagGapKnown ? nullptr : RunningGap();
                const bool blanksTell = plan.tagGapKnown ? !plan.tagGap.empty() : gap && !gap->empty();
                const bool ownKnown = plan.unitKnown || plan.byValue;
                const TUnit own = plan.unitKnown ? plan.unit : TUnit::Bytes;
                if (e == kNone || !LayoutUpToTag(e) ||
                    (!blanksTell && ownKnown && bEnd != cEnd && (e == cEnd) != (own == TUnit::Characters)))
                    continue;
                // Our own writer's lengths are exact: what they pass is text.
                // Else tags passed stand as text unless the last one stands
                // as a tag: fields read from there could not end where the
                // count does.
                bool text = true;
                int passed = 0;
                std::size_t last = kNone;
                for (std::size_t t = tag; !plan.own && text && t != kNone && t < e; t = NextRealTag(t + 1)) {
                    text = ++passed <= kTagTextMax;
                    last = t;
                }
                text = text && (last == kNone || !StandsAsTag(last));
                if (text) {
                    tag = NextRealTag(e);
                    break;
                }
            }
        const std::size_t limit = tag == kNone ? s.size() : tag;
        TEnd b = Stand(start, bEnd, limit);
        const bool bWhole = !utf8 || b.stand == TStand::Over || Utf8Whole(s.substr(start, len));
        if (!bWhole)
            b.stand = TStand::Short;
        const TEnd c = cEnd == bEnd ? b : Stand(start, cEnd, limit);
        const bool two = c.at != b.at; // the counts differ for this value
        if (quiet && !inHeader) {
            // A value that passed tag text shows the file's unit where only
            // one count reads it.
            if (two && (tag == firstTag || (b.stand == TStand::Fit) != (c.stand == TStand::Fit)))
                Vote(b, c, limit);
            // A value of blanks alone shows the separator too: both
            // counts end it at the same byte.
            if (!two && b.stand == TStand::Fit && tag != kNone && limit - b.at <= kLayoutMax &&
                PureBlanks(b.at, limit) && pendingGaps.size() < 256)
                pendingGaps.emplace_back(s.substr(b.at, limit - b.at));
            PendingTagGap(start, bWhole ? bEnd : kNone, cEnd);
        }
        const auto take = [&](const TEnd &e, TUnit unit) {
            // A letter an edit cut short, which the count and the layout
            // both take in.
            if (plan.byValue && utf8 && !Utf8Whole(s.substr(start, e.at - start)))
                Issue(name, "the value holds a UTF-8 letter cut short; read as UTF-8: \"" +
                                Shown(start, e.at, true) + "\"");
            out.charCounted += unit == TUnit::Characters && two;
            out.utf16Counted += unit == TUnit::Utf16;
            r.end = r.next = e.at;
            return r;
        };
        // Line ends an editor changed: the reading that counts them as
        // they stood, where it agrees with the layout.
        const auto mended = [&](TUnit unit, bool loose = false) {
            const std::size_t alt =
                EolMended(start, len, unit, limit, loose, unit == TUnit::Characters ? c.at : b.at);
            if (alt != kNone) {
                Issue(name, "the length " + std::to_string(len) +
                                " fits with the line ends counted as they were before they were changed (CR LF and "
                                "LF); read so: \"" + Shown(start, alt, utf8) + "\"");
                out.charCounted += unit == TUnit::Characters && two;
                r.end = r.next = alt;
            }
            return alt != kNone;
        };
        // A count that fits only with blanks before the file's separator,
        // in a value that holds line ends, is first tried as they stood.
        const auto fitsAsIs = [&](const TEnd &e, TUnit unit) {
            return !plan.gapKnown || Exact(e, limit) || std::memchr(s.data() + start, '\n', e.at - start) == nullptr ||
                   !mended(unit);
        };
        // A line end inside what a count spans: counted as it stood before
        // an editor changed it, the count may end elsewhere.
        const std::size_t span =
            std::min(limit, std::max(bEnd == kNone ? limit : bEnd, cEnd == kNone ? limit : cEnd));
        if (span > start && std::memchr(s.data() + start, '\n', span - start) != nullptr) {
            const TUnit own = plan.unitKnown ? plan.unit : bWhole ? TUnit::Bytes : TUnit::Characters;
            const TUnit other = own == TUnit::Bytes ? TUnit::Characters : TUnit::Bytes;
            if (quiet) {
                // What shows that the file's line ends were changed: values
                // that fit only so, against values that fit only as they
                // stand.
                const bool asIs = Fits(b, limit) || Fits(c, limit);
                const bool before = EolMended(start, len, own, limit, true,
                                              own == TUnit::Characters ? c.at : b.at) != kNone ||
                                    (utf8 && EolMended(start, len, other, limit, true,
                                                       other == TUnit::Characters ? c.at : b.at) != kNone);
                eolAsIs += asIs && !before;
                eolMended += before && !asIs;
            } else if (plan.eolFlipped && (mended(own, true) || (utf8 && mended(other, true)))) {
                // Where they were, such a value is read as it was counted,
                // wherever that fits.
                return r;
            }
        }
        // The count the file uses, as far as the values show it.
        TUnit first = TUnit::Bytes;
        if (two) {
            if (plan.unitKnown) {
                first = plan.unit;
                const TEnd &e = first == TUnit::Characters ? c : b;
                if (Fits(e, limit))
                    return fitsAsIs(e, first) ? take(e, first) : r;
            } else {
                const bool fb = Fits(b, limit), fc = Fits(c, limit);
                if (fb && fc) {
                    bool eb = Exact(b, limit), ec = Exact(c, limit);
                    // The count that agrees with the layout is read: the
                    // other takes in blanks before the tag. The file's
                    // separator tells where blanks are the value's; or, where
                    // no value both counts read alike shows it, the blanks
                    // that several values stand before their tags with.
                    bool told = eb != ec;
                    if (!plan.gapKnown && plan.tagGapSeveral) {
                        eb = b.blankEnd ? GapAt(b.at, limit, plan.tagGap) : !GapAfterBlanks(b.at, limit);
                        ec = c.blankEnd ? GapAt(c.at, limit, plan.tagGap) : !GapAfterBlanks(c.at, limit);
                        told = eb != ec;
                    }
                    // A value that tells nothing itself takes the unit
                    // another value showed.
                    if (!told && plan.unitLeans)
                        return take(plan.lean == TUnit::Characters ? c : b, plan.lean);
                    const bool chars = ec && !eb;
                    // Where no separator shows whose a line end is and
                    // blanks stand before the tag either way, the reading
                    // without it is a guess: said.
                    const TEnd &o = chars ? b : c;
                    if (told && (plan.gapKnown || !o.blankEnd || o.at == limit ||
                                 (s[o.at - 1] != '\n' && s[o.at - 1] != '\r')))
                        return take(chars ? c : b, chars ? TUnit::Characters : TUnit::Bytes);
                    Issue(name, "the length " + std::to_string(len) + " fits as bytes (\"" + Shown(start, b.at, true) +
                                    "\") and as characters (\"" + Shown(start, c.at, true) + "\"); read as " +
                                    (chars ? "characters" : "bytes"));
                    return take(chars ? c : b, chars ? TUnit::Characters : TUnit::Bytes);
                }
                if (fb || fc) {
                    // As many values of the file count the other way: said.
                    if (plan.unitsTie)
                        Issue(name, "the length " + std::to_string(len) + " counts " +
                                        UnitName(fb ? TUnit::Bytes : TUnit::Characters) +
                                        ", as many of the file's other values " +
                                        UnitName(fb ? TUnit::Characters : TUnit::Bytes) + "; read whole: \"" +
                                        Shown(start, fb ? b.at : c.at, true) + "\"");
                    return take(fb ? b : c, fb ? TUnit::Bytes : TUnit::Characters);
                }
                first = bWhole ? TUnit::Bytes : TUnit::Characters;
            }
        } else if (Fits(b, limit)) {
            return fitsAsIs(b, TUnit::Bytes) ? take(b, TUnit::Bytes) : r;
        }
        const TEnd &f = first == TUnit::Characters ? c : b;
        const TEnd &other = first == TUnit::Characters ? b : c;
        const TUnit otherUnit = first == TUnit::Characters ? TUnit::Bytes : TUnit::Characters;
        // Line ends an editor changed.
        for (TUnit unit : {first, otherUnit}) {
            if (unit != first && !two)
                break;
            if (unit == TUnit::Bytes && !bWhole)
                continue;
            if (mended(unit))
                return r;
        }
        // The count the file's other values do not use: read whole, and named.
        if (two && Exact(other, limit)) {
            Issue(name, "the length " + std::to_string(len) + " counts " + UnitName(otherUnit) +
                            ", the file's other values " + UnitName(first) + "; read whole: \"" +
                            Shown(start, other.at, true) + "\"");
            return take(other, otherUnit);
        }
        // UTF-16 units, as a few writers count.
        if (utf8 && bEnd != kNone) {
            const std::size_t u = MeasureAffordable(start, len, TUnit::Utf16, limit);
            if (u != kNone && u != c.at) {
                const TEnd e = Stand(start, u, limit);
                if (Exact(e, limit)) {
                    if (quiet && !inHeader && tag == firstTag)
                        ++onlyUtf16;
                    // Named where the file's values count otherwise.
                    if (!plan.utf16Quiet)
                        Issue(name, "the length " + std::to_string(len) + " counts UTF-16 units, the file's other values " +
                                        UnitName(first) + "; read whole: \"" + Shown(start, u, true) + "\"");
                    return take(e, TUnit::Utf16);
                }
            }
        }
        if (f.stand == TStand::Split || f.stand == TStand::Fit) {
            // The count takes in what stands after the value.
            std::size_t q = f.at;
            while (q > start && Blank(s[q - 1]))
                --q;
            Issue(name, "the length " + std::to_string(len) + " takes in the blank, tab or line end after the value; read \"" +
                            Shown(start, q, utf8) + "\" without it");
            out.charCounted += first == TUnit::Characters && two;
            r.end = q;
            r.next = f.at;
            return r;
        }
        if (f.stand == TStand::Over) {
            ++misfits;
            if (tag == kNone) {
                Issue(name, "a value that runs past the end of the file");
                return r;
            }
            // The value ends at the tag it runs over, so that no record runs
            // into the next.
            const std::size_t q = LayoutEnd(start, tag);
            Issue(name, "the length " + std::to_string(len) + " runs over the tag " +
                            std::string(s.substr(tag, std::min<std::size_t>(NextGt(tag) - tag + 1, 40))) +
                            "; read up to it: \"" + Shown(start, q, utf8) + "\"");
            out.charCounted += first == TUnit::Characters && two;
            r.end = q;
            r.next = tag;
            return r;
        }
        // Short: text other than layout stands between its end and the tag.
        ++misfits;
        const std::size_t end = f.at;
        std::string problem;
        if (!bWhole)
            problem = "the length " + std::to_string(len) +
                      " cuts a letter in two, and no tag follows it as characters either; read as characters: \"" +
                      Shown(start, end, utf8) + "\"";
        const std::string dropped = DroppedAfter(end, utf8, limit);
        if (!dropped.empty()) {
            if (problem.empty())
                problem = "the length " + std::to_string(len) + " ends before the next tag: read \"" +
                          Shown(start, end, utf8) + "\", dropped \"" + dropped + "\"";
            else
                problem += ", dropped \"" + dropped + "\"";
        }
        if (!problem.empty())
            Issue(name, problem);
        out.charCounted += first == TUnit::Characters && two;
        r.end = r.next = end;
        return r;
    }

    // A value read as UTF-8 in a file that mixes encodings: well-formed
    // UTF-8, or where `cut`, up to a letter cut short at its end; in our
    // own file only in the records appended to it.
    bool Utf8Value(std::string_view v, bool cut) const
    {
        return static_cast<std::size_t>(v.data() - s.data()) >= plan.utf8From &&
               (ValidUtf8WithNonAscii(v) || (cut && Utf8CutAtEnd(v)));
    }

    // Well-formed UTF-8 that Windows-1252 seldom holds by chance, up to a
    // letter cut short at the end, as an edit that dropped the value's last
    // bytes leaves it.
    static bool Utf8CutAtEnd(std::string_view v)
    {
        const std::size_t cut = CutAtEnd(v);
        const std::string_view before = v.substr(0, v.size() - cut);
        return cut > 0 && Utf8Whole(before) && StrongUtf8(before);
    }

    static const char *UnitName(TUnit unit)
    {
        return unit == TUnit::Bytes ? "bytes" : unit == TUnit::Characters ? "characters" : "UTF-16 units";
    }

    // Where the count ending at `end` stands before the tag at `limit`.
    TEnd Stand(std::size_t start, std::size_t end, std::size_t limit) const
    {
        TEnd e;
        e.at = end;
        if (end == kNone || end > limit)
            return e;
        if (SplitsLineEnd(end))
            e.stand = TStand::Split;
        else if (!LayoutOnly(end, limit))
            e.stand = TStand::Short;
        else
            e.stand = TStand::Fit;
        e.blankEnd = end > start && Blank(s[end - 1]);
        return e;
    }

    // The count agrees with the layout: what follows it is layout, and the
    // blanks at the value's end and after it part as the file's separator
    // shows.
    bool Exact(const TEnd &e, std::size_t limit) const
    {
        if (e.stand != TStand::Fit)
            return false;
        const bool pure = limit - e.at <= kLayoutMax && PureBlanks(e.at, limit);
        return ExactSeparator(e.blankEnd, pure ? s.substr(e.at, limit - e.at) : std::string_view(), pure, plan);
    }

    // As Exact, but where the file shows no separator, a value may end in
    // blanks: then nothing tells them from the layout.
    bool Fits(const TEnd &e, std::size_t limit) const
    {
        return e.stand == TStand::Fit && (!e.blankEnd || !plan.gapKnown || GapAt(e.at, limit));
    }

    bool GapAt(std::size_t at, std::size_t limit) const { return GapAt(at, limit, plan.gap); }

    bool GapAt(std::size_t at, std::size_t limit, std::string_view gap) const
    {
        return limit - at == gap.size() && s.substr(at, gap.size()) == gap;
    }

    // Blanks and then the blanks before the file's tags, from `at` to `limit`.
    bool GapAfterBlanks(std::size_t at, std::size_t limit) const
    {
        const std::string_view gap = plan.tagGap;
        return limit - at > gap.size() && PureBlanks(at, limit) && s.substr(limit - gap.size(), gap.size()) == gap;
    }

    // Only blanks, tabs, line ends and comments ("//" after a blank, to the
    // line's end) from `at` up to `limit`.
    bool LayoutOnly(std::size_t at, std::size_t limit) const
    {
        while (at < limit) {
            if (Blank(s[at])) {
                ++at;
            } else if (s[at] == '/' && at + 1 < limit && s[at + 1] == '/' && at > 0 && Blank(s[at - 1])) {
                const void *lf = std::memchr(s.data() + at, '\n', limit - at);
                at = lf ? static_cast<std::size_t>(static_cast<const char *>(lf) - s.data()) + 1 : limit;
            } else {
                return false;
            }
        }
        return true;
    }

    // Where the layout reading of a value ends: the text up to `tag`
    // without the blanks, line ends and comments before it.
    std::size_t LayoutEnd(std::size_t start, std::size_t tag) const
    {
        std::size_t q = tag;
        for (;;) {
            while (q > start && Blank(s[q - 1]))
                --q;
            std::size_t line = q;
            while (line > start && s[line - 1] != '\n')
                --line;
            std::size_t comment = kNone;
            for (std::size_t i = std::max(line, start + 1); i + 1 < q; ++i)
                if (s[i] == '/' && s[i + 1] == '/' && Blank(s[i - 1])) {
                    comment = i;
                    break;
                }
            if (comment == kNone)
                return q;
            q = comment;
        }
    }

    // Whether the real tag at `at` stands as a tag: after the file's
    // separator, an <EOR> or <EOH> followed by layout and the next tag, or a
    // field whose length fits.
    // Asked only of a tag that a value's every count runs over.
    bool StandsAsTag(std::size_t at)
    {
        // Where the file puts blanks before its tags, a field's tag text
        // right after a letter is the value's; in a file without them, a
        // count that ends right at a later tag has passed a field's tag text
        // (an edit seldom lands so). An <EOR> stands by what follows it.
        const std::string_view tagGap = plan.tagGap;
        const std::string_view *gap = plan.tagGapKnown ? &tagGap : RunningGap();
        const std::size_t gt = s.find('>', at);
        const std::string_view inner = s.substr(at + 1, gt - at - 1);
        const std::size_t colon = inner.find(':');
        if (colon != std::string_view::npos && gap &&
            (gap->empty() || at < gap->size() || s.compare(at - gap->size(), gap->size(), *gap) != 0))
            return false;
        if (colon == std::string_view::npos) {
            // An <EOR> or <EOH> that a record follows; not one that would
            // leave an empty record, which no writer writes.
            const std::size_t next = NextRealTag(gt + 1);
            if (next != kNone && Upper(s.substr(next, 5)) == "<EOR>")
                return false;
            return LayoutOnly(gt + 1, next == kNone ? s.size() : next);
        }
        std::size_t len = 0;
        for (std::size_t i = colon + 1; i < inner.size() && inner[i] != ':'; ++i)
            len = std::min<std::size_t>(len * 10 + static_cast<std::size_t>(inner[i] - '0'), kAdifMaxValueBytes + 1);
        // A field whose length fits, and whose value ends in a blank only
        // where the file's blanks before a tag follow it.
        const std::size_t start = gt + 1;
        const auto fits = [&](std::size_t end) {
            if (!LayoutUpToTag(end))
                return false;
            if (end == start || !Blank(s[end - 1]))
                return true;
            const std::size_t next = NextRealTag(end);
            return gap && next != kNone && next - end == gap->size() && s.compare(end, gap->size(), *gap) == 0;
        };
        if (len <= s.size() - start && fits(start + len))
            return true;
        if (!out.utf8 && !plan.byValue)
            return false;
        const std::size_t c = MeasureAffordable(start, len, TUnit::Characters, s.size());
        return c != kNone && fits(c);
    }

    // Only layout between `at` and the next real tag or the end.
    bool LayoutUpToTag(std::size_t at)
    {
        const std::size_t next = NextRealTag(at);
        return !SplitsLineEnd(at) && LayoutOnly(at, next == kNone ? s.size() : next);
    }

    // The blanks before the file's tags where a probe has not learned them
    // (it learns them as it reads): those most of the file's first fields
    // show; null when most show none alike.
    const std::string_view *RunningGap()
    {
        if (!prescanned) {
            // Read tag by tag, whatever the values hold.
            prescanned = true;
            // The fields of a header are no records.
            std::size_t at = NextRealTag(0);
            for (std::size_t q = at; q != kNone && q - at < (1u << 16); q = NextRealTag(q + 1))
                if (Upper(s.substr(q, 5)) == "<EOH>") {
                    at = NextRealTag(q + 1);
                    break;
                }
            for (int n = 0; at != kNone && n < kPrescanTags; ++n, at = NextRealTag(at + 1)) {
                const std::size_t gt = s.find('>', at);
                const std::string_view inner = s.substr(at + 1, gt - at - 1);
                const std::size_t colon = inner.find(':');
                if (colon == std::string_view::npos)
                    continue;
                std::size_t len = 0;
                for (std::size_t i = colon + 1; i < inner.size() && inner[i] != ':'; ++i)
                    len = std::min<std::size_t>(len * 10 + static_cast<std::size_t>(inner[i] - '0'),
                                                kAdifMaxValueBytes + 1);
                const std::size_t start = gt + 1;
                const std::size_t bEnd = len <= s.size() - start ? start + len : kNone;
                const std::size_t cEnd = bEnd != kNone && (out.utf8 || plan.byValue)
                                             ? MeasureAffordable(start, len, TUnit::Characters, s.size())
                                             : bEnd;
                std::vector<std::string_view> one;
                pendingTagGaps.swap(one);
                PendingTagGap(start, bEnd, cEnd);
                for (std::string_view gap : pendingTagGaps)
                    CountGap(prescan, gap);
                pendingTagGaps.swap(one);
            }
        }
        static constexpr std::string_view kOwnGap = " ";
        const std::string_view *gap = TagGapOf(prescan);
        return gap || !plan.own ? gap : &kOwnGap;
    }

    // Measure within the work cap: a long length costs once, not per try.
    std::size_t MeasureAffordable(std::size_t start, std::size_t n, TUnit unit, std::size_t limit)
    {
        const std::size_t cost = std::min(limit - start, n <= (kNone >> 3) ? 4 * n : kNone);
        if (cost > 4096 && !Afford(cost))
            return kNone;
        return Measure(start, n, unit, TEol::AsIs, limit);
    }

    // The end of a reading with the line ends counted as they stood before
    // an editor changed them, that agrees with the layout before `limit`;
    // kNone when there is none.
    // `asIs`: where the count ends with the line ends as they stand; in a
    // file whose line ends were changed, any fit other than that one does.
    std::size_t EolMended(std::size_t start, std::size_t len, TUnit unit, std::size_t limit,
                          bool loose = false, std::size_t asIs = kNone)
    {
        if (start >= limit || std::memchr(s.data() + start, '\n', limit - start) == nullptr)
            return kNone;
        for (TEol eol : {TEol::LfWasCrLf, TEol::CrLfWasLf}) {
            if (!Afford(std::min(limit - start, 2 * len)))
                return kNone;
            const std::size_t end = Measure(start, len, unit, eol, limit);
            if (end == kNone || end == asIs)
                continue;
            const TEnd e = Stand(start, end, limit);
            if (loose ? Fits(e, limit) : Exact(e, limit))
                return end;
        }
        return kNone;
    }

    // Extra work for mending: false once it would pass its cap.
    bool Afford(std::size_t n)
    {
        if (work > workCap)
            return false;
        work += n;
        return true;
    }

    // Text other than blanks between `end` and `limit`, by default the next
    // '<' (the first 40 bytes, without the blanks around it).
    std::string DroppedAfter(std::size_t end, bool utf8, std::size_t limit = kNone) const
    {
        std::size_t lt = limit != kNone ? limit : s.find('<', end);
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

    // What a probe learns of the blanks before the file's tags: those
    // before the first real tag after a record value that a count ends
    // right before, or else those after a count that passes tag text,
    // counted once its record ends. The count a value is read with does
    // not change what it shows.
    void PendingTagGap(std::size_t start, std::size_t bEnd, std::size_t cEnd)
    {
        const std::size_t first = NextRealTag(start);
        if (first == kNone || pendingTagGaps.size() >= 256)
            return;
        std::size_t q = first;
        while (q > start && first - q <= kLayoutMax && Blank(s[q - 1]))
            --q;
        if (first - q <= kLayoutMax && (q == bEnd || q == cEnd)) {
            pendingTagGaps.emplace_back(s.substr(q, first - q));
            return;
        }
        // A count that passes tag text shows the blanks from its end to the
        // tag it ends before: what it passed tells it from a count that
        // takes in blanks of the layout.
        for (std::size_t end : {bEnd, cEnd}) {
            if (end == kNone || end <= first)
                continue;
            const std::size_t tag = NextRealTag(end);
            if (tag != kNone && tag - end <= kLayoutMax && PureBlanks(end, tag)) {
                pendingTagGaps.emplace_back(s.substr(end, tag - end));
                return;
            }
        }
    }

    bool PureBlanks(std::size_t a, std::size_t b) const
    {
        for (; a < b; ++a)
            if (!Blank(s[a]))
                return false;
        return true;
    }

    static void CountGap(std::vector<std::pair<std::string_view, long>> &tally, std::string_view gap)
    {
        for (auto &[text, n] : tally)
            if (text == gap) {
                ++n;
                return;
            }
        if (tally.size() < kSeparatorsMax)
            tally.emplace_back(gap, 1);
    }

    // A value the two counts read differently, as the probe sees it: how
    // each count stands, with the separator after it, so that the plan can
    // weigh it once the file's separator is known. 0: no fit; else 1 + the
    // separator's place in `separators` (kSeparatorsMax: another), plus
    // kBlankEnd when the value read ends in a blank.
    int Code(const TEnd &e, std::size_t limit)
    {
        if (e.stand != TStand::Fit)
            return 0;
        const int blank = e.blankEnd ? kBlankEnd : 0;
        if (limit - e.at > kLayoutMax || !PureBlanks(e.at, limit))
            return 1 + static_cast<int>(kSeparatorsMax) + blank;
        const std::string_view sep = s.substr(e.at, limit - e.at);
        std::size_t i = 0;
        while (i < separators.size() && separators[i] != sep)
            ++i;
        if (i == separators.size() && i < kSeparatorsMax)
            separators.emplace_back(sep);
        return 1 + static_cast<int>(i) + blank;
    }

    void Vote(const TEnd &b, const TEnd &c, std::size_t limit)
    {
        const int key = Code(b, limit) * kCodes + Code(c, limit);
        for (auto &[k, n] : votes)
            if (k == key) {
                ++n;
                return;
            }
        votes.emplace_back(key, 1);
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
    std::vector<std::string_view> pendingGaps; // of the record being read
    std::vector<std::string_view> pendingTagGaps;
    std::vector<std::pair<std::string_view, long>> prescan; // RunningGap's
    bool prescanned = false;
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

// The file's separator and count, from a quiet reading. The separator is
// what most values that both counts read alike are followed by; the count
// is the one that the values that tell the counts apart show, by majority:
// first those that only one count fits, then, when there are none, those
// that one count fits exactly and the other only by taking in a blank.
void LearnLayout(TPlan &plan, const TReader &r)
{
    if (const std::string_view *gap = Majority(r.gaps)) {
        plan.gapKnown = true;
        plan.gap = *gap;
    } else if (plan.own) {
        // Our writer puts one blank after each value.
        plan.gapKnown = true;
        plan.gap = " ";
    }
    if (const std::string_view *gap = TagGapOf(r.tagGaps)) {
        plan.tagGapKnown = true;
        plan.tagGap = *gap;
        for (const auto &[text, n] : r.tagGaps)
            plan.tagGapSeveral = plan.tagGapSeveral || (text == *gap && n >= 2);
    } else if (plan.own) {
        plan.tagGapKnown = true;
        plan.tagGap = " ";
    }
    const auto fits = [&](int code) {
        if (code == 0)
            return false;
        const std::size_t i = static_cast<std::size_t>((code - 1) % kBlankEnd);
        return code < kBlankEnd || !plan.gapKnown || (i < r.separators.size() && r.separators[i] == plan.gap);
    };
    const auto exact = [&](int code) {
        if (code == 0)
            return false;
        const std::size_t i = static_cast<std::size_t>((code - 1) % kBlankEnd);
        const bool pure = i < r.separators.size();
        return ExactSeparator(code >= kBlankEnd, pure ? r.separators[i] : std::string_view(), pure,
                              plan);
    };
    long onlyBytes = 0, onlyChars = 0, exactBytes = 0, exactChars = 0;
    for (const auto &[key, n] : r.votes) {
        const int b = key / kCodes, c = key % kCodes;
        if (fits(b) != fits(c)) {
            (fits(b) ? onlyBytes : onlyChars) += n;
        } else if (fits(b) && exact(b) != exact(c)) {
            (exact(b) ? exactBytes : exactChars) += n;
        }
    }
    plan.utf16Quiet = r.onlyUtf16 > onlyBytes && r.onlyUtf16 > onlyChars;
    plan.eolFlipped = r.eolMended > 0 && r.eolMended >= r.eolAsIs;
    if (plan.own) {
        // Our own lengths count characters, so does a re-saved file of ours.
        plan.unitKnown = true;
        plan.unit = onlyBytes > onlyChars ? TUnit::Bytes : TUnit::Characters;
    } else if (onlyBytes != onlyChars) {
        plan.unitKnown = true;
        plan.unit = onlyBytes > onlyChars ? TUnit::Bytes : TUnit::Characters;
    } else if (onlyBytes > 0) {
        plan.unitsTie = true;
    } else if (exactBytes + exactChars >= 2 && exactBytes != exactChars) {
        // One value alone does not show a habit.
        plan.unitKnown = true;
        plan.unit = exactBytes > exactChars ? TUnit::Bytes : TUnit::Characters;
    } else if (exactBytes != exactChars) {
        plan.unitLeans = true;
        plan.lean = exactBytes > exactChars ? TUnit::Bytes : TUnit::Characters;
    }
}

// Records of another program appended to our own file, in UTF-8: the
// records after our last letter that UTF-8 lacks, read value by value.
void AppendedPlan(TPlan &plan, std::string_view body)
{
    if (const std::size_t from = AppendedFrom(body); from != kNone) {
        plan.byValue = true;
        plan.utf8From = from;
    }
}

TPlan MakePlan(std::string_view bytes, TAdifEncoding encoding)
{
    TPlan plan;
    const bool bom = bytes.substr(0, kBom.size()) == kBom;
    const std::string_view body = bom ? bytes.substr(kBom.size()) : bytes;
    plan.own = encoding == TAdifEncoding::Cp1252;
    switch (encoding) {
    case TAdifEncoding::Utf8:
        plan.utf8 = true;
        break;
    case TAdifEncoding::Auto:
        plan.utf8 = bom || ValidUtf8WithNonAscii(body);
        // UTF-8 records beside Windows-1252 ones: each value by its bytes.
        // So is a UTF-8 file with a letter cut short by an edit.
        plan.byValue = !plan.utf8 && (StrongUtf8(body) || Utf8ButCuts(body));
        break;
    case TAdifEncoding::Cp1252:
        if (bom) {
            plan.utf8 = true;
        } else if (const bool valid = ValidUtf8WithNonAscii(body); valid || Utf8ButCuts(body)) {
            // Re-saved by an editor as UTF-8: the lengths, ours in
            // Windows-1252 bytes, now count characters. One value edited
            // by hand fits neither way and must not turn the file back,
            // nor does a letter it cut short.
            TPlan utf8;
            utf8.utf8 = true;
            const TReader asBytes = Probe(bytes, utf8, TCount::Bytes);
            const TReader asChars = Probe(bytes, utf8, TCount::Characters);
            // A file that reads equally well both ways (values ending in
            // blanks, or "\xC3\xA9" that the log held as two letters): the
            // reading whose values stand as csv2adif writes them.
            // Where that does not tell either: letters that Windows-1252
            // seldom holds by chance, and more so with line ends without
            // CR (ours are CR LF), which an editor wrote.
            const bool strong = StrongUtf8(body);
            if (asChars.misfits != asBytes.misfits)
                plan.utf8 = asChars.misfits < asBytes.misfits;
            else if (asChars.unlike != asBytes.unlike && !(strong && body.find('\r') == std::string_view::npos))
                plan.utf8 = asChars.unlike < asBytes.unlike;
            else
                plan.utf8 = strong;
            plan.guessedCp1252 = !plan.utf8 && valid;
            if (plan.guessedCp1252)
                plan.guessedLetters = FirstUtf8Letter(body.substr(std::min(body.size(), body.find('<'))));
            if (!plan.utf8 && !valid)
                AppendedPlan(plan, body);
        } else {
            AppendedPlan(plan, body);
        }
        break;
    }
    LearnLayout(plan, Probe(bytes, plan, TCount::AsFits));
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
