// The decoder's narrow band-pass filter: an order-3 Butterworth band-pass IIR
// designed at run time (prototype poles, pre-warping, low-pass to band-pass,
// bilinear transform, expansion, unity gain at the band centre).
//
// Shape: create (constructor, all memory inside the object), Design, Reset,
// Filter (push one sample, get one out), Prime (replay recent samples). No
// threads inside and no locks: the owner never lets Design/Prime overlap
// Filter. The capture path calls all of them from the audio callback thread.
#pragma once

#include <cstdint>

// A complex number of doubles with the few operations the design needs.
struct Complex {
    double re = 0.0;
    double im = 0.0;

    Complex() = default;
    Complex(double r, double i) : re(r), im(i) {}
    static Complex FromAngle(double theta);

    Complex operator+(const Complex &o) const { return {re + o.re, im + o.im}; }
    Complex operator-(const Complex &o) const { return {re - o.re, im - o.im}; }
    Complex operator-() const { return {0.0 - re, 0.0 - im}; }
    Complex operator*(const Complex &o) const { return {re * o.re - im * o.im, re * o.im + im * o.re}; }
    Complex operator/(const Complex &o) const;
    Complex operator/(double d) const { return {re / d, im / d}; }
    Complex Sqr() const { return *this * *this; }
    double Magnitude() const;
    // Principal square root; a negative argument of a real root counts as 0.
    Complex Sqrt() const;
};

// A set of poles and zeros, in the s-plane or the z-plane.
struct TPoleZeroSet {
    static constexpr int kMaxRoots = 512;
    Complex poles[kMaxRoots];
    Complex zeros[kMaxRoots];
    int numPoles = 0;
    int numZeros = 0;
};

class CFiltreBP {
public:
    static constexpr int kMaxCoeffs = 513;

    CFiltreBP();

    // Designs the pass band lowHz..highHz at sampleRate. The band is first
    // clamped inside 1 Hz .. 0.49 x sampleRate (keeping its width where it can)
    // so that a click near the top of the spectrum still gives a stable filter.
    // Returns 0, or -1 when sampleRate is not positive or an edge is not a
    // number (the previous design then stays). The histories are kept.
    int Design(double lowHz, double highHz);
    // One sample in [16-bit units], one out. A history that stops being finite
    // is cleared so that the filter recovers instead of emitting NaN forever.
    double Filter(double x);
    // Replays ring[start..end-1] then ring[0..start-1] through Filter,
    // discarding the outputs, so the histories settle on new coefficients.
    void Prime(const int16_t *ring, int end, int start);
    // Clears the input and output histories.
    void Reset();

    int sampleRate = 48000; // [Hz], set by the owner before Design

    // Read-only views for the owner and the tests.
    double Gain() const { return gain; }
    const double *XCoeffs() const { return xCoeffs; }
    const double *YCoeffs() const { return yCoeffs; }
    int NumPolesZ() const { return numPolesZ; }
    int NumZerosZ() const { return numZerosZ; }
    const TPoleZeroSet &ZPlane() const { return zPlane; }
    Complex DcGain() const { return dcGain; }
    Complex FcGain() const { return fcGain; }
    Complex HfGain() const { return hfGain; }
    double LowHz() const { return rawAlpha1 * sampleRate; }  // [Hz] after clamping
    double HighHz() const { return rawAlpha2 * sampleRate; } // [Hz] after clamping
    // The response of the designed transfer function (before the gain
    // division) at frequency hz, from the expanded coefficients.
    Complex Response(double hz) const;

private:
    void ComputeSPlane();
    void PrewarpAndTransform();
    void ExpandPolynomials();

    TPoleZeroSet sPlane;
    TPoleZeroSet zPlane;
    uint32_t poleMask = 0;
    double rawAlpha1 = 0.0, rawAlpha2 = 0.0;       // band edges / sample rate
    double warpedAlpha1 = 0.0, warpedAlpha2 = 0.0; // pre-warped band edges
    Complex dcGain, fcGain, hfGain;                // response at z = 1, band centre, z = -1
    double xv[7] = {};                             // input history, newest last
    double yv[7] = {};                             // output history, newest last
    int order = 3;
    double gain = 1.0; // |fcGain|, divides every input sample
    double xCoeffs[kMaxCoeffs] = {};
    double yCoeffs[kMaxCoeffs] = {};
    int numPolesZ = 0;
    int numZerosZ = 0;
    // Polynomial work arrays of the expansion; members so that a re-design on
    // the audio thread neither allocates nor needs a large stack.
    Complex top[kMaxCoeffs];
    Complex bot[kMaxCoeffs];
};
