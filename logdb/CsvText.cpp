#include "logdb/CsvText.h"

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
        if (quoted) {
            if (ch == '"') {
                if (pos_ < text_.size() && text_[pos_] == '"') {
                    field += '"';
                    ++pos_;
                } else {
                    quoted = false;
                }
            } else {
                if (ch == '\n')
                    ++line_;
                field += ch;
            }
        } else if (ch == '"' && fieldStart) {
            quoted = true;
        } else if (ch == sep_) {
            fields.push_back(std::move(field));
            field.clear();
            fieldStart = true;
            continue;
        } else if (ch == '\n' || (ch == '\r' && pos_ < text_.size() && text_[pos_] == '\n')) {
            if (ch == '\r')
                ++pos_;
            ++line_;
            break;
        } else {
            field += ch;
        }
        fieldStart = false;
        if (pos_ - start > maxRecordBytes_) {
            // Skip to the end of this line and give nothing of it.
            while (pos_ < text_.size() && text_[pos_] != '\n')
                ++pos_;
            if (pos_ < text_.size()) {
                ++pos_;
                ++line_;
            }
            fields.clear();
            tooLong_ = true;
            return true;
        }
    }
    unterminated_ = quoted;
    fields.push_back(std::move(field));
    return true;
}
