/*
 * Turns the pattern rows into a table of one code byte per character, derives each character's
 * length in dot units from it, and converts between units and milliseconds for a given speed.
 * BuildMorseLengths must run before MorseCharUnits is used, because the length table starts as all
 * zeros. The default spacing sits in two atomics, so one thread can change it while others read
 * it.
 */
#include "core/Morseutl.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

// ".-" -> 0x60: elements from bit 7 down, then the stop marker.
constexpr unsigned char encode(const char *pattern)
{
    // For ".-" the elements give binary 01, the marker makes it 011, and the shift by 7 - 2 = 5
    // gives 0x60. The marker keeps "." (0x40) apart from ".." (0x20). A pattern may have at most 7
    // elements, as the marker needs the eighth bit.
    unsigned bits = 0;
    int n = 0;
    for (; pattern[n] != '\0'; ++n) {
        bits = (bits << 1) | (pattern[n] == '-' ? 1u : 0u);
    }
    bits = (bits << 1) | 1u;
    return static_cast<unsigned char>(bits << (7 - n));
}

struct Row {
    const char *codes; // the characters sharing the pattern
    const char *pattern;
};

// International Morse (ITU-R M.1677-1) plus the signs and accented letters
// that we key as their nearest code.
constexpr Row rows[] = {
    {"Aa\xC1\xC2\xC3\xE1\xE2\xE3", ".-"},
    {"Bb", "-..."},
    {"Cc", "-.-."},
    {"Dd", "-.."},
    {"Ee\xCA\xCB\xEA\xEB", "."},
    {"Ff", "..-."},
    {"Gg", "--."},
    {"Hh", "...."},
    {"Ii\xCC\xCD\xCE\xCF\xEC\xED\xEE\xEF", ".."},
    {"Jj", ".---"},
    {"Kk", "-.-"},
    {"Ll", ".-.."},
    {"Mm", "--"},
    {"Nn", "-."},
    {"Oo\xD2\xD3\xD4\xD5\xF2\xF3\xF4\xF5", "---"},
    {"Pp", ".--."},
    {"Qq", "--.-"},
    {"Rr", ".-."},
    {"Ss\x9A", "..."},
    {"Tt", "-"},
    {"Uu\xD9\xDA\xDB\xF9\xFA\xFB", "..-"},
    {"Vv", "...-"},
    {"Ww", ".--"},
    {"Xx\xD7", "-..-"},
    {"Yy\x9F\xDD\xFF", "-.--"},
    {"Zz\x9E", "--.."},
    {"0", "-----"},
    {"1", ".----"},
    {"2", "..---"},
    {"3", "...--"},
    {"4", "....-"},
    {"5", "....."},
    {"6", "-...."},
    {"7", "--..."},
    {"8", "---.."},
    {"9", "----."},
    {".", ".-.-.-"},
    {",", "--..--"},
    {":", "---..."},
    {"?", "..--.."},
    {"'\x91\x92\x93\x94\xAB\xBB", ".----."},
    {"-\x96\x97", "-....-"},
    {"/", "-..-."},
    {"([{", "-.--."},
    {")]}", "-.--.-"},
    {"\"", ".-..-."},
    {"=", "-...-"},
    {"+", ".-.-."},
    {"@", ".--.-."},
    {"\xC9\xE9", "..-.."},
    {"!", "...-."},
    {"$", "...-..-"},
    {"*", "...-.-"},
    {";", "-.-.-."},
    {"<", ".-..."},
    {"_", "..--.-"},
    {"\xC0\xC5\xE0\xE5", ".--.-"},
    {"\xC4\xC6\xE4\xE6", ".-.-"},
    {"\xC7\xE7", "-.-.."},
    {"\xC8\xE8", ".-..-"},
    {"\xD0\xF0", "..--."},
    {"\xD1\xF1", "--.--"},
    {"\xD6\xD8\xF6\xF8", "---."},
    {"\xDC\xFC", "..--"},
    {"\xDE\xFE", ".--.."},
};

constexpr std::array<unsigned char, 256> buildCodeTable()
{
    std::array<unsigned char, 256> table{};
    for (const Row &row : rows) {
        for (const char *c = row.codes; *c != '\0'; ++c) {
            // Without the cast, characters from 0x80 up would give a negative index where char is
            // signed. Bytes that no row lists stay 0.
            table[static_cast<unsigned char>(*c)] = encode(row.pattern);
        }
    }
    table[static_cast<unsigned char>('&')] = MorseErrorSign;
    return table;
}

std::atomic<int> spacingCharUnits{3};
std::atomic<int> spacingWordUnits{7};

} // namespace

const std::array<unsigned char, 256> MorseCodeTable = buildCodeTable();
std::array<unsigned char, 256> MorseLengthTable{};

void BuildMorseLengths()
{
    MorseLengthTable.fill(0);
    for (int code = 0; code < 256; ++code) {
        const unsigned entry = MorseCodeTable[code];
        // Skips entries without elements, which keep length 0. It also protects the search below,
        // which would find no set bit in an entry of 0.
        if (entry <= MorseErrorSign) {
            continue;
        }
        int stop = 0;
        // The lowest set bit is the stop marker; the elements lie above it.
        while ((entry & (1u << stop)) == 0) {
            ++stop;
        }
        int units = 0;
        for (int bit = 7; bit > stop; --bit) {
            units += (entry & (1u << bit)) ? 4 : 2; // the element and the gap after it
        }
        // The gap after the last element is taken off, since MorseCharUnits adds the character
        // space instead. "A" (0x60) has its marker at bit 5: 2 for the dot and 4 for the dash,
        // less 1, gives 5 units.
        MorseLengthTable[code] = static_cast<unsigned char>(units - 1);
    }
}

int MorseUnitMs(int wpm)
{
    // Above 1200 wpm the truncated unit would be 0 and callers divide by it.
    const int speed = std::clamp(wpm, 1, 1200);
    // A standard word is 50 units long, so 20 wpm gives 60 ms. The division truncates: 35 wpm
    // gives 34 ms.
    return 60000 / (speed * 50);
}

int MorseMsToUnits(int ms, int wpm)
{
    // Only whole units count: 200 ms at 20 wpm gives 3.
    return ms / MorseUnitMs(wpm);
}

int MorseCharUnits(unsigned char ch, int interCharSpace, int interWordSpace)
{
    // A blank is the word space alone, with no character space added. With spacings 3 and 7, "A"
    // followed by a blank takes 5 + 3 + 7 = 15 units.
    if (ch == ' ' || ch == '\n') {
        return interWordSpace;
    }
    return MorseLengthTable[ch] + interCharSpace;
}

int MorseCharUnits(unsigned char ch)
{
    return MorseCharUnits(ch, spacingCharUnits.load(std::memory_order_relaxed),
                          spacingWordUnits.load(std::memory_order_relaxed));
}

void SetMorseSpacing(int interCharSpace, int interWordSpace)
{
    // The two values are stored independently of each other; relaxed order is enough because no
    // other data is published through them.
    spacingCharUnits.store(interCharSpace, std::memory_order_relaxed);
    spacingWordUnits.store(interWordSpace, std::memory_order_relaxed);
}

void FormatDuration(int seconds, std::string &out)
{
    char buffer[64];
    // 3725 seconds give 01:02'05''. Hours are not wrapped at 24 and simply grow wider from 100 on.
    std::snprintf(buffer, sizeof buffer, "%02d:%02d'%02d''", seconds / 3600, (seconds % 3600) / 60,
                  seconds % 60);
    out = buffer;
}

void FormatMegabytes(std::string &out, std::int64_t bytes)
{
    char buffer[64];
    // The cast makes the argument match %lld whatever type std::int64_t is on the platform.
    std::snprintf(buffer, sizeof buffer, "%lld.%d Mb", static_cast<long long>(bytes / 1048576),
                  static_cast<int>((bytes % 1048576) / 1024));
    out = buffer;
}
