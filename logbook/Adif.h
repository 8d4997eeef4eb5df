// ADIF files in their tagged form (".adi"): reading a file held in memory
// record by record, and writing fields. Plain functions and a reader over
// bytes; no file access, no Qt; any thread.
//
// The reader never reads past its buffer and never trusts a length: every
// length is checked against the bytes that are left and against a cap, any
// field order and unknown fields are taken, names are matched without
// regard to case, and whatever is malformed becomes an issue line instead of
// stopping the file. The cost is linear in the size of the file, and the
// memory of a reading is one record, whatever the number of records.
//
// Where a value ends. Every field has two readings: its count (the length
// in the file's unit: bytes, characters or UTF-16 units) and its layout
// (the text up to the next real tag: <EOR>, <EOH> or <NAME:digits> with an
// optional type, without the blanks, tabs, line ends and "//" comments
// after a blank that stand before that tag). Where the two agree, nothing
// is said; where they differ, one function decides and writes the issue,
// naming the record, the field, what was read and what was dropped:
//   - a count never runs over a real tag or the end of the file: it ends
//     at the tag (tag text inside a value stays when the count passes it
//     and the last tag it passes does not stand as one: an <EOR> that
//     would leave an empty record, a field whose length fits nothing);
//   - a count never ends between CR and LF, and never takes in the blank,
//     tab or line end after the value unless the file's separator (what
//     most values that both counts read alike are followed by) shows the
//     blank is the value's;
//   - line ends an editor changed (a lone LF counted as CR LF, or CR LF as
//     LF) are mended where that reading agrees with the layout; where as
//     many values fit only so as fit only as they stand, the file's line
//     ends were changed, and every value holding one is read so wherever
//     that fits;
//   - the file's unit is the one that the values that tell the units apart
//     show, by majority; a value that fits only the other unit (or UTF-16
//     units) is read whole, the other unit named. A value that both units
//     fit is read in the file's unit without a word; where the file shows
//     no unit, in the one that agrees with the layout, or that a single
//     other value shows, and named when both read it with blanks or the
//     other with a line end at its end.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct TAdifField {
    std::string name;  // upper case
    std::string value; // Windows-1252
};

struct TAdifRecord {
    std::vector<TAdifField> fields;
    // The value of a field, or null when the record has none of that name
    // (upper case).
    const std::string *Find(std::string_view name) const;
};

struct TAdifIssue {
    long record = 0; // 1-based number of the record it belongs to; 0: the header
    std::string field;
    std::string problem;
};

// Characters of one field that Windows-1252 lacks, written as '?'.
struct TAdifLost {
    long characters = 0;
    long records = 0;
    long firstRecord = 0;
    long lastRecord = 0; // the record counted last, so that each counts once
};

struct TAdifFile {
    bool hasHeader = false;
    bool headerEnded = false; // an <EOH> closed the header
    std::string headerText;   // free text before the first tag of the header
    std::vector<TAdifField> headerFields;
    std::vector<TAdifRecord> records; // ReadAdi only; TAdifReader hands them out one by one
    std::vector<TAdifIssue> issues; // the first kAdifMaxIssues of them
    long issueCount = 0;            // all of them, also those not kept
    bool utf8 = false; // values were read as UTF-8 and converted
    long unmappable = 0; // characters that Windows-1252 lacks, written as '?' (the header's too)
    // The same for the fields of the records, by field name.
    std::map<std::string, TAdifLost> unmappableFields;
    long charCounted = 0; // UTF-8 values whose length counted characters, not bytes
    long utf16Counted = 0; // UTF-8 values whose length counted UTF-16 units
    // A file that mixes encodings: each value read as UTF-8 when it is
    // well-formed UTF-8 with a letter past ASCII, else as Windows-1252.
    bool byValue = false;
    long utf8Values = 0;     // values read so
    long utf8First = 0;      // ... the first one's record (0: the header)
    long cp1252Values = 0;   // values with letters past ASCII read as Windows-1252
    long cp1252First = 0;
    // Our own file read as Windows-1252, as we write it, although it is
    // also well-formed UTF-8: a guess.
    bool guessedCp1252 = false;
    std::string guessedLetters; // ... its first UTF-8 letter, as the bytes stand
};

// The most issues a file keeps; the rest are only counted, so a file of
// nothing but malformed tags costs no more memory than its bytes.
inline constexpr std::size_t kAdifMaxIssues = 1000;

// The longest value the reader takes [bytes]; a longer length is refused.
inline constexpr std::size_t kAdifMaxValueBytes = 1 << 20;

// How values are encoded. A UTF-8 byte-order mark always means UTF-8. The
// evidence a chance pair of Windows-1252 letters cannot give (an accented
// capital before a sign, "\xC9\xA0") is UTF-8 of three or four bytes, a
// sequence led by C2 or C3, or two sequences in a row.
//   Auto: UTF-8 when the file is valid UTF-8 with non-ASCII bytes; value
//     by value when it holds such evidence beside bytes that are no UTF-8,
//     or any UTF-8 letter where its only other bytes begin letters right
//     before a tag (a letter an edit cut short reads as Windows-1252
//     there; each value UTF-8 when it is well-formed UTF-8); else
//     Windows-1252.
//   Cp1252: the file says it is our own (PROGRAMID), written in
//     Windows-1252 with lengths in bytes, so also in characters. Read so,
//     unless an editor re-saved it as UTF-8: all its non-ASCII bytes are
//     well-formed UTF-8 (but for letters cut short right before a tag)
//     and its lengths fit better when they count characters than when
//     they count bytes (an edited value fits neither way and does not
//     turn the file back). A file that reads equally
//     well both ways is read the way whose values stand as our writer puts
//     them, each followed by one blank and the next tag; where that does
//     not tell either, as UTF-8 when it holds the evidence above. Records
//     appended after our last byte that is no UTF-8, with UTF-8 letters and
//     none of our own fields, are another program's: read value by value.
//   Utf8: UTF-8.
enum class TAdifEncoding { Auto, Cp1252, Utf8 };

// The encoding to read a file with: Cp1252 when its header names our own
// program as PROGRAMID, else Auto.
TAdifEncoding AdifEncodingOf(std::string_view bytes);

class TAdifReader {
public:
    // `bytes` must outlive the reader.
    explicit TAdifReader(std::string_view bytes, TAdifEncoding encoding = TAdifEncoding::Auto);
    ~TAdifReader();
    TAdifReader(const TAdifReader &) = delete;
    TAdifReader &operator=(const TAdifReader &) = delete;

    // The next record (numbered from 1 in this order); false at the end.
    bool Next(TAdifRecord &record);
    // Reads the file again from its start, with the encoding and counts
    // the first reading chose; Info() starts over too.
    void Rewind();
    // The header, issues and counts so far; whole once Next gave false.
    // Its `records` stay empty.
    const TAdifFile &Info() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl;
};

// The whole file at once.
TAdifFile ReadAdi(std::string_view bytes, TAdifEncoding encoding = TAdifEncoding::Auto);

// The PROGRAMID of the file's header, however long the header is; empty
// when the file has no header or the header none. Reads the header only.
std::string AdifProgramId(std::string_view bytes);

// "<NAME:len>value" with the length in bytes of the value as written.
std::string AdifField(std::string_view name, std::string_view value);
