// ADIF files and the two converters. Any bytes read as ADIF in any encoding
// without reading past them, with no more value bytes than the file holds;
// every record read maps onto the log's columns, and those columns written
// as ADIF by our writer come back exactly, with standard fields that read
// without a problem. At most a capped number of issues is kept. The converters run on files:
// adif2csv on any bytes writes an import file whose line count matches its
// count file, or nothing; a ";" export turned into ADIF by csv2adif and back
// by adif2csv gives every value on its column again.
//
// Input: a mode byte. Mode even: the rest is an ADIF file. Mode odd: a
// column count and columns (a byte each, picking log columns), then the
// values, row after row, each up to a 0xFF byte.
#include "fuzz/FuzzLogColumns.h"

#include "logbook/Adif.h"
#include "logbook/AdifMap.h"
#include "logbook/Converters.h"
#include "logdb/CsvText.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace {

// A record's columns, written the way csv2adif writes them, read back.
void CheckRecordRoundTrip(const TQsoCells &cells)
{
    std::string adi = "x\r\n<PROGRAMID:5>VyrCW<EOH>\r\n";
    for (const TAdifField &f : QsoToAdif(cells.value))
        adi += AdifField(f.name, f.value) + " ";
    adi += "<EOR>\r\n";
    const TAdifFile back = ReadAdi(adi, TAdifEncoding::Cp1252);
    bool any = false;
    for (int c = 1; c < kLogColumnCount; ++c)
        any = any || !cells.value[c].empty();
    if (!any) {
        // Nothing to write: an empty record, which is no QSO.
        FUZZ_CHECK(back.records.empty());
        return;
    }
    FUZZ_CHECK(back.records.size() == 1);
    FUZZ_CHECK(back.issueCount == 0);
    // The standard fields alone read without a problem: only valid ADIF
    // values are written there.
    TAdifRecord standard;
    for (const TAdifField &f : back.records[0].fields)
        if (f.name.rfind(kAppFieldPrefix, 0) != 0)
            standard.fields.push_back(f);
    std::vector<std::pair<std::string, std::string>> problems;
    QsoFromAdif(standard, nullptr, &problems);
    FUZZ_CHECK(problems.empty());
    const TQsoCells got = QsoFromAdif(back.records[0]);
    for (int c = 1; c < kLogColumnCount; ++c)
        FUZZ_CHECK((got.set[c] ? got.value[c] : std::string()) == cells.value[c]);
}

void CheckAnyAdif(const std::string &bytes)
{
    for (TAdifEncoding e : {TAdifEncoding::Auto, TAdifEncoding::Cp1252, TAdifEncoding::Utf8}) {
        const TAdifFile file = ReadAdi(bytes, e);
        std::size_t valueBytes = 0;
        for (const TAdifField &f : file.headerFields)
            valueBytes += f.value.size();
        for (const TAdifRecord &r : file.records) {
            FUZZ_CHECK(!r.fields.empty());
            for (size_t i = 0; i < r.fields.size(); ++i) {
                const TAdifField &f = r.fields[i];
                FUZZ_CHECK(!f.name.empty());
                FUZZ_CHECK(f.name.find_first_of("abcdefghijklmnopqrstuvwxyz<>:") == std::string::npos);
                FUZZ_CHECK(r.Find(f.name) == &f.value); // each name once
                valueBytes += f.value.size();
            }
            std::vector<std::string> unknown;
            std::vector<std::pair<std::string, std::string>> problems;
            TQsoCells cells = QsoFromAdif(r, &unknown, &problems);
            FUZZ_CHECK(unknown.size() <= r.fields.size());
            for (int c = 1; c < kLogColumnCount; ++c)
                if (!cells.set[c])
                    cells.value[c].clear();
            CheckRecordRoundTrip(cells);
        }
        FUZZ_CHECK(valueBytes <= bytes.size());
        FUZZ_CHECK(file.issues.size() <= bytes.size() + 2);
        // Issues past the cap are counted, not kept.
        FUZZ_CHECK(file.issues.size() <= kAdifMaxIssues);
        FUZZ_CHECK(file.issueCount >= static_cast<long>(file.issues.size()));
        FUZZ_CHECK(file.issues.size() == kAdifMaxIssues || file.issueCount == static_cast<long>(file.issues.size()));
    }
}

// adif2csv on a file of any bytes.
void CheckAdif2Csv(const std::string &dir, const std::string &bytes)
{
    const std::string adi = dir + "in.adi";
    vyrfuzz::WriteFile(adi, bytes);
    std::ostringstream out, err;
    const int r = Adif2Csv(adi, out, err);
    namespace fs = std::filesystem;
    FUZZ_CHECK(fs::exists(Adif2CsvReportPath(adi)));
    if (r != kConvOk) {
        FUZZ_CHECK(r == kConvBadInput);
        FUZZ_CHECK(!fs::exists(Adif2CsvImportPath(adi)) && !fs::exists(Adif2CsvCountPath(adi)));
        return;
    }
    const std::string csv = vyrfuzz::ReadFile(Adif2CsvImportPath(adi));
    const long count = std::atol(vyrfuzz::ReadFile(Adif2CsvCountPath(adi)).c_str());
    TCsvReader reader(csv, '|');
    std::vector<std::string> header, values;
    FUZZ_CHECK(reader.Next(header));
    for (const std::string &h : header)
        FUZZ_CHECK(LogColumnIndex(h) > 0);
    long rows = 0;
    while (reader.Next(values)) {
        FUZZ_CHECK(!reader.TooLong() && !reader.Unterminated());
        FUZZ_CHECK(values.size() == header.size());
        ++rows;
    }
    FUZZ_CHECK(rows == count && rows > 0);
}

// A ";" export through csv2adif and back through adif2csv.
void CheckExchange(const std::string &dir, vyrfuzz::Input &in)
{
    // The ID too: csv2adif drops it.
    const std::vector<int> cols = vyrfuzz::PickLogColumns(in, 8, true);
    std::string text = vyrfuzz::LogColumnsLine(cols, ';');
    std::vector<std::array<std::string, kLogColumnCount>> expected;
    while (!in.Empty() && expected.size() < 20) {
        std::array<std::string, kLogColumnCount> row;
        bool any = false;
        for (size_t i = 0; i < cols.size(); ++i) {
            row[cols[i]] = in.Text(200);
            text += (i ? ";" : "") + CsvField(row[cols[i]], ';');
            any = any || (cols[i] != 0 && !row[cols[i]].empty());
        }
        text += "\r\n";
        row[0].clear();
        // A QSO without any value is no record (a blank line is skipped).
        if (any)
            expected.push_back(row);
    }
    const std::string csvPath = dir + "export.csv";
    vyrfuzz::WriteFile(csvPath, text);
    std::ostringstream out, err;
    FUZZ_CHECK(Csv2Adif(csvPath, out, err, 1551794820) == kConvOk);
    const std::string adi = Csv2AdifOutputPath(csvPath);
    const int r = Adif2Csv(adi, out, err);
    if (expected.empty()) {
        FUZZ_CHECK(r == kConvBadInput);
        return;
    }
    FUZZ_CHECK(r == kConvOk);
    const std::string csv = vyrfuzz::ReadFile(Adif2CsvImportPath(adi));
    TCsvReader reader(csv, '|');
    std::vector<std::string> header, values;
    FUZZ_CHECK(reader.Next(header));
    for (const auto &want : expected) {
        FUZZ_CHECK(reader.Next(values) && values.size() == header.size());
        std::array<std::string, kLogColumnCount> got;
        for (size_t i = 0; i < header.size(); ++i)
            got[static_cast<size_t>(LogColumnIndex(header[i]))] = values[i];
        for (int c = 1; c < kLogColumnCount; ++c)
            FUZZ_CHECK(got[c] == want[c]);
    }
    FUZZ_CHECK(!reader.Next(values));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16384)
        return 0;
    const std::string dir = vyrfuzz::ScratchFolder("adif");
    vyrfuzz::Input in(data, size);
    const uint8_t mode = in.Byte();
    if (mode % 2 == 0) {
        const std::string bytes = in.Rest();
        CheckAnyAdif(bytes);
        CheckAdif2Csv(dir, bytes);
    } else {
        CheckExchange(dir, in);
    }
    return 0;
}
