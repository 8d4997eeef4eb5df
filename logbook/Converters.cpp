/*
 * Converts an ADIF file to the import CSV with its count file and report, and a CSV export of the
 * log back to ADIF. Adif2Csv reads the records twice: the first pass gathers columns, counts and
 * problems for the report, the second writes the lines, and both must agree before the import file
 * is committed. Csv2Adif makes one pass and builds the whole ADIF text in memory before it writes.
 * QsoFromAdif and QsoToAdif do the mapping of values, so the code here handles files, counts and
 * messages. Each direction first checks that its input is not one of its outputs.
 */
#include "logbook/Converters.h"

#include "logbook/Adif.h"
#include "logbook/AdifMap.h"
#include "logdb/CsvText.h"
#include "platform/Codec1252.h"
#include "platform/ReplaceFile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool ReadWhole(const std::string &path, std::string &text)
{
    // Opened at the end, so that tellg gives the size. An empty file succeeds with an empty text;
    // a read that comes up short fails.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff size = in.tellg();
    if (size < 0)
        return false;
    text.resize(static_cast<size_t>(size));
    in.seekg(0);
    in.read(text.data(), size);
    return in.gcount() == size;
}

// The bytes of a whole file, read without first zeroing the memory they
// go to: the import reads files of many megabytes.
class TFileBytes {
public:
    bool Read(const std::string &path)
    {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        // Only a regular file is taken, since st_size is used as the exact number of bytes to
        // read.
        struct stat st {};
        bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (ok) {
            size_ = static_cast<size_t>(st.st_size);
            // new char[] without parentheses leaves the memory unset, which is the point of this
            // class. An empty file still gets one byte, so data_ is not null after a successful
            // read.
            data_.reset(new char[size_ ? size_ : 1]);
            for (size_t done = 0; ok && done < size_;) {
                const ssize_t n = read(fd, data_.get() + done, size_ - done);
                // A read interrupted by a signal is tried again; without this a signal would look
                // like an unreadable file.
                if (n < 0 && errno == EINTR)
                    continue;
                // A return of 0 before size_ bytes have arrived means the file became shorter
                // since fstat. That is a failure, because the rest of the buffer was never filled.
                ok = n > 0;
                done += ok ? static_cast<size_t>(n) : 0;
            }
        }
        close(fd);
        return ok;
    }
    // The view borrows data_: it ends with this object or with the next Read, so the object must
    // outlive whatever uses the view.
    std::string_view View() const { return {data_.get(), size_}; }

private:
    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
};

// A file that is not there counts as removed, because fs::remove does not report that as an error.
bool RemoveOld(const std::string &path, std::ostream &err)
{
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) {
        err << "Cannot remove the old file " << path << ": " << ec.message() << "\n";
        return false;
    }
    return true;
}

// True when the input is one of the run's own outputs, by name or as the
// same file (a link, or a name that differs only in case on a file system
// that ignores case): the run would remove or replace it.
bool IsOwnOutput(const std::string &input, std::initializer_list<std::string> outputs)
{
    // The names are compared first because that works for outputs that do not exist yet.
    // fs::equivalent needs real files, and an error from it counts as no match.
    std::error_code ec;
    const fs::path in = fs::absolute(input, ec).lexically_normal();
    for (const std::string &out : outputs) {
        if (fs::absolute(out, ec).lexically_normal() == in)
            return true;
        if (fs::equivalent(input, out, ec) && !ec)
            return true;
    }
    return false;
}

std::string FolderOf(const std::string &path)
{
    // A bare name such as "log.adi" has an empty parent path; "." stands for the current folder
    // then.
    fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// Control bytes out of a text that goes on one line of a report; the tag
// brackets stay, they name what was read.
std::string LineSafe(std::string s)
{
    // The cast matters where char is signed: an accented letter, 0x80 or above, would be negative
    // there, hence below 0x20, and would be blanked. Bytes are replaced one for one, so the length
    // stays.
    for (char &ch : s)
        if (static_cast<unsigned char>(ch) < 0x20)
            ch = ' ';
    return s;
}

// Control bytes and the tag brackets out of a text that goes into the
// header of an ADIF file.
std::string HeaderSafe(std::string s)
{
    s = LineSafe(std::move(s));
    // A log named "<EOH>" would otherwise close the header early, and any other "<" could be taken
    // for the start of a tag.
    for (char &ch : s)
        if (ch == '<' || ch == '>')
            ch = ' ';
    return s;
}

class TReport {
public:
    void Line(const std::string &s) { text += s + "\r\n"; }
    void Detail(const std::string &s)
    {
        // Counts every call but writes only the first kReportDetailLines, so details may grow past
        // the number of lines written; CloseDetails reports the difference.
        if (details++ < kReportDetailLines)
            Line(s);
    }
    void CloseDetails()
    {
        if (details > kReportDetailLines)
            Line("... and " + std::to_string(details - kReportDetailLines) + " more problems.");
    }
    std::string text;
    int details = 0;
};

// Problem lines kept for the report up to its limit; the rest only counted.
struct TProblems {
    void Add(std::string line)
    {
        // count goes on rising after lines is full. Whoever merges two of these must therefore
        // carry over count minus lines.size() as well as the lines.
        if (++count <= kReportDetailLines)
            lines.push_back(std::move(line));
    }
    std::vector<std::string> lines;
    long count = 0;
};

// A kind of value read but not kept, or a field name the log has no
// column for: how many records, and the first.
struct TDropped {
    void Count(long record)
    {
        // firstRecord is the lowest record number only because the caller counts the records in
        // rising order.
        if (count++ == 0)
            firstRecord = record;
    }
    long count = 0;
    long firstRecord = 0;
};

std::string Records(long n)
{
    return std::to_string(n) + (n == 1 ? " record" : " records");
}

// A record without any value for the log would be an empty QSO.
bool HasLogValue(const TQsoCells &q)
{
    // Starts at 1: an ID alone makes no QSO. A column that was given but is empty does not count
    // either.
    for (int c = 1; c < kLogColumnCount; ++c)
        if (q.set[c] && !q.value[c].empty())
            return true;
    return false;
}

} // namespace

std::string Adif2CsvImportPath(const std::string &adiPath)
{
    // The name is fixed, so two ADIF files in one folder share Import.csv and WC-L.txt, and
    // converting the second removes the results of the first.
    return (fs::path(FolderOf(adiPath)) / "Import.csv").string();
}
std::string Adif2CsvCountPath(const std::string &adiPath)
{
    return (fs::path(FolderOf(adiPath)) / "WC-L.txt").string();
}
std::string Adif2CsvReportPath(const std::string &adiPath)
{
    // Appended, not exchanged: "log.adi" gives "log.adi.LOG", so each input has a report of its
    // own.
    return adiPath + ".LOG";
}
std::string Csv2AdifOutputPath(const std::string &csvPath)
{
    // The extension is exchanged: "log.csv" gives "log.adi". An input that already ends in ".adi"
    // gives its own name, which Csv2Adif refuses.
    return fs::path(csvPath).replace_extension(".adi").string();
}
std::string CsvCompanionPath(const std::string &csvPath)
{
    return fs::path(csvPath).replace_extension(".txt").string();
}

// Returns kConvOk only when the import file, the count file and the report are all written. Later
// failures go through fail, which leaves the reason in the report; the exceptions are an input
// that is an output, an old file that cannot be removed, and a report that cannot be written.
int Adif2Csv(const std::string &adiPath, std::ostream &out, std::ostream &err)
{
    const std::string importPath = Adif2CsvImportPath(adiPath);
    const std::string countPath = Adif2CsvCountPath(adiPath);
    const std::string reportPath = Adif2CsvReportPath(adiPath);
    // Its outputs are removed first: an input by one of their names would
    // be gone before it was read.
    if (IsOwnOutput(adiPath, {importPath, countPath, reportPath})) {
        err << "The file to convert cannot be one of the files the conversion writes (Import.csv, WC-L.txt, "
               "the .LOG report): "
            << adiPath << "\n";
        return kConvUsage;
    }
    // Nothing of an earlier run may be taken for this one.
    if (!RemoveOld(importPath, err) || !RemoveOld(countPath, err) || !RemoveOld(reportPath, err))
        return kConvCannotWrite;

    TReport report;
    report.Line("ADIF import report");
    report.Line("File: " + adiPath);
    // Works on the report as far as it has been filled, so the findings gathered before the
    // failure stay in it. Whether the report itself could be written is ignored here: the caller
    // gets the code of the first failure.
    auto fail = [&](const std::string &why, int code) {
        err << why << "\n";
        report.Line("FAILED: " + why);
        report.Line("Nothing can be imported.");
        std::string reason;
        vyr::ReplaceFile(reportPath, report.text, &reason);
        return code;
    };

    TFileBytes file;
    if (!file.Read(adiPath))
        return fail("The file cannot be read: " + adiPath, kConvBadInput);
    const std::string_view bytes = file.View();
    out << "Reading " << adiPath << " (" << bytes.size() << " bytes)" << std::endl;

    // The records are read twice, one at a time: first for the report, the
    // columns and the count, then to write the import file line by line.
    // Memory holds one record, whatever the size of the file.
    TAdifReader reader(bytes, AdifEncodingOf(bytes));
    // Marks each column that at least one kept record gives; it decides the columns of the import
    // file.
    std::array<bool, kLogColumnCount> given{};
    std::map<std::string, TDropped> unknownFields;
    std::map<std::string, TDropped> dropped;
    TProblems recordProblems;
    std::vector<long> skippedRecords;
    long records = 0;
    TAdifRecord record;
    std::vector<std::string> unknown, droppedKinds;
    std::vector<std::pair<std::string, std::string>> problems;
    while (reader.Next(record)) {
        // Numbers run from 1 and include the records that are skipped later, so they name the
        // position in the ADIF file, not the line in the import file.
        const long number = ++records;
        // The three lists are reused for every record; without clearing them, the findings of one
        // record could be counted again for the next.
        unknown.clear();
        problems.clear();
        droppedKinds.clear();
        const TQsoCells q = QsoFromAdif(record, &unknown, &problems, &droppedKinds);
        for (const auto &u : unknown)
            unknownFields[u].Count(number);
        for (const auto &p : problems)
            recordProblems.Add("Record " + std::to_string(number) + ", " + p.first + ": " + p.second);
        for (const auto &k : droppedKinds)
            dropped[k].Count(number);
        // Decided before the columns are marked, so a skipped record adds no column. The second
        // pass applies the same test, which keeps the two counts equal.
        if (!HasLogValue(q)) {
            skippedRecords.push_back(number);
            recordProblems.Add("Record " + std::to_string(number) + ": no value for the log; skipped");
            continue;
        }
        for (int c = 1; c < kLogColumnCount; ++c)
            given[c] = given[c] || q.set[c];
    }
    // A reference into the reader, taken after the first pass has filled in its counts. The
    // findings drawn from it go into the report before Rewind starts the second pass.
    const TAdifFile &info = reader.Info();
    const long skipped = static_cast<long>(skippedRecords.size());
    const long written = records - skipped;

    // A header that starts with its first tag has no text to show.
    if (info.hasHeader && !info.headerText.empty()) {
        std::string first = info.headerText.substr(0, info.headerText.find_first_of("\r\n"));
        report.Line("Header: " + LineSafe(first.substr(0, 200)));
    }
    for (const TAdifField &f : info.headerFields)
        if (f.name == "ADIF_VER")
            report.Line("ADIF_VER: " + LineSafe(f.value.substr(0, 20)));
    // How the file was read, so that a guess can be checked.
    auto where = [](long record) { return record ? "record " + std::to_string(record) : std::string("the header"); };
    // The order of these cases matters: only the first that holds is reported, and plain
    // Windows-1252 is what remains.
    if (info.utf8)
        report.Line("Text read as UTF-8 and converted to Windows-1252.");
    else if (info.byValue)
        report.Line("Text read value by value, the file mixes encodings: " + std::to_string(info.utf8Values) +
                    " values in UTF-8 (converted to Windows-1252)" +
                    (info.utf8Values ? ", the first in " + where(info.utf8First) : std::string()) + "; " +
                    std::to_string(info.cp1252Values) + " values in Windows-1252" +
                    (info.cp1252Values ? ", the first in " + where(info.cp1252First) : std::string()) + ".");
    else if (info.guessedCp1252)
        report.Line("Text read as Windows-1252, as our program writes it; the file is also valid UTF-8, so this "
                    "is a guess: the letters \"" + LineSafe(info.guessedLetters) + "\" would read as \"" +
                    LineSafe(vyr::utf8ToCp1252(info.guessedLetters)) + "\" in UTF-8.");
    else
        report.Line("Text read as Windows-1252.");
    if (info.charCounted)
        report.Line("Lengths that count characters instead of bytes: " + std::to_string(info.charCounted) +
                    " values, read whole.");
    if (info.utf16Counted)
        report.Line("Lengths that count UTF-16 units: " + std::to_string(info.utf16Counted) + " values, read whole.");

    // The reader's issues first, then what the mapping found.
    TProblems problemLines;
    for (const TAdifIssue &i : info.issues)
        problemLines.Add((i.record ? "Record " + std::to_string(i.record) : std::string("Header")) +
                         (i.field.empty() ? "" : ", " + i.field) + ": " + i.problem);
    // Issues past those the reader kept are only counted.
    problemLines.count += info.issueCount - static_cast<long>(info.issues.size());
    for (std::string &p : recordProblems.lines)
        problemLines.Add(std::move(p));
    // Add has already counted the lines that were kept, so only the others are added. With a limit
    // of 100 and 130 problems, 100 lines came through Add and 30 are added here.
    problemLines.count += recordProblems.count - static_cast<long>(recordProblems.lines.size());

    report.Line("Records read: " + std::to_string(records));
    report.Line("Records written: " + std::to_string(written));
    report.Line("Records skipped: " + std::to_string(skipped));
    if (!unknownFields.empty()) {
        // A file of made-up names must not make a line of megabytes.
        std::string names;
        size_t listed = 0;
        for (const auto &[name, d] : unknownFields) {
            // At the first name past the limit, listed already includes that name, hence the + 1.
            // With 12 names and a limit of 10, listed is 11 and 12 - 11 + 1 = 2 more are
            // announced. The map is sorted by name, so the names shown are the first by name, not
            // the first met.
            if (++listed > kReportDetailLines / 10) {
                names += "; and " + std::to_string(unknownFields.size() - listed + 1) + " more";
                break;
            }
            names += (names.empty() ? "" : "; ") + LineSafe(name.substr(0, 60)) + " (" + std::to_string(d.count) +
                     "), the first record " + std::to_string(d.firstRecord);
        }
        report.Line("Fields the log has no column for: " + names);
    }
    for (const auto &[kind, d] : dropped)
        report.Line("Dropped, " + kind + ": " + Records(d.count) + ", the first record " +
                    std::to_string(d.firstRecord));
    // The same limit as for the unknown names, but here each field has a line of its own.
    size_t lostListed = 0;
    for (const auto &[name, lost] : info.unmappableFields) {
        if (++lostListed > kReportDetailLines / 10) {
            report.Line("Dropped, characters Windows-1252 cannot hold, in " +
                        std::to_string(info.unmappableFields.size() - lostListed + 1) + " more fields.");
            break;
        }
        report.Line("Dropped, characters Windows-1252 cannot hold (written as '?') in " +
                    LineSafe(name.substr(0, 60)) + ": " + Records(lost.records) + ", the first record " +
                    std::to_string(lost.firstRecord) + "; " + std::to_string(lost.characters) +
                    (lost.characters == 1 ? " character" : " characters"));
    }
    if (problemLines.count)
        report.Line("Problems:");
    for (const auto &p : problemLines.lines)
        report.Detail(LineSafe(p));
    // Detail has counted only the lines it was given, so the full number is put in its place
    // before CloseDetails works out the remainder. The cap keeps a huge count within an int.
    report.details = static_cast<int>(std::min<long>(problemLines.count, 1L << 30));
    report.CloseDetails();

    // Checked before the number of records, so that a missing <EOH> is named as the cause and not
    // just the absence of QSOs. By now the report holds all findings, and no import file has been
    // started.
    if (info.hasHeader && !info.headerEnded)
        return fail("The header is not closed by <EOH>: this is no ADIF file.", kConvBadInput);
    // Covers a file without records as well as one whose records were all skipped.
    if (written == 0)
        return fail("The file holds no QSO record.", kConvBadInput);

    // Only the columns that some record gives.
    std::vector<int> cols;
    // In catalogue order, whatever order the records use. cols cannot be empty here, since at
    // least one record has a value.
    for (int c = 1; c < kLogColumnCount; ++c)
        if (given[c])
            cols.push_back(c);
    report.Line("Import file: " + importPath);
    vyr::TReplaceFile csv(importPath);
    std::string line;
    for (size_t i = 0; i < cols.size(); ++i)
        line += (i ? "|" : "") + std::string(kLogColumns[cols[i]]);
    line += "\r\n";
    bool ok = csv.Open() && csv.Write(line);
    // The second pass must start from the first record again, as the loop above ran the reader to
    // its end.
    reader.Rewind();
    long lines = 0;
    while (ok && reader.Next(record)) {
        // No lists are passed this time: unknown fields and problems were reported in the first
        // pass and would be counted twice.
        const TQsoCells q = QsoFromAdif(record);
        if (!HasLogValue(q))
            continue;
        line.clear();
        // Each record writes every chosen column, also those it did not give, so all lines have as
        // many values as the header line.
        for (size_t i = 0; i < cols.size(); ++i) {
            if (i)
                line += '|';
            line += CsvField(q.value[cols[i]], '|');
        }
        line += "\r\n";
        ok = csv.Write(line);
        ++lines;
    }
    // The second reading gives what the first gave, or nothing is written.
    std::string reason;
    // Commit stands last in the test, so it is not reached after a failed write or when the two
    // passes found different numbers of QSOs. An empty Error then means that the counts differed.
    if (!ok || lines != written || !csv.Commit())
        return fail("The import file cannot be written: " + importPath + " (" +
                        (csv.Error().empty() ? std::string("the file changed while it was read") : csv.Error()) + ")",
                    kConvCannotWrite);
    // Line 1: the count. Line 2, when records were skipped: their numbers,
    // so that the n-th line of the import file names its record.
    std::string countText = std::to_string(written) + "\r\n";
    // Records 3 and 7 skipped out of 8 give "SKIPPED;3,7". The import file then holds records 1,
    // 2, 4, 5, 6 and 8, so its third QSO line is record 4 and its sixth is record 8.
    if (!skippedRecords.empty()) {
        countText += "SKIPPED";
        for (size_t i = 0; i < skippedRecords.size(); ++i)
            countText += (i ? "," : ";") + std::to_string(skippedRecords[i]);
        countText += "\r\n";
    }
    // Written after the import file is in place; if it fails, the import file is removed again, so
    // that none is left without its count.
    if (!vyr::ReplaceFile(countPath, countText, &reason)) {
        std::error_code ec;
        fs::remove(importPath, ec);
        return fail("The count file cannot be written: " + countPath + " (" + reason + ")", kConvCannotWrite);
    }
    // The report comes last. Without it the other two files are taken back, and fail is not used
    // because it would only try to write the same report again.
    if (!vyr::ReplaceFile(reportPath, report.text, &reason)) {
        std::error_code ec;
        fs::remove(importPath, ec);
        fs::remove(countPath, ec);
        err << "The report cannot be written: " << reportPath << " (" << reason << ")\n";
        return kConvCannotWrite;
    }
    out << written << " QSO records converted, " << skipped << " skipped, " << problemLines.count
        << " problems (see " << reportPath << ")" << std::endl;
    return kConvOk;
}

// Bad lines are skipped and counted, and the result is still kConvOk; an unreadable or empty file,
// an unknown column or a failed write ends the run with an error. The time for the header comes in
// as now, so the caller controls it.
int Csv2Adif(const std::string &csvPath, std::ostream &out, std::ostream &err, std::time_t now)
{
    // The ADIF file replaces its own name: an input by that name would be lost.
    if (IsOwnOutput(csvPath, {Csv2AdifOutputPath(csvPath)})) {
        err << "The file to convert cannot be the ADIF file the conversion writes: " << csvPath << "\n";
        return kConvUsage;
    }
    std::string text;
    if (!ReadWhole(csvPath, text)) {
        err << "The file cannot be read: " << csvPath << "\n";
        return kConvBadInput;
    }
    out << "Reading " << csvPath << std::endl;
    std::string logName;
    // -1 means that no count was announced, which switches off the comparison at the end.
    long declared = -1;
    std::string companion;
    if (ReadWhole(CsvCompanionPath(csvPath), companion)) {
        std::istringstream lines(companion);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // "NB_ENR;" is 7 characters and "LOG_NAME;" is 9, so the value starts right after the
            // semicolon. A count that is not a number is read as 0 by atol, which is then compared
            // like any other.
            if (line.rfind("NB_ENR;", 0) == 0)
                declared = std::atol(line.c_str() + 7);
            else if (line.rfind("LOG_NAME;", 0) == 0)
                logName = line.substr(9);
        }
    } else {
        out << "No companion file " << CsvCompanionPath(csvPath) << "; going on without it." << std::endl;
    }

    TCsvReader reader(text, ';', 64u << 20);
    std::vector<std::string> header;
    if (!reader.Next(header)) {
        err << "The file is empty: " << csvPath << "\n";
        return kConvBadInput;
    }
    // Maps each position in the CSV to a column of the log, so the file may hold the columns in
    // any order and leave some out.
    std::vector<int> colOf(header.size());
    for (size_t i = 0; i < header.size(); ++i) {
        colOf[i] = LogColumnIndex(header[i]);
        // One unknown name stops the conversion before anything is written; going on would
        // silently lose that column for every QSO.
        if (colOf[i] < 0) {
            err << "Line 1 names a column the log does not have: \"" << header[i] << "\"\n";
            return kConvBadInput;
        }
    }

    char stamp[32];
    std::tm tm{};
    // The stamp is in UTC, whatever the time zone of the machine.
    gmtime_r(&now, &tm);
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 give "202401" at the start.
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d %02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    // The file must begin with plain text: by the ADIF standard, a file whose first character is
    // "<" has no header.
    std::string adi = "ADIF export of the log " + HeaderSafe(logName) + "\r\n";
    adi += AdifField("ADIF_VER", "3.1.4") + "\r\n";
    adi += AdifField("CREATED_TIMESTAMP", stamp) + "\r\n";
    adi += AdifField("PROGRAMID", "VyrCW") + "\r\n";
    adi += AdifField("PROGRAMVERSION", "V1.0") + "\r\n";
    adi += "<EOH>\r\n";

    long records = 0;
    long lines = 1; // the header
    long empty = 0;
    int problems = 0;
    long notDates = 0;
    std::string firstNotDate;
    std::vector<std::string> fields;
    std::vector<std::pair<std::string, std::string>> rowNotDates;
    while (reader.Next(fields)) {
        // Counted before any check, so blank and skipped lines are included in the comparison with
        // the companion file.
        ++lines;
        if (fields.size() == 1 && fields[0].empty())
            continue; // a blank line
        if (reader.TooLong() || reader.Unterminated() || fields.size() != header.size()) {
            // An unquoted ";" in an old export: the surplus belongs to the
            // comment, the last column.
            if (!reader.TooLong() && fields.size() > header.size() && colOf.back() == kLogColumnCount - 1) {
                // With 3 columns, the values a, b, c, d, e become a, b, "c;d" and then "c;d;e".
                // This is only right when the last column of the file is the comment, which the
                // test above makes sure of.
                while (fields.size() > header.size()) {
                    fields[header.size() - 1] += ";" + fields[header.size()];
                    fields.erase(fields.begin() + static_cast<long>(header.size()));
                }
            } else {
                // Too few values, or a surplus that cannot belong to the comment, leave it open
                // which value goes where, so the line is left out and not guessed at.
                ++problems;
                err << "Line " << reader.Line() << ": " << fields.size() << " values for " << header.size()
                    << " columns; skipped\n";
                continue;
            }
        }
        // Fresh for each line: columns the file lacks stay empty, and no value of the line before
        // can remain.
        std::array<std::string, kLogColumnCount> row;
        for (size_t i = 0; i < fields.size(); ++i)
            row[colOf[i]] = std::move(fields[i]);
        rowNotDates.clear();
        const std::vector<TAdifField> adifFields = QsoToAdif(row, &rowNotDates);
        // Every such date is counted, but only the first is kept with its line and column, cut to
        // 40 bytes for the message.
        for (const auto &[column, value] : rowNotDates)
            if (notDates++ == 0)
                firstNotDate = "line " + std::to_string(reader.Line()) + ", " + column + " \"" +
                               LineSafe(value.substr(0, 40)) + "\"";
        if (adifFields.empty()) {
            // No value at all: no QSO, and no empty record for the reader.
            ++empty;
            continue;
        }
        for (const TAdifField &f : adifFields) {
            adi += AdifField(f.name, f.value);
            adi += ' ';
        }
        adi += "<EOR>\r\n";
        ++records;
    }
    // Only a notice; the conversion goes on. lines includes the header, so a file with 120 QSO
    // lines and no blank ones agrees with an announced 121.
    if (declared >= 0 && declared != lines)
        out << "The companion file announces " << declared << " lines, the file holds " << lines << "."
            << std::endl;
    if (empty)
        out << empty << (empty == 1 ? " line without any value" : " lines without any value")
            << " skipped: no QSO." << std::endl;
    if (notDates)
        out << notDates << (notDates == 1 ? " date is" : " dates are")
            << " no ADIF date (YYYYMMDD from 1930) and kept only in the APP_VYRCW_ fields; the first: "
            << firstNotDate << "." << std::endl;
    const std::string adiPath = Csv2AdifOutputPath(csvPath);
    std::string reason;
    // The file is written in one go after all lines were read, so the errors that end the run
    // earlier leave an existing ADIF file as it was. A CSV with nothing but its header line still
    // gives a file, with an ADIF header and no records.
    if (!vyr::ReplaceFile(adiPath, adi, &reason)) {
        err << "The ADIF file cannot be written: " << adiPath << " (" << reason << ")\n";
        return kConvCannotWrite;
    }
    out << records << " QSO records written to " << adiPath << (problems ? ", " : "")
        << (problems ? std::to_string(problems) + " lines skipped" : std::string()) << std::endl;
    return kConvOk;
}
