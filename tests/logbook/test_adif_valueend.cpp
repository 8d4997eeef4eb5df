// Where a value ends: the count of its length against the layout of the
// file (the text up to the next real tag, without the blanks, line ends and
// "// comment" before that tag). Each file of the table goes through the
// reader, through adif2csv (its import file, count file and report) and
// into a real log, and must give the same QSOs: every value whole or named
// by a report line of its record and field, no QSO merged, split or lost,
// and no line at all for a valid file.
#include "QsoGen.h"
#include "logbook/Adif.h"
#include "logbook/AdifMap.h"
#include "logbook/Converters.h"
#include "logdb/CsvText.h"
#include "logdb/LogDbFixture.h"
#include "platform/Codec1252.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

namespace {

using vyrtest::readFile;
using vyrtest::writeFile;

// A field as it must come back. `also`: a second reading that is taken
// too, for a value the report names (the count's or the layout's).
struct TWant {
    std::string name;
    std::string value; // Windows-1252
    std::string also = {};
    // Kept apart from `also` so that an empty second reading could be told from no second reading.
    // While it is false, `also` is ignored by the comparisons and by WantedCells.
    bool hasAlso = false;
};

// Leaves `also` empty and hasAlso false, so only the exact value passes.
TWant F(const std::string &name, const std::string &value)
{
    return {name, value};
}

// For a length that can be honoured in two ways. In "<CALL:7>OK1XYZ " the layout gives the six
// letters and the count gives them with the blank; the reader may settle on either, as long as the
// report names the field. A row that uses this therefore also lists the field in `named`.
TWant Either(const std::string &name, const std::string &value, const std::string &also)
{
    return {name, value, also, true};
}

// A value that must be named: its record (from 1), field ("": any line of
// the record), and texts the line must hold (what was read, dropped or
// added).
struct TNamed {
    // Counted from 1, as the reader's issues and the report's "Record n" lines count, while the
    // loops over the wanted records run from 0.
    long record;
    std::string field;
    // Each text must be found in the one line picked for this record and field, not spread over
    // several lines. The texts are bytes of Windows-1252, like the wanted values. Empty means that
    // the line has only to exist.
    std::vector<std::string> says = {};
};

// One row of the table. The same `records` serve as the expectation for the reader, for the import
// file and for the log, so a row is written once and checked at three stages.
struct TCase {
    std::string what;
    // Raw bytes of the file. The lengths in its tags are part of the test: after a change to a
    // value, count again, and in the unit the row is about. "J\xC3\xBCrgen" is 7 in bytes and 6 in
    // characters.
    std::string adi;
    // In the order of the file, since the comparisons go by position. The number of fields in each
    // record must match as well, so list every field, also the ones that are not the point of the
    // row.
    std::vector<std::vector<TWant>> records;
    std::vector<TNamed> named;                // empty: a valid file, no line at all
    // Looked for in the report only, not among the reader's issues. A valid file can thus have no
    // problem and still want a remark, such as the "UTF-16" of the files counted in those units.
    std::vector<std::string> reportSays = {}; // texts some line of the report holds
    // Texts that must be nowhere in the report. The row about our own file that is also valid
    // UTF-8 uses it to see that the remark quotes the letter of that file (C3 A9) and not another
    // one (C3 BC).
    std::vector<std::string> reportLacks = {};
};

// With a length of 11 this name is ambiguous in front of "<eor>". Read as bytes, 11 cuts the sixth
// letter and leaves five whole ones; read as characters, 6 letters and the 5 of "<eor>" make 11
// too, which would swallow the end of the record.
const std::string kCyrSergei = "\xD0\xA1\xD0\xB5\xD1\x80\xD0\xB3\xD0\xB5\xD0\xB9"; // 6 letters, 12 bytes
// The same trap with a length of 12: that is six whole letters in bytes, so no letter is cut, and
// also 7 letters plus the 5 characters of "<eor>".
const std::string kCyrDmitri =
    "\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9"; // 7 letters, 14 bytes
// Tells all three units apart. "73 " with one of these is 4 characters, 5 UTF-16 units and 7
// bytes, so a length of 5 right before the line end fits only the count in UTF-16 units. It comes
// back as a single "?".
const std::string kSmiley = "\xF0\x9F\x98\x80";                 // 1 letter, 2 UTF-16 units, 4 bytes
// Our export as csv2adif writes it, and as another program of ours might
// start it, without the line of text.
const std::string kOwnShortHeader =
    "<ADIF_VER:5>3.1.4\r\n<PROGRAMID:5>VyrCW\r\n<PROGRAMVERSION:4>V1.0\r\n<EOH>\r\n";
// Begins with text, where kOwnShortHeader begins with a tag. The rows that use either of them
// mostly carry a name twice, plain in NAME and with its accents in APP_VYRCW_HISNAME, the latter
// counted at one byte a letter unless the row says otherwise.
const std::string kOwnHeader = "ADIF export of the log Test:desc\r\n<ADIF_VER:5>3.1.4\r\n"
                               "<CREATED_TIMESTAMP:15>20190305 140700\r\n<PROGRAMID:5>VyrCW\r\n"
                               "<PROGRAMVERSION:4>V1.0\r\n<EOH>\r\n";

// Drops a CR only where an LF follows it; a lone CR stays, also as the last byte. The lengths in
// the tags are not adjusted, so use it only on files whose counted values hold no CR LF.
std::string Lf(const std::string &crlf)
{
    std::string out;
    for (size_t i = 0; i < crlf.size(); ++i)
        if (!(crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n'))
            out += crlf[i];
    return out;
}

// GoogleTest finds this by the type of its argument, so it must stay in the namespace of TCase. It
// prints the name alone; the default would be a dump of the object's bytes in every listing and
// failure.
void PrintTo(const TCase &c, std::ostream *os)
{
    *os << c.what;
}

// Builds the table, then adds LF twins of some rows at its end. The position of a row becomes the
// number in its test name, so a row put in the middle renumbers those after it.
std::vector<TCase> Cases()
{
    // A row gives the name, the file, the wanted records, the named values, then optional report
    // texts. To check one, lay the length over the text: "Walter <EOR>" is 6+1+5 = 12, so
    // <NAME:12> ends exactly behind the record's end and the layout has to overrule it. By
    // contrast "line one", CR LF, "<b>line</b> two" is 8+2+15 = 25, so <COMMENT:25> is right and
    // its angle brackets are no tags. Literals are split as in "Orl\xC3\xA9" "ans" because a hex
    // escape would otherwise take the "a" as a further digit.
    std::vector<TCase> cases = {
        // A count that fits only past <EOR> or a field tag.
        {"\"Walter Smith\" edited to \"Walter\", its length left: 12 bytes reach over <EOR>",
         "<CALL:5>K1ABC <NAME:12>Walter <EOR>\r\n<CALL:5>K2DEF <NAME:5>Susan <EOR>\r\n",
         {{F("CALL", "K1ABC"), F("NAME", "Walter")}, {F("CALL", "K2DEF"), F("NAME", "Susan")}},
         {{1, "NAME", {"Walter"}}}},
        {"a length that reaches over a field tag and its value",
         "<CALL:5>K1ABC <NAME:19>Walter <QTH:5>Paris <EOR>\r\n",
         {{F("CALL", "K1ABC"), F("NAME", "Walter"), F("QTH", "Paris")}},
         {{1, "NAME", {"Walter"}}}},
        {"Cyrillic, bytes one short, read as characters it ends just after <eor>",
         "<CALL:5>R1ABC <NAME:11>" + kCyrSergei + "<eor>\r\n<CALL:5>R2DEF <NAME:12>" + kCyrSergei +
             "<eor>\r\n",
         {{F("CALL", "R1ABC"), Either("NAME", "??????", "?????")}, {F("CALL", "R2DEF"), F("NAME", "??????")}},
         {{1, "NAME"}}},
        {"Cyrillic, two names short: three QSOs must not become one",
         "<CALL:5>R1ABC <NAME:12>" + kCyrDmitri + "<eor>\r\n<CALL:5>R2DEF <NAME:11>" + kCyrSergei +
             "<eor>\r\n<CALL:5>R3GHI <NAME:12>" + kCyrSergei + "<eor>\r\n",
         {{F("CALL", "R1ABC"), Either("NAME", "???????", "??????")},
          {F("CALL", "R2DEF"), Either("NAME", "??????", "?????")},
          {F("CALL", "R3GHI"), F("NAME", "??????")}},
         {{1, "NAME"}, {2, "NAME"}}},
        {"a length that reaches exactly the end of the file, over the last <EOR>",
         "<CALL:5>K1ABC <NAME:6>Walter <EOR>\r\n<CALL:5>K2DEF <NAME:11>Susan <EOR>",
         {{F("CALL", "K1ABC"), F("NAME", "Walter")}, {F("CALL", "K2DEF"), F("NAME", "Susan")}},
         {{2, "NAME", {"Susan"}}}},
        {"a length that reaches exactly the end of the file, over <EOR> and CR LF",
         "<CALL:5>K1ABC <NAME:6>Walter <EOR>\r\n<CALL:5>K2DEF <NAME:13>Susan <EOR>\r\n",
         {{F("CALL", "K1ABC"), F("NAME", "Walter")}, {F("CALL", "K2DEF"), F("NAME", "Susan")}},
         {{2, "NAME", {"Susan"}}}},

        // One length edited to the character count in a byte-counted file.
        {"bytes, one blank between fields, one length set to its character count",
         "<CALL:5>K1ABC <NAME:6>J\xC3\xBCrgen <QTH:8>M\xC3\xBCnchen <EOR>\r\n"
         "<CALL:5>K2DEF <NAME:5>Ren\xC3\xA9 <QTH:5>K\xC3\xB6ln <EOR>\r\n"
         "<CALL:5>K3GHI <NAME:4>Zo\xC3\xAB <QTH:8>Orl\xC3\xA9"
         "ans <EOR>\r\n",
         {{F("CALL", "K1ABC"), F("NAME", "J\xFCrgen"), F("QTH", "M\xFCnchen")},
          {F("CALL", "K2DEF"), F("NAME", "Ren\xE9"), F("QTH", "K\xF6ln")},
          {F("CALL", "K3GHI"), F("NAME", "Zo\xEB"),
           F("QTH", "Orl\xE9"
                    "ans")}},
         {{1, "NAME", {"J\xFCrgen"}}}},
        {"bytes, a field per line (LF), one length set to its character count",
         "<CALL:5>K1ABC\n<NAME:6>J\xC3\xBCrgen\n<QTH:8>M\xC3\xBCnchen\n<EOR>\n"
         "<CALL:5>K2DEF\n<NAME:5>Ren\xC3\xA9\n<QTH:5>K\xC3\xB6ln\n<EOR>\n"
         "<CALL:5>K3GHI\n<NAME:4>Zo\xC3\xAB\n<QTH:8>Orl\xC3\xA9"
         "ans\n<EOR>\n",
         {{F("CALL", "K1ABC"), F("NAME", "J\xFCrgen"), F("QTH", "M\xFCnchen")},
          {F("CALL", "K2DEF"), F("NAME", "Ren\xE9"), F("QTH", "K\xF6ln")},
          {F("CALL", "K3GHI"), F("NAME", "Zo\xEB"),
           F("QTH", "Orl\xE9"
                    "ans")}},
         {{1, "NAME", {"J\xFCrgen"}}}},

        // Line ends inside a count.
        {"line ends turned into CR LF, values that hold them: one that also fits as it stands is read as counted",
         "Log export\r\n<ADIF_VER:5>3.1.4 <PROGRAMID:6>Other1\r\n<EOH>\r\n<QTH:4>\xC2\xB0\xC2\xB0 <EOR>\r\n"
         "<COMMENT:3>\r\n\xB0\xB0 <EOR>\r\n<NOTES:8>\r\nDL1ABC  <EOR>\r\n"
         "<RST_SENT:8>\xB0""DL1ABCG <CALL:6>\xC2\xB0\xC2\xB0\xC2\xB0 <EOR>\r\n",
         {{F("QTH", "\xB0\xB0")},
          {F("COMMENT", "\r\n\xB0\xB0")},
          {F("NOTES", "\r\nDL1ABC ")},
          {F("RST_SENT", "\xB0""DL1ABCG"), F("CALL", "\xB0\xB0\xB0")}},
         {{2, "COMMENT", {"line ends"}}, {3, "NOTES", {"line ends"}}}},
        {"a field per line, CR LF, a length that counts the CR",
         "<CALL:5>K1ABC\r\n<NAME:7>Walter\r\n<EOR>\r\n<CALL:5>K2DEF\r\n<NAME:5>Susan\r\n<EOR>\r\n",
         {{F("CALL", "K1ABC"), Either("NAME", "Walter", "Walter\r\n")},
          {F("CALL", "K2DEF"), F("NAME", "Susan")}},
         {{1, "NAME", {"Walter"}}}},
        {"a length one over takes the blank after the call",
         "<CALL:7>OK1XYZ <NAME:6>Walter <QTH:5>Paris <EOR>\r\n<CALL:5>K2DEF <NAME:5>Susan <QTH:4>Rome "
         "<EOR>\r\n",
         {{Either("CALL", "OK1XYZ", "OK1XYZ "), F("NAME", "Walter"), F("QTH", "Paris")},
          {F("CALL", "K2DEF"), F("NAME", "Susan"), F("QTH", "Rome")}},
         {{1, "CALL", {"OK1XYZ"}}}},
        {"a length one over takes the tab after the call",
         "<CALL:7>OK1XYZ\t<NAME:6>Walter\t<EOR>\r\n<CALL:5>K2DEF\t<NAME:5>Susan\t<EOR>\r\n",
         {{Either("CALL", "OK1XYZ", "OK1XYZ\t"), F("NAME", "Walter")},
          {F("CALL", "K2DEF"), F("NAME", "Susan")}},
         {{1, "CALL", {"OK1XYZ"}}}},
        {"a length two over takes CR LF after the call",
         "<CALL:8>OK1XYZ\r\n<NAME:6>Walter\r\n<EOR>\r\n<CALL:5>K2DEF\r\n<NAME:5>Susan\r\n<EOR>\r\n",
         {{Either("CALL", "OK1XYZ", "OK1XYZ\r\n"), F("NAME", "Walter")},
          {F("CALL", "K2DEF"), F("NAME", "Susan")}},
         {{1, "CALL", {"OK1XYZ"}}}},
        {"a length one over takes the LF after the call",
         "<CALL:7>OK1XYZ\n<NAME:6>Walter\n<EOR>\n<CALL:5>K2DEF\n<NAME:5>Susan\n<EOR>\n",
         {{Either("CALL", "OK1XYZ", "OK1XYZ\n"), F("NAME", "Walter")},
          {F("CALL", "K2DEF"), F("NAME", "Susan")}},
         {{1, "CALL", {"OK1XYZ"}}}},

        // Encodings by chance.
        {"Windows-1252, one value whose accent and no-break space form UTF-8",
         "<CALL:5>EA1AB <NAME:10>JOS\xC9\xA0MARIA <EOR>\r\n<CALL:5>DL1AB <NAME:6>J\xFCrgen <QTH:7>M\xFCnchen "
         "<EOR>\r\n"
         "<CALL:5>F1ABC <NAME:3>Zo\xEB <QTH:5>N\xEEmes <EOR>\r\n",
         {{F("CALL", "EA1AB"), F("NAME", "JOS\xC9\xA0MARIA")},
          {F("CALL", "DL1AB"), F("NAME", "J\xFCrgen"), F("QTH", "M\xFCnchen")},
          {F("CALL", "F1ABC"), F("NAME", "Zo\xEB"), F("QTH", "N\xEEmes")}},
         {}},
        {"our own export, a value \"CAF\xC9\" no-break space \"!\" beside other accents",
         kOwnHeader + "<CALL:5>F1ABC <NAME:4>CAFE <APP_VYRCW_HISNAME:6>CAF\xC9\xA0! <EOR>\r\n"
                      "<CALL:5>DL1AB <NAME:6>Jurgen <APP_VYRCW_HISNAME:6>J\xFCrgen <EOR>\r\n",
         {{F("CALL", "F1ABC"), F("NAME", "CAFE"), F("APP_VYRCW_HISNAME", "CAF\xC9\xA0!")},
          {F("CALL", "DL1AB"), F("NAME", "Jurgen"), F("APP_VYRCW_HISNAME", "J\xFCrgen")}},
         {}},
        {"our own export, a value \"\xC5\x9Clund\" beside other accents",
         kOwnHeader + "<CALL:5>SM1AB <NAME:6>AElund <APP_VYRCW_HISNAME:6>\xC5\x9Clund <EOR>\r\n"
                      "<CALL:5>DL1AB <NAME:6>Jurgen <APP_VYRCW_HISNAME:6>J\xFCrgen <EOR>\r\n",
         {{F("CALL", "SM1AB"), F("NAME", "AElund"), F("APP_VYRCW_HISNAME", "\xC5\x9Clund")},
          {F("CALL", "DL1AB"), F("NAME", "Jurgen"), F("APP_VYRCW_HISNAME", "J\xFCrgen")}},
         {}},
        {"our own file, its header without a text line, \"CAF\xC9\" no-break space \"!\" beside other "
         "accents",
         kOwnShortHeader + "<CALL:5>F1ABC <NAME:6>CAFE ! <APP_VYRCW_HISNAME:6>CAF\xC9\xA0! <EOR>\r\n"
                           "<CALL:5>DL1AB <NAME:6>Jurgen <APP_VYRCW_HISNAME:6>J\xFCrgen <EOR>\r\n",
         {{F("CALL", "F1ABC"), F("NAME", "CAFE !"), F("APP_VYRCW_HISNAME", "CAF\xC9\xA0!")},
          {F("CALL", "DL1AB"), F("NAME", "Jurgen"), F("APP_VYRCW_HISNAME", "J\xFCrgen")}},
         {}},
        {"our own file, its header without a text line, a call \"\xC5\x9C\" beside other accents",
         kOwnShortHeader + "<CALL:2>\xC5\x9C <NAME:8>\xB0\xC5"
                           "DL1ABC <EOR>\r\n<CALL:5>DL1AB <EOR>\r\n",
         {{F("CALL", "\xC5\x9C"), F("NAME", "\xB0\xC5"
                                            "DL1ABC")},
          {F("CALL", "DL1AB")}},
         {}},
        {"UTF-8 of single letters, one of them cut short by an edit: the others stay UTF-8",
         "<CALL:5>UA1AA <NAME:1>\xD0\x96 <EOR>\r\n<CALL:5>UA2BB <QTH:2>\xE2\x82 <EOR>\r\n",
         {{F("CALL", "UA1AA"), F("NAME", "?")}, {F("CALL", "UA2BB"), F("QTH", "\xE2\x82")}},
         {},
         {"value by value"}},
        {"our own export re-saved as UTF-8, then a letter cut in two by hand: the file stays UTF-8",
         kOwnHeader + "<CALL:5>DL1AB <NAME:6>Jurgen <APP_VYRCW_HISNAME:6>J\xC3\xBCrgen <QTH:7>M\xC3\xBCnchen <EOR>\r\n"
                      "<CALL:5>F1ABC <NAME:4>Rene <APP_VYRCW_HISNAME:4>Ren\xC3 <QTH:4>K\xC3\xB6ln <EOR>\r\n",
         {{F("CALL", "DL1AB"), F("NAME", "Jurgen"), F("APP_VYRCW_HISNAME", "J\xFCrgen"), F("QTH", "M\xFCnchen")},
          {F("CALL", "F1ABC"), F("NAME", "Rene"), F("APP_VYRCW_HISNAME", "Ren?"), F("QTH", "K\xF6ln")}},
         {{2, "APP_VYRCW_HISNAME", {"Ren"}}}},
        {"our own export with UTF-8 records of another program appended",
         kOwnHeader +
             "<CALL:5>DL1AB <NAME:6>Jurgen <APP_VYRCW_HISNAME:6>J\xFCrgen <EOR>\r\n"
             "<CALL:5>F1ABC <NAME:3>Zoe <APP_VYRCW_HISNAME:3>Zo\xEB <EOR>\r\n"
             "<CALL:5>DL2CD <NAME:7>J\xC3\xBCrgen <EOR>\r\n<CALL:5>F2EFG <NAME:7>Ga\xC3\xABlle <EOR>\r\n"
             "<CALL:5>EA2HI <NAME:6>Mu\xC3\xB1oz <EOR>\r\n",
         {{F("CALL", "DL1AB"), F("NAME", "Jurgen"), F("APP_VYRCW_HISNAME", "J\xFCrgen")},
          {F("CALL", "F1ABC"), F("NAME", "Zoe"), F("APP_VYRCW_HISNAME", "Zo\xEB")},
          {F("CALL", "DL2CD"), F("NAME", "J\xFCrgen")},
          {F("CALL", "F2EFG"), F("NAME", "Ga\xEBlle")},
          {F("CALL", "EA2HI"), F("NAME", "Mu\xF1oz")}},
         {},
         {"UTF-8"}},

        // Valid files that must give no line.
        {"a QSL service's report: \"// comment\" after values",
         "QSL service report\r\n<ADIF_VER:5>3.1.4\r\n<EOH>\r\n"
         "<CALL:5>K1ABC // QSL received\r\n<QSO_DATE:8>20240301\r\n<BAND:3>20m // band of the QSO\r\n"
         "<MODE:2>CW\r\n<QSL_RCVD:1>Y // QSL received\r\n<EOR>\r\n"
         "<CALL:5>K2DEF // QSL received\r\n<QSO_DATE:8>20240302\r\n<BAND:3>40m\r\n<MODE:2>CW\r\n"
         "<QSL_RCVD:1>Y // QSL received\r\n<EOR>\r\n",
         {{F("CALL", "K1ABC"), F("QSO_DATE", "20240301"), F("BAND", "20m"), F("MODE", "CW"),
           F("QSL_RCVD", "Y")},
          {F("CALL", "K2DEF"), F("QSO_DATE", "20240302"), F("BAND", "40m"), F("MODE", "CW"),
           F("QSL_RCVD", "Y")}},
         {}},
        {"values aligned in columns with padding blanks, UTF-8 counted in bytes",
         "<CALL:5>K1ABC   <NAME:7>J\xC3\xBCrgen  <QTH:8>M\xC3\xBCnchen  <EOR>\r\n"
         "<CALL:6>OK1XYZ  <NAME:5>Ren\xC3\xA9    <QTH:5>K\xC3\xB6ln     <EOR>\r\n"
         "<CALL:4>F1AB    <NAME:4>Zo\xC3\xAB     <QTH:8>Orl\xC3\xA9"
         "ans  <EOR>\r\n"
         "<CALL:5>EA2HI   <NAME:6>Mu\xC3\xB1oz   <QTH:6>C\xC3\xA1"
         "diz    <EOR>\r\n",
         {{F("CALL", "K1ABC"), F("NAME", "J\xFCrgen"), F("QTH", "M\xFCnchen")},
          {F("CALL", "OK1XYZ"), F("NAME", "Ren\xE9"), F("QTH", "K\xF6ln")},
          {F("CALL", "F1AB"), F("NAME", "Zo\xEB"),
           F("QTH", "Orl\xE9"
                    "ans")},
          {F("CALL", "EA2HI"), F("NAME", "Mu\xF1oz"),
           F("QTH", "C\xE1"
                    "diz")}},
         {}},
        {"UTF-8 counted in bytes, nothing between fields",
         "<CALL:5>K1ABC<NAME:7>J\xC3\xBCrgen<QTH:8>M\xC3\xBCnchen<EOR><CALL:5>K2DEF<NAME:5>Ren\xC3\xA9<EOR>",
         {{F("CALL", "K1ABC"), F("NAME", "J\xFCrgen"), F("QTH", "M\xFCnchen")},
          {F("CALL", "K2DEF"), F("NAME", "Ren\xE9")}},
         {}},
        {"UTF-8 counted in characters, byte-order mark, one blank between fields",
         "\xEF\xBB\xBF<CALL:5>K1ABC <NAME:6>J\xC3\xBCrgen <QTH:7>M\xC3\xBCnchen <EOR>\r\n"
         "<CALL:5>K2DEF <NAME:4>Ren\xC3\xA9 <QTH:4>K\xC3\xB6ln <EOR>\r\n",
         {{F("CALL", "K1ABC"), F("NAME", "J\xFCrgen"), F("QTH", "M\xFCnchen")},
          {F("CALL", "K2DEF"), F("NAME", "Ren\xE9"), F("QTH", "K\xF6ln")}},
         {}},
        {"UTF-8 counted in UTF-16 units, a field per line (CR LF)",
         "<CALL:5>K1ABC\r\n<COMMENT:5>73 " + kSmiley + "\r\n<EOR>\r\n<CALL:5>K2DEF\r\n<COMMENT:7>" + kSmiley +
             kSmiley + " gl\r\n<EOR>\r\n<CALL:5>K3GHI\r\n<COMMENT:6>QSL " + kSmiley + "\r\n<EOR>\r\n",
         {{F("CALL", "K1ABC"), F("COMMENT", "73 ?")},
          {F("CALL", "K2DEF"), F("COMMENT", "?? gl")},
          {F("CALL", "K3GHI"), F("COMMENT", "QSL ?")}},
         {},
         {"UTF-16"}},
        {"UTF-8 counted in UTF-16 units, one blank after each value",
         "<CALL:5>K1ABC <COMMENT:5>73 " + kSmiley + " <EOR>\r\n<CALL:5>K2DEF <COMMENT:7>" + kSmiley +
             kSmiley + " gl <EOR>\r\n<CALL:5>K3GHI <COMMENT:6>QSL " + kSmiley + " <EOR>\r\n",
         {{F("CALL", "K1ABC"), F("COMMENT", "73 ?")},
          {F("CALL", "K2DEF"), F("COMMENT", "?? gl")},
          {F("CALL", "K3GHI"), F("COMMENT", "QSL ?")}},
         {},
         {"UTF-16"}},
        {"a field per line, LF, UTF-8 counted in bytes",
         "Contest "
         "log\n<ADIF_VER:5>3.1.4\n<EOH>\n<CALL:5>K1ABC\n<NAME:7>J\xC3\xBCrgen\n<RST_SENT:3>599\n<EOR>\n"
         "<CALL:5>K2DEF\n<NAME:5>Ren\xC3\xA9\n<RST_SENT:3>579\n<EOR>\n",
         {{F("CALL", "K1ABC"), F("NAME", "J\xFCrgen"), F("RST_SENT", "599")},
          {F("CALL", "K2DEF"), F("NAME", "Ren\xE9"), F("RST_SENT", "579")}},
         {}},
        {"tabs between fields, Windows-1252",
         "<CALL:5>K1ABC\t<NAME:6>J\xFCrgen\t<QTH:4>K\xF6ln\t<EOR>\r\n<CALL:5>K2DEF\t<NAME:4>Ren\xE9\t<EOR>"
         "\r\n",
         {{F("CALL", "K1ABC"), F("NAME", "J\xFCrgen"), F("QTH", "K\xF6ln")},
          {F("CALL", "K2DEF"), F("NAME", "Ren\xE9")}},
         {}},
        {"a multi-line note and '<' '>' in values, Windows-1252",
         "<CALL:5>K1ABC <COMMENT:25>line one\r\n<b>line</b> two <NAME:6>J\xFCrgen <EOR>\r\n",
         {{F("CALL", "K1ABC"), F("COMMENT", "line one\r\n<b>line</b> two"), F("NAME", "J\xFCrgen")}},
         {}},
        {"our own export as written",
         kOwnHeader + "<CALL:5>DL1AB <NAME:6>Jurgen <APP_VYRCW_HISNAME:6>J\xFCrgen <COMMENT:8>a\r\nb <c> "
                      "<EOR>\r\n<CALL:5>F1ABC <NAME:3>Zoe <APP_VYRCW_HISNAME:3>Zo\xEB <EOR>\r\n",
         {{F("CALL", "DL1AB"), F("NAME", "Jurgen"), F("APP_VYRCW_HISNAME", "J\xFCrgen"),
           F("COMMENT", "a\r\nb <c>")},
          {F("CALL", "F1ABC"), F("NAME", "Zoe"), F("APP_VYRCW_HISNAME", "Zo\xEB")}},
         {}},
        {"tag text in most values, one ending in a line end: the counts that pass it show the blank before tags",
         "<QTH:19>Q<CALL:3>Q<CALL:3>x <COMMENT:19>Q<CALL:3>Q<CALL:3>y <NOTES:13>Q<CALL:3>\xE2\x82\xAC\n <EOR>\n"
         "<CALL:5>K1ABC <EOR>\n",
         {{F("QTH", "Q<CALL:3>Q<CALL:3>x"), F("COMMENT", "Q<CALL:3>Q<CALL:3>y"), F("NOTES", "Q<CALL:3>\x80\n")},
          {F("CALL", "K1ABC")}},
         {}},
        {"tab-separated, UTF-8 counted in characters: emoji, then tag text the byte count stops short of",
         "<NAME:6>J\xC3\xBCrgen\t<COMMENT:12>" + kSmiley + kSmiley + kSmiley + "Q<CALL:3>\t<CALL:5>K1ABC\t<EOR>\n"
         "<CALL:5>K2DEF\t<QTH:4>K\xC3\xB6ln\t<EOR>\n",
         {{F("NAME", "J\xFCrgen"), F("COMMENT", "???Q<CALL:3>"), F("CALL", "K1ABC")},
          {F("CALL", "K2DEF"), F("QTH", "K\xF6ln")}},
         {}},
        {"a field per line, UTF-8 counted in bytes: one value shows the unit of one that ends in a line end",
         "<NOTES:5>ok\xC3\x80\n\n<MY_CITY:9>\xC3\xA9""DL1ABCx\n<EOR>\n",
         {{F("NOTES", "ok\xC0\n"), F("MY_CITY", "\xE9""DL1ABCx")}},
         {}},

        // Small ones.
        {"a value holding <EOR>, its length one short: the record it splits off is named",
         "<CALL:5>K1ABC <COMMENT:15>QRV <EOR> 20m CW <NAME:6>Walter <EOR>\r\n<CALL:5>K2DEF <EOR>\r\n",
         {{F("CALL", "K1ABC"), Either("COMMENT", "QRV", "QRV ")},
          {F("NAME", "Walter")},
          {F("CALL", "K2DEF")}},
         {{1, "COMMENT"}, {2, ""}}},
        {"our own file, also valid UTF-8: the guess names the file's own letters",
         kOwnHeader + "<CALL:5>F1ABC <NAME:4>Rene <APP_VYRCW_HISNAME:5>Ren\xC3\xA9 <EOR>\r\n",
         {{F("CALL", "F1ABC"), F("NAME", "Rene"), F("APP_VYRCW_HISNAME", "Ren\xC3\xA9")}},
         {},
         {"\xC3\xA9"},
         {"\xC3\xBC"}},

        // What the reader already names stays named.
        {"a length shorter than its text",
         "<CALL:5>K1ABC <NAME:3>Walter <EOR>\r\n",
         {{F("CALL", "K1ABC"), F("NAME", "Wal")}},
         {{1, "NAME", {"Wal", "ter"}}}},
    };
    // The line-end cases again with LF, where the file stays as it was.
    for (const char *what :
         {"\"Walter Smith\" edited to \"Walter\", its length left: 12 bytes reach over <EOR>",
          "a length that reaches over a field tag and its value",
          "Cyrillic, bytes one short, read as characters it ends just after <eor>",
          "a length one over takes the blank after the call"}) {
        // Finds the row by its full text, so the strings above must equal the `what` of the table
        // to the letter.
        for (size_t i = 0; i < cases.size(); ++i)
            if (cases[i].what == what) {
                // A copy, not a reference: push_back may move the whole vector to new memory,
                // which would leave a reference into it dangling.
                TCase lf = cases[i];
                // The counts still hold in these four rows, because none of their lengths reaches
                // over a line end: the longest stop at <EOR>, at the QTH value or at the blank
                // after the call.
                lf.adi = Lf(lf.adi);
                // Sets the twin apart in messages. The test name may be cut before this suffix and
                // relies on the row number instead.
                lf.what += " (LF)";
                cases.push_back(lf);
                // The vector has just grown, so the search ends here instead of running on into
                // the added rows.
                break;
            }
    }
    return cases;
}

// Makes line ends and tabs visible in failure messages, where a value that gained one would look
// the same as one that did not. Other bytes pass unchanged, accents included, so this is for
// display and no comparison uses it.
std::string Show(const std::string &s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += static_cast<char>(c);
    }
    return out;
}

// Starts each issue with a line break, so that the result can be streamed straight after a
// message; without issues it adds nothing.
std::string IssueList(const TAdifFile &f)
{
    std::string s;
    for (const TAdifIssue &i : f.issues)
        s += "\n  record " + std::to_string(i.record) + ", " + i.field + ": " + Show(i.problem);
    return s;
}

// The record as the table wants it, with the value or its other reading.
TAdifRecord Wanted(const std::vector<TWant> &want, const TWant *other = nullptr)
{
    TAdifRecord r;
    // The choice goes by address, not by name or content: `other` must point into this same
    // `want`, and a pointer to a copy would change nothing. With the default null pointer no field
    // matches and all get their first value.
    for (const TWant &w : want)
        r.fields.push_back({w.name, &w == other ? w.also : w.value});
    return r;
}

// The log's columns of the wanted record: each column's value, and the
// other value a named field may give it.
struct TWantedCells {
    // What the columns hold when every field has its first reading.
    TQsoCells cells;
    // Keyed by column number, and filled only for columns that really differ between the two
    // readings.
    std::map<int, std::string> also;
};

// Expresses the wanted fields in columns by way of QsoFromAdif, so the table need not know which
// field feeds which column or how a value is converted on the way.
TWantedCells WantedCells(const std::vector<TWant> &want)
{
    TWantedCells w{QsoFromAdif(Wanted(want)), {}};
    for (const TWant &f : want) {
        if (!f.hasAlso)
            continue;
        // Switches one field at a time to its second reading and maps the whole record again,
        // because the effect on the columns is known only after the mapping.
        const TQsoCells other = QsoFromAdif(Wanted(want, &f));
        // Column 0 is left out here and in the other column loops. Where both readings end in the
        // same cell, nothing is entered and the cell stays strict. A column holds one alternative:
        // if two fields of a record changed the same column, the later would replace the earlier.
        for (int c = 1; c < kLogColumnCount; ++c)
            if (other.value[c] != w.cells.value[c])
                w.also[c] = other.value[c];
    }
    return w;
}

// Accepts the first reading or, for a column with an entry in `also`, the second. The rest of the
// record is still compared strictly, so one doubtful field does not loosen the others.
bool CellIs(const TWantedCells &w, int column, const std::string &got)
{
    // A column that no wanted field sets must be empty. This is what catches text that has strayed
    // into a column the file never mentioned.
    const std::string want = w.cells.set[column] ? w.cells.value[column] : std::string();
    const auto also = w.also.find(column);
    return got == want || (also != w.also.end() && got == also->second);
}

// Serves both the table (TEST_P) and the big log (TEST_F). Only the table test may call GetParam,
// since the other runs without a parameter. The checks are void members because the ASSERT macros
// return from the function they stand in.
class AdifValueEndTest : public LogDbTest, public ::testing::WithParamInterface<TCase> {
protected:
    void SetUp() override
    {
        // This override hides the base version, so it is called by hand, and before the database
        // is opened.
        LogDbTest::SetUp();
        OpenDb();
    }

    // The reader: records, values, and the issues by record and field.
    void CheckReader(const TCase &c)
    {
        SCOPED_TRACE("reader");
        // The encoding is judged from the whole file first and then handed to the reader, since a
        // single value can look like UTF-8 by chance.
        const TAdifFile f = ReadAdi(c.adi, AdifEncodingOf(c.adi));
        // Has to be an ASSERT: the loop below indexes both lists by the same number. A merged or
        // split QSO shows up here first, together with the issues the reader gave.
        ASSERT_EQ(f.records.size(), c.records.size()) << IssueList(f);
        for (size_t r = 0; r < c.records.size(); ++r) {
            const TAdifRecord &got = f.records[r];
            // Catches a field too many, for example one made from tag text inside a value; the
            // loop below asks only for the wanted names and would not notice it.
            EXPECT_EQ(got.fields.size(), c.records[r].size()) << "record " << r + 1 << IssueList(f);
            for (const TWant &w : c.records[r]) {
                // A field that is missing gives a null pointer, which must end the check before
                // the value is read through it.
                const std::string *v = got.Find(w.name);
                ASSERT_NE(v, nullptr) << "record " << r + 1 << " " << w.name << IssueList(f);
                EXPECT_TRUE(*v == w.value || (w.hasAlso && *v == w.also))
                    << "record " << r + 1 << " " << w.name << ": \"" << Show(*v) << "\" instead of \""
                    << Show(w.value) << "\"" << IssueList(f);
            }
        }
        if (c.named.empty()) {
            // Holds for the rows that want a remark in the report too: "UTF-16" or "value by
            // value" is no issue of the reader.
            EXPECT_EQ(f.issueCount, 0) << IssueList(f);
        }
        for (const TNamed &n : c.named) {
            const TAdifIssue *line = nullptr;
            // Runs to the end, so with several issues for one field the last one is examined. An
            // empty field name matches whatever issue the record has.
            for (const TAdifIssue &i : f.issues)
                if (i.record == n.record && (n.field.empty() || i.field == n.field))
                    line = &i;
            ASSERT_NE(line, nullptr) << "record " << n.record << ", " << n.field << " is not named"
                                     << IssueList(f);
            for (const std::string &text : n.says)
                EXPECT_NE(line->problem.find(text), std::string::npos)
                    << "the line of record " << n.record << ", " << n.field << " lacks \"" << Show(text)
                    << "\": " << Show(line->problem);
        }
    }

    // adif2csv as the program runs it, then the import into a new log.
    void CheckConverterAndLog(const TCase &c, int index)
    {
        SCOPED_TRACE("adif2csv");
        // Each index has its own folder, as the converter derives the paths of its output files
        // from that of the input.
        const std::string folder = tmp.file("case" + std::to_string(index));
        std::filesystem::create_directories(folder);
        const std::string adi = folder + "/log.adi";
        writeFile(adi, c.adi);
        std::ostringstream out, err;
        // Named values do not make the conversion fail: the result must be kConvOk for the damaged
        // files as well as for the valid ones.
        ASSERT_EQ(Adif2Csv(adi, out, err), kConvOk) << err.str();
        const std::string report = readFile(Adif2CsvReportPath(adi));
        // The count file is the bare number and CR LF, for instance "2\r\n" for two records. The
        // report is printed on a mismatch because it tells which record was split or merged.
        EXPECT_EQ(readFile(Adif2CsvCountPath(adi)), std::to_string(c.records.size()) + "\r\n") << report;

        std::vector<std::string> reportLines;
        std::istringstream in(report);
        for (std::string line; std::getline(in, line);)
            reportLines.push_back(line);
        if (c.named.empty()) {
            // A valid file may have remarks but not this heading.
            EXPECT_EQ(report.find("Problems:"), std::string::npos) << Show(report);
        }
        for (const TNamed &n : c.named) {
            // Gives "Record 1, NAME:" for a field and plain "Record 2" when any line of the record
            // will do.
            const std::string start = "Record " + std::to_string(n.record) +
                                      (n.field.empty() ? std::string() : ", " + n.field + ":");
            const std::string *line = nullptr;
            // The match must be at the start of the line, as another line could quote the same
            // words. Without a field, the next character has to be a comma or a colon, or "Record
            // 2" would also accept a line about record 20.
            for (const std::string &l : reportLines)
                if (l.rfind(start, 0) == 0 &&
                    (!n.field.empty() ||
                     (l.size() > start.size() && (l[start.size()] == ',' || l[start.size()] == ':'))))
                    line = &l;
            ASSERT_NE(line, nullptr) << start << " is not in the report:\n" << Show(report);
            for (const std::string &text : n.says) {
                // The report keeps a line on one line: line ends inside a
                // value are shown as blanks.
                std::string shown = text;
                // The cast matters where char is signed: "\xFC" would be negative, count as less
                // than 0x20 and be blanked along with the line ends. Each control character
                // becomes one blank, so CR LF is looked for as two.
                for (char &ch : shown)
                    if (static_cast<unsigned char>(ch) < 0x20)
                        ch = ' ';
                EXPECT_NE(line->find(shown), std::string::npos) << *line;
            }
        }
        for (const std::string &text : c.reportSays)
            EXPECT_NE(report.find(text), std::string::npos) << "no line holds \"" << text << "\":\n"
                                                            << Show(report);
        for (const std::string &text : c.reportLacks)
            EXPECT_EQ(report.find(text), std::string::npos) << "a line holds \"" << text << "\":\n"
                                                            << Show(report);

        // Worked out once and used twice, for the import file and for the rows of the log.
        std::vector<TWantedCells> wanted;
        for (const auto &r : c.records)
            wanted.push_back(WantedCells(r));
        const std::string csv = readFile(Adif2CsvImportPath(adi));
        TCsvReader reader(csv, '|');
        std::vector<std::string> header, values;
        // The first line names the columns, and the values below are assigned by these names and
        // not by a fixed order.
        ASSERT_TRUE(reader.Next(header));
        for (size_t r = 0; r < wanted.size(); ++r) {
            ASSERT_TRUE(reader.Next(values)) << "line " << r + 2 << " missing:\n" << Show(csv);
            ASSERT_EQ(values.size(), header.size());
            // Notes which columns the import file has, so that the absent ones can be checked
            // afterwards.
            std::vector<bool> seen(kLogColumnCount);
            for (size_t i = 0; i < header.size(); ++i) {
                const int col = LogColumnIndex(header[i]);
                // Must stop the test, because the number is used as an index right below; a name
                // that is no column of the log must not get that far.
                ASSERT_GT(col, 0) << header[i];
                seen[col] = true;
                EXPECT_TRUE(CellIs(wanted[r], col, values[i]))
                    << "record " << r + 1 << " " << header[i] << ": \"" << Show(values[i]) << "\"";
            }
            // A column may be missing from the import file only if the record wants it empty.
            // Without this loop, a value whose column was never written would go unnoticed.
            for (int col = 1; col < kLogColumnCount; ++col) {
                if (!seen[col]) {
                    EXPECT_TRUE(CellIs(wanted[r], col, ""))
                        << "record " << r + 1 << " " << kLogColumns[col] << " lost";
                }
            }
        }
        // All wanted records are used up here, so a further line means a QSO was split.
        EXPECT_FALSE(reader.Next(values)) << "more lines than records:\n" << Show(csv);

        // The trace above is still in scope, so failures from here on show both labels; this one
        // marks the import as the stage.
        SCOPED_TRACE("the log");
        ASSERT_EQ(gesLog.CreateLog("case" + std::to_string(index), "desc", "me"), 0);
        // Must be read right after CreateLog, before the import inserts rows of its own.
        const int logId = static_cast<int>(db.LastInsertId());
        TGesLog::TImportSummary sum;
        ASSERT_EQ(gesLog.ImportCsv(Adif2CsvImportPath(adi), logId, &sum), 0) << sum.firstProblem;
        // Checked beside the result of ImportCsv, so that a refused line is reported with its
        // reason before the row count fails.
        EXPECT_EQ(sum.refused, 0) << sum.firstProblem;
        const std::vector<vyrtest::TQsoRow> rows = vyrtest::ReadLog(db, logId);
        // Guards the indexing below. The rows are matched to the records by position, so the log
        // must give them back in the order of the file.
        ASSERT_EQ(rows.size(), wanted.size());
        for (size_t r = 0; r < rows.size(); ++r)
            for (int col = 1; col < kLogColumnCount; ++col)
                EXPECT_TRUE(CellIs(wanted[r], col, rows[r][col]))
                    << "QSO " << r + 1 << " " << kLogColumns[col] << ": \"" << Show(rows[r][col]) << "\"";
    }

    // Runs both stages even when the first fails: an ASSERT in CheckReader only leaves
    // CheckReader. One run therefore shows whether the reader and the program disagree with the
    // table in the same way.
    void Check(const TCase &c, int index)
    {
        SCOPED_TRACE(c.what);
        // Puts the start of the file into every failure message. The cut at 600 bytes keeps it
        // readable, and a shorter file is shown whole.
        SCOPED_TRACE(Show(c.adi.substr(0, 600)));
        CheckReader(c);
        CheckConverterAndLog(c, index);
    }

    // adif2csv and the import of a big file: one problem line, naming the
    // edited value, and every value of every QSO as written.
    void CheckBigLog(const std::string &adi, const std::vector<TAdifRecord> &records, long editedRecord,
                     const std::string &editedField)
    {
        const std::string path = tmp.file("big.adi");
        writeFile(path, adi);
        std::ostringstream out, err;
        ASSERT_EQ(Adif2Csv(path, out, err), kConvOk) << err.str();
        const std::string report = readFile(Adif2CsvReportPath(path));
        std::vector<std::string> problems;
        std::istringstream in(report);
        // True while the loop is between the "Problems:" heading and the "Import file:" line.
        bool listed = false;
        for (std::string line; std::getline(in, line);) {
            // Switched off before the line is stored and switched on after, so neither of the two
            // marker lines is counted. Everything between them is, which makes the size below the
            // exact number of listed problems.
            if (line.rfind("Import file:", 0) == 0)
                listed = false;
            if (listed)
                problems.push_back(line);
            listed = listed || line.rfind("Problems:", 0) == 0;
        }
        // An expectation of exactly one: if the edited length made the reader doubt the unit of
        // the whole file, thousands of values would be named. The report is cut so that such a
        // failure does not flood the output.
        EXPECT_EQ(problems.size(), 1u) << Show(report.substr(0, 3000));
        // The size check above lets the test go on, so an empty list has to be caught before its
        // first element is read.
        if (!problems.empty()) {
            EXPECT_EQ(
                problems[0].rfind("Record " + std::to_string(editedRecord) + ", " + editedField + ":", 0), 0u)
                << problems[0];
        }

        // Both layouts are imported into the same database within one test, hence a new log name
        // each time: "big1", then "big2".
        ASSERT_EQ(gesLog.CreateLog("big" + std::to_string(++logs), "desc", "me"), 0);
        const int logId = static_cast<int>(db.LastInsertId());
        TGesLog::TImportSummary sum;
        ASSERT_EQ(gesLog.ImportCsv(Adif2CsvImportPath(path), logId, &sum), 0) << sum.firstProblem;
        const std::vector<vyrtest::TQsoRow> back = vyrtest::ReadLog(db, logId);
        ASSERT_EQ(back.size(), records.size());
        // Ends the comparison after about ten differences, as one wrong decision about the file
        // could spoil every QSO. The limit is tested between QSOs, so the columns of the last one
        // are still finished.
        int differences = 0;
        for (size_t i = 0; i < records.size() && differences < 10; ++i) {
            // The records hold the values as they were before the length was edited. No second
            // reading is allowed here: the edited value too must arrive whole.
            const TQsoCells want = QsoFromAdif(records[i]);
            for (int c = 1; c < kLogColumnCount; ++c)
                if (back[i][c] != (want.set[c] ? want.value[c] : std::string())) {
                    ++differences;
                    ADD_FAILURE() << "QSO " << i + 1 << " " << kLogColumns[c] << ": \"" << Show(back[i][c])
                                  << "\" instead of \"" << Show(want.value[c]) << "\"";
                }
        }
    }

    // Number of logs made by CheckBigLog in this test, used for their names.
    int logs = 0;
};

TEST_P(AdifValueEndTest, EveryValueIsWholeOrNamedAndNoQsoIsMergedOrLost)
{
    // Each row is a test of its own, so the same index does for all of them.
    Check(GetParam(), 0);
}

// A log of another program in UTF-8, lengths in bytes, one blank (or a
// line end) after each value, with one length set by hand to its character
// count: that value is read whole and named, and no other value of the
// file changes (none gains the blank or line end after it), in the report
// and in the log.
TEST_F(AdifValueEndTest, OneLengthCountedInCharactersChangesNoOtherValueOfABigLog)
{
    // The sanitizer builds are much slower, so they get a smaller log. The edit lies past the
    // middle in either case, from record 1001 or 25001 on, with plenty of correctly counted values
    // on both sides.
    const int count = vyrtest::kUnderSanitizer ? 2000 : 50000;
    // Written in Windows-1252, where the size of a string is its number of characters. Mixed with
    // plain names, for which both counts agree and which say nothing about the unit.
    const char *names[] = {"J\xFCrgen", "Ren\xE9", "Zo\xEB", "G\xF6khan", "Fran\xE7ois", "Walter", "\xC5sa"};
    // Octal escapes: a hex escape would take the letters after it.
    const char *places[] = {"M\xFCnchen", "K\xF6ln", "Orl\351ans", "Paris", "Z\xFCrich", "C\341diz"};
    // The empty string stands for a QSO without the field, so the records do not all have the same
    // number of fields.
    const char *comments[] = {"tnx fer QSO", "73 gl", "", "r\351ception 559"};
    struct Layout {
        const char *what;
        std::string afterValue;
        std::string afterRecord;
    };
    // The layouts differ in what a length that is too long would take in: a blank in one, a line
    // end in the other.
    const Layout layouts[] = {{"one blank between fields", " ", "\r\n"}, {"a field per line", "\n", "\n"}};
    for (const Layout &layout : layouts) {
        SCOPED_TRACE(layout.what);
        // A fixed seed, set anew for each layout: both get the same records, and a failure can be
        // repeated. The raw numbers of mt19937 are the same on every platform, which the standard
        // distributions do not promise.
        std::mt19937 rng(5050);
        std::vector<TAdifRecord> records;
        std::string adi;
        long editedRecord = 0;
        std::string editedField;
        size_t editedAt = 0, editedDigits = 0, editedChars = 0;
        for (int i = 0; i < count; ++i) {
            TAdifRecord r;
            // The elements of a braced list are evaluated from left to right, so the name is
            // always drawn before the town and the sequence stays the same. The number in the call
            // stays within 10000 to 99999, and with at most 50000 QSOs no call repeats.
            r.fields = {{"CALL", "Q" + std::to_string(10000 + i % 90000)},
                        {"QSO_DATE", "20240301"},
                        {"NAME", names[rng() % std::size(names)]},
                        {"QTH", places[rng() % std::size(places)]},
                        {"RST_SENT", "599"}};
            if (const char *comment = comments[rng() % std::size(comments)]; *comment)
                r.fields.push_back({"COMMENT", comment});
            for (const TAdifField &f : r.fields) {
                const std::string utf8 = vyr::cp1252ToUtf8(f.value);
                adi += "<" + f.name + ":";
                // The first value past the middle whose two counts differ.
                if (editedRecord == 0 && i >= count / 2 && utf8.size() != f.value.size()) {
                    // Counted from 1, which leaves 0 to mean that no value has been chosen yet.
                    editedRecord = i + 1;
                    editedField = f.name;
                    // The text now ends in "<NAME:" or the like, so this is the position of the
                    // first digit of the length about to be added.
                    editedAt = adi.size();
                    editedDigits = std::to_string(utf8.size()).size();
                    // For "J\xFCrgen" the file gets 7, its bytes in UTF-8, and this keeps 6, the
                    // length that is put in later.
                    editedChars = f.value.size();
                }
                // Every length is written in bytes at first, the chosen one too; the edit follows
                // when the file is complete.
                adi += std::to_string(utf8.size()) + ">" + utf8 + layout.afterValue;
            }
            adi += "<EOR>" + layout.afterRecord;
            records.push_back(std::move(r));
        }
        // Without an edited value the big log would be an ordinary valid file and the test would
        // prove nothing.
        ASSERT_NE(editedRecord, 0);
        // Replaces the digits alone and leaves the value as it is. The old number of digits is
        // needed because the new one may be shorter, as from 10 to 9. Only one edit is made, so no
        // stored position has to be moved.
        adi.replace(editedAt, editedDigits, std::to_string(editedChars));
        CheckBigLog(adi, records, editedRecord, editedField);
    }
}

// "Walter Smith" edited to "Walter", its length left: 12 bytes reach over
// <EOR> -> c00_WalterSmithEditedToWalterItsLengthLeft
std::string CaseName(const ::testing::TestParamInfo<TCase> &info)
{
    // Room for the "c", up to five digits, the underscore and the closing zero.
    char number[8];
    // The number keeps the names unique, which GoogleTest demands: a row and its LF twin can agree
    // in all the text that fits.
    std::snprintf(number, sizeof number, "c%02zu_", info.index);
    std::string name = number;
    // Set after each character that is left out, so the next word starts with a capital and stays
    // readable without blanks.
    bool upper = true;
    for (char ch : info.param.what) {
        // GoogleTest takes only ASCII letters, digits and underscores in these names. The test
        // against 0x80 shuts out accented letters that isalnum may accept in some locales.
        if (std::isalnum(static_cast<unsigned char>(ch)) && static_cast<unsigned char>(ch) < 0x80) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
            upper = false;
        } else {
            upper = true;
        }
        // The limit includes the "c00_" in front, so 44 characters of the text fit, and a long one
        // is cut in the middle of a word.
        if (name.size() >= 48)
            break;
    }
    return name;
}

// A single row can be run with a filter on its name, which is Table/AdifValueEndTest, the name of
// the test and then what CaseName returns.
INSTANTIATE_TEST_SUITE_P(Table, AdifValueEndTest, ::testing::ValuesIn(Cases()), CaseName);

} // namespace
