#include "platform/Codec1252.h"
#include "platform/QtBridge.h"

#include <gtest/gtest.h>

namespace {

TEST(Codec1252, EveryByteRoundTripsThroughUtf8AndQString)
{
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
    EXPECT_EQ(vyr::utf8ToCp1252("\xE4\xB8\xAD"), "?"); // CJK, no byte
    EXPECT_EQ(vyr::utf8ToCp1252("A\xC3"), "A?");       // cut sequence
    EXPECT_EQ(vyr::utf8ToCp1252("\xFF\xFE"), "??");    // not UTF-8
    EXPECT_EQ(vyr::fromQ(QString::fromUtf8("\xE4\xB8\xAD")), "?");
}

} // namespace
