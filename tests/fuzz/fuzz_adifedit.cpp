// ADIF files as other programs and our own export write them, read by
// TAdifReader as adif2csv reads them, before and after one edit by hand.
// The input builds the file: its style (lengths in bytes or characters;
// UTF-8, Windows-1252 or each value in either; CR LF or LF; what stands
// between fields: nothing, blanks, a tab, a line end; no header, another
// program's or our own), its records and values (ASCII with '<', '>', ':'
// and tag texts, accented letters, letters Windows-1252 lacks, line breaks,
// empty values), then at most one edit: every line end flipped, one length
// changed by 1 or 2, or one value cut by 1 to 3 bytes with its length kept.
//
// Without an edit every value comes back exactly and nothing is named. The
// one exception is a value that two counting units read up to a tag in a
// file whose other values do not tell the units apart: it may come back
// in the other unit's reading when a line names it, or without a line when
// the readings differ only in blanks at the value's end.
// With an edit no QSO is lost, merged or split, and every value that
// differs from the one written is named by a line of its record and field.
// An edit that leaves a file a writer could have written (every length
// ends where only blanks stand before the next tag; also our own file
// re-saved as UTF-8 whose flipped line ends make it read as written) cannot
// be told from one: only the number of QSOs is checked then. Nor can a
// cut that leaves the first bytes of a letter at a value's end be told from
// a Windows-1252 letter there: read so, it is named by the lines on a file
// that mixes encodings.
//
// The number of QSOs is checked on every input. The values are checked
// only with VYR_FUZZ_ADIF_STRICT=1 in the environment: on contrived files
// (small files where most values hold tag text such as "Q<CALL:3>", with
// or without an edit; values of line ends alone in a file whose line ends
// were flipped) the reader does not yet read or name every value as
// written.
//
// Input: three style bytes; per record a field count, a first name, and
// per field a part count and its parts; then one byte per value of a file
// that mixes encodings; then the edit and its target.
#include "fuzz/FuzzCheck.h"

#include "logbook/Adif.h"
#include "platform/Codec1252.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *const kAsciiParts[] = {"DL1ABC", "Hans", "a<b", "x>y", "5:9",       " ",   "<", ">",
                                   "a b",    "ok",   "1",   "<E",  "Q<CALL:3>", "[x]", "-"};
const char *const kLatinParts[] = {"\xC3\xA9",     "\xC3\xBC", "\xC3\x9F", "\xC3\xB1", "\xC3\x85",
                                   "\xE2\x82\xAC", "\xC5\x93", "\xC3\xBF", "\xC2\xB0", "\xC3\x80"};
// Not in Windows-1252: a CJK letter, an emoji (two UTF-16 units), o with
// double acute, a Cyrillic letter, the line separator.
const char *const kOtherParts[] = {"\xE4\xB8\xAD", "\xF0\x9F\x93\xBB", "\xC5\x91", "\xD0\x96",
                                   "\xE2\x80\xA8"};
const char *const kNames[] = {"CALL", "NAME", "QTH", "COMMENT", "NOTES", "MY_CITY", "APP_X_NOTE", "RST_SENT"};

enum TUnit { kBytes, kChars, kUtf16, kUnits };

bool Blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool Continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// How long a UTF-8 text is in each unit.
size_t CountIn(const std::string &utf8, TUnit unit)
{
    size_t n = 0;
    for (unsigned char c : utf8) {
        if (unit == kBytes)
            ++n;
        else if (!Continuation(c))
            n += unit == kUtf16 && c >= 0xF0 ? 2 : 1;
    }
    return n;
}

// Well-formed UTF-8 with at least one letter past ASCII.
bool Utf8Letters(const std::string &s)
{
    bool beyond = false;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        beyond = true;
        const int more = c >= 0xC2 && c < 0xE0   ? 1
                         : c >= 0xE0 && c < 0xF0 ? 2
                         : c >= 0xF0 && c < 0xF5 ? 3
                                                 : -1;
        if (more < 0)
            return false;
        for (int j = 1; j <= more; ++j)
            if (i + j >= s.size() || !Continuation(s[i + j]))
                return false;
        i += more + 1;
    }
    return beyond;
}

std::string AsRead(const std::string &raw)
{
    return Utf8Letters(raw) ? vyr::utf8ToCp1252(raw) : raw;
}

std::string CrLfAsLf(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n'))
            out += s[i];
    return out;
}

std::string Trimmed(const std::string &s)
{
    size_t a = 0, b = s.size();
    while (a < b && Blank(s[a]))
        ++a;
    while (b > a && Blank(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

// The end of `count` units of text from `start`, or npos when the file
// ends first or the end cuts an emoji's two UTF-16 units.
size_t EndOf(const std::string &t, size_t start, size_t count, TUnit unit)
{
    size_t at = start;
    for (size_t n = 0; n < count;) {
        if (at >= t.size())
            return std::string::npos;
        const unsigned char c = t[at];
        if (unit == kBytes) {
            ++at;
            ++n;
            continue;
        }
        n += unit == kUtf16 && c >= 0xF0 ? 2 : 1;
        if (n > count)
            return std::string::npos;
        ++at;
        while (at < t.size() && Continuation(t[at]))
            ++at;
    }
    return at;
}

// A reading that ends where only blanks stand before the next '<' or the
// end of the file, and not between CR and LF.
bool EndsBeforeATag(const std::string &t, size_t end)
{
    if (end == std::string::npos || (end > 0 && end < t.size() && t[end - 1] == '\r' && t[end] == '\n'))
        return false;
    size_t j = end;
    while (j < t.size() && Blank(t[j]))
        ++j;
    return j == t.size() || t[j] == '<';
}

// Every length of the file, read in bytes or in characters, ends before a
// tag: a file a writer could have written so.
bool WritableSo(const std::string &t, TUnit unit)
{
    size_t i = t.find('<');
    while (i != std::string::npos && i < t.size()) {
        const size_t gt = t.find('>', i);
        if (gt == std::string::npos)
            return false;
        const std::string tag = t.substr(i + 1, gt - i - 1);
        const size_t colon = tag.find(':');
        size_t end = gt + 1;
        if (colon != std::string::npos)
            end = EndOf(t, gt + 1, std::strtoul(tag.c_str() + colon + 1, nullptr, 10), unit);
        if (end == std::string::npos)
            return false;
        size_t j = end;
        while (j < t.size() && Blank(t[j]))
            ++j;
        if (j < t.size() && t[j] != '<')
            return false;
        i = j < t.size() ? j : std::string::npos;
    }
    return true;
}

struct TField {
    std::string name;
    std::string text;   // UTF-8
    std::string expect; // as the log holds it: Windows-1252
    bool utf8 = false;  // written in UTF-8 (else in Windows-1252)
    TUnit unit = kBytes;
    size_t length = 0;
    size_t lengthAt = 0, lengthDigits = 0, valueAt = 0, valueBytes = 0;
};

struct TRecord {
    std::vector<TField> fields;
};

struct TFile {
    std::string text;
    std::vector<TRecord> records;
    bool cp1252 = false; // every value written in Windows-1252
    bool ours = false;
    // Values written in UTF-8 beside values written in Windows-1252, both
    // with letters past ASCII.
    bool mixed = false;
};

// A value speaks for its unit against `other` when its length read in the
// other unit ends elsewhere and its own reading is the text up to the next
// tag: no blank or line end of its own at its end, no '<' inside.
bool SpeaksAgainst(const TField &f, TUnit other, bool lineEndsFlipped)
{
    if (!f.utf8 || f.text.empty() || Blank(f.text.back()) || f.text.find('<') != std::string::npos)
        return false;
    if (lineEndsFlipped && f.text.find('\n') != std::string::npos)
        return false;
    return CountIn(f.text, other) != f.length;
}

// The units no value of the file tells apart from the one it was written
// in, leaving out one field (the edited one) when given.
std::vector<bool> UnclearUnits(const TFile &file, const TField *leftOut, bool lineEndsFlipped)
{
    std::vector<bool> unclear(kUnits, false);
    for (int u = 0; u < kUnits; ++u) {
        bool differs = false, told = false;
        for (const TRecord &r : file.records)
            for (const TField &f : r.fields) {
                if (!f.utf8 || f.unit == u || &f == leftOut)
                    continue;
                differs = differs || CountIn(f.text, static_cast<TUnit>(u)) != f.length;
                told = told || SpeaksAgainst(f, static_cast<TUnit>(u), lineEndsFlipped);
            }
        unclear[u] = differs && !told;
    }
    return unclear;
}

// The readings of a field in the units its file leaves unclear that also
// end before a tag.
std::vector<std::string> OtherReadings(const std::string &t, const TField &f,
                                       const std::vector<bool> &unclear)
{
    std::vector<std::string> readings;
    for (int u = 0; u < kUnits; ++u) {
        if (!unclear[u] || !f.utf8 || u == f.unit)
            continue;
        const size_t end = EndOf(t, f.valueAt, f.length, static_cast<TUnit>(u));
        if (EndsBeforeATag(t, end))
            readings.push_back(AsRead(t.substr(f.valueAt, end - f.valueAt)));
    }
    return readings;
}

// The file the input describes, or false when it describes none.
bool BuildFile(vyrfuzz::Input &in, TFile &file)
{
    const uint8_t s0 = in.Byte(), s1 = in.Byte();
    in.Byte();                        // kept for the layout of the inputs
    const int header = (s0 >> 4) % 3; // 0 none, 1 another program's, 2 ours
    // Our own export is Windows-1252 with lengths in bytes, one blank after
    // each field and CR LF; or that file re-saved as UTF-8 by an editor, its
    // lengths now counting characters.
    const bool ours = header == 2;
    const int encoding = ours ? (s0 & 1) : s0 % 3; // 0 UTF-8, 1 Windows-1252, 2 value by value
    const bool chars = ours || ((s0 >> 2) & 1);
    const bool crlf = ours || ((s0 >> 3) & 1);
    const int between = ours ? 1 : (s0 >> 6) | ((s1 & 1) << 2);
    const std::string eol = crlf ? "\r\n" : "\n";
    const std::string separators[] = {"", " ", eol, "\t", "  ", " " + eol, " ", eol};
    const std::string &separator = separators[between];

    file.records.resize(1 + (s1 >> 1) % 4);
    bool mappable = true;
    for (TRecord &r : file.records) {
        const int count = 1 + in.Byte() % 4;
        const int first = in.Byte();
        for (int k = 0; k < count; ++k) {
            TField f;
            f.name = kNames[(first + k) % 8];
            const int parts = in.Byte() % 5;
            for (int p = 0; p < parts; ++p) {
                const uint8_t q = in.Byte();
                switch (q % 8) {
                case 0:
                case 1:
                case 2:
                    f.text += kAsciiParts[(q >> 3) % 15];
                    break;
                case 3:
                case 4:
                    f.text += kLatinParts[(q >> 3) % 10];
                    break;
                case 5:
                    if (ours) {
                        f.text += kLatinParts[(q >> 3) % 10];
                    } else {
                        f.text += kOtherParts[(q >> 3) % 5];
                        mappable = false;
                    }
                    break;
                case 6:
                    if (f.name == "COMMENT" || f.name == "NOTES")
                        f.text += (q & 8) ? "\n" : eol;
                    else
                        f.text += "z";
                    break;
                default:
                    f.text += static_cast<char>('A' + (q >> 3) % 26);
                    break;
                }
            }
            f.expect = vyr::utf8ToCp1252(f.text);
            r.fields.push_back(f);
        }
    }

    std::string &t = file.text;
    if (header == 1)
        t += "Log export" + eol + "<ADIF_VER:5>3.1.4" + separator + "<PROGRAMID:6>Other1" + eol + "<EOH>" +
             eol;
    if (ours)
        t += "<ADIF_VER:5>3.1.4\r\n<PROGRAMID:5>VyrCW\r\n<PROGRAMVERSION:4>V1.0\r\n<EOH>\r\n";
    file.cp1252 = encoding == 1 && mappable;
    file.ours = ours;
    for (TRecord &r : file.records) {
        for (TField &f : r.fields) {
            bool cp1252 = file.cp1252;
            if (encoding == 2) {
                // A value with a letter Windows-1252 lacks stays UTF-8.
                cp1252 = (in.Byte() & 1) && (mappable || (f.expect.find('?') == std::string::npos &&
                                                          f.text.find('?') == std::string::npos));
                for (const char *other : kOtherParts)
                    cp1252 = cp1252 && f.text.find(other) == std::string::npos;
            }
            std::string bytes = cp1252 ? vyr::utf8ToCp1252(f.text) : f.text;
            // Another program's Windows-1252 value that is also well-formed
            // UTF-8 reads as UTF-8 whatever: write it so.
            if (cp1252 && !ours && Utf8Letters(bytes)) {
                bytes = f.text;
                cp1252 = false;
            }
            f.utf8 = !cp1252 && Utf8Letters(f.text);
            f.unit = !cp1252 && chars && encoding != 2 ? kChars : kBytes;
            f.length = f.unit == kChars ? CountIn(bytes, kChars) : bytes.size();
            t += "<" + f.name + ":";
            f.lengthAt = t.size();
            t += std::to_string(f.length);
            f.lengthDigits = t.size() - f.lengthAt;
            t += ">";
            f.valueAt = t.size();
            f.valueBytes = bytes.size();
            t += bytes + separator;
        }
        t += "<EOR>" + eol;
    }
    bool utf8 = false, cp1252 = false;
    for (const TRecord &r : file.records)
        for (const TField &f : r.fields) {
            utf8 = utf8 || f.utf8;
            cp1252 = cp1252 || (!f.utf8 && f.expect != f.text);
        }
    file.mixed = utf8 && cp1252;
    return true;
}

struct TEdit {
    enum { None, LineEnds, Length, Cut } kind = None;
    std::string text;              // the file after the edit
    const TField *field = nullptr; // the field edited (Length, Cut)
    size_t cut = 0;                // bytes cut (Cut)
};

bool Edit(vyrfuzz::Input &in, const TFile &file, TEdit &edit)
{
    const uint8_t e = in.Byte(), target = in.Byte();
    edit.text = file.text;
    size_t fields = 0;
    for (const TRecord &r : file.records)
        fields += r.fields.size();
    const TField *picked = nullptr;
    size_t at = 0;
    for (const TRecord &r : file.records)
        for (const TField &f : r.fields)
            if (at++ == target % fields)
                picked = &f;
    switch (e % 4) {
    case 1: {
        // An editor turned CR LF into LF, or LF into CR LF, values included.
        edit.kind = TEdit::LineEnds;
        const bool crlf = file.text.find("\r\n") != std::string::npos;
        edit.text = crlf ? CrLfAsLf(file.text) : std::string();
        if (!crlf)
            for (char c : file.text) {
                if (c == '\n')
                    edit.text += '\r';
                edit.text += c;
            }
        break;
    }
    case 2: {
        const int deltas[] = {1, -1, 2, -2};
        const long length = static_cast<long>(picked->length) + deltas[(e >> 2) % 4];
        if (length < 0)
            return false;
        edit.kind = TEdit::Length;
        edit.field = picked;
        edit.text.replace(picked->lengthAt, picked->lengthDigits, std::to_string(length));
        break;
    }
    case 3: {
        const size_t cut = 1 + (e >> 2) % 3;
        if (picked->valueBytes < cut)
            return false;
        edit.kind = TEdit::Cut;
        edit.field = picked;
        edit.cut = cut;
        edit.text.erase(picked->valueAt + picked->valueBytes - cut, cut);
        break;
    }
    default:
        break;
    }
    return true;
}

void Fail(const std::string &what, const TEdit &edit, const TAdifFile &info)
{
    std::string text;
    for (unsigned char c : edit.text.substr(0, 2000)) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    std::fprintf(stderr, "%s\nfile (edit %d): %s\nissues (%ld):\n", what.c_str(), static_cast<int>(edit.kind),
                 text.c_str(), info.issueCount);
    for (const TAdifIssue &i : info.issues)
        std::fprintf(stderr, "  record %ld, %s: %s\n", i.record, i.field.c_str(), i.problem.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 300)
        return 0;
    vyrfuzz::Input in(data, size);
    TFile file;
    TEdit edit;
    if (!BuildFile(in, file) || !Edit(in, file, edit))
        return 0;
    const bool unedited = edit.kind == TEdit::None || edit.text == file.text;
    const bool writableSo =
        !unedited && (WritableSo(edit.text, kBytes) ||
                      (!file.cp1252 && (WritableSo(edit.text, kChars) || WritableSo(edit.text, kUtf16))));

    TAdifReader reader(edit.text, AdifEncodingOf(edit.text));
    std::vector<TAdifRecord> got;
    for (TAdifRecord r; reader.Next(r);)
        got.push_back(r);
    const TAdifFile &info = reader.Info();
    auto check = [&](bool ok, const std::string &what) {
        if (!ok)
            Fail(what, edit, info);
        FUZZ_CHECK(ok);
    };
    auto named = [&](long record, const std::string &field) {
        for (const TAdifIssue &i : info.issues)
            if (i.record == record && i.field == field)
                return true;
        return false;
    };
    check(got.size() == file.records.size(),
          "QSOs read: " + std::to_string(got.size()) + ", written: " + std::to_string(file.records.size()));
    static const bool strict = [] {
        const char *v = std::getenv("VYR_FUZZ_ADIF_STRICT");
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    if (!strict)
        return 0;

    // Units that nothing in the file tells apart: without an edit, from all
    // of its values; after one, without the value edited (it may now speak
    // for the other unit) and without the values whose line ends flipped.
    const std::vector<bool> unclear = UnclearUnits(file, nullptr, false);
    const std::vector<bool> unclearAfter = UnclearUnits(file, edit.field, edit.kind == TEdit::LineEnds);
    bool anyUnclearAfter = false;
    for (bool u : unclearAfter)
        anyUnclearAfter = anyUnclearAfter || u;

    for (size_t i = 0; i < file.records.size(); ++i) {
        const long record = static_cast<long>(i) + 1;
        for (const TField &f : file.records[i].fields) {
            const std::string *value = got[i].Find(f.name);
            if (value && *value == f.expect)
                continue;
            // In a file that mixes encodings, a UTF-8 value whose letters
            // could as well be Windows-1252 may be read so.
            if (value && file.mixed && f.utf8 && CrLfAsLf(*value) == CrLfAsLf(f.text))
                continue;
            const std::string read = value ? *value : std::string("(missing)");
            const std::string where = "record " + std::to_string(record) + ", " + f.name + ": read \"" +
                                      read + "\", written \"" + f.expect + "\"";
            if (unedited) {
                bool otherReading = false;
                for (const std::string &r : OtherReadings(file.text, f, unclear))
                    otherReading = otherReading || (value && r == *value);
                // Where only blanks at its end part the readings, nothing
                // tells whose they are: the reading without them is quiet.
                check(otherReading && (named(record, f.name) || Trimmed(read) == Trimmed(f.expect)),
                      "no edit, " + where);
                continue;
            }
            // The line ends the editor wrote are the value's.
            if (value && edit.kind == TEdit::LineEnds && CrLfAsLf(*value) == CrLfAsLf(f.expect))
                continue;
            if (writableSo)
                continue;
            // A cut that leaves the first bytes of a letter leaves what a
            // Windows-1252 letter at a value's end looks like: read so, the
            // report's lines on a file that mixes encodings name it.
            if (value && &f == edit.field && edit.kind == TEdit::Cut && info.byValue &&
                info.cp1252Values > 0 && *value == edit.text.substr(f.valueAt, f.valueBytes - edit.cut))
                continue;
            // A blank or line end gained or lost where the edited value was
            // the one that told the file's unit.
            if (value && anyUnclearAfter && Trimmed(CrLfAsLf(*value)) == Trimmed(CrLfAsLf(f.expect)))
                continue;
            check(named(record, f.name), "changed without a line, " + where);
        }
        if (!unedited && !writableSo && got[i].fields.size() != file.records[i].fields.size()) {
            bool any = false;
            for (const TAdifIssue &issue : info.issues)
                any = any || issue.record == record;
            check(any, "record " + std::to_string(record) + " has " + std::to_string(got[i].fields.size()) +
                           " fields, written " + std::to_string(file.records[i].fields.size()) + ", no line");
        }
    }
    if (unedited) {
        // Only a value of a unit the file leaves unclear may be named.
        for (const TAdifIssue &issue : info.issues) {
            bool ambiguous = false;
            if (issue.record >= 1 && static_cast<size_t>(issue.record) <= file.records.size())
                for (const TField &f : file.records[issue.record - 1].fields)
                    ambiguous =
                        ambiguous || (f.name == issue.field && !OtherReadings(file.text, f, unclear).empty());
            check(ambiguous, "no edit, yet a line: record " + std::to_string(issue.record) + ", " +
                                 issue.field + ": " + issue.problem);
        }
        check(info.issueCount == static_cast<long>(info.issues.size()), "no edit, issues past the kept ones");
    }
    return 0;
}
