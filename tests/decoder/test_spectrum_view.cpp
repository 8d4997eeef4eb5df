/*
 * Checks the arithmetic behind a spectrum display of 447 by 106 pixels: columns to frequencies,
 * clicks to bands and thresholds, magnitudes to rows, and then the choice of a tone to tune to. A
 * TSpectrumGeometry gets its size and sample rate from Init before its non-static methods are
 * used. The last two tests build magnitudes with a 512-point FFT of a sine and let PeakHz and
 * TAutoGoto work on them. TAutoGoto carries an average from call to call, so the order of calls
 * matters there.
 */
#include "decoder/SpectrumView.h"

#include "decoder/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace {

TEST(TSpectrumGeometry, ColumnsNameTheirFrequencyAtTheRealRate)
{
    // A column is half the rate divided by the width: 24000 / 447 = 53.69 Hz at 48000. The result
    // is cut to whole Hz, so column 13 (697.99 Hz) is 697.
    struct Row {
        int rate, x, hz;
    } rows[] = {
        {48000, 0, 0},  {48000, 1, 53},      {48000, 13, 697},       {48000, 446, 23946},
        {44100, 1, 49}, {44100, 14, 690},    {44100, 446, 22000},    {8000, 446, 3991},
        {48000, -5, 0}, {48000, 447, 23946}, {48000, 100000, 23946}, // clamped into the table
    };
    for (const auto &r : rows) {
        TSpectrumGeometry g;
        g.Init(447, 106, r.rate);
        EXPECT_EQ(g.PixelHz(r.x), r.hz) << r.rate << " Hz, column " << r.x;
    }
    TSpectrumGeometry g;
    g.Init(447, 106, 48000);
    EXPECT_NEAR(g.HzPerPixel(), 53.69, 0.01);
    EXPECT_EQ(g.HzToX(700), 13) << "the keyer's tone marker";
    EXPECT_EQ(g.HzToX(100000), 446);
    EXPECT_EQ(g.HzToX(-3), 0);
    g.Init(447, 106, 44100);
    EXPECT_EQ(g.HzToX(700), 14);
}

TEST(TSpectrumGeometry, ClickedColumnDesignsItsBand)
{
    // 25 Hz to either side, but the lower edge stops at 1: 25 - 25 = 0 becomes 1, and 0 gives 1 to
    // 25.
    struct Row {
        int hz, low, high;
    } rows[] = {{0, 1, 25}, {25, 1, 50}, {26, 1, 51}, {53, 28, 78}, {697, 672, 722}, {23946, 23921, 23971}};
    for (const auto &r : rows) {
        int low = 0, high = 0;
        TSpectrumGeometry::FilterBand(r.hz, low, high);
        EXPECT_EQ(low, r.low) << r.hz;
        EXPECT_EQ(high, r.high) << r.hz;
    }
}

TEST(TSpectrumGeometry, ThresholdClicksAreClampedToTheStrip)
{
    // Ten units a row, counted up from row 99: (99 - 79) x 10 = 200. The smallest int must be
    // clamped before the subtraction, since 99 minus it does not fit an int.
    struct Row {
        int y, threshold;
    } rows[] = {{79, 200}, {99, 0}, {0, 990}, {-40, 990}, {150, 0}, {std::numeric_limits<int>::min(), 990}};
    for (const auto &r : rows)
        EXPECT_EQ(TSpectrumGeometry::ThresholdFromClick(r.y, 99), r.threshold) << "y " << r.y;
    EXPECT_EQ(TSpectrumGeometry::LevelY(200, 99), 79);
    EXPECT_EQ(TSpectrumGeometry::LevelY(100000, 99), 0);
    EXPECT_EQ(TSpectrumGeometry::LevelY(-50, 99), 98);
}

TEST(TSpectrumGeometry, CurveWaterfallAndGridStayInTheirBoxes)
{
    TSpectrumGeometry g;
    g.Init(447, 106, 48000);
    EXPECT_EQ(g.CurveY(0.0f), 105);
    EXPECT_EQ(g.CurveY(500000.0f), 56);
    EXPECT_EQ(g.CurveY(1e12f), 0);
    // A NaN is neither below nor above a limit, so a plain clamp could let it through to the
    // conversion; row 0 is what has to come out.
    EXPECT_EQ(g.CurveY(std::nanf("")), 0);
    EXPECT_EQ(g.BinX(255), 445);
    EXPECT_EQ(g.WaterfallY(202), 88);
    EXPECT_EQ(TSpectrumGeometry::WaterfallBlue(0.0f), 0);
    EXPECT_EQ(TSpectrumGeometry::WaterfallBlue(128999.0f), 128);
    EXPECT_EQ(TSpectrumGeometry::WaterfallBlue(2.0e6f), 255) << "clamped, no spill into green";
    EXPECT_EQ(TSpectrumGeometry::WaterfallBlue(-5000.0f), 0);
    EXPECT_EQ(TSpectrumGeometry::GridTickHalf(1000), 10);
    EXPECT_EQ(TSpectrumGeometry::GridTickHalf(1500), 6);
    EXPECT_EQ(TSpectrumGeometry::GridTickHalf(1600), 3);
    EXPECT_EQ(g.GotoHalfWidth(5), 8);
    EXPECT_EQ(g.GotoHalfWidth(25), 43);
    EXPECT_EQ(g.GotoHalfWidth(99), 43);
}

TEST(TSpectrumGeometry, AutoGotoTakesTheStrongestQualifyingBinInsideTheWindow)
{
    TSpectrumGeometry g;
    g.Init(447, 106, 48000);
    float m[TSpectrumGeometry::kBins] = {};
    m[8] = 300000.0f;  // column 13
    m[10] = 400000.0f; // column 17
    m[30] = 900000.0f; // column 52: outside the window below
    // The limit is threshold x 1100. 300 makes 330000, which bin 10 passes and bin 8 does not; 400
    // makes 440000, above both, so the answer is -1.
    struct Row {
        const char *what;
        int left, right, threshold, x;
    } rows[] = {
        {"strongest inside wins", 5, 21, 100, 17},
        {"the window edges are excluded", 5, 17, 100, 13},
        {"below threshold x 1100 nothing moves", 5, 21, 400, -1},
        {"only the stronger one qualifies", 5, 21, 300, 17},
        {"empty window", 60, 70, 0, -1},
    };
    for (const auto &r : rows)
        EXPECT_EQ(g.AutoGotoMax(m, r.left, r.right, r.threshold), r.x) << r.what;
}

TEST(TSpectrumGeometry, AutoGotoIgnoresABinThatDoesNotStandOutOfTheNoise)
{
    TSpectrumGeometry g;
    g.Init(447, 106, 48000);
    float m[TSpectrumGeometry::kBins] = {};
    for (int bin = 1; bin <= 40; ++bin) // noise on every bin around
        m[bin] = 100000.0f;
    m[8] = 500000.0f; // above threshold x 1100, but only 5 x the median
    // AutoGotoBin answers with a bin, where AutoGotoMax gives a column. 500000 passes the limit of
    // 110000 but not the comparison with the median around it, 100000.
    EXPECT_EQ(g.AutoGotoBin(m, 5, 21, 100), -1);
    m[8] = 700000.0f; // a tone: 7 x the median
    EXPECT_EQ(g.AutoGotoBin(m, 5, 21, 100), 8);
}

// The magnitudes the capture path hands over for a clean tone.
std::vector<float> ToneSpectrum(double hz, int rate, double phase = 0.3)
{
    FFT fft;
    fft.Init(512, TSpectrumGeometry::kBins, false, -1.0f);
    std::vector<float> in(512), out(TSpectrumGeometry::kBins);
    for (int i = 0; i < 512; ++i)
        in[static_cast<size_t>(i)] = static_cast<float>(8000.0 * std::sin(2.0 * std::numbers::pi * hz * i / rate + phase));
    fft.Compute(in.data(), out.data());
    return out;
}

TEST(TSpectrumGeometry, PeakHzNamesTheToneBetweenTheBins)
{
    // Bins lie 93.75 Hz apart at 48000 Hz: a tone at 700 Hz peaks in bin 7
    // or 8, whose columns name 644 and 697 Hz.
    for (int rate : {48000, 44100}) {
        TSpectrumGeometry g;
        g.Init(447, 106, rate);
        for (double hz : {700.0, 730.0, 781.0, 1000.0, 2345.0}) {
            const auto m = ToneSpectrum(hz, rate);
            // Bin 0 holds the constant part of the signal and is left out of the search.
            int bin = 1;
            for (int k = 1; k < TSpectrumGeometry::kBins; ++k)
                if (m[static_cast<size_t>(k)] > m[static_cast<size_t>(bin)])
                    bin = k;
            EXPECT_NEAR(g.PeakHz(m.data(), bin), hz, 4.0) << hz << " Hz at " << rate << " Hz";
        }
    }
}

TEST(TAutoGoto, FollowsTheToneButNotTheNoiseOnIt)
{
    TSpectrumGeometry g;
    g.Init(447, 106, 48000);
    TAutoGoto go;
    // Feeds one spectrum of a pure tone and returns the frequency to tune to, or -1 to leave the
    // filter. The bin is the nearest one: 700 / 93.75 = 7.47 gives 7.
    auto next = [&](double hz, int filterHz) {
        const auto m = ToneSpectrum(hz, 48000);
        const int bin = static_cast<int>(std::lround(hz / 93.75));
        return go.Next(g, m.data(), bin, filterHz);
    };
    EXPECT_EQ(next(700.0, 700), -1) << "the filter already sits on the tone";
    // Noise swings the estimate by tens of Hz: the average keeps the filter.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> swing(-30.0, 30.0);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(next(700.0 + swing(rng), 700), -1) << i;
    // A tone 200 Hz up is another tone: taken at once.
    const int moved = next(900.0, 700);
    EXPECT_NEAR(moved, 900, 4);
    EXPECT_EQ(next(900.0, moved), -1);
    // A slow drift moves the filter once the average has left the band's
    // middle by more than kRetuneHz.
    int filter = moved, moves = 0;
    for (int i = 0; i < 100; ++i) {
        const int hz = next(930.0, filter);
        if (hz > 0) {
            filter = hz;
            ++moves;
        }
    }
    // A step of 30 Hz does not count as another tone, so the average has to creep up. The filter
    // may stop short by up to kRetuneHz, and 3 moves at most show that it does not chase the tone
    // call by call.
    EXPECT_NEAR(filter, 930, TAutoGoto::kRetuneHz + 4);
    EXPECT_LE(moves, 3);
}

} // namespace
