// The ADIF round trip through both converters, as the logbook runs it: any
// .adi through adif2csv, its import file as the logbook's ";" export with a
// companion file naming a log of any length, through csv2adif, and the ADIF
// written back through adif2csv. The import file holds what the reader and
// the mapping give for each record with a value, its count file names the
// records skipped, csv2adif writes a file our reader takes without an issue
// and whose standard fields read without a problem, and the second import
// file holds the same values as the first.
//
// Input: a flags byte (bit 0: the log name in accented letters), a byte
// giving the log name's length in steps of 20 bytes, then the .adi file.
#include "fuzz/FuzzCheck.h"

#include "logbook/Adif.h"
#include "logbook/AdifMap.h"
#include "logbook/Converters.h"
#include "logdb/CsvText.h"

#include <array>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

using TRow = std::map<int, std::string>; // column -> value, non-empty values only

// The data lines of an import file by column.
std::vector<TRow> ReadImport(const std::string &csv)
{
    TCsvReader reader(csv, '|');
    std::vector<std::string> header, values;
    FUZZ_CHECK(reader.Next(header));
    std::vector<int> cols;
    for (const std::string &h : header) {
        cols.push_back(LogColumnIndex(h));
        FUZZ_CHECK(cols.back() > 0);
    }
    std::vector<TRow> rows;
    while (reader.Next(values)) {
        FUZZ_CHECK(!reader.TooLong() && !reader.Unterminated());
        FUZZ_CHECK(values.size() == header.size());
        TRow row;
        for (size_t i = 0; i < values.size(); ++i)
            if (!values[i].empty())
                row[cols[i]] = values[i];
        rows.push_back(row);
    }
    return rows;
}

// The count file: the number of lines and the records skipped.
void ReadCount(const std::string &text, long &count, std::vector<long> &skipped)
{
    std::istringstream in(text);
    std::string line;
    FUZZ_CHECK(std::getline(in, line));
    count = std::atol(line.c_str());
    skipped.clear();
    if (std::getline(in, line)) {
        FUZZ_CHECK(line.rfind("SKIPPED;", 0) == 0);
        std::istringstream numbers(line.substr(8));
        for (std::string n; std::getline(numbers, n, ',');)
            skipped.push_back(std::atol(n.c_str()));
        FUZZ_CHECK(!skipped.empty());
    }
}

// What adif2csv should give: the mapped records that have a value, and the
// numbers of those that have none.
std::vector<TRow> Expected(const std::string &bytes, std::vector<long> &skipped)
{
    const TAdifFile file = ReadAdi(bytes, AdifEncodingOf(bytes));
    std::vector<TRow> rows;
    skipped.clear();
    for (size_t r = 0; r < file.records.size(); ++r) {
        const TQsoCells q = QsoFromAdif(file.records[r]);
        TRow row;
        for (int c = 1; c < kLogColumnCount; ++c)
            if (q.set[c] && !q.value[c].empty())
                row[c] = q.value[c];
        if (row.empty())
            skipped.push_back(static_cast<long>(r + 1));
        else
            rows.push_back(row);
    }
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16384)
        return 0;
    namespace fs = std::filesystem;
    const std::string &dir = vyrfuzz::ScratchFolder("adifconv");
    vyrfuzz::Input in(data, size);
    const uint8_t flags = in.Byte();
    const size_t nameLength = static_cast<size_t>(in.Byte()) * 20;
    const std::string bytes = in.Rest();

    // 1. adif2csv on the file.
    const std::string adi = dir + "in.adi";
    vyrfuzz::WriteFile(adi, bytes);
    std::ostringstream out, err;
    std::vector<long> wantSkipped;
    const std::vector<TRow> want = Expected(bytes, wantSkipped);
    const int r = Adif2Csv(adi, out, err);
    FUZZ_CHECK(fs::exists(Adif2CsvReportPath(adi)));
    if (r != kConvOk) {
        FUZZ_CHECK(r == kConvBadInput);
        FUZZ_CHECK(!fs::exists(Adif2CsvImportPath(adi)) && !fs::exists(Adif2CsvCountPath(adi)));
        return 0;
    }
    const std::vector<TRow> first = ReadImport(vyrfuzz::ReadFile(Adif2CsvImportPath(adi)));
    long count = 0;
    std::vector<long> skipped;
    ReadCount(vyrfuzz::ReadFile(Adif2CsvCountPath(adi)), count, skipped);
    FUZZ_CHECK(count == static_cast<long>(first.size()) && count > 0);
    FUZZ_CHECK(skipped == wantSkipped);
    FUZZ_CHECK(first == want);

    // 2. The import file as the logbook's export, with its companion.
    std::string text = "ID";
    for (int c = 1; c < kLogColumnCount; ++c)
        text += std::string(";") + kLogColumns[c];
    text += "\r\n";
    for (size_t i = 0; i < first.size(); ++i) {
        text += std::to_string(i + 1);
        for (int c = 1; c < kLogColumnCount; ++c) {
            auto it = first[i].find(c);
            // The export empties exactly "(null)".
            const std::string v = it == first[i].end() || it->second == "(null)" ? std::string() : it->second;
            text += ";" + CsvField(v, ';');
        }
        text += "\r\n";
    }
    std::vector<TRow> expect;
    for (const TRow &row : first) {
        TRow kept;
        for (const auto &[c, v] : row)
            if (v != "(null)")
                kept[c] = v;
        if (!kept.empty())
            expect.push_back(kept);
    }
    const std::string csv = dir + "export.csv";
    vyrfuzz::WriteFile(csv, text);
    const std::string name(nameLength, (flags & 1) ? '\xE9' : 'N');
    vyrfuzz::WriteFile(CsvCompanionPath(csv),
                       "NB_ENR;" + std::to_string(first.size() + 1) + "\r\nLOG_NAME;" + name + ":desc\r\n");
    FUZZ_CHECK(Csv2Adif(csv, out, err, 1700000000) == kConvOk);

    // 3. csv2adif's file reads without an issue, its standard fields
    // without a problem, and adif2csv gives every value back.
    const std::string back = Csv2AdifOutputPath(csv);
    const std::string written = vyrfuzz::ReadFile(back);
    FUZZ_CHECK(AdifProgramId(written) == "VyrCW");
    const TAdifFile file = ReadAdi(written, TAdifEncoding::Cp1252);
    FUZZ_CHECK(file.issueCount == 0);
    FUZZ_CHECK(file.records.size() == expect.size());
    for (const TAdifRecord &rec : file.records) {
        TAdifRecord standard;
        for (const TAdifField &f : rec.fields)
            if (f.name.rfind(kAppFieldPrefix, 0) != 0)
                standard.fields.push_back(f);
        std::vector<std::pair<std::string, std::string>> problems;
        QsoFromAdif(standard, nullptr, &problems);
        FUZZ_CHECK(problems.empty());
    }
    const int r2 = Adif2Csv(back, out, err);
    if (expect.empty()) {
        FUZZ_CHECK(r2 == kConvBadInput);
        return 0;
    }
    FUZZ_CHECK(r2 == kConvOk);
    FUZZ_CHECK(ReadImport(vyrfuzz::ReadFile(Adif2CsvImportPath(back))) == expect);
    ReadCount(vyrfuzz::ReadFile(Adif2CsvCountPath(back)), count, skipped);
    FUZZ_CHECK(count == static_cast<long>(expect.size()) && skipped.empty());
    return 0;
}
