#include "logbook/Adif.h"
#include "logbook/AdifMap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

namespace {

using namespace std::string_literals;

std::string Fields(const TAdifRecord &r)
{
    std::string s;
    for (const auto &f : r.fields)
        s += f.name + "=" + f.value + ";";
    return s;
}

struct ReadCase {
    const char *what;
    std::string input;
    size_t records;
    std::string firstRecord; // fields of record 1, "" when none
    size_t minIssues;
};

TEST(AdifReader, ReadsWellFormedAndMalformedFiles)
{
    const ReadCase cases[] = {
        // success cases
        {"no header, two records", "<CALL:4>Q1AB<EOR><call:3>Q2C <eor>", 2, "CALL=Q1AB;", 0},
        {"header with fields, lower-case tags", "Made by hand\r\n<adif_ver:5>3.1.4<eoh>\r\n<Call:4>Q1AB<eor>", 1,
         "CALL=Q1AB;", 0},
        {"type indicator, any order, unknown field", "<FREQ:5:N>7.030<MY_FOO:2>xy<CALL:2>Q1<EOR>", 1,
         "FREQ=7.030;MY_FOO=xy;CALL=Q1;", 0},
        {"a '<' and '>' inside a value", "<COMMENT:7><b>a<>x<EOR>", 1, "COMMENT=<b>a<>x;", 0},
        {"zero length", "<NAME:0><CALL:1>Q<EOR>", 1, "NAME=;CALL=Q;", 0},
        {"leading zeros in a length", "<CALL:0003>Q1A<EOR>", 1, "CALL=Q1A;", 0},
        {"an <EOR> inside a value is data", "<COMMENT:5><EOR><EOR>", 1, "COMMENT=<EOR>;", 0},
        // failure cases: reported, never a crash
        {"empty length", "<CALL:>Q1<CALL:2>Q2<EOR>", 1, "CALL=Q2;", 1},
        {"negative length", "<CALL:-1>Q1<EOR>", 0, "", 1},
        {"huge length", "<CALL:99999999999999999999>Q1<EOR>", 0, "", 1},
        {"length past the end", "<CALL:5>AB<EOF>", 0, "", 1},
        {"unclosed tag", "<CALL:2>Q1<EOR><CALL:2", 1, "CALL=Q1;", 1},
        {"no <EOH> after a header", "header text <CALL:2>Q1<EOR>", 0, "", 1},
        {"fields without <EOR> at the end", "<CALL:2>Q1<EOR><CALL:2>Q2", 1, "CALL=Q1;", 1},
        {"duplicate field: last wins", "<CALL:2>Q1<CALL:2>Q2<EOR>", 1, "CALL=Q2;", 1},
        {"tag without a length", "<CALL>Q1<EOR>", 0, "", 1},
        {"bad name", "<C L:2>Q1<EOR>", 0, "", 1},
        {"NUL bytes", "<CALL:3>Q\0A<EOR>\0\0<"s, 1, "CALL=Q\0A;"s, 1},
        {"stray '<' before a tag", "<<CALL:2>Q1<EOR>", 1, "CALL=Q1;", 1},
    };
    for (const ReadCase &c : cases) {
        TAdifFile f = ReadAdi(c.input);
        EXPECT_EQ(f.records.size(), c.records) << c.what;
        if (!c.firstRecord.empty() && !f.records.empty()) {
            EXPECT_EQ(Fields(f.records[0]), c.firstRecord) << c.what;
        }
        EXPECT_GE(f.issues.size(), c.minIssues) << c.what;
        if (c.minIssues == 0 && !f.issues.empty()) {
            ADD_FAILURE() << c.what << ": " << f.issues[0].problem;
        }
    }
}

TEST(AdifReader, Utf8FilesAreConvertedAndCharacterCountsAccepted)
{
    // "é" is two bytes in UTF-8: a writer that counted bytes says 5, one
    // that counted characters says 4; both read as the same name.
    TAdifFile bytesCounted = ReadAdi("<NAME:5>Ren\xC3\xA9<CALL:2>Q1<EOR>");
    ASSERT_EQ(bytesCounted.records.size(), 1u);
    EXPECT_TRUE(bytesCounted.utf8);
    EXPECT_EQ(*bytesCounted.records[0].Find("NAME"), "Ren\xE9");
    TAdifFile charsCounted = ReadAdi("<NAME:4>Ren\xC3\xA9<CALL:2>Q1<EOR>");
    ASSERT_EQ(charsCounted.records.size(), 1u);
    EXPECT_EQ(*charsCounted.records[0].Find("NAME"), "Ren\xE9");
    EXPECT_EQ(*charsCounted.records[0].Find("CALL"), "Q1");
    // A Windows-1252 file stays as it is.
    TAdifFile cp = ReadAdi("<NAME:4>Ren\xE9<EOR>");
    EXPECT_FALSE(cp.utf8);
    EXPECT_EQ(*cp.records[0].Find("NAME"), "Ren\xE9");
}

// Seeded mutations of a valid file: truncations, huge and negative
// lengths, binary bytes. Nothing may crash (ASan/UBSan builds run this
// too), every run ends, and no more records come out than <EOR> tags.
TEST(AdifReader, SurvivesSeededFuzzing)
{
    const std::string valid = "Exported\r\n<ADIF_VER:5>3.1.4<EOH>\r\n"
                              "<CALL:5>Q1ABC <QSO_DATE:8>20190304 <TIME_ON:4>1207 <COMMENT:9>Nice; \"x\" <EOR>\r\n"
                              "<CALL:4>Q2XY <FREQ:6>14.025 <APP_VYRCW_QSONR:2>17 <EOR>\r\n";
    const char *inserts[] = {"<",  ">",    ":",         "<CALL:",   "99999999999999999999", "-1", "<EOR>",
                             "<EOH>", "\0", "\xFF\xFE", "<X:1048577>", ":S>",                "\xC3",  "<A:0>"};
    const std::uint32_t seed = 20190304;
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4000; ++i) {
        std::string s = valid;
        const int edits = 1 + static_cast<int>(rng() % 6);
        for (int e = 0; e < edits && !s.empty(); ++e) {
            size_t at = rng() % s.size();
            switch (rng() % 4) {
            case 0: s.resize(at); break;
            case 1: s[at] = static_cast<char>(rng() & 0xFF); break;
            case 2: s.insert(at, inserts[rng() % std::size(inserts)]); break;
            default: s.erase(at, 1 + rng() % 8); break;
            }
        }
        TAdifFile f = ReadAdi(s);
        std::string up = s;
        for (char &ch : up)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        size_t eors = 0;
        for (size_t p = 0; (p = up.find("<EOR>", p)) != std::string::npos; ++p)
            ++eors;
        ASSERT_LE(f.records.size(), eors + 1) << "case " << i;
    }
    // 10 MB without a tag, and a file of only '<'.
    EXPECT_EQ(ReadAdi(std::string(10 << 20, 'x')).records.size(), 0u);
    EXPECT_EQ(ReadAdi(std::string(100000, '<')).records.size(), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(AdifMap, StandardFieldsForOtherProgramsAndOurFieldsWhereThoseFallShort)
{
    std::array<std::string, kLogColumnCount> row;
    row[LogColumnIndex("QsoNr")] = "12";
    row[LogColumnIndex("QsoFreq")] = "  80 m (3.5Mhz)";
    row[LogColumnIndex("Mode")] = "A1A";
    row[LogColumnIndex("QsoStartD")] = "04/03/2019 12:07";
    row[LogColumnIndex("QsoStartT")] = "04/03/2019 12:07";
    row[LogColumnIndex("HisCall")] = "Q1ABC";
    row[LogColumnIndex("HisName")] = "Ren\xE9";
    row[LogColumnIndex("HisRst")] = "599";
    row[LogColumnIndex("HisQth")] = "?";
    row[LogColumnIndex("Comment")] = "line 1\r\nline 2";
    TAdifRecord rec;
    rec.fields = QsoToAdif(row);
    auto has = [&](const char *name, const std::string &value) {
        const std::string *v = rec.Find(name);
        return v && *v == value;
    };
    EXPECT_TRUE(has("QSO_DATE", "20190304"));
    EXPECT_TRUE(has("TIME_ON", "1207"));
    EXPECT_TRUE(has("MODE", "CW"));
    EXPECT_TRUE(has("BAND", "80m"));
    EXPECT_TRUE(has("FREQ", "3.5"));
    EXPECT_TRUE(has("CALL", "Q1ABC"));
    EXPECT_TRUE(has("RST_SENT", "599")); // the report I gave him
    EXPECT_TRUE(has("NAME", "Rene"));
    EXPECT_TRUE(has("COMMENT", "line 1 line 2"));
    EXPECT_EQ(rec.Find("QTH"), nullptr); // "?" is no QTH
    EXPECT_TRUE(has("APP_VYRCW_QSONR", "12"));
    EXPECT_TRUE(has("APP_VYRCW_MODE", "A1A"));
    EXPECT_TRUE(has("APP_VYRCW_HISNAME", "Ren\xE9"));
    EXPECT_TRUE(has("APP_VYRCW_COMMENT", "line 1\r\nline 2"));
    EXPECT_EQ(rec.Find("APP_VYRCW_HISCALL"), nullptr); // the standard field says it all
    TQsoCells back = QsoFromAdif(rec);
    for (int c = 1; c < kLogColumnCount; ++c)
        EXPECT_EQ(back.value[c], row[c]) << kLogColumns[c];
}

TEST(AdifMap, ForeignRecordsFillTheColumnsTheyHave)
{
    TAdifFile f = ReadAdi("<call:5>Q9ZZZ<qso_date:8>20200815<time_on:6>093015<time_off:4>0945"
                          "<band:3>20m<freq:6>14.074<mode:3>FT8<rst_sent:3>-10<rst_rcvd:3>-12<notes:5>hello"
                          "<qslsdate:8>20201301<dxcc:3>227<eor>");
    ASSERT_EQ(f.records.size(), 1u);
    std::vector<std::string> unknown;
    std::vector<std::pair<std::string, std::string>> problems;
    TQsoCells q = QsoFromAdif(f.records[0], &unknown, &problems);
    EXPECT_EQ(q.value[LogColumnIndex("HisCall")], "Q9ZZZ");
    EXPECT_EQ(q.value[LogColumnIndex("QsoStartD")], "15/08/2020 09:30");
    EXPECT_EQ(q.value[LogColumnIndex("QsoEndT")], "15/08/2020 09:45");
    EXPECT_EQ(q.value[LogColumnIndex("QsoBand")], "20m");
    EXPECT_EQ(q.value[LogColumnIndex("HisRst")], "-10");
    EXPECT_EQ(q.value[LogColumnIndex("MyRst")], "-12");
    EXPECT_EQ(q.value[LogColumnIndex("Comment")], "hello");
    EXPECT_FALSE(q.set[LogColumnIndex("QslSentDate")]); // month 13
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].first, "QSLSDATE");
    EXPECT_EQ(unknown, std::vector<std::string>{"DXCC"});
}

} // namespace
