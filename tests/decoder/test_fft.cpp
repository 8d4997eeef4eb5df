/*
 * Checks the transform against closed formulas, a direct DFT in double precision and the contents
 * of its tables. Init takes the input length, half the transform size, a switch for the log
 * weights and a window exponent, where a negative exponent means no window. Compute then writes
 * one magnitude per bin for the lower half, with shorter input padded by zeros. Init must succeed
 * first, or Compute leaves the output alone.
 */
#include "decoder/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

// |DFT| of x (zero-padded to n points) at bin k, in double precision.
double DftMagnitude(const std::vector<float> &x, int n, int k)
{
    double re = 0.0, im = 0.0;
    // Padding zeros add nothing to the sums, so the loop may stop at the end of x; samples from n
    // on are left out.
    for (size_t i = 0; i < x.size() && static_cast<int>(i) < n; ++i) {
        const double a = -2.0 * std::numbers::pi * k * static_cast<double>(i) / n;
        re += x[i] * std::cos(a);
        im += x[i] * std::sin(a);
    }
    return std::hypot(re, im);
}

TEST(FFT, BitReverseTableOfEightPoints)
{
    FFT fft;
    ASSERT_EQ(fft.Init(8, 4, false, -1.0f), 0);
    // Each index has its three bits mirrored: 1 = 001 becomes 100 = 4, and 3 = 011 becomes 110 =
    // 6.
    EXPECT_EQ(fft.BitReverse(), (std::vector<int>{0, 4, 2, 6, 1, 5, 3, 7}));
}

TEST(FFT, ConstantBlockGivesTheRectangularPulseSpectrum)
{
    // 64 samples of v zero-padded to 512 points: the interpolated sinc.
    FFT fft;
    ASSERT_EQ(fft.Init(64, 256, false, -1.0f), 0);
    const float v = 100.0f;
    std::vector<float> in(64, v), out(256, -1.0f);
    fft.Compute(in.data(), out.data());
    EXPECT_EQ(out[0], std::trunc(64 * v));
    for (int k = 1; k < 256; ++k) {
        const double expected = v * std::fabs(std::sin(std::numbers::pi * k * 64 / 512.0) /
                                              std::sin(std::numbers::pi * k / 512.0));
        // The output is cut to a whole number, so rounding just around an integer can shift it by
        // a full 1.
        EXPECT_NEAR(out[k], std::trunc(expected), 1.0) << "bin " << k;
    }
    // At bin 8 the numerator is sin(8 * 64 / 512 * pi) = sin(pi) = 0; the tiny rounding rest is
    // cut to exactly 0.
    EXPECT_EQ(out[8], 0.0f) << "first null of the pulse";
}

TEST(FFT, KnownSignalsPeakInTheirBins)
{
    struct Row {
        const char *what;
        int inputLength, halfSize;
        double hz;
        int rate;
        int peakBin;
        // A sine of amplitude A over N samples with whole periods peaks at A * N / 2. In the
        // second row the bins are 48000 / 512 = 93.75 Hz apart, so 3000 Hz falls on bin 32, and
        // 1000 * 64 / 2 = 32000: the padding does not add to the peak.
        float peak; // expected magnitude at the peak bin, within 0.1 %
    } rows[] = {
        {"bin-centred sine over the whole 512 points", 512, 256, 10 * 48000.0 / 512, 48000, 10,
         1000.0f * 256},
        {"3000 Hz in a 64-sample block: four whole periods", 64, 256, 3000, 48000, 32, 1000.0f * 32},
        {"bin-centred sine at 8000 Hz, 256 points", 256, 128, 32 * 8000.0 / 256, 8000, 32, 1000.0f * 128},
    };
    for (const auto &r : rows) {
        FFT fft;
        ASSERT_EQ(fft.Init(r.inputLength, r.halfSize, false, -1.0f), 0);
        std::vector<float> in(r.inputLength), out(r.halfSize);
        for (int i = 0; i < r.inputLength; ++i)
            in[i] = static_cast<float>(1000.0 * std::sin(2.0 * std::numbers::pi * r.hz * i / r.rate));
        fft.Compute(in.data(), out.data());
        int best = 0;
        for (int k = 1; k < r.halfSize; ++k)
            if (out[k] > out[best])
                best = k;
        EXPECT_EQ(best, r.peakBin) << r.what;
        EXPECT_NEAR(out[best], r.peak, r.peak * 1e-3) << r.what;
    }
}

TEST(FFT, MatchesADirectTransformOnRandomInput)
{
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-32767.0f, 32767.0f);
    FFT fft;
    ASSERT_EQ(fft.Init(64, 256, false, -1.0f), 0);
    std::vector<float> in(64), out(256);
    for (auto &x : in)
        x = dist(rng);
    fft.Compute(in.data(), out.data());
    for (int k = 0; k < 256; ++k) {
        const double ref = DftMagnitude(in, 512, k);
        // The fixed part covers the cut to a whole number; the relative part covers float
        // rounding, which grows with magnitudes of up to 64 * 32767 = 2097088.
        EXPECT_NEAR(out[k], ref, 2.0 + ref * 1e-5) << "bin " << k;
    }
}

TEST(FFT, ComputeBeforeInitWritesNothing)
{
    FFT fft;
    // A magnitude is never negative, so -7 shows that nothing was written.
    std::vector<float> in(64, 1.0f), out(256, -7.0f);
    fft.Compute(in.data(), out.data());
    for (float v : out)
        ASSERT_EQ(v, -7.0f);
    EXPECT_EQ(fft.Init(64, 100, false, -1.0f), -1) << "half size not a power of two";
    // The refused Init must leave the object as unusable as before, not half set up.
    fft.Compute(in.data(), out.data());
    EXPECT_EQ(out[0], -7.0f);
}

TEST(FFT, InputLongerThanTheTransformReadsOnlyTheFirstPoints)
{
    FFT fft;
    ASSERT_EQ(fft.Init(1024, 256, false, -1.0f), 0);
    std::vector<float> in(1024, 0.0f), out(256);
    for (int i = 0; i < 512; ++i)
        in[i] = 1.0f;
    for (int i = 512; i < 1024; ++i)
        in[i] = 1e9f; // never read
    fft.Compute(in.data(), out.data());
    // The first 512 ones sum to 512, and over bin 1 they make a full turn that cancels. A single
    // sample of 1e9 would swamp both values.
    EXPECT_EQ(out[0], 512.0f);
    EXPECT_EQ(out[1], 0.0f);
}

TEST(FFT, WindowAndLogTables)
{
    FFT plain, squared, logged;
    ASSERT_EQ(plain.Init(64, 256, false, 1.0f), 0);
    ASSERT_EQ(squared.Init(64, 256, false, 2.0f), 0);
    ASSERT_EQ(logged.Init(64, 256, true, -1.0f), 0);
    ASSERT_EQ(plain.Window().size(), 64u);
    // The three points fit a raised cosine over 64 samples: 0 at the start, 0.5 at a quarter and 1
    // in the middle. Exponent 2 squares each value.
    EXPECT_NEAR(plain.Window()[0], 0.0f, 1e-6f);
    EXPECT_NEAR(plain.Window()[16], 0.5f, 1e-6f);
    EXPECT_NEAR(plain.Window()[32], 1.0f, 1e-6f);
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(squared.Window()[i], plain.Window()[i] * plain.Window()[i], 1e-6f) << i;
    EXPECT_TRUE(logged.Window().empty());
    ASSERT_EQ(logged.LogTable().size(), 256u);
    EXPECT_EQ(logged.LogTable()[0], 0.0f);
    // Halfway through the 256 entries the weight is -0.02 * ln(0.5), about 0.0139.
    EXPECT_NEAR(logged.LogTable()[128], -0.02f * std::log(0.5f), 1e-7f);
    EXPECT_GT(logged.LogTable()[255], logged.LogTable()[254]);

    // With the log table the output is the magnitude times the weight.
    std::vector<float> in(64, 10.0f), out(256);
    logged.Compute(in.data(), out.data());
    // The plain magnitude of bin 0 would be 64 * 10 = 640; the weight 0 at that entry removes it.
    EXPECT_EQ(out[0], 0.0f);
}

} // namespace
