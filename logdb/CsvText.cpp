/*
 * Turns one value into a delimited field and cuts delimited text back into records. The reader
 * walks the text once; its position and line count last from call to call, so each Next goes on
 * where the last record ended, and its flags describe that record alone.
 */
#include "logdb/CsvText.h"

// With ';' as sep, a"b becomes "a""b", while ab comes back unchanged.
std::string CsvField(const std::string &value, char sep)
{
    bool plain = true;
    for (char ch : value)
        if (ch == sep || ch == '"' || ch == '\r' || ch == '\n' || ch == '|') {
            plain = false;
            break;
        }
    if (plain)
        return value;
    std::string out = "\"";
    for (char ch : value) {
        if (ch == '"')
            out += '"';
        out += ch;
    }
    out += '"';
    return out;
}

bool TCsvReader::Next(std::vector<std::string> &fields)
{
    fields.clear();
    tooLong_ = false;
    unterminated_ = false;
    if (pos_ >= text_.size())
        return false;
    recordLine_ = line_;
    const std::size_t start = pos_;
    std::string field;
    bool quoted = false;   // inside a quoted part
    bool fieldStart = true;
    while (pos_ < text_.size()) {
        char ch = text_[pos_++];
        if (!tooLong_ && pos_ - start > maxRecordBytes_) {
            // The rest of the record is still read, quotes and all, so that
            // the line breaks inside its quoted values start no records of
            // their own; nothing of it is kept.
            tooLong_ = true;
            fields.clear();
            field.clear();
        }
        if (quoted) {
            if (ch == '"') {
                // The byte after a quote decides: another quote is data, anything else or the end
                // of the text closes the quoted part.
                if (pos_ < text_.size() && text_[pos_] == '"') {
                    if (!tooLong_)
                        field += '"';
                    ++pos_;
                } else {
                    quoted = false;
                }
            } else {
                if (ch == '\n')
                    ++line_;
                if (!tooLong_)
                    field += ch;
            }
        } else if (ch == '"' && fieldStart) {
            // Only a quote at the start of a field opens a quoted part: in ab"c it is plain text.
            quoted = true;
        } else if (ch == sep_) {
            if (!tooLong_)
                fields.push_back(std::move(field));
            field.clear();
            fieldStart = true;
            continue;
        } else if (ch == '\n' || (ch == '\r' && pos_ < text_.size() && text_[pos_] == '\n')) {
            if (ch == '\r')
                ++pos_;
            ++line_;
            break;
        } else if (!tooLong_) {
            field += ch;
        }
        fieldStart = false;
    }
    unterminated_ = quoted;
    // Closes the last field, which no separator follows: "a;" gives "a" and an empty field.
    if (!tooLong_)
        fields.push_back(std::move(field));
    return true;
}
