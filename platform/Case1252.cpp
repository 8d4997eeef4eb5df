/*
 * Changes case by looking each byte up in two 256-entry tables, which are filled once on first use
 * and only read afterwards.
 */
#include "platform/Case1252.h"

#include <array>

namespace vyr {

namespace {

struct CaseTables {
    std::array<unsigned char, 256> lower{}, upper{};
    CaseTables()
    {
        // Each byte starts as its own counterpart, so digits, signs and unpaired letters pass
        // through unchanged.
        for (int i = 0; i < 256; ++i)
            lower[i] = upper[i] = static_cast<unsigned char>(i);
        auto pair = [this](int up, int low) {
            lower[up] = static_cast<unsigned char>(low);
            upper[low] = static_cast<unsigned char>(up);
        };
        for (int c = 'A'; c <= 'Z'; ++c)
            pair(c, c + 32);
        // The two cases lie 32 apart, as in 0xC0 and 0xE0. The range ends before 0xDF (ß), which
        // keeps its identity entry.
        for (int c = 0xC0; c <= 0xDE; ++c)
            if (c != 0xD7) // × has no lower case, ÷ (0xF7) no upper
                pair(c, c + 32);
        pair(0x8A, 0x9A); // Š š
        pair(0x8C, 0x9C); // Œ œ
        pair(0x8E, 0x9E); // Ž ž
        pair(0x9F, 0xFF); // Ÿ ÿ
    }
};

const CaseTables &tables()
{
    static const CaseTables t;
    return t;
}

} // namespace

unsigned char AnsiLowerChar(unsigned char c)
{
    return tables().lower[c];
}

unsigned char AnsiUpperChar(unsigned char c)
{
    return tables().upper[c];
}

std::string AnsiLowerCase(std::string_view text)
{
    const auto &t = tables().lower;
    std::string out(text);
    // char may be signed: without the cast, bytes from 0x80 up would become negative indexes.
    for (char &c : out)
        c = static_cast<char>(t[static_cast<unsigned char>(c)]);
    return out;
}

std::string AnsiUpperCase(std::string_view text)
{
    const auto &t = tables().upper;
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(t[static_cast<unsigned char>(c)]);
    return out;
}

} // namespace vyr
