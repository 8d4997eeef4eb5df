#include "decoder/SpectrumView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(TSpectrumGeometry, ColumnsNameTheirFrequencyAtTheRealRate)
{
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

} // namespace
