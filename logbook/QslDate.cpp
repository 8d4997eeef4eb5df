/*
 * Takes a date only when it parses and reaches kFirstAdifYear; otherwise out keeps its value.
 */
#include "logbook/QslDate.h"

#include "core/Fconfig.h"

using namespace std::chrono;

bool ParseQslDate(std::string_view text, sys_days &out)
{
    sys_days d;
    if (!ParseConfigDate(text, d, kQslDateFormat) || int(year_month_day(d).year()) < kFirstAdifYear)
        return false;
    out = d;
    return true;
}
