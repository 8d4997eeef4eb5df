#include "platform/IniFile.h"

#include "platform/Case1252.h"
#include "platform/ReplaceFile.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vyr {

namespace {

// Blanks around names and values. A carriage return counts as one: no line
// read holds one, and a name taken from a CR LF text still finds its key.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view s)
{
    size_t b = 0;
    while (b < s.size() && isBlank(s[b]))
        ++b;
    size_t e = s.size();
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Names compare in Windows-1252 case, as Windows compares them.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AnsiLowerChar(static_cast<unsigned char>(a[i])) !=
            AnsiLowerChar(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool hasLineBreakOrNul(std::string_view s)
{
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool validSectionName(std::string_view s)
{
    return !trim(s).empty() && !hasLineBreakOrNul(s) && s.find(']') == std::string_view::npos;
}

bool validKeyName(std::string_view s)
{
    std::string_view t = trim(s);
    return !t.empty() && !hasLineBreakOrNul(s) && s.find('=') == std::string_view::npos && t[0] != '[' &&
           t[0] != ';';
}

} // namespace

bool IniFile::notRegularFile() const
{
    loadFailed_ = true;
    lastReason_ = "not a regular file";
    lastError_ = "Not a regular file: " + path_;
    return false;
}

void IniFile::systemError(const char *what, int err) const
{
    lastReason_ = std::strerror(err);
    lastError_ = std::string(what) + " " + path_ + ": " + lastReason_;
}

IniFile::IniFile(std::string path, Mode mode) : path_(std::move(path)), mode_(mode)
{
    loadFromDisk();
}

IniFile IniFile::FromText(std::string_view text)
{
    IniFile ini;
    ini.mode_ = Mode::Buffered;
    ini.parse(text);
    return ini;
}

IniFile::Line IniFile::parseLine(std::string raw)
{
    Line line;
    std::string_view t = trim(raw);
    if (t.empty()) {
        line.kind = Kind::Blank;
    } else if (t[0] == ';') {
        line.kind = Kind::Comment;
    } else if (t[0] == '[') {
        // Like Windows, a header without its closing bracket still opens the section.
        size_t close = t.find(']');
        std::string_view name = trim(t.substr(1, close == std::string_view::npos ? t.npos : close - 1));
        line.kind = Kind::Section;
        line.name = std::string(name);
    } else if (size_t eq = t.find('='); eq != std::string_view::npos && !trim(t.substr(0, eq)).empty()) {
        line.kind = Kind::Key;
        line.name = std::string(trim(t.substr(0, eq)));
        // No value can be written with a NUL in it, so none is read with one:
        // a value of NULs reads as the empty value it is saved as.
        std::string value(t.substr(eq + 1));
        std::erase(value, '\0');
        line.value = std::string(trim(value));
    }
    line.raw = std::move(raw);
    return line;
}

void IniFile::parse(std::string_view text)
{
    lines_.clear();
    crlf_ = false;
    // Editors that save UTF-8 put a byte-order mark before the first line
    // (a tool that took the mark for text may have added a second one); it
    // would hide the first section header.
    while (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        // A line ends at LF, at CR LF (CRs piled up before the LF included)
        // or at a CR of its own, as in files from old Mac editors.
        size_t end = text.find_first_of("\r\n", pos);
        size_t next = text.size();
        size_t blanks = 0; // further CRs of a run, each one an empty line
        bool crlf = false;
        if (end == std::string_view::npos) {
            end = text.size();
        } else if (text[end] == '\n') {
            next = end + 1;
        } else {
            size_t run = text.find_first_not_of('\r', end);
            if (run != std::string_view::npos && text[run] == '\n') {
                next = run + 1;
                crlf = true;
            } else {
                next = run == std::string_view::npos ? text.size() : run;
                blanks = next - end - 1;
            }
        }
        if (first && end < text.size())
            crlf_ = crlf;
        first = false;
        lines_.push_back(parseLine(std::string(text.substr(pos, end - pos))));
        for (; blanks > 0; --blanks)
            lines_.push_back(parseLine(""));
        pos = next;
    }
}

std::string IniFile::Text() const
{
    refresh();
    const char *eol = crlf_ ? "\r\n" : "\n";
    std::string out;
    for (const Line &l : lines_) {
        out += l.raw;
        out += eol;
    }
    return out;
}

IniFile::FileStamp IniFile::stampOf(const std::string &path)
{
    FileStamp s;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return s;
    s.exists = true;
    s.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.size = static_cast<std::int64_t>(st.st_size);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    return s;
}

bool IniFile::loadFromDisk() const
{
    loadFailed_ = false;
    lines_.clear();
    stamp_ = FileStamp{};
    if (path_.empty())
        return true;
    // A pipe or a device is never opened: opening a pipe waits for a writer,
    // opening a serial port raises its lines.
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return notRegularFile();
    // Non-blocking all the same, in case the name is swapped for a pipe
    // after the check; a regular file reads as ever.
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        // A file we cannot read must not be overwritten by a write that would
        // then hold only the new key.
        loadFailed_ = true;
        systemError("Cannot read", errno);
        return false;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return notRegularFile();
    }
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            loadFailed_ = true;
            systemError("Cannot read", errno);
            ::close(fd);
            lines_.clear();
            return false;
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    const_cast<IniFile *>(this)->parse(data);
    stamp_ = stampOf(path_);
    return true;
}

void IniFile::refresh() const
{
    if (mode_ != Mode::WriteThrough)
        return;
    if (loadFailed_ || !(stampOf(path_) == stamp_))
        loadFromDisk();
}

bool IniFile::Reload()
{
    modified_ = false;
    return loadFromDisk();
}

long IniFile::findSection(std::string_view section) const
{
    std::string_view s = trim(section);
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Kind::Section && sameName(lines_[i].name, s))
            return static_cast<long>(i);
    return -1;
}

size_t IniFile::sectionEnd(size_t header) const
{
    size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != Kind::Section)
        ++i;
    return i;
}

long IniFile::findKey(std::string_view section, std::string_view key) const
{
    long h = findSection(section);
    if (h < 0)
        return -1;
    std::string_view k = trim(key);
    size_t end = sectionEnd(static_cast<size_t>(h));
    for (size_t i = static_cast<size_t>(h) + 1; i < end; ++i)
        if (lines_[i].kind == Kind::Key && sameName(lines_[i].name, k))
            return static_cast<long>(i);
    return -1;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const
{
    refresh();
    long i = findKey(section, key);
    return i < 0 ? std::string(def) : lines_[static_cast<size_t>(i)].value;
}

bool IniFile::ParseInteger(std::string_view text, long long &out)
{
    std::string_view t = trim(text);
    bool negative = false;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    } else if (t.size() > 1 && t[0] == '$') {
        base = 16;
        t.remove_prefix(1);
    }
    if (t.empty() || t[0] == '-' || t[0] == '+')
        return false;
    unsigned long long magnitude = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), magnitude, base);
    if (ec != std::errc() || p != t.data() + t.size())
        return false;
    if (magnitude > static_cast<unsigned long long>(LLONG_MAX))
        return false;
    out = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return true;
}

bool IniFile::ParseFloat(std::string_view text, double &out)
{
    std::string_view t = trim(text);
    if (!t.empty() && t[0] == '+')
        t.remove_prefix(1);
    if (t.empty())
        return false;
    double v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int def) const
{
    long long v = 0;
    if (!ParseInteger(ReadString(section, key, ""), v) || v < INT_MIN || v > INT_MAX)
        return def;
    return static_cast<int>(v);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double IniFile::ReadFloat(std::string_view section, std::string_view key, double def) const
{
    double v = 0;
    return ParseFloat(ReadString(section, key, ""), v) ? v : def;
}

bool IniFile::SectionExists(std::string_view section) const
{
    refresh();
    return findSection(section) >= 0;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const
{
    refresh();
    return findKey(section, key) >= 0;
}

std::vector<std::string> IniFile::ReadSections() const
{
    refresh();
    std::vector<std::string> out;
    for (const Line &l : lines_) {
        if (l.kind != Kind::Section)
            continue;
        bool seen = false;
        for (const std::string &s : out)
            seen = seen || sameName(s, l.name);
        if (!seen)
            out.push_back(l.name);
    }
    return out;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const
{
    return sectionKeys(section, false);
}

std::vector<std::string> IniFile::ReadSectionValues(std::string_view section) const
{
    return sectionKeys(section, true);
}

std::vector<std::string> IniFile::sectionKeys(std::string_view section, bool withValues) const
{
    refresh();
    std::vector<std::string> out;
    long h = findSection(section);
    if (h < 0)
        return out;
    size_t end = sectionEnd(static_cast<size_t>(h));
    for (size_t i = static_cast<size_t>(h) + 1; i < end; ++i)
        if (lines_[i].kind == Kind::Key)
            out.push_back(withValues ? lines_[i].name + "=" + lines_[i].value : lines_[i].name);
    return out;
}

std::vector<IniFile::Line> IniFile::backup() const
{
    // Only a write-through object has to undo a change that could not be saved.
    return mode_ == Mode::WriteThrough ? lines_ : std::vector<Line>{};
}

bool IniFile::commit(std::vector<Line> &&before)
{
    modified_ = true;
    if (mode_ == Mode::Buffered)
        return true;
    if (saveToDisk())
        return true;
    lines_ = std::move(before);
    return false;
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    if (!validSectionName(section) || !validKeyName(key) || hasLineBreakOrNul(value)) {
        lastError_ = "Cannot store this section, key or value in an ini line";
        lastReason_ = "not a text an ini line can hold";
        return false;
    }
    refresh();
    if (loadFailed_)
        return false;
    std::vector<Line> before = backup();
    std::string raw = std::string(trim(key)) + "=" + std::string(value);
    long k = findKey(section, key);
    if (k >= 0) {
        lines_[static_cast<size_t>(k)] = parseLine(std::move(raw));
    } else if (long h = findSection(section); h >= 0) {
        // After the last non-blank line of the section, so that the blank
        // line that separates it from the next one stays below.
        size_t at = sectionEnd(static_cast<size_t>(h));
        while (at > static_cast<size_t>(h) + 1 && lines_[at - 1].kind == Kind::Blank)
            --at;
        lines_.insert(lines_.begin() + static_cast<long>(at), parseLine(std::move(raw)));
    } else {
        if (!lines_.empty() && lines_.back().kind != Kind::Blank)
            lines_.push_back(parseLine(""));
        lines_.push_back(parseLine("[" + std::string(trim(section)) + "]"));
        lines_.push_back(parseLine(std::move(raw)));
    }
    return commit(std::move(before));
}

bool IniFile::WriteInteger(std::string_view section, std::string_view key, long long value)
{
    return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    return WriteString(section, key, value ? "1" : "0");
}

bool IniFile::WriteFloat(std::string_view section, std::string_view key, double value)
{
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) {
        lastError_ = "Cannot format the number";
        lastReason_ = "not a number";
        return false;
    }
    return WriteString(section, key, std::string_view(buf, static_cast<size_t>(p - buf)));
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key)
{
    refresh();
    if (loadFailed_)
        return false;
    long k = findKey(section, key);
    if (k < 0)
        return true;
    std::vector<Line> before = backup();
    lines_.erase(lines_.begin() + k);
    return commit(std::move(before));
}

bool IniFile::EraseSection(std::string_view section)
{
    refresh();
    if (loadFailed_)
        return false;
    long h = findSection(section);
    if (h < 0)
        return true;
    std::vector<Line> before = backup();
    // Every copy of the section goes, as with Windows.
    while (h >= 0) {
        size_t end = sectionEnd(static_cast<size_t>(h));
        lines_.erase(lines_.begin() + h, lines_.begin() + static_cast<long>(end));
        h = findSection(section);
    }
    return commit(std::move(before));
}

bool IniFile::SetText(std::string_view text)
{
    refresh();
    if (loadFailed_ && mode_ == Mode::WriteThrough)
        return false;
    std::vector<Line> before = backup();
    parse(text);
    return commit(std::move(before));
}

bool IniFile::UpdateFile()
{
    if (mode_ == Mode::WriteThrough)
        return true;
    if (loadFailed_) {
        // LastReason() still says why the file could not be read.
        lastError_ = "Not written, the file could not be read: " + path_;
        return false;
    }
    if (!saveToDisk())
        return false;
    modified_ = false;
    return true;
}

bool IniFile::saveToDisk()
{
    if (path_.empty()) {
        lastError_ = "No file name";
        lastReason_ = "no file name";
        return false;
    }
    // A file marked read-only stays as it is, as the profile functions leave
    // it (the rename below would otherwise replace it, even for root). The
    // writer replaces the file a link names, and stat looks there too.
    struct stat existing {};
    if (::stat(path_.c_str(), &existing) == 0 && (existing.st_mode & 0222) == 0) {
        systemError("Cannot write", EACCES);
        return false;
    }

    const char *eol = crlf_ ? "\r\n" : "\n";
    std::string data;
    for (const Line &l : lines_) {
        data += l.raw;
        data += eol;
    }
    TReplaceFile file(path_);
    if (!file.Open()) {
        systemError("Cannot create a temporary file for", file.ErrorNumber());
        return false;
    }
    if (!file.Write(data) || !file.Commit()) {
        systemError("Cannot write", file.ErrorNumber());
        return false;
    }
    loadFailed_ = false;
    stamp_ = stampOf(path_);
    return true;
}

} // namespace vyr
