// The QSL dates the log accepts from the user: only dates that it can also
// export, so a date typed today never leaves only in our own ADIF field.
// Plain functions; any thread.
#pragma once

#include <chrono>
#include <string_view>

// ADIF dates begin in this year; the writer and the reader of ADIF files
// and the typed QSL dates keep the same bound.
inline constexpr int kFirstAdifYear = 1930;

// A typed QSL date: one of the forms ParseConfigDate reads with
// kQslDateFormat (day/month/year, year-month-day, day.month.year), a real
// day of kFirstAdifYear or later. False for anything else, year 0000
// included. Blanks around the date are the caller's to remove.
bool ParseQslDate(std::string_view text, std::chrono::sys_days &out);
