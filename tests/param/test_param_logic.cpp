// The settings dialog's plain logic: port numbers, rates and channel pairs,
// the splash fade.
#include "engine/Pasndutils.h"
#include "mainwin/ParamLogic.h"
#include "mainwin/SplashFade.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

TEST(ParamLogic, PortNumberOfItem)
{
    const std::vector<std::string> list{"COM1", "COM12", "COM123", "COM1234", "COMx", "CO", "COM"};
    struct Row {
        const char *what;
        int index;
        int expected;
    } rows[] = {
        {"one digit", 0, 1},         {"two digits", 1, 12},  {"three digits", 2, 123},
        {"only three read", 3, 123}, {"not a number", 4, 0}, {"too short", 5, 0},
        {"nothing after COM", 6, 0}, {"index below", -1, 0}, {"index beyond", 7, 0},
    };
    // The row's label is printed on failure, since the index alone would not tell which case
    // broke.
    for (const Row &r : rows)
        EXPECT_EQ(PortNumberOfItem(list, r.index), r.expected) << r.what;
}

TEST(ParamLogic, MidiDeviceOfItem)
{
    // Only a positive number in front of the first " : " counts. Text, zero, a negative number or
    // an empty item all give 0, and a later " : " inside the device name does no harm.
    struct Row {
        const char *item;
        int expected;
    } rows[] = {
        {"1 : Keyboard", 1}, {"12 : Through : port 2", 12}, {"", 0}, {"Keyboard", 0}, {"x : Keyboard", 0},
        {"0 : Keyboard", 0}, {"-3 : Keyboard", 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(MidiDeviceOfItem(r.item), r.expected) << r.item;
}

TEST(ParamLogic, ChannelPairs)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(OutputChannelPairs(1), V{"1"});
    EXPECT_EQ(OutputChannelPairs(2), V{"1-2"});
    // An odd count above one is rounded up to a whole pair, so 3 channels give the same list as 4;
    // a single channel stays "1".
    EXPECT_EQ(OutputChannelPairs(3), (V{"1-2", "3-4"}));
    EXPECT_EQ(OutputChannelPairs(4), (V{"1-2", "3-4"}));
    EXPECT_EQ(OutputChannelPairs(0), V{});
}

TEST(ParamLogic, RatesOfADevice)
{
    TDevCapa d;
    // Each character is a flag for one rate: the second stands for 44100, the fourth for 96000.
    // The input flags are all set, so reading them by mistake would add rates to the result.
    std::strcpy(d.halfDupOutSptdSampRate, "0101");
    std::strcpy(d.halfDupInSptdSampRate, "1111");
    EXPECT_EQ(OutputSampleRates(d), (std::vector<std::string>{"44100", "96000"}));
    // The order of choice is the remembered rate if offered, then 48000, then the highest below
    // it, then one above. An empty offer gives an empty string.
    struct Row {
        const char *what;
        std::vector<std::string> offered;
        const char *remembered, *expected;
    } rows[] = {
        {"remembered offered", {"44100", "96000"}, "96000", "96000"},
        {"48000 preferred", {"32000", "48000", "96000"}, "44100", "48000"},
        {"highest below 48000", {"32000", "44100", "96000"}, "22050", "44100"},
        {"only above", {"96000"}, "48000", "96000"},
        {"nothing offered", {}, "48000", ""},
    };
    for (const Row &r : rows)
        EXPECT_EQ(PickSampleRate(r.offered, r.remembered), r.expected) << r.what;
}

TEST(ParamLogic, GeneralMidiNames)
{
    const auto e = GeneralMidiEntries();
    ASSERT_EQ(e.size(), 128u);
    EXPECT_EQ(e[0], "1;Acoustic Grand Piano");
    // The number in the text counts from 1, so index 78 carries 79.
    EXPECT_EQ(e[78], "79;Whistle");
    EXPECT_EQ(e[127], "128;Gunshot");
}

TEST(SplashFade, RisesToTwoFortyThenFallsToThirtyAndStays)
{
    TSplashFade f;
    std::vector<int> alpha;
    for (int tick = 0; tick < 50; ++tick) {
        f.Tick();
        // Stored after the tick, so alpha[i] is the value after i + 1 ticks.
        alpha.push_back(f.alpha);
    }
    EXPECT_EQ(alpha[0], 50);
    // From 40 in steps of 10: 40 + 20 * 10 = 240.
    EXPECT_EQ(alpha[19], 240); // 20 rising steps
    EXPECT_EQ(alpha[20], 230);
    // 240 - 21 * 10 = 30, and further ticks leave it there.
    EXPECT_EQ(alpha[40], 30); // 21 falling steps
    for (int tick = 40; tick < 50; ++tick)
        EXPECT_EQ(alpha[tick], 30);
    for (int a : alpha)
        EXPECT_TRUE(a >= 30 && a <= 240);
}

} // namespace
