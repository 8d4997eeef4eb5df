// ADIF files in their tagged form (".adi"): reading a whole file held in
// memory into records, and writing fields. Plain functions over bytes; no
// file access, no Qt; any thread.
//
// The reader never reads past its buffer and never trusts a length: every
// length is checked against the bytes that are left and against a cap, any
// field order and unknown fields are taken, names are matched without
// regard to case, and whatever is malformed becomes an issue line instead of
// stopping the file. The cost is linear in the size of the file.
#pragma once

#include <cstddef>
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

struct TAdifFile {
    bool hasHeader = false;
    bool headerEnded = false; // an <EOH> closed the header
    std::string headerText;   // free text before the first tag of the header
    std::vector<TAdifField> headerFields;
    std::vector<TAdifRecord> records;
    std::vector<TAdifIssue> issues; // the first kAdifMaxIssues of them
    long issueCount = 0;            // all of them, also those not kept
    bool utf8 = false; // values were read as UTF-8 and converted
    long unmappable = 0; // characters that Windows-1252 lacks, written as '?'
    long charCounted = 0; // UTF-8 values whose length counted characters, not bytes
};

// The most issues a file keeps; the rest are only counted, so a file of
// nothing but malformed tags costs no more memory than its bytes.
inline constexpr std::size_t kAdifMaxIssues = 1000;

// The longest value the reader takes [bytes]; a longer length is refused.
inline constexpr std::size_t kAdifMaxValueBytes = 1 << 20;

// How values are encoded. Auto: UTF-8 when the file starts with a UTF-8
// byte-order mark or is valid UTF-8 with non-ASCII bytes, else
// Windows-1252 (what our own converter writes).
enum class TAdifEncoding { Auto, Cp1252, Utf8 };

TAdifFile ReadAdi(std::string_view bytes, TAdifEncoding encoding = TAdifEncoding::Auto);

// The PROGRAMID of the file's header, however long the header is; empty
// when the file has no header or the header none. Reads the header only.
std::string AdifProgramId(std::string_view bytes);

// "<NAME:len>value" with the length in bytes of the value as written.
std::string AdifField(std::string_view name, std::string_view value);
