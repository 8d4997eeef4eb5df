// The QSL dates typed in the logbook's detail panel, as the panel takes
// them (ParseQslDate, stored in kQslDateFormat), and their way to ADIF and
// back. A date is taken exactly when one of its three forms (D/M/YYYY,
// YYYY-M-D, D.M.YYYY; day and month one or two digits) gives a real day
// from the first year of ADIF dates on; the stored text is "dd/mm/yyyy" of
// that day and is taken again unchanged; it goes out as the standard ADIF
// date of that day, never only in our own field, and comes back from the
// ADIF text as it was.
//
// Input: a mode byte, then bytes. Mode with bit 7 set: a date built from
// the next four bytes (day = b1 % 40, month = b2 % 16, year = (b3 | b4 << 8)
// % 10000) in form mode % 6 ("d/m/Y", "dd/mm/YYYY", "Y-m-d", "d.m.Y",
// "Y/m/d", "d-m-Y"), with blanks around it when bit 6 is set, which the
// panel removes. Else the bytes are the typed text.
#include "fuzz/FuzzCheck.h"

#include "core/Fconfig.h"
#include "logbook/Adif.h"
#include "logbook/AdifMap.h"
#include "logbook/QslDate.h"

#include <chrono>
#include <cstdio>

namespace {

using namespace std::chrono;

bool RealDay(int y, int m, int d)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m >= 1 && m <= 12 && d >= 1 && d <= days[m - 1] + (m == 2 && leap);
}

// lo to hi digits at pos.
bool Digits(const std::string &s, size_t &pos, size_t lo, size_t hi, int &v)
{
    const size_t start = pos;
    v = 0;
    while (pos < s.size() && pos - start < hi && s[pos] >= '0' && s[pos] <= '9')
        v = v * 10 + (s[pos++] - '0');
    return pos - start >= lo;
}

bool Sep(const std::string &s, size_t &pos, char sep)
{
    return pos < s.size() && s[pos++] == sep;
}

// The three forms, read without the program's date code.
bool ReadByHand(const std::string &t, int &y, int &m, int &d)
{
    size_t p = 0;
    for (char sep : {'/', '.'}) {
        p = 0;
        if (Digits(t, p, 1, 2, d) && Sep(t, p, sep) && Digits(t, p, 1, 2, m) && Sep(t, p, sep) &&
            Digits(t, p, 4, 4, y) && p == t.size() && RealDay(y, m, d))
            return true;
    }
    p = 0;
    return Digits(t, p, 4, 4, y) && Sep(t, p, '-') && Digits(t, p, 1, 2, m) && Sep(t, p, '-') &&
           Digits(t, p, 1, 2, d) && p == t.size() && RealDay(y, m, d);
}

std::string Trimmed(const std::string &s)
{
    const size_t b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n\v\f") - b + 1);
}

std::string TypedText(const uint8_t *data, size_t size)
{
    if (!(data[0] & 0x80))
        return std::string(reinterpret_cast<const char *>(data) + 1, size - 1);
    if (size < 5)
        return std::string();
    const int day = data[1] % 40, month = data[2] % 16, year = (data[3] | data[4] << 8) % 10000;
    char b[64];
    switch (data[0] % 6) {
    case 0:
        std::snprintf(b, sizeof b, "%d/%d/%d", day, month, year);
        break;
    case 1:
        std::snprintf(b, sizeof b, "%02d/%02d/%04d", day, month, year);
        break;
    case 2:
        std::snprintf(b, sizeof b, "%04d-%d-%d", year, month, day);
        break;
    case 3:
        std::snprintf(b, sizeof b, "%d.%d.%04d", day, month, year);
        break;
    case 4:
        std::snprintf(b, sizeof b, "%04d/%d/%d", year, month, day);
        break;
    default:
        std::snprintf(b, sizeof b, "%d-%d-%04d", day, month, year);
        break;
    }
    return (data[0] & 0x40) ? " " + std::string(b) + "\t" : std::string(b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 64)
        return 0;
    const std::string typed = Trimmed(TypedText(data, size));
    int y = 0, m = 0, d = 0;
    const bool want = ReadByHand(typed, y, m, d) && y >= kFirstAdifYear;
    sys_days day{};
    const bool taken = ParseQslDate(typed, day);
    if (taken != want)
        std::fprintf(stderr, "typed \"%s\": %s\n", typed.c_str(), taken ? "taken" : "refused");
    FUZZ_CHECK(taken == want);
    if (!taken)
        return 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d, m, y);
    const std::string stored = FormatConfigDate(day, kQslDateFormat);
    FUZZ_CHECK(stored == buf);
    sys_days again{};
    FUZZ_CHECK(ParseQslDate(stored, again) && again == day);

    std::array<std::string, kLogColumnCount> row;
    row[LogColumnIndex("HisCall")] = "Q1ABC";
    row[LogColumnIndex("QslSentDate")] = stored;
    row[LogColumnIndex("QslRecvdDate")] = stored;
    std::vector<std::pair<std::string, std::string>> notDates;
    const std::vector<TAdifField> fields = QsoToAdif(row, &notDates);
    FUZZ_CHECK(notDates.empty());
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
    std::string adi = "<EOH>";
    int standard = 0;
    for (const TAdifField &f : fields) {
        FUZZ_CHECK(f.name.rfind(kAppFieldPrefix, 0) != 0);
        if (f.name == "QSLSDATE" || f.name == "QSLRDATE") {
            FUZZ_CHECK(f.value == buf);
            ++standard;
        }
        adi += AdifField(f.name, f.value) + " ";
    }
    FUZZ_CHECK(standard == 2);
    adi += "<EOR>";
    const TAdifFile file = ReadAdi(adi);
    FUZZ_CHECK(file.records.size() == 1);
    std::vector<std::pair<std::string, std::string>> problems;
    const TQsoCells back = QsoFromAdif(file.records[0], nullptr, &problems);
    FUZZ_CHECK(problems.empty());
    FUZZ_CHECK(back.value[LogColumnIndex("QslSentDate")] == stored);
    FUZZ_CHECK(back.value[LogColumnIndex("QslRecvdDate")] == stored);
    return 0;
}
