#include "logbook/Adif.h"
#include "logbook/AdifMap.h"
#include "platform/Codec1252.h"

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
        {"header starting with its first tag", "<ADIF_VER:5>3.1.4<PROGRAMID:2>XY<EOH><CALL:2>Q1<EOR>", 1, "CALL=Q1;", 0},
        {"byte-order mark, then the header's first tag", "\xEF\xBB\xBF<adif_ver:5>3.1.4\r\n<eoh>\r\n<CALL:2>Q1<EOR>", 1,
         "CALL=Q1;", 0},
        {"<EOH> inside a value is data", "<COMMENT:5><EOH><EOR>", 1, "COMMENT=<EOH>;", 0},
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
        {"<EOH> after the first record", "<CALL:2>Q1<EOR><EOH><CALL:2>Q2<EOR>", 2, "CALL=Q1;", 1},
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

// Other loggers often write the header's first tag at the very start of the
// file: its fields are the header's, not the first record's.
TEST(AdifReader, AHeaderThatStartsWithATagIsTheHeader)
{
    TAdifFile f = ReadAdi("\xEF\xBB\xBF<ADIF_VER:5>3.1.4<PROGRAMID:2>XY<EOH>\r\n<CALL:2>Q1<EOR>");
    EXPECT_TRUE(f.hasHeader);
    EXPECT_TRUE(f.headerEnded);
    ASSERT_EQ(f.headerFields.size(), 2u);
    EXPECT_EQ(f.headerFields[1].name, "PROGRAMID");
    ASSERT_EQ(f.records.size(), 1u);
    EXPECT_EQ(Fields(f.records[0]), "CALL=Q1;");
    EXPECT_EQ(f.issueCount, 0u);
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

// Writers that count characters instead of bytes (often with a byte-order
// mark): the value is read whole when the byte count cuts a character or
// stops where no tag follows, and the character count ends before a tag.
TEST(AdifReader, CharacterCountedUtf8ValuesAreReadWhole)
{
    struct Case {
        const char *what;
        std::string input;
        std::string name; // NAME as read, Windows-1252
        long charCounted;
    };
    const std::string bom = "\xEF\xBB\xBF";
    const Case cases[] = {
        {"bytes counted", "<NAME:7>J\xC3\xBCrgen<CALL:2>Q1<EOR>", "J\xFCrgen", 0},
        {"characters counted, the byte count ends on a whole character",
         bom + "<NAME:6>J\xC3\xBCrgen<CALL:2>Q1<EOR>", "J\xFCrgen", 1},
        {"characters counted, the byte count cuts a character", "<NAME:5>Ren\xC3\xA9" "e <CALL:2>Q1<EOR>",
         "Ren\xE9" "e", 1},
        {"characters counted, the last field before <EOR>", bom + "<CALL:2>Q1<NAME:6>J\xC3\xBCrgen<EOR>",
         "J\xFCrgen", 1},
        {"characters counted, blanks and a line end before the next tag",
         bom + "<NAME:6>J\xC3\xBCrgen \r\n<CALL:2>Q1 <EOR>", "J\xFCrgen", 1},
        {"characters counted, the value ends the file", bom + "<CALL:2>Q1<NAME:6>J\xC3\xBCrgen", "", 1},
        {"two values, each counted", bom + "<NAME:6>J\xC3\xBCrgen<QTH:4>K\xC3\xB6ln<CALL:2>Q1<EOR>",
         "J\xFCrgen", 2},
        {"bytes counted and text after the value: the byte count stays",
         "<NAME:7>J\xC3\xBCrgen junk<CALL:2>Q1<EOR>", "J\xFCrgen", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TAdifFile f = ReadAdi(c.input);
        EXPECT_TRUE(f.utf8);
        EXPECT_EQ(f.charCounted, c.charCounted);
        if (c.name.empty()) {
            EXPECT_TRUE(f.records.empty());
            continue;
        }
        ASSERT_EQ(f.records.size(), 1u);
        ASSERT_NE(f.records[0].Find("NAME"), nullptr);
        EXPECT_EQ(*f.records[0].Find("NAME"), c.name);
        ASSERT_NE(f.records[0].Find("CALL"), nullptr);
        EXPECT_EQ(*f.records[0].Find("CALL"), "Q1");
    }
}

// Found by fuzzing: a value whose length counts characters was cut where a
// '<' stood at the byte offset of its count ("\xC3\xBC <"), and lost a
// trailing blank per extra byte, both without a word. The count whose end
// a real tag follows is taken; where both counts end so, the file's other
// values decide, and when they do not, the one that takes in no blank
// (named when the blank is a line end); a value that both read with blanks
// is read as bytes (as writers count) and named.
TEST(AdifReader, TheCountWhoseEndARealTagFollowsIsTaken)
{
    struct Case {
        const char *what;
        std::string input;
        std::string call;   // CALL as read, Windows-1252
        long charCounted;
        std::string issue;  // the only issue, "" when none
    };
    const Case cases[] = {
        {"characters, a '<' after a blank (the finding)", "<CALL:3>\xC3\xBC <<EOR>\r\n", "\xFC <", 1, ""},
        {"characters, a '<' that begins no tag", "<CALL:4>\xC3\xBC <x<EOR>", "\xFC <x", 1, ""},
        {"bytes, a '<' that ends the value", "<CALL:4>\xC3\xBC <<EOR>", "\xFC <", 0, ""},
        {"bytes, a tag-like text after the character count: named as dropped and as a tag",
         "<CALL:2>\xC3\xBC<X>y<EOR>", "\xFC", 0,
         "Record 1, CALL: the length 2 ends before the next tag: read \"\xFC\", dropped \"<X>y\""
         "Record 1, X: a field without a length"},
        {"a trailing blank, nothing else in the file tells (the finding): the count that takes in no blank",
         "<CALL:2>\xC3\xBC <EOR>\r\n", "\xFC", 0, ""},
        {"both counts end in blanks, nothing else in the file tells", "<CALL:3>\xC3\xBC  <EOR>\r\n", "\xFC ", 0,
         "Record 1, CALL: the length 3 fits as bytes (\"\xFC \") and as characters (\"\xFC  \"); read as bytes"},
        {"a trailing blank, the file's other values count characters",
         "<NAME:6>J\xC3\xBCrgen <CALL:2>\xC3\xBC <EOR>", "\xFC ", 2, ""},
        {"a trailing blank, the file's other values count bytes",
         "<NAME:7>M\xC3\xBC\xC3\x9F" "er <CALL:2>\xC3\xBC <EOR>", "\xFC", 0, ""},
        {"a trailing LF, nothing else in the file tells: the count without it, named",
         "<CALL:2>\xC3\xBC\n  <EOR>\n", "\xFC", 0,
         "Record 1, CALL: the length 2 fits as bytes (\"\xFC\") and as characters (\"\xFC\n\"); read as bytes"},
        {"a trailing blank, values of blanks alone show the file's separator",
         "<QTH:2>  \t<NAME:2>  \t<CALL:3>\xC3\xBC \t<EOR>\r\n", "\xFC ", 0, ""},
        {"a trailing LF right before the tag: the count without it", "<CALL:2>\xC3\xBC\n<EOR>\n", "\xFC", 0, ""},
        {"a trailing line end: no count ends between its CR and LF", "<CALL:2>\xC3\xBC\r\n<EOR>\r\n", "\xFC", 0, ""},
        {"the fields of a header without text show nothing of the records' layout",
         "<ADIF_VER:5>3.1.4<EOH>\r\n<CALL:2>\xC3\xBC\t<EOR>\r\n", "\xFC", 0, ""},
        {"bytes cut a letter and no tag follows the characters either", "<CALL:1>\xC3\xBCx<EOR>", "\xFC", 1,
         "Record 1, CALL: the length 1 cuts a letter in two, and no tag follows it as characters either; read "
         "as characters: \"\xFC\", dropped \"x\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TAdifFile f = ReadAdi(c.input);
        EXPECT_TRUE(f.utf8);
        ASSERT_EQ(f.records.size(), 1u);
        ASSERT_NE(f.records[0].Find("CALL"), nullptr);
        EXPECT_EQ(*f.records[0].Find("CALL"), c.call);
        EXPECT_EQ(f.charCounted, c.charCounted);
        std::string issues;
        for (const TAdifIssue &i : f.issues)
            issues += "Record " + std::to_string(i.record) + ", " + i.field + ": " + i.problem;
        EXPECT_EQ(issues, c.issue);
    }
}

// Our own files say so by their PROGRAMID and are Windows-1252 as written;
// re-saved by an editor as UTF-8 (lengths now counting characters), with or
// without a byte-order mark, they read as UTF-8. A file that reads whole
// both ways is read the way whose values stand as our writer puts them.
TEST(AdifReader, OwnFilesReadAsWrittenOrAsReSavedInUtf8)
{
    const std::string header = "ADIF export of the log T\xE9st\r\n<ADIF_VER:5>3.1.4\r\n<PROGRAMID:5>VyrCW\r\n<EOH>\r\n";
    const std::string utf8Header = vyr::cp1252ToUtf8(header);
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char *what;
        std::string input;
        std::string name; // NAME as read
        bool utf8;
    };
    const Case cases[] = {
        {"as written", header + "<NAME:6>J\xFCrgen <CALL:2>Q1 <EOR>\r\n", "J\xFCrgen", false},
        {"as written, the values in ASCII", header + "<NAME:6>Jurgen <EOR>", "Jurgen", false},
        {"re-saved as UTF-8 (the finding)", utf8Header + "<NAME:6>J\xC3\xBCrgen <CALL:2>Q1 <EOR>\r\n", "J\xFCrgen",
         true},
        {"re-saved with a byte-order mark", bom + utf8Header + "<NAME:6>J\xC3\xBCrgen <CALL:2>Q1 <EOR>\r\n",
         "J\xFCrgen", true},
        {"a byte-order mark and lengths in bytes", bom + utf8Header + "<NAME:7>J\xC3\xBCrgen<EOR>", "J\xFCrgen", true},
        {"as written, a value the log held as the two letters \xC3\xA9", header + "<NAME:2>\xC3\xA9 <EOR>\r\n",
         "\xC3\xA9", false},
        {"re-saved, a value that ends in a blank", utf8Header + "<NAME:2>\xC3\xBC  <EOR>\r\n", "\xFC ", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AdifEncodingOf(c.input), TAdifEncoding::Cp1252);
        const TAdifFile f = ReadAdi(c.input, AdifEncodingOf(c.input));
        EXPECT_EQ(f.utf8, c.utf8);
        ASSERT_EQ(f.records.size(), 1u);
        ASSERT_NE(f.records[0].Find("NAME"), nullptr);
        EXPECT_EQ(*f.records[0].Find("NAME"), c.name);
        for (const TAdifIssue &i : f.issues)
            ADD_FAILURE() << "record " << i.record << ", " << i.field << ": " << i.problem;
        // The header's text is the log's name, in the file's letters.
        EXPECT_EQ(f.headerText.substr(0, 26), "ADIF export of the log T\xE9s") << f.headerText;
    }
    EXPECT_EQ(AdifEncodingOf("<CALL:2>Q1<EOR>"), TAdifEncoding::Auto);
}

std::string Issues(const TAdifFile &f)
{
    std::string s;
    for (const TAdifIssue &i : f.issues)
        s += "Record " + std::to_string(i.record) + ", " + i.field + ": " + i.problem + "\n";
    return s;
}

// A length that no count fits is mended where one reading fits (line ends
// an editor changed, UTF-16 units), ends at a real tag it runs over, or is
// read as it says with the text after it named: every value whole or
// named, and as many records as the file holds.
TEST(AdifReader, LengthsThatFitNoCountAreMendedOrNamed)
{
    struct Case {
        const char *what;
        std::string input;
        std::vector<std::string> records; // Fields() of each record
        std::string issues;               // Issues(), "" when none
    };
    const Case cases[] = {
        {"a length shorter than its text", "<NAME:3>Walter<CALL:2>Q1<EOR>", {"NAME=Wal;CALL=Q1;"},
         "Record 1, NAME: the length 3 ends before the next tag: read \"Wal\", dropped \"ter\"\n"},
        {"shorter, UTF-8 with a blank inside", "<NAME:4>J\xC3\xBCrgen M\xC3\xBCller <EOR>\r\n",
         {"NAME=J\xFCr;"},
         "Record 1, NAME: the length 4 ends before the next tag: read \"J\xFCr\", dropped \"gen M\xFCller\"\n"},
        {"blanks and line ends after a value drop nothing", "<NAME:6>Walter \r\n\t<CALL:2>Q1 <EOR>",
         {"NAME=Walter;CALL=Q1;"}, ""},
        {"a length in UTF-16 units", "<COMMENT:5>73 \xF0\x9F\x98\x80<CALL:2>Q1<EOR>", {"COMMENT=73 ?;CALL=Q1;"}, ""},
        {"CR LF turned into LF, two line ends", "<CALL:2>Q1 <COMMENT:7>a\nb\nc <EOR>\n<CALL:2>Q2 <EOR>\n",
         {"CALL=Q1;COMMENT=a\nb\nc;", "CALL=Q2;"},
         "Record 1, COMMENT: the length 7 fits with the line ends counted as they were before they were changed "
         "(CR LF and LF); read so: \"a\nb\nc\"\n"},
        {"CR LF turned into LF, one line end: the length still fits, one blank off",
         "<CALL:2>Q1 <COMMENT:4>a\nb <EOR>\n<CALL:2>Q2 <EOR>\n", {"CALL=Q1;COMMENT=a\nb;", "CALL=Q2;"},
         "Record 1, COMMENT: the length 4 fits with the line ends counted as they were before they were changed "
         "(CR LF and LF); read so: \"a\nb\"\n"},
        {"LF turned into CR LF", "<CALL:2>Q1 <COMMENT:5>a\r\nb\r\nc <EOR>\r\n<CALL:2>Q2 <EOR>\r\n",
         {"CALL=Q1;COMMENT=a\r\nb\r\nc;", "CALL=Q2;"},
         "Record 1, COMMENT: the length 5 fits with the line ends counted as they were before they were changed "
         "(CR LF and LF); read so: \"a\r\nb\r\nc\"\n"},
        {"a length that runs over <EOR> does not merge two records", "<NAME:9>Walter <EOR>\r\n<CALL:2>Q2 <EOR>\r\n",
         {"NAME=Walter;", "CALL=Q2;"},
         "Record 1, NAME: the length 9 runs over the tag <EOR>; read up to it: \"Walter\"\n"},
        {"a length that runs over a field", "<NAME:12>Walter <CALL:2>Q1 <EOR>", {"NAME=Walter;CALL=Q1;"},
         "Record 1, NAME: the length 12 runs over the tag <CALL:2>; read up to it: \"Walter\"\n"},
        {"a length past the end of the file keeps its record", "<CALL:2>Q1 <NAME:40>Walter <EOR>\r\n",
         {"CALL=Q1;NAME=Walter;"}, "Record 1, NAME: the length 40 runs over the tag <EOR>; read up to it: \"Walter\"\n"},
        {"a value holding an <EOR> whose length fits stays whole", "<COMMENT:11>a <EOR> b\nc <CALL:2>Q1 <EOR>",
         {"COMMENT=a <EOR> b\nc;CALL=Q1;"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TAdifFile f = ReadAdi(c.input);
        std::vector<std::string> records;
        for (const TAdifRecord &r : f.records)
            records.push_back(Fields(r));
        EXPECT_EQ(records, c.records);
        EXPECT_EQ(Issues(f), c.issues);
    }
}

// How a file's text is read: one edited value does not turn a UTF-8 file
// into Windows-1252, a file that mixes encodings is read value by value,
// and values that both counts fit take the count that keeps the layout the
// file's other values show.
TEST(AdifReader, EncodingAndCountFollowTheWholeFile)
{
    const std::string own = "ADIF export of the log Test\r\n<ADIF_VER:5>3.1.4\r\n<PROGRAMID:5>VyrCW\r\n<EOH>\r\n";
    struct Case {
        const char *what;
        std::string input;
        std::vector<std::string> records;
        std::string issues;
        bool utf8;
        bool byValue;
    };
    const Case cases[] = {
        {"our export re-saved as UTF-8, one call edited by hand",
         own + "<CALL:5>Q1ABCD <NAME:6>J\xC3\xBCrgen <EOR>\r\n<CALL:2>Q2 <QTH:3>Zo\xC3\xAB <EOR>\r\n",
         {"CALL=Q1ABC;NAME=J\xFCrgen;", "CALL=Q2;QTH=Zo\xEB;"},
         "Record 1, CALL: the length 5 ends before the next tag: read \"Q1ABC\", dropped \"D\"\n", true, false},
        {"UTF-8 and Windows-1252 records in one file",
         "<CALL:2>Q1 <NAME:7>J\xC3\xBCrgen <EOR>\r\n<CALL:2>Q2 <NAME:6>J\xFCrgen <EOR>\r\n"
         "<CALL:2>Q3 <NAME:4>Zo\xC3\xAB <EOR>\r\n",
         {"CALL=Q1;NAME=J\xFCrgen;", "CALL=Q2;NAME=J\xFCrgen;", "CALL=Q3;NAME=Zo\xEB;"}, "", false, true},
        {"bytes counted, one blank after each value, one accent per name",
         "x<EOH>\r\n<CALL:2>Q1 <NAME:7>J\xC3\xBCrgen <EOR>\r\n<CALL:2>Q2 <NAME:5>Ren\xC3\xA9 <EOR>\r\n",
         {"CALL=Q1;NAME=J\xFCrgen;", "CALL=Q2;NAME=Ren\xE9;"}, "", true, false},
        {"characters counted, two blanks after each value",
         "<CALL:2>Q1  <NAME:7>J\xC3\xBCrgen   <EOR>\r\n",
         {"CALL=Q1;NAME=J\xFCrgen ;"}, "", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TAdifFile f = ReadAdi(c.input, AdifEncodingOf(c.input));
        std::vector<std::string> records;
        for (const TAdifRecord &r : f.records)
            records.push_back(Fields(r));
        EXPECT_EQ(records, c.records);
        EXPECT_EQ(Issues(f), c.issues);
        EXPECT_EQ(f.utf8, c.utf8);
        EXPECT_EQ(f.byValue, c.byValue);
    }
    const TAdifFile mixed = ReadAdi(cases[1].input);
    EXPECT_EQ(mixed.utf8Values, 2);
    EXPECT_EQ(mixed.utf8First, 1);
    EXPECT_EQ(mixed.cp1252Values, 1);
    EXPECT_EQ(mixed.cp1252First, 2);
}

// The reader hands out one record at a time; a second reading gives the
// same records and the same report.
TEST(AdifReader, ReadsRecordByRecordAndAgain)
{
    const std::string text = "\xEF\xBB\xBFhdr<EOH><CALL:2>Q1<NAME:12>\xD0\xA1\xD0\xB5\xD1\x80\xD0\xB3\xD0\xB5\xD0\xB9"
                             "<EOR><EOR><CALL:2>Q2<NAME:2>\xC3\xA9<EOR><CALL:2>Q3";
    const TAdifFile whole = ReadAdi(text);
    TAdifReader reader(text);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        TAdifRecord r;
        std::vector<std::string> got;
        while (reader.Next(r))
            got.push_back(Fields(r));
        EXPECT_EQ(got, (std::vector<std::string>{"CALL=Q1;NAME=??????;", "CALL=Q2;NAME=\xE9;"}));
        EXPECT_EQ(reader.Info().issueCount, whole.issueCount);
        ASSERT_EQ(reader.Info().issues.size(), 2u);
        EXPECT_EQ(reader.Info().issues[0].record, 2); // the empty record, before the second
        EXPECT_EQ(reader.Info().issues[1].record, 3); // the record not closed
        EXPECT_EQ(reader.Info().unmappable, 6);
        ASSERT_EQ(reader.Info().unmappableFields.count("NAME"), 1u);
        EXPECT_EQ(reader.Info().unmappableFields.at("NAME").records, 1);
        EXPECT_EQ(reader.Info().unmappableFields.at("NAME").firstRecord, 1);
        reader.Rewind();
    }
}

// Found by fuzzing: every malformed tag was kept as an issue (2 MB of "<>"
// took 200 MB), and a run of '<' searched for '>' once per '<' to the end
// of the file.
TEST(AdifReader, MalformedTagsAreCountedPastACap)
{
    struct Case {
        const char *what;
        std::string input;
        long issues;
    };
    std::string pairs;
    for (int i = 0; i < (1 << 20); ++i)
        pairs += "<>";
    const Case cases[] = {
        {"2 MB of \"<>\"", pairs, 1 << 20},
        {"400 000 '<' then '>'", std::string(400000, '<') + ">", 400000},
        {"a few, all kept", "<><><CALL:2>Q1<EOR>", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TAdifFile f = ReadAdi(c.input);
        EXPECT_EQ(f.issueCount, c.issues);
        EXPECT_EQ(f.issues.size(), std::min<size_t>(static_cast<size_t>(c.issues), kAdifMaxIssues));
    }
}

// A record of many distinct names, and one name over and over.
TEST(AdifReader, ManyFieldsInOneRecordKeepEachNameOnce)
{
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "<F" + std::to_string(i % 3000) + ":1>" + std::to_string(i % 10);
    text += "<EOR>";
    const TAdifFile f = ReadAdi(text);
    ASSERT_EQ(f.records.size(), 1u);
    EXPECT_EQ(f.records[0].fields.size(), 3000u);
    EXPECT_EQ(f.issueCount, 2000); // each repeat, the last value kept
    EXPECT_EQ(*f.records[0].Find("F5"), "5");
    EXPECT_EQ(*f.records[0].Find("F0"), "0"); // i = 3000
}

TEST(AdifReader, ProgramIdComesFromTheWholeHeader)
{
    struct Case {
        const char *what;
        std::string input;
        std::string id;
    };
    const Case cases[] = {
        {"short header", "x <PROGRAMID:5>VyrCW<EOH><CALL:2>Q1<EOR>", "VyrCW"},
        {"header longer than 4096 bytes", std::string(5000, 'N') + "\r\n<PROGRAMID:5>VyrCW<EOH><NAME:2>\xC3\xA9<EOR>",
         "VyrCW"},
        {"lower-case tag, byte-order mark", "\xEF\xBB\xBFx<programid:3>abc<eoh>", "abc"},
        {"no header", "<PROGRAMID:5>VyrCW<CALL:2>Q1<EOR>", ""},
        {"a record field is not the header's", "x<EOH><PROGRAMID:5>VyrCW<EOR>", ""},
        {"no PROGRAMID", "x<ADIF_VER:5>3.1.4<EOH>", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AdifProgramId(c.input), c.id) << c.what;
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

// Every QSO with a call carries CALL, in ASCII: another program receives no
// QSO without a call. Our own field keeps the exact value where it differs.
TEST(AdifMap, EveryCallIsWrittenInItsAsciiForm)
{
    struct Case {
        const char *call;
        const char *adif; // CALL, null when none
        bool app;         // APP_VYRCW_HISCALL written
    };
    const Case cases[] = {
        {"Q1ABC", "Q1ABC", false},        {"??????", "??????", false},    {"?", "?", false},
        {"R3?AB", "R3?AB", false},        {"F/Q0\xC9T", "F/Q0ET", true},  {"Q1\xDF", "Q1ss", true},
        {"\xC6Q1", "AEQ1", true},         {"Q1\x80", "Q1?", true},        {"Q1\r\nAB", "Q1 AB", true},
        {"Q1\x01", "Q1?", true},          {"  ", nullptr, true},          {"", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        std::array<std::string, kLogColumnCount> row;
        row[LogColumnIndex("HisCall")] = c.call;
        row[LogColumnIndex("HisName")] = "Ann";
        TAdifRecord rec;
        rec.fields = QsoToAdif(row);
        const std::string *call = rec.Find("CALL");
        EXPECT_EQ(call != nullptr, c.adif != nullptr);
        if (call && c.adif) {
            EXPECT_EQ(*call, c.adif);
        }
        EXPECT_EQ(rec.Find("APP_VYRCW_HISCALL") != nullptr, c.app);
        EXPECT_EQ(QsoFromAdif(rec).value[LogColumnIndex("HisCall")], c.call);
    }
}

// Bands in any case go out as the standard lower-case band, and modes that
// ADIF files as submodes as MODE and SUBMODE; our own field keeps the exact
// text where the standard fields do not give it back.
TEST(AdifMap, BandsAndSubmodesAreWrittenAsTheStandardFields)
{
    struct Case {
        const char *band;
        const char *mode;
        const char *adifBand; // "" when none
        const char *adifMode;
        const char *adifSubmode;
        bool appBand;
        bool appMode;
    };
    const Case cases[] = {
        {"20M", "USB", "20m", "SSB", "USB", true, false},
        {"20m", "LSB", "20m", "SSB", "LSB", false, false},
        {"70CM", "usb", "70cm", "SSB", "USB", true, true},
        {"2 M", "FT4", "2m", "MFSK", "FT4", true, false},
        {"", "PSK31", "", "PSK", "PSK31", false, false},
        {"", "CW", "", "CW", "", false, false},
        {"", "A1A", "", "CW", "", false, true},
        {"", "SSB", "", "SSB", "", false, false},
        {"xx", "mode?", "", "", "", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.band) + " " + c.mode);
        std::array<std::string, kLogColumnCount> row;
        row[LogColumnIndex("HisCall")] = "Q1ABC";
        row[LogColumnIndex("QsoBand")] = c.band;
        row[LogColumnIndex("Mode")] = c.mode;
        TAdifRecord rec;
        rec.fields = QsoToAdif(row);
        auto value = [&](const char *name) {
            const std::string *v = rec.Find(name);
            return v ? *v : std::string();
        };
        EXPECT_EQ(value("BAND"), c.adifBand);
        EXPECT_EQ(value("MODE"), c.adifMode);
        EXPECT_EQ(value("SUBMODE"), c.adifSubmode);
        EXPECT_EQ(rec.Find("APP_VYRCW_QSOBAND") != nullptr, c.appBand);
        EXPECT_EQ(rec.Find("APP_VYRCW_MODE") != nullptr, c.appMode);
        const TQsoCells back = QsoFromAdif(rec);
        EXPECT_EQ(back.value[LogColumnIndex("QsoBand")], c.band);
        EXPECT_EQ(back.value[LogColumnIndex("Mode")], c.mode);
    }
    // Another program's submode is the mode of the log.
    TAdifFile f = ReadAdi("<CALL:2>Q1<MODE:4>MFSK<SUBMODE:3>JS8<EOR>");
    std::vector<std::string> unknown;
    TQsoCells q = QsoFromAdif(f.records[0], &unknown);
    EXPECT_EQ(q.value[LogColumnIndex("Mode")], "JS8");
    EXPECT_TRUE(unknown.empty());
}

// QSL dates are dd/mm/yyyy in the log whatever the locale, and only what
// ADIF takes as a date (from 1930 on) is written as QSLSDATE/QSLRDATE.
TEST(AdifMap, QslDatesHaveOneFormAndOnlyAdifDatesAreWritten)
{
    struct Case {
        const char *date;
        const char *adif; // "" when not written
        bool listed;      // named as no ADIF date
    };
    const Case cases[] = {
        {"02/03/2024", "20240302", false},  {"2/3/2024", "20240302", false},   {"2024-03-02", "20240302", false},
        {"02.03.2024", "20240302", false},  {"01/01/1930", "19300101", false}, {"29/02/2024", "20240229", false},
        {"01/01/1900", "", true},           {"31/12/1929", "", true},          {"30/02/2024", "", true},
        {"03/02/24", "", true},             {"soon", "", true},                {"?", "", false},
        {"", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.date);
        std::array<std::string, kLogColumnCount> row;
        row[LogColumnIndex("HisCall")] = "Q1ABC";
        row[LogColumnIndex("QslSentDate")] = c.date;
        std::vector<std::pair<std::string, std::string>> notDates;
        TAdifRecord rec;
        rec.fields = QsoToAdif(row, &notDates);
        const std::string *q = rec.Find("QSLSDATE");
        EXPECT_EQ(q ? *q : std::string(), c.adif);
        EXPECT_EQ(notDates.size(), c.listed ? 1u : 0u);
        if (c.listed && !notDates.empty()) {
            EXPECT_EQ(notDates[0].first, "QslSentDate");
            EXPECT_EQ(notDates[0].second, c.date);
        }
        // Read back, the standard field raises no problem, and the log
        // gets its value again.
        std::vector<std::pair<std::string, std::string>> problems;
        const TQsoCells back = QsoFromAdif(rec, nullptr, &problems);
        EXPECT_TRUE(problems.empty()) << problems[0].first << ": " << problems[0].second;
        EXPECT_EQ(back.value[LogColumnIndex("QslSentDate")], c.date);
    }
    TAdifFile f = ReadAdi("<CALL:2>Q1<QSLSDATE:8>20240302<QSLRDATE:8>19991231<EOR>");
    const TQsoCells q = QsoFromAdif(f.records[0]);
    EXPECT_EQ(q.value[LogColumnIndex("QslSentDate")], "02/03/2024");
    EXPECT_EQ(q.value[LogColumnIndex("QslRecvdDate")], "31/12/1999");
}

// Fields read beside the one a column keeps, and seconds the log has no
// place for, are named as dropped when they say something else.
TEST(AdifMap, DroppedKindsAreListed)
{
    struct Case {
        const char *what;
        const char *record;
        std::vector<std::string> dropped;
    };
    const Case cases[] = {
        {"NOTES beside COMMENT", "<COMMENT:2>hi<NOTES:5>hello", {"NOTES beside COMMENT"}},
        {"the same NOTES says nothing more", "<COMMENT:2>hi<NOTES:2>hi", {}},
        {"NOTES alone is the comment", "<NOTES:5>hello", {}},
        {"OPERATOR beside STATION_CALLSIGN", "<STATION_CALLSIGN:4>Q0AA<OPERATOR:4>Q0BB",
         {"OPERATOR beside STATION_CALLSIGN"}},
        {"STX beside STX_STRING", "<STX_STRING:3>001<STX:1>1", {"STX beside STX_STRING"}},
        {"seconds of both times", "<QSO_DATE:8>20200815<TIME_ON:6>093015<TIME_OFF:6>094501",
         {"seconds of TIME_ON", "seconds of TIME_OFF"}},
        {"zero seconds lose nothing", "<QSO_DATE:8>20200815<TIME_ON:6>093000", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TAdifFile f = ReadAdi(std::string("<CALL:2>Q1") + c.record + "<EOR>");
        ASSERT_EQ(f.records.size(), 1u);
        std::vector<std::string> unknown, dropped;
        QsoFromAdif(f.records[0], &unknown, nullptr, &dropped);
        EXPECT_EQ(dropped, c.dropped);
        EXPECT_TRUE(unknown.empty());
    }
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
