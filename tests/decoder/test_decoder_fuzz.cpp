/*
 * Feeds random run lengths to the decoder and random sample bytes to the capture path, and checks
 * rules that must hold for any input instead of fixed results. The seed is printed and attached to
 * each failure, so a failing run can be repeated by putting that number in place of the random
 * one.
 */
#include "CwSignal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using namespace cwtest;

unsigned Seed()
{
    const unsigned seed = std::random_device{}();
    std::printf("decoder fuzz seed %u\n", seed);
    return seed;
}

TEST(DecoderFuzz, RandomRunLengthsNeverBreakTheClassifier)
{
    const unsigned seed = Seed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> len(-5, 5000), kind(0, 9);
    vyr::VirtualClock clock;
    TVyrDecode dec(clock, nullptr, nullptr, true, nullptr);
    dec.Begin(true);
    dec.decoderOn = true;
    for (int i = 0; i < 20000; ++i) {
        // One message in ten is a flush and one a key change; the other eight split evenly into
        // marks and spaces. Lengths may be zero or negative.
        const int k = kind(rng);
        if (k == 0)
            dec.HandleMessage(UM_DEC_FLUSH, 0, len(rng));
        else if (k == 1)
            dec.HandleMessage(UM_DEC_KEY, i % 2, 0);
        else
            dec.HandleMessage(UM_DEC_MARKSPACE, k % 2, len(rng));
        ASSERT_LT(dec.Decoder().Count(), TCWDecoder::kMaxEvents);
        ASSERT_GT(dec.Decoder().GetDitMs(), 0);
    }
    std::string text;
    int dit = 0, wpm = 0;
    dec.TakeDecodedText(text, dit, wpm);
    // The known bracket sign decodes to "{", so "(" can only open an unknown pattern. Nothing but
    // dots and dashes may stand before its ")".
    for (size_t p = text.find('('); p != std::string::npos; p = text.find('(', p + 1)) {
        const size_t close = text.find(')', p);
        ASSERT_NE(close, std::string::npos) << "an unknown pattern is shown in brackets";
        EXPECT_EQ(text.find_first_not_of(".-", p + 1), close) << text.substr(p, close - p + 1);
    }
}

TEST(DecoderFuzz, RandomBytesAsSamplesNeverBreakTheCapturePath)
{
    const unsigned seed = Seed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255), frames(1, 300);
    struct Sink : IMarkSpaceSink {
        // ASSERT in here leaves MarkSpace only, not the test; the failure is still recorded.
        void MarkSpace(int, int blocks) override { ASSERT_GT(blocks, 0); }
        void Silence(int) override {}
    } sink;
    TCapturePath path(48000, 700, &sink, nullptr);
    std::vector<float> buffer(600);
    for (int i = 0; i < 3000; ++i) {
        const int n = frames(rng);
        for (size_t j = 0; j < 2 * static_cast<size_t>(n); ++j) {
            uint32_t bits = 0;
            for (int b = 0; b < 4; ++b)
                bits = (bits << 8) | static_cast<uint32_t>(byte(rng));
            std::memcpy(&buffer[j], &bits, 4); // any float: NaN, infinities, huge, tiny
        }
        path.ProcessBuffer(buffer.data(), n, 2);
        // The edges run from -500 to 25000 Hz and from 0 to 25500 Hz, so they may be swapped,
        // negative or above half the sample rate.
        if (i % 500 == 0)
            path.RequestBand(byte(rng) * 100.0 - 500.0, byte(rng) * 100.0);
    }
    // Clean input afterwards is still filtered and measured.
    std::vector<float> tone(2 * 4800);
    for (size_t j = 0; j < 4800; ++j)
        tone[2 * j] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 700.0 * j / 48000.0));
    // The random bands are replaced by one around the 700 Hz tone; a NaN left in the filter would
    // keep the level from rising.
    path.RequestBand(684, 716);
    path.ProcessBuffer(tone.data(), 4800, 2);
    EXPECT_GT(path.lastLevel.load(), 200);
}

} // namespace
