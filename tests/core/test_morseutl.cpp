/*
 * Tests the Morse code table, the element lengths derived from it, the timing at a given speed and
 * two text formatters. A table entry packs a character's dots and dashes into one byte, and
 * patternOf() unpacks it so that the tests can compare readable patterns. BuildMorseLengths() has
 * to run before lengths are read, which the fixture sees to. The letter and word gaps are shared
 * state, so the test that changes them puts them back.
 */
#include "core/Morseutl.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// The pattern of a table entry in dots and dashes ("" for no code, "&" for
// the error sign), read back the way the keyer reads it.
std::string patternOf(unsigned char ch)
{
    const unsigned entry = MorseCodeTable[ch];
    if (entry == 0) {
        return "";
    }
    // Has to be caught before decoding: the entry 0x01 would otherwise read as seven dots.
    if (entry == MorseErrorSign) {
        return "&";
    }
    // The lowest set bit is an end mark and not an element. The search ends only because an entry
    // of 0 has already returned.
    int stop = 0;
    while ((entry & (1u << stop)) == 0) {
        ++stop;
    }
    std::string pattern;
    // Elements run from bit 7 down to just above the mark, a set bit being a dash. For 'A', 0x60,
    // the mark is bit 5, bit 7 is clear and bit 6 is set, which gives ".-". A byte has room for
    // seven elements at most.
    for (int bit = 7; bit > stop; --bit) {
        pattern += (entry & (1u << bit)) ? '-' : '.';
    }
    return pattern;
}

class MorseUtl : public testing::Test {
protected:
    void SetUp() override { BuildMorseLengths(); }
};

} // namespace

TEST_F(MorseUtl, EncodedEntries)
{
    struct Case {
        unsigned char ch;
        unsigned char entry;
    };
    // Compares the raw bytes, so the encoding is pinned without help from patternOf(). The entry
    // 0x13 for '$' has its mark in bit 0 and so uses all seven elements.
    const Case cases[] = {{'A', 0x60}, {'E', 0x40}, {'0', 0xFC}, {'$', 0x13}, {'&', 0x01}, {'#', 0x00}};
    for (const Case &c : cases) {
        EXPECT_EQ(MorseCodeTable[c.ch], c.entry) << c.ch;
    }
}

TEST_F(MorseUtl, Patterns)
{
    struct Case {
        const char *what;
        unsigned char ch;
        const char *pattern;
    };
    // Codes above 0x7F are meant as Windows-1252. Some accented letters have a pattern of their
    // own, such as 0xE9, while others share that of the plain letter, as 0xEA does with E.
    const Case cases[] = {
        {"A", 'A', ".-"},
        {"a as A", 'a', ".-"},
        {"Q", 'Q', "--.-"},
        {"z", 'z', "--.."},
        {"figure 0", '0', "-----"},
        {"figure 9", '9', "----."},
        {"full stop", '.', ".-.-.-"},
        {"comma", ',', "--..--"},
        {"colon", ':', "---..."},
        {"question mark", '?', "..--.."},
        {"apostrophe", '\'', ".----."},
        {"hyphen", '-', "-....-"},
        {"fraction bar", '/', "-..-."},
        {"left bracket", '(', "-.--."},
        {"right bracket", ')', "-.--.-"},
        {"inverted commas", '"', ".-..-."},
        {"double hyphen", '=', "-...-"},
        {"cross", '+', ".-.-."},
        {"commercial at", '@', ".--.-."},
        {"e acute", 0xE9, "..-.."},
        {"E acute", 0xC9, "..-.."},
        {"multiplication sign as x", 0xD7, "-..-"},
        {"x", 'x', "-..-"},
        {"understood", '!', "...-."},
        {"dollar, seven elements", '$', "...-..-"},
        {"error sign", '&', "&"},
        {"end of work", '*', "...-.-"},
        {"semicolon", ';', "-.-.-."},
        {"wait", '<', ".-..."},
        {"square bracket", '[', "-.--."},
        {"curly bracket", '}', "-.--.-"},
        {"underscore", '_', "..--.-"},
        {"typographic quote", 0x93, ".----."},
        {"guillemet", 0xBB, ".----."},
        {"en dash", 0x96, "-....-"},
        {"em dash", 0x97, "-....-"},
        {"s caron", 0x9A, "..."},
        {"z caron", 0x9E, "--.."},
        {"Y diaeresis", 0x9F, "-.--"},
        {"y diaeresis", 0xFF, "-.--"},
        {"Y acute", 0xDD, "-.--"},
        {"a grave", 0xE0, ".--.-"},
        {"a ring", 0xC5, ".--.-"},
        {"a acute", 0xE1, ".-"},
        {"a diaeresis", 0xE4, ".-.-"},
        {"ae", 0xC6, ".-.-"},
        {"c cedilla", 0xE7, "-.-.."},
        {"e grave", 0xE8, ".-..-"},
        {"e circumflex", 0xEA, "."},
        {"I diaeresis", 0xCF, ".."},
        {"eth", 0xF0, "..--."},
        {"n tilde", 0xD1, "--.--"},
        {"o tilde", 0xF5, "---"},
        {"o diaeresis", 0xF6, "---."},
        {"o slash", 0xD8, "---."},
        {"u acute", 0xFA, "..-"},
        {"u diaeresis", 0xDC, "..--"},
        {"thorn", 0xFE, ".--.."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(patternOf(c.ch), c.pattern) << c.what;
    }
}

TEST_F(MorseUtl, CodesWithoutEntry)
{
    const unsigned char none[] = {0x00, 0x0A, 0x0D, 0x20, '#',  '%',  '>',  '\\', '^',  '`',  '|',
                                  '~',  0x7F, 0x80, 0x8A, 0x8C, 0x8E, 0x90, 0x95, 0x98, 0x99, 0x9B,
                                  0x9C, 0x9D, 0xA0, 0xAA, 0xAC, 0xBA, 0xBC, 0xBF, 0xDF, 0xF7, 0xFD};
    for (unsigned char ch : none) {
        EXPECT_EQ(MorseCodeTable[ch], 0) << static_cast<int>(ch);
    }
    int withEntry = 0;
    for (int code = 0; code < 256; ++code) {
        withEntry += MorseCodeTable[code] != 0;
    }
    // The other 98 codes have no entry. The same total is checked against the handwritten list in
    // WholeTableCodeByCode, so a new entry means changing both.
    EXPECT_EQ(withEntry, 158);
    // In ASCII a small letter lies 32 above its capital.
    for (int ch = 'a'; ch <= 'z'; ++ch) {
        EXPECT_EQ(MorseCodeTable[ch], MorseCodeTable[ch - 32]) << static_cast<char>(ch);
    }
}

TEST_F(MorseUtl, WholeTableCodeByCode)
{
    // Every code that has an entry, written out by hand: ITU-R M.1677-1
    // letters, figures and signs first, then the signs and accented letters
    // that share a pattern. Every code not listed has no entry.
    struct Row {
        // Held as int because the codes serve as array indexes; in a signed char 0xE9 would be
        // negative.
        std::vector<int> codes;
        const char *pattern;
    };
    const Row rows[] = {
        {{'A', 'a', 0xC1, 0xC2, 0xC3, 0xE1, 0xE2, 0xE3}, ".-"},
        {{'B', 'b'}, "-..."},
        {{'C', 'c'}, "-.-."},
        {{'D', 'd'}, "-.."},
        {{'E', 'e', 0xCA, 0xCB, 0xEA, 0xEB}, "."},
        {{'F', 'f'}, "..-."},
        {{'G', 'g'}, "--."},
        {{'H', 'h'}, "...."},
        {{'I', 'i', 0xCC, 0xCD, 0xCE, 0xCF, 0xEC, 0xED, 0xEE, 0xEF}, ".."},
        {{'J', 'j'}, ".---"},
        {{'K', 'k'}, "-.-"},
        {{'L', 'l'}, ".-.."},
        {{'M', 'm'}, "--"},
        {{'N', 'n'}, "-."},
        {{'O', 'o', 0xD2, 0xD3, 0xD4, 0xD5, 0xF2, 0xF3, 0xF4, 0xF5}, "---"},
        {{'P', 'p'}, ".--."},
        {{'Q', 'q'}, "--.-"},
        {{'R', 'r'}, ".-."},
        {{'S', 's', 0x9A}, "..."},
        {{'T', 't'}, "-"},
        {{'U', 'u', 0xD9, 0xDA, 0xDB, 0xF9, 0xFA, 0xFB}, "..-"},
        {{'V', 'v'}, "...-"},
        {{'W', 'w'}, ".--"},
        {{'X', 'x', 0xD7}, "-..-"},
        {{'Y', 'y', 0x9F, 0xDD, 0xFF}, "-.--"},
        {{'Z', 'z', 0x9E}, "--.."},
        {{'1'}, ".----"},
        {{'2'}, "..---"},
        {{'3'}, "...--"},
        {{'4'}, "....-"},
        {{'5'}, "....."},
        {{'6'}, "-...."},
        {{'7'}, "--..."},
        {{'8'}, "---.."},
        {{'9'}, "----."},
        {{'0'}, "-----"},
        {{'.'}, ".-.-.-"},
        {{','}, "--..--"},
        {{':'}, "---..."},
        {{'?'}, "..--.."},
        {{'\'', 0x91, 0x92, 0x93, 0x94, 0xAB, 0xBB}, ".----."},
        {{'-', 0x96, 0x97}, "-....-"},
        {{'/'}, "-..-."},
        {{'(', '[', '{'}, "-.--."},
        {{')', ']', '}'}, "-.--.-"},
        {{'"'}, ".-..-."},
        {{'='}, "-...-"},
        {{'+'}, ".-.-."},
        {{'@'}, ".--.-."},
        {{0xC9, 0xE9}, "..-.."},
        {{'!'}, "...-."},
        {{'$'}, "...-..-"},
        {{'&'}, "&"},
        {{'*'}, "...-.-"},
        {{';'}, "-.-.-."},
        {{'<'}, ".-..."},
        {{'_'}, "..--.-"},
        {{0xC0, 0xC5, 0xE0, 0xE5}, ".--.-"},
        {{0xC4, 0xC6, 0xE4, 0xE6}, ".-.-"},
        {{0xC7, 0xE7}, "-.-.."},
        {{0xC8, 0xE8}, ".-..-"},
        {{0xD0, 0xF0}, "..--."},
        {{0xD1, 0xF1}, "--.--"},
        {{0xD6, 0xD8, 0xF6, 0xF8}, "---."},
        {{0xDC, 0xFC}, "..--"},
        {{0xDE, 0xFE}, ".--.."},
    };
    // Indexed by character code. A string left empty means no entry, which is also what
    // patternOf() gives for 0.
    std::string expected[256];
    int listed = 0;
    for (const Row &row : rows) {
        for (int code : row.codes) {
            // A code listed twice would silently replace its first pattern, so the test stops
            // here.
            ASSERT_TRUE(expected[code].empty()) << "listed twice: " << code;
            expected[code] = row.pattern;
            ++listed;
        }
    }
    ASSERT_EQ(listed, 158);
    // Goes through all 256 codes and not only the listed ones, so an entry the list does not have
    // fails as well.
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(patternOf(static_cast<unsigned char>(code)), expected[code])
            << "code 0x" << std::hex << code;
    }
}

TEST_F(MorseUtl, Lengths)
{
    struct Case {
        unsigned char ch;
        int units;
    };
    // Lengths are in units of one dot and leave out the gap after the character. 'A' is 1 + 1 + 3
    // = 5, and '0' is five dashes and four gaps, 15 + 4 = 19. The error sign has an entry but no
    // length.
    const Case cases[] = {{'E', 1}, {'A', 5}, {'T', 3},  {'0', 19}, {'$', 17}, {0xE9, 11},
                          {'&', 0}, {'#', 0}, {0xDF, 0}, {0x80, 0}, {0x00, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(MorseLengthTable[c.ch], c.units) << static_cast<int>(c.ch);
    }
    // Every entry agrees with its pattern: 1 per dit, 3 per dah, 1 between.
    for (int code = 0; code < 256; ++code) {
        const std::string p = patternOf(static_cast<unsigned char>(code));
        int expected = 0;
        if (!p.empty() && p != "&") {
            // Each element is counted with a gap behind it, 4 for a dash and 2 for a dot, and the
            // one gap too many is taken off afterwards: 'A' gives 2 + 4 - 1 = 5.
            for (char e : p) {
                expected += e == '-' ? 4 : 2;
            }
            expected -= 1;
        }
        EXPECT_EQ(MorseLengthTable[code], expected) << code;
    }
}

TEST_F(MorseUtl, UnitAndUnitsAcrossSpeeds)
{
    struct Case {
        const char *what;
        int wpm;
        int unitMs;
    };
    // The unit is 1200 divided by the speed, rounded down: 1200 / 18 gives 66. Speeds are first
    // brought into 1 to 1200, which keeps the unit between 1 and 1200 ms and never 0.
    const Case cases[] = {
        {"18 wpm truncates", 18, 66},
        {"13 wpm", 13, 92},
        {"20 wpm", 20, 60},
        {"lowest keyer speed", 5, 240},
        {"highest keyer speed", 200, 6},
        {"1 wpm", 1, 1200},
        {"1200 wpm", 1200, 1},
        {"0 taken as 1", 0, 1200},
        {"negative taken as 1", -7, 1200},
        {"1201 taken as 1200", 1201, 1},
        {"INT_MAX", INT_MAX, 1},
        {"INT_MIN", INT_MIN, 1200},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MorseUnitMs(c.wpm), c.unitMs) << c.what;
    }
    // Longer times are multiples of the rounded unit, so a dash lasts 3 * 66 = 198 ms and not 200.
    EXPECT_EQ(3 * MorseUnitMs(18), 198) << "a dah at 18 wpm";
    EXPECT_EQ(50 * MorseUnitMs(18), 3300) << "PARIS at 18 wpm";
    // Rounded down twice: the unit is 66 ms, and 60000 / 66 gives 909 whole units.
    EXPECT_EQ(MorseMsToUnits(60000, 18), 909);
    EXPECT_EQ(MorseMsToUnits(59, 20), 0);
    // Speed 0 counts as 1, so the unit is 1200 ms and 60000 / 1200 gives 50. In the next line the
    // speed is cut to 1200 and the unit is 1 ms.
    EXPECT_EQ(MorseMsToUnits(60000, 0), 50) << "no division by zero";
    EXPECT_EQ(MorseMsToUnits(1000, 100000), 1000) << "no division by zero";
}

TEST_F(MorseUtl, CharUnits)
{
    struct Case {
        const char *what;
        unsigned char ch;
        int units;
    };
    // A character counts its own length plus the letter gap: 'E' is 1 + 3 = 4 and 0xE9 is 11 + 3 =
    // 14. Blank and line feed count the word gap with no letter gap added, whereas a carriage
    // return is treated like a character without a code.
    const Case cases[] = {
        {"blank gives the word gap alone", ' ', 7},
        {"line feed gives the word gap alone", '\n', 7},
        {"carriage return gives the letter gap", '\r', 3},
        {"error sign gives the letter gap", '&', 3},
        {"no code gives the letter gap", '#', 3},
        {"sharp s", 0xDF, 3},
        {"E", 'E', 4},
        {"e acute as unsigned index", 0xE9, 14},
        {"figure 0", '0', 22},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MorseCharUnits(c.ch, 3, 7), c.units) << c.what;
        // Holds only while the spacing in force is 3 and 7, the values passed explicitly in the
        // line above.
        EXPECT_EQ(MorseCharUnits(c.ch), c.units) << c.what << " (default spacing)";
    }
    // 'E' becomes 1 + 5 = 6, and a blank becomes the new word gap of 11.
    SetMorseSpacing(5, 11);
    EXPECT_EQ(MorseCharUnits('E'), 6) << "spacing is read at each call";
    EXPECT_EQ(MorseCharUnits(' '), 11);
    // The spacing outlasts this test and SetUp() does not reset it, so the values that the default
    // calls above expect are put back here.
    SetMorseSpacing(3, 7);
}

TEST_F(MorseUtl, FormatDuration)
{
    struct Case {
        int seconds;
        const char *text;
    };
    // Hours are not wrapped at a day and may take more than two digits: 360000 seconds are 100
    // hours. 3725 is 3600 + 2 * 60 + 5.
    const Case cases[] = {{0, "00:00'00''"},
                          {59, "00:00'59''"},
                          {3725, "01:02'05''"},
                          {86399, "23:59'59''"},
                          {360000, "100:00'00''"}};
    for (const Case &c : cases) {
        // Shows that the text is replaced and not appended to.
        std::string out = "stale";
        FormatDuration(c.seconds, out);
        EXPECT_EQ(out, c.text) << c.seconds;
    }
}

TEST_F(MorseUtl, FormatMegabytes)
{
    struct Case {
        std::int64_t bytes;
        const char *text;
    };
    // The number after the point counts the whole kilobytes left over and is not a decimal
    // fraction: 1 megabyte and 512 kilobytes give "1.512", 1 megabyte and 5 kilobytes "1.5". One
    // byte short of 3 megabytes leaves 1023 whole kilobytes over 2. In the last row the cast comes
    // before the multiplication because the product does not fit in 32 bits.
    const Case cases[] = {{0, "0.0 Mb"},
                          {1023, "0.0 Mb"},
                          {1024, "0.1 Mb"},
                          {1048576, "1.0 Mb"},
                          {1048576 + 1024 * 512, "1.512 Mb"},
                          {1048576 + 1024 * 5, "1.5 Mb"},
                          {1048576 * 3 - 1, "2.1023 Mb"},
                          {std::int64_t(5000) * 1048576, "5000.0 Mb"}};
    for (const Case &c : cases) {
        std::string out;
        FormatMegabytes(out, c.bytes);
        EXPECT_EQ(out, c.text) << c.bytes;
    }
}
