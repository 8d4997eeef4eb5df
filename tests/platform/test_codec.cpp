/*
 * Checks the conversions between Windows-1252 bytes, UTF-8 and QString, and the rewriting of file
 * dialog filters into Qt's form. Conversion to bytes has no error return: what cannot be expressed
 * shows up as question marks, and their number tells the two causes apart.
 */
#include "platform/Codec1252.h"
#include "platform/QtBridge.h"

#include <gtest/gtest.h>

namespace {

TEST(Codec1252, EveryByteRoundTripsThroughUtf8AndQString)
{
    // Appending single chars keeps the NUL byte in the string. Bytes such as 0x81, to which
    // Windows-1252 gives no character, must survive too.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(vyr::utf8ToCp1252(vyr::cp1252ToUtf8(all)), all);
    EXPECT_EQ(vyr::fromQ(vyr::toQ(all)), all);
}

TEST(Codec1252, KnownCharacters)
{
    struct Row {
        const char *what;
        std::string cp1252;
        std::string utf8;
    } rows[] = {
        {"euro sign in the 0x80 block", "\x80", "\xE2\x82\xAC"},
        {"e acute from Latin-1", "\xE9", "\xC3\xA9"},
        {"right single quote", "\x92", "\xE2\x80\x99"},
        {"plain ASCII", "CQ DE Q0XXX", "CQ DE Q0XXX"},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(vyr::cp1252ToUtf8(r.cp1252), r.utf8) << r.what;
        EXPECT_EQ(vyr::utf8ToCp1252(r.utf8), r.cp1252) << r.what;
    }
}

TEST(Codec1252, UnmappableAndMalformedBecomeQuestionMarks)
{
    // Three bytes but one well-formed character, hence one question mark and not three.
    EXPECT_EQ(vyr::utf8ToCp1252("\xE4\xB8\xAD"), "?"); // CJK, no byte
    EXPECT_EQ(vyr::utf8ToCp1252("A\xC3"), "A?");       // cut sequence
    EXPECT_EQ(vyr::utf8ToCp1252("\xFF\xFE"), "??");    // not UTF-8
    EXPECT_EQ(vyr::fromQ(QString::fromUtf8("\xE4\xB8\xAD")), "?");
}

// Found by fuzzing: overlong forms decoded to the character they spell, and
// a surrogate or a code point past U+10FFFF became one '?'.
TEST(Codec1252, OverlongSurrogateAndOutOfRangeFormsAreMalformedBytes)
{
    // A malformed sequence gives one '?' per byte, a well-formed character without a Windows-1252
    // byte gives one in total. So F4 90 80 80, past the last code point, becomes four, while F4 8F
    // BF BF, the last code point itself, becomes one.
    struct Row {
        const char *what;
        std::string utf8;
        std::string cp1252;
    } rows[] = {
        {"overlong NUL", std::string("\xC0\x80", 2), "??"},
        {"overlong '@'", "\xC1\x80", "??"},
        {"overlong '/' in three bytes", "\xE0\x80\xAF", "???"},
        {"overlong euro in four bytes", "\xF0\x82\x82\xAC", "????"},
        {"high surrogate", "\xED\xA0\x80", "???"},
        {"low surrogate", "\xED\xBF\xBF", "???"},
        {"U+110000", "\xF4\x90\x80\x80", "????"},
        {"largest four-byte form", "\xF7\xBF\xBF\xBF", "????"},
        {"U+10FFFF is a character without a byte", "\xF4\x8F\xBF\xBF", "?"},
        {"shortest two-byte form", "\xC2\x81", "\x81"},
        {"U+D7FF and U+E000 are characters", "\xED\x9F\xBF\xEE\x80\x80", "??"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(vyr::utf8ToCp1252(r.utf8), r.cp1252) << r.what;
}

TEST(DialogFilter, MessageFiltersAsQtTakesThem)
{
    // The input alternates label and pattern, split by '|'. Qt wants the patterns in parentheses,
    // separated by blanks, and ';;' between entries. A label that already shows its pattern does
    // not get it twice, an empty pattern gives "()", and text without any '|' gives an empty
    // filter.
    struct Row {
        const char *pairs, *qt;
    } rows[] = {
        {"Text files (*.txt)|*.txt|All files (*.*)|*.*", "Text files (*.txt);;All files (*.*)"},
        {"Wav files|*.wav", "Wav files (*.wav)"},
        {"Sounds|*.wav;*.mp3", "Sounds (*.wav *.mp3)"},
        {"Fichiers texte (*.txt)|*.txt|Tous|", "Fichiers texte (*.txt);;Tous ()"},
        {"", ""},
        {"No pattern", ""},
    };
    for (const Row &r : rows)
        EXPECT_EQ(vyr::dialogFilter(r.pairs).toStdString(), r.qt) << r.pairs;
}

} // namespace
