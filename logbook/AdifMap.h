// How a QSO of the log and an ADIF record map onto each other.
//
// Every column with a standard ADIF field is written as that field when the
// value fits it (dates, times, numbers, enumerations, plain ASCII). Whatever
// the standard field cannot carry back exactly (our own columns, "?"
// placeholders, accents, line breaks, free texts where ADIF wants a number)
// is written as well as the application field APP_VYRCW_<COLUMN> with the
// raw value; on reading that field wins. So our own files come back exactly
// and other programs still find the standard fields. The one exception is
// CALL, written for every QSO with a call, in its ASCII form: accents
// dropped (an accented E as "E", the sharp s as "ss"), line breaks as
// blanks, and a sign without a plain form as well as the "?" the log holds
// for a letter it could not keep as '?'; so no program receives a QSO
// without a call. Plain functions; any thread.
#pragma once

#include "logbook/Adif.h"

#include <array>
#include <string>
#include <vector>

// The 34 columns of a log table, in catalogue order ("ID" first).
inline constexpr int kLogColumnCount = 34;
extern const char *const kLogColumns[kLogColumnCount];
// Index of a column name (any case), -1 when the log has no such column.
int LogColumnIndex(const std::string &name);

// One QSO as column values; `set` tells which columns the record gave.
struct TQsoCells {
    std::array<std::string, kLogColumnCount> value;
    std::array<bool, kLogColumnCount> set{};
};

// The QSL dates of the log and its files are written in kQslDateFormat
// (core/Fconfig.h); reading also takes "yyyy-mm-dd" and "dd.mm.yyyy".

// The prefix of our application fields.
inline constexpr const char *kAppFieldPrefix = "APP_VYRCW_";

// Reads one ADIF record into columns. Field names the mapping does not use
// go to `unknown`; values it cannot read go to `problems` as
// (field, problem) pairs; what it reads but has no place for, beside a
// field it keeps, to `dropped` as a kind ("NOTES beside COMMENT",
// "seconds of TIME_ON").
TQsoCells QsoFromAdif(const TAdifRecord &record, std::vector<std::string> *unknown = nullptr,
                      std::vector<std::pair<std::string, std::string>> *problems = nullptr,
                      std::vector<std::string> *dropped = nullptr);

// The ADIF fields of one QSO (value[0], the ID, is not written). Dates that
// are no ADIF date (another form, before 1930) are written only in our own
// field and listed in `notDates` as (column, value).
std::vector<TAdifField> QsoToAdif(const std::array<std::string, kLogColumnCount> &row,
                                  std::vector<std::pair<std::string, std::string>> *notDates = nullptr);
