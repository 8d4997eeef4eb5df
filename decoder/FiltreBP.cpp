#include "decoder/FiltreBP.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// The design works with pi as a float, as the filter always has; keeping it
// keeps the coefficients identical to the reference numbers.
constexpr double kPi = 3.1415927410125732;
constexpr double kTwoPi = 6.2831854820251465;
constexpr double kOneOverPi = 0.31830987732601135;

// Highest band edge we design for, as a fraction of the sample rate: close
// enough to half the rate to reach the top of the spectrum view, far enough
// from it to keep tan() of the pre-warping finite and the poles apart.
constexpr double kMaxEdgeFraction = 0.49;
constexpr double kMinEdgeHz = 1.0;

Complex EvaluateHorner(const Complex *c, int n, Complex z)
{
    Complex sum;
    for (int k = n; k >= 0; --k)
        sum = sum * z + c[k];
    return sum;
}

// Multiplies the polynomial c[0..count-1] (count coefficients in use) by
// (z - w) for every root w, starting from the constant 1.
void Expand(const Complex *roots, int n, Complex *c)
{
    c[0] = Complex(1.0, 0.0);
    for (int i = 1; i <= n; ++i)
        c[i] = Complex();
    for (int i = 0; i < n; ++i) {
        const Complex nw = -roots[i];
        for (int k = n; k >= 1; --k)
            c[k] = nw * c[k] + c[k - 1];
        c[0] = nw * c[0];
    }
}

} // namespace

Complex Complex::FromAngle(double theta)
{
    return {std::cos(theta), std::sin(theta)};
}

Complex Complex::operator/(const Complex &o) const
{
    const double mag = o.re * o.re + o.im * o.im;
    return {(re * o.re + im * o.im) / mag, (im * o.re - re * o.im) / mag};
}

double Complex::Magnitude() const
{
    return std::hypot(re, im);
}

Complex Complex::Sqrt() const
{
    const double r = Magnitude();
    const double a = 0.5 * (r + re);
    const double b = 0.5 * (r - re);
    Complex z(a > 0.0 ? std::sqrt(a) : 0.0, b > 0.0 ? std::sqrt(b) : 0.0);
    if (im < 0.0)
        z.im = -z.im;
    return z;
}

CFiltreBP::CFiltreBP() = default;

int CFiltreBP::Design(double lowHz, double highHz)
{
    if (sampleRate <= 0 || !std::isfinite(lowHz) || !std::isfinite(highHz))
        return -1;

    // Keep the band inside the range the bilinear design can take; move it as
    // a whole where possible so the width the caller asked for survives.
    const double maxHz = kMaxEdgeFraction * sampleRate;
    const double width = std::max(highHz - lowHz, 1.0);
    if (highHz > maxHz) {
        highHz = maxHz;
        lowHz = highHz - width;
    }
    if (lowHz < kMinEdgeHz) {
        lowHz = kMinEdgeHz;
        highHz = std::min(std::max(highHz, lowHz + width), maxHz);
    }
    if (highHz <= lowHz)
        lowHz = std::max(kMinEdgeHz * 0.5, highHz - width);

    order = 3;
    rawAlpha1 = lowHz / sampleRate;
    rawAlpha2 = highHz / sampleRate;
    poleMask = ~0u;

    ComputeSPlane();
    PrewarpAndTransform();
    ExpandPolynomials();
    return 0;
}

void CFiltreBP::ComputeSPlane()
{
    sPlane.numPoles = 0;
    for (int i = 0; i < 2 * order; ++i) {
        const double theta = (order & 1) ? (i * kPi) / order : ((i + 0.5) * kPi) / order;
        const Complex z = Complex::FromAngle(theta);
        if (z.re < 0.0) {
            if ((poleMask & 1u) && sPlane.numPoles < TPoleZeroSet::kMaxRoots)
                sPlane.poles[sPlane.numPoles++] = z;
            poleMask >>= 1;
        }
    }
}

void CFiltreBP::PrewarpAndTransform()
{
    warpedAlpha1 = std::tan(kPi * rawAlpha1) * kOneOverPi;
    warpedAlpha2 = std::tan(kPi * rawAlpha2) * kOneOverPi;

    const double w1 = kTwoPi * warpedAlpha1;
    const double w2 = kTwoPi * warpedAlpha2;
    const double w0 = std::sqrt(w1 * w2);
    const double bw = w2 - w1;

    const int n = sPlane.numPoles;
    for (int i = 0; i < n; ++i) {
        const Complex hba = sPlane.poles[i] * Complex(bw, 0.0) * Complex(0.5, 0.0);
        const Complex t = (Complex(1.0, 0.0) - (Complex(w0, 0.0) / hba).Sqr()).Sqrt();
        sPlane.poles[i] = hba * (Complex(1.0, 0.0) + t);
        sPlane.poles[n + i] = hba * (Complex(1.0, 0.0) - t);
    }
    for (int i = 0; i < n; ++i)
        sPlane.zeros[i] = Complex();
    sPlane.numZeros = n;
    sPlane.numPoles = 2 * n;

    // Bilinear transform, then the zeros at infinity land on z = -1.
    const Complex two(2.0, 0.0);
    zPlane.numPoles = sPlane.numPoles;
    zPlane.numZeros = sPlane.numZeros;
    for (int i = 0; i < zPlane.numPoles; ++i)
        zPlane.poles[i] = (two + sPlane.poles[i]) / (two - sPlane.poles[i]);
    for (int i = 0; i < zPlane.numZeros; ++i)
        zPlane.zeros[i] = (two + sPlane.zeros[i]) / (two - sPlane.zeros[i]);
    while (zPlane.numZeros < zPlane.numPoles)
        zPlane.zeros[zPlane.numZeros++] = Complex(-1.0, 0.0);
}

void CFiltreBP::ExpandPolynomials()
{
    static_assert(TPoleZeroSet::kMaxRoots < kMaxCoeffs);
    Expand(zPlane.zeros, zPlane.numZeros, top);
    Expand(zPlane.poles, zPlane.numPoles, bot);

    auto h = [&](Complex z) {
        return EvaluateHorner(top, zPlane.numZeros, z) / EvaluateHorner(bot, zPlane.numPoles, z);
    };
    dcGain = h(Complex(1.0, 0.0));
    fcGain = h(Complex::FromAngle(kPi * (rawAlpha1 + rawAlpha2)));
    hfGain = h(Complex(-1.0, 0.0));

    const double lead = bot[zPlane.numPoles].re;
    for (int k = 0; k <= zPlane.numZeros; ++k)
        xCoeffs[k] = top[k].re / lead;
    for (int k = 0; k <= zPlane.numPoles; ++k)
        yCoeffs[k] = -(bot[k].re / lead);

    gain = fcGain.Magnitude();
    numPolesZ = zPlane.numPoles;
    numZerosZ = zPlane.numZeros;
}

Complex CFiltreBP::Response(double hz) const
{
    // H(z) = sum x[k] z^k / -(sum y[k] z^k) with y[numPoles] = -1.
    const Complex z = Complex::FromAngle(kTwoPi * hz / sampleRate);
    Complex num, den;
    for (int k = numZerosZ; k >= 0; --k)
        num = num * z + Complex(xCoeffs[k], 0.0);
    for (int k = numPolesZ; k >= 0; --k)
        den = den * z + Complex(-yCoeffs[k], 0.0);
    return num / den;
}

double CFiltreBP::Filter(double x)
{
    // Shift the histories by hand: the compiler keeps them in registers.
    const double x0 = xv[1], x1 = xv[2], x2 = xv[3], x3 = xv[4], x4 = xv[5], x5 = xv[6];
    const double y0 = yv[1], y1 = yv[2], y2 = yv[3], y3 = yv[4], y4 = yv[5], y5 = yv[6];
    const double x6 = x / gain;
    // Every order-3 band-pass of this design has the numerator (1 - z^-2)^3.
    double y = (x2 - x4) * 3 + (x6 - x0);
    y += yCoeffs[0] * y0;
    y += yCoeffs[1] * y1;
    y += yCoeffs[2] * y2;
    y += yCoeffs[3] * y3;
    y += yCoeffs[4] * y4;
    y += yCoeffs[5] * y5;
    if (!std::isfinite(y)) {
        Reset();
        return 0.0;
    }
    xv[0] = x0, xv[1] = x1, xv[2] = x2, xv[3] = x3, xv[4] = x4, xv[5] = x5, xv[6] = x6;
    yv[0] = y0, yv[1] = y1, yv[2] = y2, yv[3] = y3, yv[4] = y4, yv[5] = y5, yv[6] = y;
    return y;
}

void CFiltreBP::Prime(const int16_t *ring, int end, int start)
{
    if (ring == nullptr || end <= 0)
        return;
    start = std::clamp(start, 0, end);
    for (int i = start; i < end; ++i)
        Filter(ring[i]);
    for (int i = 0; i < start; ++i)
        Filter(ring[i]);
}

void CFiltreBP::Reset()
{
    std::fill(std::begin(xv), std::end(xv), 0.0);
    std::fill(std::begin(yv), std::end(yv), 0.0);
}
