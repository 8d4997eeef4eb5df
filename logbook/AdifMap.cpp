/*
 * Converts one contact between a row of log columns and the fields of an ADIF record, in both
 * directions. A table pairs columns with standard field names and a kind, and the kind picks the
 * test a value must pass to be written. Writing builds the standard fields, reads them back
 * through the reading function, and adds a field of our own for each column but ID that does not
 * come back exactly. Reading applies the standard fields first and our own last, so the exact text
 * wins. A change to how a field is read therefore also changes which of our own fields are
 * written.
 */
#include "logbook/AdifMap.h"

#include "core/Fconfig.h"
#include "logbook/QslDate.h"
#include "platform/Codec1252.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>

namespace {

using namespace std::chrono;

// These values index a row, the cells of TQsoCells and kLogColumns alike, so the order here must
// stay that of the names there. cId has to remain 0: reading accepts our own fields for columns
// above 0 only, and writing starts its comparison at 1.
enum Col {
    cId, cQsoNr, cQsoFreq, cQsoBand, cMode, cUser, cQsoStartD, cQsoStartT, cQsoEndD, cQsoEndT, cQsoSerial,
    cQsoIOTA, cMyCall, cMyRst, cMyLoc, cMyName, cMyQth, cMyRig, cMyPower, cMyAntenna, cHisCall, cHisRst,
    cHisLoc, cHisName, cHisQth, cHisRig, cHisPower, cHisAntenna, cQslSent, cQslSentDate, cQslVia, cQslRecvd,
    cQslRecvdDate, cComment
};

// The kind selects the conversion in StandardValue when writing. When reading, only QslDate is
// converted; the other kinds are stored as the file gives them.
enum class Kind { Text, Number, Band, Mode, Grid, Iota, QslSent, QslRcvd, QslDate, Comment };

// QsoNr, User and HisAntenna have no entry, so they travel in our own fields alone. The start and
// end stamps have none either, because one stamp is split over two ADIF fields.
struct TPlainMap {
    Col col;
    const char *field; // written and read
    const char *alt;   // also read when `field` is absent
    Kind kind;
};

// Written fields follow this order, after the dates and times. Only the first name is ever
// written; the second is a fallback for reading.
const TPlainMap kPlain[] = {
    {cQsoFreq, "FREQ", nullptr, Kind::Number},
    {cQsoBand, "BAND", nullptr, Kind::Band},
    {cMode, "MODE", nullptr, Kind::Mode},
    {cQsoSerial, "STX_STRING", "STX", Kind::Text},
    {cQsoIOTA, "IOTA", nullptr, Kind::Iota},
    {cMyCall, "STATION_CALLSIGN", "OPERATOR", Kind::Text},
    {cMyRst, "RST_RCVD", nullptr, Kind::Text}, // the report he gave me
    {cMyLoc, "MY_GRIDSQUARE", nullptr, Kind::Grid},
    {cMyName, "MY_NAME", nullptr, Kind::Text},
    {cMyQth, "MY_CITY", nullptr, Kind::Text},
    {cMyRig, "MY_RIG", nullptr, Kind::Text},
    {cMyPower, "TX_PWR", nullptr, Kind::Number},
    {cMyAntenna, "MY_ANTENNA", nullptr, Kind::Text},
    {cHisCall, "CALL", nullptr, Kind::Text},
    {cHisRst, "RST_SENT", nullptr, Kind::Text}, // the report I gave him
    {cHisLoc, "GRIDSQUARE", nullptr, Kind::Grid},
    {cHisName, "NAME", nullptr, Kind::Text},
    {cHisQth, "QTH", nullptr, Kind::Text},
    {cHisRig, "RIG", nullptr, Kind::Text},
    {cHisPower, "RX_PWR", nullptr, Kind::Number},
    {cQslSent, "QSL_SENT", nullptr, Kind::QslSent},
    {cQslSentDate, "QSLSDATE", nullptr, Kind::QslDate},
    {cQslVia, "QSL_VIA", nullptr, Kind::Text},
    {cQslRecvd, "QSL_RCVD", nullptr, Kind::QslRcvd},
    {cQslRecvdDate, "QSLRDATE", nullptr, Kind::QslDate},
    {cComment, "COMMENT", "NOTES", Kind::Comment},
};

// Fields read for the start and end stamps, and the submode that gives the
// mode column its exact value.
const char *const kStampFields[] = {"QSO_DATE", "TIME_ON", "QSO_DATE_OFF", "TIME_OFF", "SUBMODE"};

// Tells QsoFromAdif which names it has already used, so that they are not listed as unknown. A
// field newly read there by name has to be in kPlain or kStampFields, or it would be read and
// still reported.
bool KnownField(const std::string &name)
{
    // Every field of every record asks: one look-up, not a comparison per name.
    static const std::unordered_set<std::string> known = [] {
        std::unordered_set<std::string> k;
        for (const TPlainMap &m : kPlain) {
            k.insert(m.field);
            // Building a std::string from a null pointer is undefined, and most entries have no
            // second name.
            if (m.alt)
                k.insert(m.alt);
        }
        k.insert(std::begin(kStampFields), std::end(kStampFields));
        return k;
    }();
    return known.count(name) > 0;
}

// Lower case, with number and unit joined, because BandOf looks up exactly such a text: "80 M"
// becomes "80m" before the comparison.
const char *const kBands[] = {"2190m", "630m", "560m", "160m", "80m",  "60m",   "40m",   "30m",  "20m",
                              "17m",   "15m",  "12m",  "10m",  "8m",   "6m",    "5m",    "4m",   "2m",
                              "1.25m", "70cm", "33cm", "23cm", "13cm", "9cm",   "6cm",   "3cm",  "1.25cm",
                              "6mm",   "4mm",  "2.5mm", "2mm", "1mm",  "submm"};

// Names that may stand as MODE by themselves, in upper case. A mode found neither here nor in
// kSubmodes yields no MODE field and is carried by our own field.
const char *const kModes[] = {"AM",   "ARDOP", "ATV",  "CHIP",   "CLO",    "CONTESTI", "CW",   "DIGITALVOICE",
                              "DOMINO", "DSTAR", "FAX", "FM",    "FSK441", "FT8",      "HELL", "ISCAT",
                              "JT4",  "JT6M",  "JT9",  "JT44",   "JT65",   "MFSK",     "MSK144", "MT63",
                              "OLIVIA", "OPERA", "PAC", "PAX",   "PKT",    "PSK",      "PSK2K", "Q15",
                              "QRA64", "ROS",  "RTTY", "RTTYM",  "SSB",    "SSTV",     "T10",  "THOR",
                              "THRB", "TOR",   "V4",   "VOI",    "WINMOR", "WSPR", "DYNAMIC"};

// Modes that ADIF files as a submode of another mode: written as that MODE
// and the SUBMODE.
struct TSubmode {
    const char *submode;
    const char *mode;
};
// The submode is matched whole, blanks and signs included: "OLIVIA 8/250" is found, "OLIVIA8/250"
// is not.
const TSubmode kSubmodes[] = {
    {"USB", "SSB"},          {"LSB", "SSB"},          {"PCW", "CW"},           {"C4FM", "DIGITALVOICE"},
    {"DMR", "DIGITALVOICE"}, {"FREEDV", "DIGITALVOICE"}, {"M17", "DIGITALVOICE"}, {"DOMINOEX", "DOMINO"},
    {"DOMINOF", "DOMINO"},   {"FMHELL", "HELL"},      {"FSKHELL", "HELL"},     {"HELL80", "HELL"},
    {"HELLX5", "HELL"},      {"HELLX9", "HELL"},      {"HFSK", "HELL"},        {"PSKHELL", "HELL"},
    {"SLOWHELL", "HELL"},    {"ISCAT-A", "ISCAT"},    {"ISCAT-B", "ISCAT"},    {"JT4A", "JT4"},
    {"JT4B", "JT4"},         {"JT4C", "JT4"},         {"JT4D", "JT4"},         {"JT4E", "JT4"},
    {"JT4F", "JT4"},         {"JT4G", "JT4"},         {"JT9-1", "JT9"},        {"JT9-2", "JT9"},
    {"JT9-5", "JT9"},        {"JT9-10", "JT9"},       {"JT9-30", "JT9"},       {"JT9A", "JT9"},
    {"JT9B", "JT9"},         {"JT9C", "JT9"},         {"JT9D", "JT9"},         {"JT9E", "JT9"},
    {"JT9F", "JT9"},         {"JT9G", "JT9"},         {"JT9H", "JT9"},         {"JT65A", "JT65"},
    {"JT65B", "JT65"},       {"JT65B2", "JT65"},      {"JT65C", "JT65"},       {"JT65C2", "JT65"},
    {"FSQCALL", "MFSK"},     {"FST4", "MFSK"},        {"FST4W", "MFSK"},       {"FT4", "MFSK"},
    {"JS8", "MFSK"},         {"JTMS", "MFSK"},        {"MFSK4", "MFSK"},       {"MFSK8", "MFSK"},
    {"MFSK11", "MFSK"},      {"MFSK16", "MFSK"},      {"MFSK22", "MFSK"},      {"MFSK31", "MFSK"},
    {"MFSK32", "MFSK"},      {"MFSK64", "MFSK"},      {"MFSK64L", "MFSK"},     {"MFSK128", "MFSK"},
    {"MFSK128L", "MFSK"},    {"Q65", "MFSK"},         {"OLIVIA 4/125", "OLIVIA"}, {"OLIVIA 4/250", "OLIVIA"},
    {"OLIVIA 8/250", "OLIVIA"}, {"OLIVIA 8/500", "OLIVIA"}, {"OLIVIA 16/500", "OLIVIA"},
    {"OLIVIA 16/1000", "OLIVIA"}, {"OLIVIA 32/1000", "OLIVIA"}, {"OPERA-BEACON", "OPERA"},
    {"OPERA-QSO", "OPERA"},  {"PAC2", "PAC"},         {"PAC3", "PAC"},         {"PAC4", "PAC"},
    {"PAX2", "PAX"},         {"8PSK125", "PSK"},      {"8PSK250", "PSK"},      {"8PSK500", "PSK"},
    {"8PSK1000", "PSK"},     {"FSK31", "PSK"},        {"PSK10", "PSK"},        {"PSK31", "PSK"},
    {"PSK63", "PSK"},        {"PSK63F", "PSK"},       {"PSK125", "PSK"},       {"PSK250", "PSK"},
    {"PSK500", "PSK"},       {"PSK1000", "PSK"},      {"PSKAM10", "PSK"},      {"PSKAM31", "PSK"},
    {"PSKAM50", "PSK"},      {"PSKFEC31", "PSK"},     {"QPSK31", "PSK"},       {"QPSK63", "PSK"},
    {"QPSK125", "PSK"},      {"QPSK250", "PSK"},      {"QPSK500", "PSK"},      {"SIM31", "PSK"},
    {"QRA64A", "QRA64"},     {"QRA64B", "QRA64"},     {"QRA64C", "QRA64"},     {"QRA64D", "QRA64"},
    {"QRA64E", "QRA64"},     {"ROS-EME", "ROS"},      {"ROS-HF", "ROS"},       {"ROS-MF", "ROS"},
    {"ASCI", "RTTY"},        {"THOR-M", "THOR"},      {"THOR4", "THOR"},       {"THOR5", "THOR"},
    {"THOR8", "THOR"},       {"THOR11", "THOR"},      {"THOR16", "THOR"},      {"THOR22", "THOR"},
    {"THOR25X4", "THOR"},    {"THOR50X1", "THOR"},    {"THOR50X2", "THOR"},    {"THOR100", "THOR"},
    {"THRBX", "THRB"},       {"THRBX1", "THRB"},      {"THRBX2", "THRB"},      {"THRBX4", "THRB"},
    {"THROB1", "THRB"},      {"THROB2", "THRB"},      {"THROB4", "THRB"},      {"AMTORFEC", "TOR"},
    {"GTOR", "TOR"},         {"NAVTEX", "TOR"},       {"SITORB", "TOR"},       {"CHIP64", "CHIP"},
    {"CHIP128", "CHIP"},     {"VARA HF", "DYNAMIC"},  {"VARA SATELLITE", "DYNAMIC"},
    {"VARA FM 1200", "DYNAMIC"}, {"VARA FM 9600", "DYNAMIC"},
};

// The MODE of a submode (upper case), null when it is none.
const char *ModeOfSubmode(const std::string &upper)
{
    for (const TSubmode &m : kSubmodes)
        if (upper == m.submode)
            return m.mode;
    return nullptr;
}


bool IsDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

// Changes ASCII letters only, byte for byte and whatever the locale, so the length stays the same
// and positions found in the result also hold in the original text. FreqOf relies on that.
std::string Upper(std::string s)
{
    for (char &ch : s)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    return s;
}

std::string Lower(std::string s)
{
    for (char &ch : s)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

// Accepts an optional leading minus, digits and at most one dot, with at least one digit: "14.07",
// "-3" and "5." pass, while "", "-", ".", "1.2.3" and "14,07" do not.
bool IsNumber(const std::string &v)
{
    size_t i = (!v.empty() && v[0] == '-') ? 1 : 0;
    bool digits = false, dot = false;
    for (; i < v.size(); ++i) {
        if (IsDigit(v[i]))
            digits = true;
        else if (v[i] == '.' && !dot)
            dot = true;
        else
            return false;
    }
    return digits;
}

bool InList(const std::string &v, const char *const *list, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (v == list[i])
            return true;
    return false;
}

// A locator is made of pairs, letters and digits in turn, one to four of them. Either case is
// accepted, as in "JO62qm".
bool IsGrid(const std::string &v)
{
    if (v.size() != 2 && v.size() != 4 && v.size() != 6 && v.size() != 8)
        return false;
    for (size_t i = 0; i < v.size(); ++i) {
        char ch = static_cast<char>(std::toupper(static_cast<unsigned char>(v[i])));
        // Positions 0 and 1 of every four are letters, 2 and 3 digits. The first pair runs from A
        // to R, the later letter pair from A to X: in "JO62QM", J and O are held to R, Q and M to
        // X.
        bool ok = (i % 4 < 2) ? (i < 2 ? (ch >= 'A' && ch <= 'R') : (ch >= 'A' && ch <= 'X')) : IsDigit(ch);
        if (!ok)
            return false;
    }
    return true;
}

// Expects a continent, a hyphen and three digits in upper case, such as "EU-005". The size is
// tested first, which keeps the indexing that follows within the text.
bool IsIota(const std::string &v)
{
    static const char *const continents[] = {"AF", "AN", "AS", "EU", "NA", "OC", "SA"};
    return v.size() == 6 && InList(v.substr(0, 2), continents, 7) && v[2] == '-' && IsDigit(v[3]) &&
           IsDigit(v[4]) && IsDigit(v[5]);
}

bool PrintableAscii(const std::string &v)
{
    for (unsigned char ch : v)
        if (ch < 0x20 || ch > 0x7E)
            return false;
    return true;
}

// Accented letters of Windows-1252 as plain letters, for the standard
// fields of programs that only read ASCII.
std::string Transliterate(const std::string &v)
{
    // Indexed by the byte less 0xC0, one entry for each value up to 0xFF: 0xE4 gives entry 36,
    // "a", and 0xDF gives entry 31, "ss". An entry may be two letters, so the result can be longer
    // than the input.
    static const char *const latin[64] = {
        "A", "A", "A",  "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
        "D", "N", "O",  "O", "O", "O", "O",  "x", "O", "U", "U", "U", "U", "Y", "TH", "ss",
        "a", "a", "a",  "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
        "d", "n", "o",  "o", "o", "o", "o",  "/", "o", "u", "u", "u", "u", "y", "th", "y"};
    std::string out;
    for (unsigned char ch : v) {
        // A line break or tab becomes a blank unless one already stands before it, so CR LF gives
        // one blank and not two. Ordinary blanks in a row are kept.
        if (ch == '\r' || ch == '\n' || ch == '\t') {
            if (out.empty() || out.back() != ' ')
                out += ' ';
        } else if (ch >= 0x20 && ch <= 0x7E) {
            out += static_cast<char>(ch);
        } else if (ch >= 0xC0) {
            out += latin[ch - 0xC0];
        } else {
            switch (ch) {
            case 0x8A: out += 'S'; break;
            case 0x9A: out += 's'; break;
            case 0x8C: out += "OE"; break;
            case 0x9C: out += "oe"; break;
            case 0x8E: out += 'Z'; break;
            case 0x9E: out += 'z'; break;
            case 0x9F: out += 'Y'; break;
            case 0x91: case 0x92: out += '\''; break;
            case 0x93: case 0x94: out += '"'; break;
            case 0x96: case 0x97: out += '-'; break;
            case 0xA0: out += ' '; break;
            // The '?' is also a signal to the callers: StandardValue gives up the whole text when
            // it finds one, CallValue keeps it.
            default: out += '?'; break;
            }
        }
    }
    return out;
}

// "dd/mm/yyyy hh:nn" or "dd/mm/yyyy": YYYYMMDD and HHMM (empty when absent).
bool ParseStamp(const std::string &v, std::string &date, std::string &time)
{
    // The two lengths are those of "dd/mm/yyyy" and "dd/mm/yyyy hh:nn"; the fixed positions read
    // below depend on this test.
    if (v.size() != 10 && v.size() != 16)
        return false;
    const char *f = v.c_str();
    for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (!IsDigit(f[i]))
            return false;
    if (f[2] != '/' || f[5] != '/')
        return false;
    int d = std::atoi(v.substr(0, 2).c_str()), m = std::atoi(v.substr(3, 2).c_str()),
        y = std::atoi(v.substr(6, 4).c_str());
    // The calendar check refuses days that do not exist, such as 29/02/2023, which the digit tests
    // let through.
    if (!year_month_day(year(y), month(m), day(d)).ok() || y < 1930)
        return false;
    // The date is set before the time has been checked, so after a false return it may be filled:
    // "31/01/2024 25:00" leaves "20240131" behind. Callers must use the results only when the
    // return is true.
    date = v.substr(6, 4) + v.substr(3, 2) + v.substr(0, 2);
    time.clear();
    if (v.size() == 16) {
        if (f[10] != ' ' || f[13] != ':' || !IsDigit(f[11]) || !IsDigit(f[12]) || !IsDigit(f[14]) ||
            !IsDigit(f[15]))
            return false;
        int h = std::atoi(v.substr(11, 2).c_str()), n = std::atoi(v.substr(14, 2).c_str());
        if (h > 23 || n > 59)
            return false;
        time = v.substr(11, 2) + v.substr(14, 2);
    }
    return true;
}

// Takes exactly eight digits that form a real day, not before kFirstAdifYear. `out` is written on
// success only.
bool ValidAdifDate(const std::string &v, sys_days *out = nullptr)
{
    if (v.size() != 8)
        return false;
    for (char ch : v)
        if (!IsDigit(ch))
            return false;
    year_month_day ymd(year(std::atoi(v.substr(0, 4).c_str())), month(std::atoi(v.substr(4, 2).c_str())),
                       day(std::atoi(v.substr(6, 2).c_str())));
    if (!ymd.ok() || int(ymd.year()) < kFirstAdifYear)
        return false;
    if (out)
        *out = sys_days(ymd);
    return true;
}

// Takes HHMM or HHMMSS. The seconds are tested too, although StampFrom later leaves them out.
bool ValidAdifTime(const std::string &v)
{
    if (v.size() != 4 && v.size() != 6)
        return false;
    for (char ch : v)
        if (!IsDigit(ch))
            return false;
    return std::atoi(v.substr(0, 2).c_str()) < 24 && std::atoi(v.substr(2, 2).c_str()) < 60 &&
           (v.size() == 4 || std::atoi(v.substr(4, 2).c_str()) < 60);
}

// Needs arguments that passed ValidAdifDate and ValidAdifTime, since substr throws when its start
// lies past the end. "20240131" and "183059" give "31/01/2024 18:30"; with a null time the stamp
// ends after the year.
std::string StampFrom(const std::string &date, const std::string *time)
{
    std::string s = date.substr(6, 2) + "/" + date.substr(4, 2) + "/" + date.substr(0, 4);
    if (time)
        s += " " + time->substr(0, 2) + ":" + time->substr(2, 2);
    return s;
}

// The band of a text such as "  80 m (3.5Mhz)", "70cm" or "20M", in the
// lower case of the ADIF band names.
std::string BandOf(const std::string &anyCase)
{
    const std::string text = Lower(anyCase);
    for (size_t i = 0; i < text.size(); ++i) {
        // A number is tried from its first digit only. Without this, "3.70cm" would be tried again
        // from "70" and taken for the 70cm band.
        if (!IsDigit(text[i]) || (i > 0 && (IsDigit(text[i - 1]) || text[i - 1] == '.')))
            continue;
        size_t j = i;
        while (j < text.size() && (IsDigit(text[j]) || text[j] == '.'))
            ++j;
        std::string number = text.substr(i, j - i);
        while (j < text.size() && text[j] == ' ')
            ++j;
        std::string unit;
        // Here j may equal the length, which compare allows: it then compares an empty text and no
        // unit is found.
        if (text.compare(j, 2, "cm") == 0)
            unit = "cm";
        else if (text.compare(j, 2, "mm") == 0)
            unit = "mm";
        else if (j < text.size() && text[j] == 'm' &&
                 (j + 1 >= text.size() || !std::isalpha(static_cast<unsigned char>(text[j + 1]))))
            unit = "m";
        // A number with a unit that is no known band does not end the search; the next number in
        // the text is tried.
        if (!unit.empty() && InList(number + unit, kBands, std::size(kBands)))
            return number + unit;
    }
    return {};
}

// The frequency [MHz] of a text that is a number or holds "<number>Mhz".
std::string FreqOf(const std::string &text)
{
    if (IsNumber(text))
        return text;
    std::string up = Upper(text);
    size_t at = up.find("MHZ");
    if (at == std::string::npos)
        return {};
    size_t end = at;
    // Walks back from the first "MHZ" over blanks and then over digits and dots: in "80 m
    // (3.5Mhz)" it stops at the bracket and leaves "3.5".
    while (end > 0 && up[end - 1] == ' ')
        --end;
    size_t start = end;
    while (start > 0 && (IsDigit(up[start - 1]) || up[start - 1] == '.'))
        --start;
    // The run may hold no digit or several dots, hence the second test; such a text gives no
    // frequency.
    std::string n = text.substr(start, end - start);
    return IsNumber(n) ? n : std::string();
}

// The standard value of one column, empty when the value does not fit.
std::string StandardValue(Kind kind, const std::string &v)
{
    // A lone "?" counts as no value, so it does not reach a standard field; QsoToAdif then keeps
    // it in our own field.
    if (v.empty() || v == "?")
        return {};
    switch (kind) {
    case Kind::Number:
        return IsNumber(v) ? v : std::string();
    case Kind::Band: {
        std::string b = BandOf(v);
        return b;
    }
    case Kind::Mode:
        if (v == "A1A") // what the QSO panel saves: plain CW
            return "CW";
        // A submode is given as it stands; the writer adds its MODE.
        return InList(Upper(v), kModes, std::size(kModes)) || ModeOfSubmode(Upper(v)) ? Upper(v) : std::string();
    case Kind::Grid:
        // The locator keeps its letter case, so it comes back as the log has it and needs no field
        // of our own.
        return IsGrid(v) ? v : std::string();
    case Kind::Iota:
        return IsIota(Upper(v)) ? Upper(v) : std::string();
    // Sent and received differ in one code each: "Q" is accepted only here, "V" only for received
    // cards.
    case Kind::QslSent: {
        static const char *const ok[] = {"Y", "N", "R", "Q", "I"};
        return InList(Upper(v), ok, 5) ? Upper(v) : std::string();
    }
    case Kind::QslRcvd: {
        static const char *const ok[] = {"Y", "N", "R", "I", "V"};
        return InList(Upper(v), ok, 5) ? Upper(v) : std::string();
    }
    case Kind::QslDate: {
        // Only what ADIF takes as a date: from 1930 on.
        sys_days d;
        // The log's own date format is parsed here and written as YYYYMMDD below; QsoFromAdif goes
        // the other way with the same format constant.
        if (!ParseConfigDate(v, d, kQslDateFormat))
            return {};
        year_month_day ymd(d);
        if (int(ymd.year()) < kFirstAdifYear)
            return {};
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d%02u%02u", int(ymd.year()), unsigned(ymd.month()),
                      unsigned(ymd.day()));
        return buf;
    }
    case Kind::Text:
    case Kind::Comment: {
        // An accented text goes out in its plain form, and QsoToAdif then sees the difference and
        // adds the exact text. A question mark the user typed has the same effect as a letter that
        // could not be written: the text goes into our own field only.
        std::string t = Transliterate(v);
        // Blanks only, or letters we could not write: leave it to our field.
        if (t.find_first_not_of(' ') == std::string::npos || t.find('?') != std::string::npos)
            return {};
        return PrintableAscii(t) ? t : std::string();
    }
    }
    return {};
}

// The call as another program gets it: every QSO carries one. Its ASCII
// form: accents dropped, line breaks as blanks, and what has no plain
// letter (a "?" the log holds for a letter it could not keep, a sign
// without a plain form) as '?'. Blanks alone are no call.
std::string CallValue(const std::string &v)
{
    // Unlike StandardValue, a '?' does not empty the result, so a call with one odd letter still
    // gets its CALL field.
    std::string t = Transliterate(v);
    return t.find_first_not_of(' ') == std::string::npos ? std::string() : t;
}

} // namespace

// The names, in upper case and after kAppFieldPrefix, also form the names of our own fields.
// Renaming one makes files written before unreadable for that column.
const char *const kLogColumns[kLogColumnCount] = {
    "ID",        "QsoNr",      "QsoFreq", "QsoBand",     "Mode",      "User",      "QsoStartD",    "QsoStartT",
    "QsoEndD",   "QsoEndT",    "QsoSerial", "QsoIOTA",   "MyCall",    "MyRst",     "MyLoc",        "MyName",
    "MyQth",     "MyRig",      "MyPower", "MyAntenna",   "HisCall",   "HisRst",    "HisLoc",       "HisName",
    "HisQth",    "HisRig",     "HisPower", "HisAntenna", "QslSent",   "QslSentDate", "QslVia",     "QslRecvd",
    "QslRecvdDate", "Comment"};

// Finds a column without regard to case, or gives -1. ID is found too, as 0, so a caller must not
// take 0 for a failure.
int LogColumnIndex(const std::string &name)
{
    for (int i = 0; i < kLogColumnCount; ++i)
        if (strcasecmp(kLogColumns[i], name.c_str()) == 0 && std::strlen(kLogColumns[i]) == name.size())
            return i;
    return -1;
}

namespace {

// The column of an upper-case name, as our fields name them; -1 when none.
int ColumnOfUpper(const std::string &upper)
{
    // Built once on first use, because the look-up happens for each of our own fields in each
    // record.
    static const std::unordered_map<std::string, int> columns = [] {
        std::unordered_map<std::string, int> c;
        for (int i = 0; i < kLogColumnCount; ++i)
            c.emplace(Upper(kLogColumns[i]), i);
        return c;
    }();
    const auto it = columns.find(upper);
    return it == columns.end() ? -1 : it->second;
}

} // namespace

// Fills the cells in layers, a later one replacing an earlier: table fields, the submode, the
// stamps, then our own fields. The three lists are optional and receive names of fields not used,
// values that were refused, and details the log has no room for. Nothing here stops the record; a
// bad value leaves its cell unset unless another field fills it.
TQsoCells QsoFromAdif(const TAdifRecord &record, std::vector<std::string> *unknown,
                      std::vector<std::pair<std::string, std::string>> *problems,
                      std::vector<std::string> *dropped)
{
    TQsoCells q;
    // `set` tells a column the record gave as empty from one it did not mention.
    auto put = [&](int col, std::string v) {
        q.value[col] = std::move(v);
        q.set[col] = true;
    };
    auto problem = [&](const char *field, const std::string &what) {
        if (problems)
            problems->emplace_back(field, what);
    };
    for (const TPlainMap &m : kPlain) {
        const std::string *v = record.Find(m.field);
        const char *used = m.field;
        if (m.alt) {
            const std::string *alt = record.Find(m.alt);
            // The second name counts only when the first is absent, not when it is empty. If both
            // are there and differ, the value passed over is noted: STX 12 beside STX_STRING "A12"
            // gives "STX beside STX_STRING".
            if (!v) {
                v = alt;
                used = m.alt;
            } else if (alt && *alt != *v && dropped) {
                dropped->push_back(std::string(m.alt) + " beside " + m.field);
            }
        }
        if (!v)
            continue;
        // A QSL date is stored in the log's format, not as it came. One that is no date leaves the
        // cell unset and is reported with its first 40 bytes at most.
        if (m.kind == Kind::QslDate) {
            sys_days d;
            if (ValidAdifDate(*v, &d))
                put(m.col, FormatConfigDate(d, kQslDateFormat));
            else
                problem(used, "not a date (YYYYMMDD): " + v->substr(0, 40));
        } else {
            put(m.col, *v);
        }
    }
    // The submode is the exact mode (USB rather than SSB).
    if (const std::string *sub = record.Find("SUBMODE"); sub && !sub->empty())
        put(cMode, *sub);
    const std::string *date = record.Find("QSO_DATE");
    const std::string *timeOn = record.Find("TIME_ON");
    const std::string *dateOff = record.Find("QSO_DATE_OFF");
    const std::string *timeOff = record.Find("TIME_OFF");
    // Turns a malformed date or time into a null pointer after reporting it, so that the code
    // below treats it like a missing field.
    auto checked = [&](const std::string *v, const char *field, bool isDate) -> const std::string * {
        if (v && !(isDate ? ValidAdifDate(*v) : ValidAdifTime(*v))) {
            problem(field, std::string(isDate ? "not a date (YYYYMMDD): " : "not a time (HHMM or HHMMSS): ") +
                               v->substr(0, 40));
            return nullptr;
        }
        return v;
    };
    date = checked(date, "QSO_DATE", true);
    timeOn = checked(timeOn, "TIME_ON", false);
    dateOff = checked(dateOff, "QSO_DATE_OFF", true);
    timeOff = checked(timeOff, "TIME_OFF", false);
    // The log keeps minutes only.
    if (dropped) {
        // Seconds of "00" lose nothing and are not mentioned: "183000" is silent, "183059" is
        // noted.
        if (timeOn && timeOn->size() == 6 && timeOn->compare(4, 2, "00") != 0)
            dropped->push_back("seconds of TIME_ON");
        if (timeOff && timeOff->size() == 6 && timeOff->compare(4, 2, "00") != 0)
            dropped->push_back("seconds of TIME_OFF");
    }
    // Both start columns receive the same whole stamp. A TIME_ON without a valid date gives none.
    if (date) {
        std::string s = StampFrom(*date, timeOn);
        put(cQsoStartD, s);
        put(cQsoStartT, s);
    }
    // An end needs a field of its own: QSO_DATE alone sets no end columns. With TIME_OFF but no
    // usable QSO_DATE_OFF, the day of the start is taken, so 20240131 and 1830 give "31/01/2024
    // 18:30"; QSO_DATE_OFF alone gives an end without a time.
    if ((dateOff || date) && (timeOff || dateOff)) {
        std::string s = StampFrom(dateOff ? *dateOff : *date, timeOff);
        put(cQsoEndD, s);
        put(cQsoEndT, s);
    }
    // Our own fields carry the exact values and win.
    const size_t prefixLen = std::strlen(kAppFieldPrefix);
    // This loop has to come last, since put replaces what the standard fields gave. An empty value
    // replaces too, which is how a column that was empty in the log is restored as empty.
    for (const TAdifField &f : record.fields) {
        if (f.name.compare(0, prefixLen, kAppFieldPrefix) == 0) {
            int col = ColumnOfUpper(f.name.substr(prefixLen));
            // Excludes both -1, no such column, and 0, the ID, which a file must not set. Such a
            // field falls through to the list of unknown ones.
            if (col > 0) {
                put(col, f.value);
                continue;
            }
        } else if (KnownField(f.name)) {
            continue;
        }
        // A name is added for each occurrence, so one record can list the same name more than
        // once.
        if (unknown)
            unknown->push_back(f.name);
    }
    return q;
}

// Gives the standard fields first and our own after them. `notDates` is optional and receives the
// column name and text of dates that have no ADIF form; their text is still kept, by the
// comparison at the end.
std::vector<TAdifField> QsoToAdif(const std::array<std::string, kLogColumnCount> &row,
                                  std::vector<std::pair<std::string, std::string>> *notDates)
{
    std::vector<TAdifField> fields;
    // A date that cannot be given as an ADIF date goes in our field only.
    auto notDate = [&](int col) {
        const std::string &v = row[col];
        // Empty and "?" mean that no date is known, which is nothing to report.
        if (notDates && !v.empty() && v != "?")
            notDates->emplace_back(kLogColumns[col], v);
    };
    std::string date, time, dateOff, timeOff;
    // Only the start date column is parsed, as it holds the time as well. If the start time column
    // differs from it, the comparison below gives that column a field of its own.
    if (ParseStamp(row[cQsoStartD], date, time)) {
        fields.push_back({"QSO_DATE", date});
        if (!time.empty())
            fields.push_back({"TIME_ON", time});
    } else {
        notDate(cQsoStartD);
    }
    if (ParseStamp(row[cQsoEndD], dateOff, timeOff)) {
        fields.push_back({"QSO_DATE_OFF", dateOff});
        if (!timeOff.empty())
            fields.push_back({"TIME_OFF", timeOff});
    } else {
        notDate(cQsoEndD);
    }
    for (const TPlainMap &m : kPlain) {
        // The call has its own conversion so that it goes out even with letters that have no plain
        // form.
        std::string v = m.col == cHisCall ? CallValue(row[cHisCall]) : StandardValue(m.kind, row[m.col]);
        // The QSO panel keeps the band as a text in the frequency column.
        if (m.col == cQsoFreq && v.empty())
            v = FreqOf(row[cQsoFreq]);
        // A band in its own column comes first. With an empty band column and "80 m (3.5Mhz)" as
        // the frequency, FREQ becomes 3.5 and BAND 80m.
        if (m.col == cQsoBand && v.empty())
            v = BandOf(row[cQsoFreq]);
        if (m.kind == Kind::QslDate && v.empty())
            notDate(m.col);
        // A submode needs two fields: "USB" is written as MODE SSB and SUBMODE USB, and reading
        // takes the submode back as the mode. A name such as "CW" is no submode and takes the
        // ordinary path below.
        if (m.col == cMode && !v.empty())
            if (const char *mode = ModeOfSubmode(v)) {
                fields.push_back({"MODE", mode});
                fields.push_back({"SUBMODE", std::move(v)});
                continue;
            }
        if (!v.empty())
            fields.push_back({m.field, std::move(v)});
    }
    // What the standard fields give back; where it differs, our field
    // carries the exact value.
    TAdifRecord back;
    // A copy, because our own fields are appended to `fields` while the result of this reading is
    // still being compared.
    back.fields = fields;
    TQsoCells got = QsoFromAdif(back);
    // Starts at 1 to leave out the ID, which reading would not accept either.
    for (int c = 1; c < kLogColumnCount; ++c) {
        const std::string &want = row[c];
        // An unset cell counts as empty, so a column that is empty in the log and has no standard
        // field adds nothing.
        const std::string &have = got.set[c] ? got.value[c] : std::string();
        // This also writes empty values: where BAND was derived from the frequency text but the
        // band column is empty, an empty field of our own undoes the derived band on reading.
        // Likewise "A1A" goes out as MODE CW with "A1A" in our field.
        if (want != have)
            fields.push_back({std::string(kAppFieldPrefix) + Upper(kLogColumns[c]), want});
    }
    return fields;
}
