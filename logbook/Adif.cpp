#include "logbook/Adif.h"

#include "platform/Codec1252.h"

#include <cctype>
#include <unordered_map>
#include <utility>

namespace {

bool NameChar(unsigned char ch)
{
    // Field names: printable ASCII without the characters that delimit a
    // tag or that the standard keeps out of names.
    return ch > 0x20 && ch < 0x7F && ch != ':' && ch != '<' && ch != '>' && ch != ',' && ch != '{' && ch != '}';
}

std::string Upper(std::string_view s)
{
    std::string out(s);
    for (char &ch : out)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return out;
}

// Length of a valid UTF-8 sequence starting at p, 0 when it is not one.
std::size_t Utf8Seq(const unsigned char *p, std::size_t left)
{
    unsigned char c = p[0];
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || n > left)
        return 0;
    for (std::size_t i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    if (n == 2 && c < 0xC2)
        return 0;
    return n;
}

bool ValidUtf8WithNonAscii(std::string_view s)
{
    bool nonAscii = false;
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = Utf8Seq(p + i, s.size() - i);
        if (n == 0)
            return false;
        nonAscii = nonAscii || n > 1;
        i += n;
    }
    return nonAscii;
}

class TReader {
public:
    TReader(std::string_view bytes, TAdifEncoding encoding, bool headerOnly = false)
        : s(bytes), encoding(encoding), headerOnly(headerOnly)
    {
    }

    TAdifFile Read()
    {
        if (s.size() >= 3 && s.substr(0, 3) == "\xEF\xBB\xBF") {
            s.remove_prefix(3);
            out.utf8 = true;
        }
        if (encoding == TAdifEncoding::Auto)
            out.utf8 = out.utf8 || ValidUtf8WithNonAscii(s);
        else
            out.utf8 = encoding == TAdifEncoding::Utf8;
        std::size_t pos = 0;
        if (!s.empty() && s[0] != '<') {
            out.hasHeader = true;
            inHeader = true;
            std::size_t lt = s.find('<');
            out.headerText = std::string(s.substr(0, lt == std::string_view::npos ? s.size() : lt));
            pos = out.headerText.size();
        }
        if (headerOnly && !inHeader)
            return std::move(out);
        while (pos < s.size() && !(headerOnly && !inHeader)) {
            std::size_t lt = s.find('<', pos);
            if (lt == std::string_view::npos)
                break;
            pos = Tag(lt);
        }
        if (inHeader) {
            Issue("", "the header is not closed by <EOH>");
            // No records can be told from the header then.
            out.records.clear();
        }
        if (!current.fields.empty())
            Issue("", "the last record is not closed by <EOR>; its fields are dropped");
        return std::move(out);
    }

private:
    void Issue(const std::string &field, const std::string &problem)
    {
        ++out.issueCount;
        if (out.issues.size() < kAdifMaxIssues)
            out.issues.push_back({inHeader ? 0 : static_cast<long>(out.records.size() + 1), field, problem});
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
        std::size_t start = gt + 1;
        if (len > s.size() - start) {
            Issue(name, "a value that runs past the end of the file");
            return s.size();
        }
        std::string_view raw = s.substr(start, len);
        std::size_t used = len;
        std::string value;
        if (out.utf8) {
            // Lengths should count bytes; a writer that counted characters
            // cuts a sequence or stops before the value ends. Its count is
            // taken when the byte count does either and the character count
            // ends where a tag follows.
            std::size_t chars = CharsAsBytes(start, len);
            if (chars != len &&
                (!Utf8Complete(raw) || (!TagFollows(start + len) && TagFollows(start + chars)))) {
                raw = s.substr(start, chars);
                used = chars;
                ++out.charCounted;
            }
            std::string cp = vyr::utf8ToCp1252(raw);
            // Characters that had no byte became '?'.
            auto marks = [](std::string_view t) {
                long n = 0;
                for (char ch : t)
                    n += ch == '?';
                return n;
            };
            out.unmappable += marks(cp) - marks(raw);
            value = std::move(cp);
        } else {
            value = std::string(raw);
        }
        Store(name, std::move(value));
        return start + used;
    }

    // Only blanks and line ends between `pos` and the next tag or the end.
    bool TagFollows(std::size_t pos) const
    {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\r' || s[pos] == '\n'))
            ++pos;
        return pos >= s.size() || s[pos] == '<';
    }

    bool Utf8Complete(std::string_view v) const
    {
        const auto *p = reinterpret_cast<const unsigned char *>(v.data());
        for (std::size_t i = 0; i < v.size();) {
            std::size_t n = Utf8Seq(p + i, v.size() - i);
            if (n == 0)
                return false;
            i += n;
        }
        return true;
    }

    // How many bytes `count` UTF-8 characters from `start` take (as many as
    // there are when the file ends first).
    std::size_t CharsAsBytes(std::size_t start, std::size_t count) const
    {
        const auto *p = reinterpret_cast<const unsigned char *>(s.data());
        std::size_t i = start;
        for (std::size_t c = 0; c < count && i < s.size(); ++c) {
            std::size_t n = Utf8Seq(p + i, s.size() - i);
            i += n ? n : 1;
        }
        return i - start;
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
        if (current.fields.empty()) {
            Issue("", "an empty record");
            return;
        }
        const std::size_t fields = current.fields.size();
        out.records.push_back(std::move(current));
        current = TAdifRecord{};
        current.fields.reserve(fields); // the next record is much like this one
        index.clear();
        indexed = nullptr;
    }

    static constexpr std::size_t kScanFields = 64;

    std::string_view s;
    TAdifEncoding encoding;
    bool headerOnly;
    TAdifFile out;
    TAdifRecord current;
    bool inHeader = false;
    bool sawEor = false;
    std::size_t gtFrom = std::string_view::npos; // where the last '>' search began
    std::size_t gtAt = std::string_view::npos;   // what it found
    std::unordered_map<std::string, std::size_t> index; // names of `*indexed` -> their place
    const std::vector<TAdifField> *indexed = nullptr;
};

} // namespace

const std::string *TAdifRecord::Find(std::string_view name) const
{
    for (const TAdifField &f : fields)
        if (f.name == name)
            return &f.value;
    return nullptr;
}

TAdifFile ReadAdi(std::string_view bytes, TAdifEncoding encoding)
{
    return TReader(bytes, encoding).Read();
}

std::string AdifProgramId(std::string_view bytes)
{
    const TAdifFile header = TReader(bytes, TAdifEncoding::Cp1252, true).Read();
    for (const TAdifField &f : header.headerFields)
        if (f.name == "PROGRAMID")
            return f.value;
    return {};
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
