// The two outside converters of the logbook as functions, so that the
// console programs, the tests and the benchmark run the same code.
//
// adif2csv <file.adi> reads an ADIF file and writes, beside it, "Import.csv"
// (the "|"-separated import file), "WC-L.txt" and "<file.adi>.LOG" (the
// report). It removes those three first, so a failed run never leaves an
// older run's files to be taken for new, and writes each through a new
// scratch file beside it renamed at the end (platform/ReplaceFile.h). An
// input that is one of those three files is refused (kConvUsage) before
// anything is removed.
//   Records are numbered from 1 in file order, counting those that hold a
// field (the report's "Record N"). Import.csv holds one data line (one CSV
// record; a quoted value may span lines) per record, in that order, except
// for records without any value for the log, which are skipped. WC-L.txt:
// line 1 the number of data lines; line 2, only when records were skipped,
// "SKIPPED;" and their numbers, ascending, separated by ",". So data line k
// is the k-th record whose number is not on line 2.
//   The records are read twice, one at a time (first the report, the
// columns and the count, then the import file, written as it goes), so a
// run holds the file and one record, whatever their number. The report
// names every value the reading cut or changed: problems by record and
// field, and by field with its record count and first record the fields
// the log has no column for, kinds of values dropped, and characters that
// Windows-1252 lacks, written as '?'. It says how the text was read (UTF-8,
// Windows-1252, value by value in a file that mixes them, or as a guess).
// A problem line names a length the reader mended or cut with its record,
// field and the text read or dropped; blanks and line ends between a value
// and the next tag are layout, not dropped text.
//
// csv2adif <file.csv> reads the logbook's ";"-separated export and its
// companion "<file>.txt" and writes "<file>.adi". Rows without any value
// are skipped and counted; dates that are no ADIF date are kept in our own
// fields only and counted. An input that is that "<file>.adi" is refused
// (kConvUsage).
//
// Paths are file-system paths (UTF-8); file contents are Windows-1252.
// Progress goes to `out`, errors to `err`. Any thread.
#pragma once

#include <ctime>
#include <ostream>
#include <string>

enum TConverterExit {
    kConvOk = 0,
    kConvBadInput = 1,  // unreadable or malformed input
    kConvUsage = 2,     // wrong command line
    kConvCannotWrite = 3
};

int Adif2Csv(const std::string &adiPath, std::ostream &out, std::ostream &err);
int Csv2Adif(const std::string &csvPath, std::ostream &out, std::ostream &err, std::time_t now);

// The files of a run.
std::string Adif2CsvImportPath(const std::string &adiPath);
std::string Adif2CsvCountPath(const std::string &adiPath);
std::string Adif2CsvReportPath(const std::string &adiPath);
std::string Csv2AdifOutputPath(const std::string &csvPath);
std::string CsvCompanionPath(const std::string &csvPath);

// The most detail lines a report lists; the rest are counted.
inline constexpr int kReportDetailLines = 1000;
