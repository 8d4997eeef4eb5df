/*
 * Checks the band-pass filter on two levels: the designed poles, zeros and coefficients, and the
 * samples that come out of the running filter. The sample rate has to be set before Design, which
 * computes the coefficients and the gain; Filter then takes one sample at a time and keeps its
 * input and output histories between calls. Response gives the unscaled curve, while Filter
 * already returns values at the input's scale. Prime fills the histories from a ring buffer, Reset
 * empties them, and a new Design leaves them as they are.
 */
#include "decoder/FiltreBP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

double GainDb(const CFiltreBP &f, double hz)
{
    // Response is not divided by the gain, so this division puts the band centre at 0 dB. A
    // magnitude of zero gives minus infinity, which the mask below allows for in its lower limits.
    return 20.0 * std::log10(f.Response(hz).Magnitude() / f.Gain());
}

CFiltreBP Designed(int rate, double low, double high)
{
    CFiltreBP f;
    f.sampleRate = rate;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(f.Design(low, high), 0);
    return f;
}

// Peak output amplitude of a sine of amplitude 10000 after the filter settled.
double SteadyAmplitude(CFiltreBP &f, double hz, int rate)
{
    double peak = 0.0;
    // A recursive filter this narrow needs tens of milliseconds to swing in; peaks from that phase
    // would spoil the measurement.
    const int settle = rate / 2, total = rate; // half a second to settle, half to measure
    for (int n = 0; n < total; ++n) {
        const double y = f.Filter(10000.0 * std::sin(2.0 * std::numbers::pi * hz * n / rate));
        if (n >= settle)
            peak = std::max(peak, std::fabs(y));
    }
    return peak;
}

TEST(CFiltreBP, DesignAt700HzHasTheButterworthPolesAndZeros)
{
    CFiltreBP f = Designed(48000, 684, 716);
    // A band-pass of order 3 has twice as many poles, so 6. Its zeros split evenly: three at z =
    // 1, which is 0 Hz, and three at z = -1, which is half the sample rate.
    ASSERT_EQ(f.NumPolesZ(), 6);
    ASSERT_EQ(f.NumZerosZ(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_LT(f.ZPlane().poles[i].Magnitude(), 1.0) << "pole " << i;
    int atPlusOne = 0, atMinusOne = 0;
    for (int i = 0; i < 6; ++i) {
        const Complex z = f.ZPlane().zeros[i];
        atPlusOne += std::fabs(z.re - 1.0) < 1e-12 && std::fabs(z.im) < 1e-12;
        atMinusOne += std::fabs(z.re + 1.0) < 1e-12 && std::fabs(z.im) < 1e-12;
    }
    EXPECT_EQ(atPlusOne, 3);
    EXPECT_EQ(atMinusOne, 3);
    // A tolerance of 0.0 asks for exactly equal values.
    EXPECT_NEAR(f.FcGain().Magnitude(), f.Gain(), 0.0);
    EXPECT_NEAR(f.DcGain().Magnitude(), 0.0, 1e-6);
    EXPECT_NEAR(f.HfGain().Magnitude(), 0.0, 1e-6);
}

TEST(CFiltreBP, CoefficientsMatchAnIndependentButterworthDesign)
{
    // Reference: order-3 digital Butterworth band-pass 684..716 Hz at 48000 Hz
    // from an independent bilinear design, denominator in powers of z^-1.
    const double a[7] = {1.0,
                         -5.966500221688383,
                         14.858008953817258,
                         -19.766471096787278,
                         14.816575387656597,
                         -5.9332698434181435,
                         0.9916574076533108};
    const double b0 = 9.14868292635527e-09; // numerator scale at the band centre
    CFiltreBP f = Designed(48000, 684, 716);
    // Expanded: z^6 - 3z^4 + 3z^2 - 1.
    const double numerator[7] = {-1, 0, 3, 0, -3, 0, 1}; // (z^2 - 1)^3, lowest power first
    for (int k = 0; k <= 6; ++k) {
        EXPECT_DOUBLE_EQ(f.XCoeffs()[k], numerator[k]) << "x" << k;
        // The filter stores its feedback factors with the oldest sample first and with the sign
        // already turned for adding. The reference runs the other way, so y0 is compared with
        // -a[6] = -0.99166.
        EXPECT_NEAR(f.YCoeffs()[k], -a[6 - k], 1e-7) << "y" << k;
    }
    // The numerator is kept in whole numbers and the scale lives in the gain, so the gain must be
    // the reciprocal of b0.
    EXPECT_NEAR(1.0 / f.Gain(), b0, b0 * 1e-4);
}

TEST(CFiltreBP, SpectralMaskAt700Hz)
{
    struct Region {
        const char *what;
        double fromHz, toHz, minDb, maxDb;
    } mask[] = {
        {"centre of the pass band", 695, 705, -0.1, 0.01},
        {"whole pass band down to the -3 dB edges", 684, 716, -3.02, 0.01},
        {"first stop region below", 600, 650, -200, -28},
        {"first stop region above", 750, 800, -200, -28},
        {"low audio (0 Hz is a zero)", 0, 500, -INFINITY, -70},
        {"voice band and up (24000 Hz is a zero)", 1000, 23999, -INFINITY, -70},
    };
    CFiltreBP f = Designed(48000, 684, 716);
    for (const auto &r : mask) {
        for (double hz = r.fromHz; hz <= r.toHz; hz += 1.0) {
            const double db = GainDb(f, hz);
            ASSERT_GE(db, r.minDb) << r.what << " at " << hz << " Hz";
            ASSERT_LE(db, r.maxDb) << r.what << " at " << hz << " Hz";
        }
    }
}

TEST(CFiltreBP, MinusThreeDecibelPointsAreTheBandEdges)
{
    struct Row {
        const char *what;
        int rate;
        double low, high;
    } rows[] = {
        {"keyer tone +-16 Hz", 48000, 684, 716},
        {"clicked tone +-25 Hz", 48000, 575, 625},
        {"8000 Hz capture", 8000, 575, 625},
        {"44100 Hz, wider band", 44100, 1000, 1100},
    };
    auto edge = [](const CFiltreBP &f, double inside, double outside) {
        // Bisection: the inner point stays above the half-power level 10 * log10(0.5) = -3.0103
        // dB, the outer one at or below it. Sixty halvings shrink a span of some 70 Hz to the
        // resolution of a double.
        for (int i = 0; i < 60; ++i) {
            const double mid = 0.5 * (inside + outside);
            (GainDb(f, mid) > -3.0103 ? inside : outside) = mid;
        }
        return inside;
    };
    for (const auto &r : rows) {
        CFiltreBP f = Designed(r.rate, r.low, r.high);
        const double centre = 0.5 * (r.low + r.high);
        EXPECT_NEAR(GainDb(f, centre), 0.0, 1e-4) << r.what;
        // The search starts 50 Hz beyond the edge, where the level must already be below -3 dB for
        // the bisection to have a crossing to find.
        EXPECT_NEAR(edge(f, centre, r.low - 50), r.low, 0.5) << r.what;
        EXPECT_NEAR(edge(f, centre, r.high + 50), r.high, 0.5) << r.what;
    }
}

TEST(CFiltreBP, RunningFilterPassesTheCentreToneAtItsAmplitude)
{
    struct Row {
        const char *what;
        double hz;
        double minAmp, maxAmp;
    } rows[] = {
        {"tone on the centre", 700, 9950, 10050},
        {"tone on the lower edge", 684, 7000, 7150},
        {"tone 300 Hz away, below -70 dB", 1000, 0, 3.2},
        {"constant input", 0, 0, 1e-3},
    };
    for (const auto &r : rows) {
        CFiltreBP f = Designed(48000, 684, 716);
        double amp;
        // A sine of 0 Hz is zero throughout and would test nothing, so a constant level is fed
        // instead. Only the last samples count, after the step at the start has died away.
        if (r.hz == 0) {
            amp = 0.0;
            for (int n = 0; n < 48000; ++n) {
                const double y = f.Filter(10000.0);
                if (n > 47000)
                    amp = std::max(amp, std::fabs(y));
            }
        } else {
            amp = SteadyAmplitude(f, r.hz, 48000);
        }
        EXPECT_GE(amp, r.minAmp) << r.what;
        EXPECT_LE(amp, r.maxAmp) << r.what;
    }
}

TEST(CFiltreBP, PrimeReplaysTheRingFromItsOldestSample)
{
    std::vector<int16_t> ring(64);
    // The ramp makes samples at the same phase differ, so a replay in the wrong order changes the
    // result. The largest possible value, 9000 + 3150, still fits into 16 bits.
    for (int i = 0; i < 64; ++i)
        ring[i] = static_cast<int16_t>(9000 * std::sin(0.09 * i) + 50 * i);
    for (int start : {0, 10, 63}) {
        CFiltreBP primed = Designed(48000, 684, 716);
        CFiltreBP byHand = Designed(48000, 684, 716);
        primed.Prime(ring.data(), 64, start);
        // For start 10 the order is 10 to 63 and then 0 to 9: the start index is the oldest
        // sample, and the one just before it is the newest.
        for (int i = start; i < 64; ++i)
            byHand.Filter(ring[i]);
        for (int i = 0; i < start; ++i)
            byHand.Filter(ring[i]);
        // Equal outputs for the same further input show that both filters hold the same histories.
        for (int n = 0; n < 5; ++n)
            EXPECT_DOUBLE_EQ(primed.Filter(100.0 * n), byHand.Filter(100.0 * n)) << "start " << start;
    }
}

TEST(CFiltreBP, RedesignKeepsTheHistories)
{
    CFiltreBP kept = Designed(48000, 684, 716);
    for (int n = 0; n < 480; ++n)
        kept.Filter(10000.0 * std::sin(2.0 * std::numbers::pi * 700 * n / 48000));
    ASSERT_EQ(kept.Design(975, 1025), 0);
    CFiltreBP fresh = Designed(48000, 975, 1025);
    // A zero input can only give a non-zero output through samples kept from before the redesign.
    // The fresh filter has the same coefficients and empty histories, and stays at zero.
    EXPECT_NE(kept.Filter(0.0), 0.0);
    EXPECT_EQ(fresh.Filter(0.0), 0.0);
    // Reset clears the histories, so the same zero input now gives zero.
    kept.Reset();
    EXPECT_EQ(kept.Filter(0.0), 0.0);
}

TEST(CFiltreBP, BandsOutsideTheSampleRateAreClampedOrRefused)
{
    struct Row {
        const char *what;
        int rate;
        double low, high;
        int result;
    } rows[] = {
        {"success: click at the right edge of the spectrum", 48000, 23975, 24025, 0},
        {"success: band entirely above half the rate", 48000, 30000, 30050, 0},
        {"success: click near 0 Hz", 48000, -24, 26, 0},
        {"success: zero-width band", 48000, 700, 700, 0},
        {"failure: no sample rate", 0, 684, 716, -1},
        {"failure: edge not a number", 48000, std::nan(""), 716, -1},
        {"failure: infinite edge", 48000, 684, INFINITY, -1},
    };
    for (const auto &r : rows) {
        CFiltreBP f;
        f.sampleRate = r.rate;
        ASSERT_EQ(f.Design(r.low, r.high), r.result) << r.what;
        if (r.result != 0)
            continue;
        // Whatever band was asked for, an accepted one lies strictly between 0 Hz and half the
        // sample rate and has some width, even for 700 to 700.
        EXPECT_GT(f.LowHz(), 0.0) << r.what;
        EXPECT_LT(f.HighHz(), r.rate / 2.0) << r.what;
        EXPECT_LT(f.LowHz(), f.HighHz()) << r.what;
        for (int i = 0; i < f.NumPolesZ(); ++i)
            EXPECT_LT(f.ZPlane().poles[i].Magnitude(), 1.0) << r.what;
        EXPECT_TRUE(std::isfinite(f.Gain()) && f.Gain() > 0.0) << r.what;
        double peak = 0.0;
        // One sample of 30000 and six of -5000 add up to zero, so the input is a loud pulse train
        // without a constant part.
        for (int n = 0; n < 48000; ++n)
            peak = std::max(peak, std::fabs(f.Filter(n % 7 == 0 ? 30000.0 : -5000.0)));
        EXPECT_TRUE(std::isfinite(peak)) << r.what;
    }
}

TEST(CFiltreBP, ANonFiniteHistoryIsClearedAndTheFilterRecovers)
{
    CFiltreBP f = Designed(48000, 684, 716);
    // Feedback would carry an infinity or a NaN through all later outputs. The filter returns 0
    // for such a sample and empties its histories, so the tone afterwards reaches its full
    // amplitude again.
    EXPECT_EQ(f.Filter(INFINITY), 0.0);
    EXPECT_EQ(f.Filter(std::nan("")), 0.0);
    EXPECT_NEAR(SteadyAmplitude(f, 700, 48000), 10000.0, 50.0);
}

TEST(Complex, Operations)
{
    const Complex a(3, 4), b(1, -2);
    EXPECT_DOUBLE_EQ(a.Magnitude(), 5.0);
    // Multiplied by the conjugate: (3+4i)(1+2i) / 5 = (-5+10i) / 5.
    const Complex q = a / b; // (3+4i)/(1-2i) = -1 + 2i
    EXPECT_DOUBLE_EQ(q.re, -1.0);
    EXPECT_DOUBLE_EQ(q.im, 2.0);
    // The root with a real part that is not negative is returned, and its imaginary part takes the
    // sign of the input's: (2-i)^2 = 4 - 4i - 1 = 3 - 4i.
    const Complex r = Complex(-4, 0).Sqrt();
    EXPECT_DOUBLE_EQ(r.re, 0.0);
    EXPECT_DOUBLE_EQ(r.im, 2.0);
    const Complex s = Complex(3, -4).Sqrt(); // 2 - i
    EXPECT_DOUBLE_EQ(s.re, 2.0);
    EXPECT_DOUBLE_EQ(s.im, -1.0);
    const Complex n = -Complex(1, -1);
    EXPECT_EQ(n.re, -1.0);
    EXPECT_EQ(n.im, 1.0);
}

} // namespace
