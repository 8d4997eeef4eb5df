// An ini file that behaves like the Windows profile functions: section and
// key names compare without Windows-1252 case (vyr::AnsiLowerChar, so a
// caller that has to tell names apart as the file does folds with
// vyr::AnsiLowerCase), keys keep their place, a new key goes to
// the end of its section and a new section to the end of the file, comments
// and lines we do not understand stay where they are.
//
// Two modes:
//  - WriteThrough: every write or delete rewrites the file at once (and a
//    read sees changes that another object made to the file since).
//  - Buffered: load once, change in memory, then UpdateFile() writes the
//    whole file in one go. A buffered object may also start from a text in
//    memory and have no file at all.
//
// Lines end at LF, CR LF or a lone CR; UTF-8 byte-order marks before the
// first line are skipped (and not written back). Text is Windows-1252 bytes
// and is never converted. The file is replaced
// atomically (temporary file in the same folder, then rename), and every
// writer returns false when the file could not be written; LastError() says
// why. One object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vyr {

class IniFile {
public:
    enum class Mode { WriteThrough, Buffered };

    // Opens (does not create) the file. A missing file reads as empty and is
    // created by the first write. A name that is not a regular file (a
    // folder, a pipe, a device) is not opened and counts as a failed load.
    explicit IniFile(std::string path, Mode mode = Mode::WriteThrough);

    // A buffered object over a text, not tied to a file until SetFileName.
    static IniFile FromText(std::string_view text);

    const std::string &FileName() const { return path_; }
    void SetFileName(std::string path) { path_ = std::move(path); }
    Mode GetMode() const { return mode_; }

    // The whole content as it would be written.
    std::string Text() const;
    // Replaces the content by a text (buffered objects; a write-through
    // object writes the file).
    bool SetText(std::string_view text);

    // Reads the file again, dropping unsaved changes of a buffered object.
    // False when the file exists but cannot be read.
    bool Reload();

    // Reads. Values are trimmed of surrounding blanks; the first of two
    // equal sections or keys wins.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    // Decimal, or hexadecimal after "0x" or "$"; anything else gives def.
    int ReadInteger(std::string_view section, std::string_view key, int def) const;
    // An integer, non-zero is true; text that is not a number gives def.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    // A number with a '.' decimal point; anything else gives def.
    double ReadFloat(std::string_view section, std::string_view key, double def) const;

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // Section names in file order, each once.
    std::vector<std::string> ReadSections() const;
    // Key names of one section in file order.
    std::vector<std::string> ReadSection(std::string_view section) const;
    // "key=value" of every key of one section in file order.
    std::vector<std::string> ReadSectionValues(std::string_view section) const;

    // Writes. False when the names or the value cannot be stored in an ini
    // line (a line break or NUL anywhere, '=' in a key, ']' in a section, an
    // empty name) or when the file could not be written; nothing changes then.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInteger(std::string_view section, std::string_view key, long long value);
    bool WriteBool(std::string_view section, std::string_view key, bool value);
    bool WriteFloat(std::string_view section, std::string_view key, double value);

    // Deleting what does not exist succeeds without touching the file.
    bool DeleteKey(std::string_view section, std::string_view key);
    bool EraseSection(std::string_view section);

    // Buffered: writes the whole content to the file. Write-through: nothing
    // to do (true). False with LastError() when the file could not be written.
    bool UpdateFile();
    bool Modified() const { return modified_; }

    const std::string &LastError() const { return lastError_; }
    // The reason alone, without the file name: the system's text (strerror)
    // when a system call failed.
    const std::string &LastReason() const { return lastReason_; }
    // The file exists but could not be read; writes are refused then.
    bool LoadFailed() const { return loadFailed_; }

    // The integer and number parsers the readers use, for callers that hold
    // the text already.
    static bool ParseInteger(std::string_view text, long long &out);
    static bool ParseFloat(std::string_view text, double &out);

private:
    enum class Kind : std::uint8_t { Other, Blank, Comment, Section, Key };
    struct Line {
        std::string raw; // the line as written, without its end of line
        Kind kind = Kind::Other;
        std::string name;  // section name or key name, trimmed
        std::string value; // key value, trimmed
    };
    struct FileStamp {
        bool exists = false;
        std::int64_t mtimeNs = 0;
        std::int64_t size = 0;
        std::uint64_t inode = 0;
        bool operator==(const FileStamp &) const = default;
    };

    IniFile() = default;
    static Line parseLine(std::string raw);
    void parse(std::string_view text);
    bool loadFromDisk() const;
    void refresh() const;
    std::vector<Line> backup() const;
    bool commit(std::vector<Line> &&before);
    bool saveToDisk();
    static FileStamp stampOf(const std::string &path);
    // LastError() and LastReason() of a failed system call.
    void systemError(const char *what, int err) const;
    bool notRegularFile() const;

    // Index of the section header line, or -1.
    long findSection(std::string_view section) const;
    // Index one past the last line of the section starting at header.
    size_t sectionEnd(size_t header) const;
    // The key lines of a section: names, or "name=value".
    std::vector<std::string> sectionKeys(std::string_view section, bool withValues) const;
    long findKey(std::string_view section, std::string_view key) const;

    std::string path_;
    Mode mode_ = Mode::WriteThrough;
    // Mutable so that a read of a write-through object can pick up changes
    // that another writer made to the file since.
    mutable std::vector<Line> lines_;
    mutable bool crlf_ = false;
    mutable bool loadFailed_ = false;
    mutable FileStamp stamp_;
    mutable std::string lastError_;
    mutable std::string lastReason_;
    bool modified_ = false;
};

} // namespace vyr
