// Delimited text files of the log exchange: ";"-separated exports and the
// "|"-separated import file. A value that holds the separator, a quote, a
// line break or a "|" is written in double quotes with its quotes doubled,
// so no QSO is split or shifted; every other value is written as it is.
// Plain functions over bytes (Windows-1252); any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The value as one field of a line separated by `sep`.
std::string CsvField(const std::string &value, char sep);

// Reads records from a text: fields cut at `sep`; a field that starts with
// a quote runs to the closing quote ("" inside stands for one quote) and may
// span line breaks; lines end with LF or CR LF, and a last line without a
// line end is a record all the same.
class TCsvReader {
public:
    TCsvReader(std::string_view text, char sep, std::size_t maxRecordBytes = 1 << 20)
        : text_(text), sep_(sep), maxRecordBytes_(maxRecordBytes)
    {
    }

    // The next record into fields; false at the end of the text. A record
    // longer than maxRecordBytes (separators and quoted line breaks count)
    // comes back whole, with tooLong set and its fields empty. An empty line
    // gives one empty field.
    bool Next(std::vector<std::string> &fields);
    // Line of the text (from 1) where the last record began.
    int Line() const { return recordLine_; }
    bool TooLong() const { return tooLong_; }
    // The last record's quote was never closed: it ran to the end.
    bool Unterminated() const { return unterminated_; }

private:
    std::string_view text_;
    char sep_;
    std::size_t maxRecordBytes_;
    std::size_t pos_ = 0;
    int line_ = 1;
    int recordLine_ = 0;
    bool tooLong_ = false;
    bool unterminated_ = false;
};
