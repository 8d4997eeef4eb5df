/*
 * Converts between the spectrum's bins, frequencies and pixels, and picks the tone that automatic
 * tuning should follow. Init fixes the scales and the column table, and the non-static conversions
 * read them, so it has to run again whenever the box or the sample rate changes. For automatic
 * tuning, AutoGotoBin finds a bin that stands out, PeakHz refines it to a frequency between bins,
 * and TAutoGoto smooths that over successive spectra before it proposes a move.
 */
#include "decoder/SpectrumView.h"

#include <algorithm>
#include <cmath>

void TSpectrumGeometry::Init(int widthPx, int heightPx, int rateHz)
{
    width = std::max(1, widthPx);
    height = std::max(1, heightPx);
    // The right edge is half the real sample rate, so clicks and the grid
    // name the tone that is there whatever the rate.
    const double nyquist = (rateHz >= 2 ? rateHz : 48000) / 2.0;
    // At 48000 Hz and 512 pixels a column spans 46.875 Hz and a bin two columns, so column 3 is
    // listed as 140 Hz.
    hzPerPixel = nyquist / width;
    pixelsPerBin = static_cast<double>(width) / kBins;
    pixelHz.assign(static_cast<size_t>(width), 0);
    for (int x = 0; x < width; ++x)
        pixelHz[static_cast<size_t>(x)] = static_cast<int>(std::trunc(x * hzPerPixel));
}

int TSpectrumGeometry::ClampX(int x) const
{
    return std::clamp(x, 0, width - 1);
}

int TSpectrumGeometry::BinX(int bin) const
{
    return static_cast<int>(std::trunc(bin * pixelsPerBin));
}

int TSpectrumGeometry::CurveY(float magnitude) const
{
    // The y axis points down, so larger magnitudes give smaller y: in a box 100 high, 250000 lands
    // at 75. Magnitude 0 would give 100 and is held at 99.
    const double y = std::trunc(height - static_cast<double>(magnitude) / kCurveScale);
    if (!(y >= 0.0)) // also NaN
        return 0;
    return static_cast<int>(std::min(y, static_cast<double>(height - 1)));
}

int TSpectrumGeometry::HzToX(int hz) const
{
    return ClampX(static_cast<int>(std::trunc(hz / hzPerPixel)));
}

int TSpectrumGeometry::GotoHalfWidth(int positionBins) const
{
    return static_cast<int>(std::trunc(std::clamp(positionBins, 5, 25) * pixelsPerBin));
}

int TSpectrumGeometry::AutoGotoBin(const float *magnitudes, int left, int right, int threshold) const
{
    double best = 0.0;
    int bestBin = -1;
    // Bin 0, the constant part of the signal, is left out. A NaN magnitude fails the comparison
    // and cannot win, and of equal bins the lowest is kept.
    for (int bin = 1; bin < kBins; ++bin) {
        const int x = BinX(bin);
        const double m = magnitudes[bin];
        if (x > left && x < right && m > best) {
            best = m;
            bestBin = bin;
        }
    }
    if (bestBin < 0)
        return -1;
    // Noise between the marks must not pull the filter away: the bin has to
    // stand out of the bins around it (a clean tone's own leakage falls
    // well below that median).
    float around[kBins];
    int n = 0;
    // The window includes the peak itself and shrinks at the ends of the spectrum. Non-finite
    // values become 0 because nth_element needs a consistent ordering, which NaN breaks.
    for (int bin = std::max(1, bestBin - kStandOutBins); bin <= std::min(kBins - 1, bestBin + kStandOutBins); ++bin)
        around[n++] = std::isfinite(magnitudes[bin]) ? magnitudes[bin] : 0.0f;
    std::nth_element(around, around + n / 2, around + n);
    // The stricter limit applies: threshold 100 gives 110000, but a median of 30000 raises the
    // floor to 180000.
    const double floor = std::max(static_cast<double>(threshold) * kAutoGotoFactor, kStandOut * around[n / 2]);
    return best > floor ? bestBin : -1;
}

int TSpectrumGeometry::AutoGotoMax(const float *magnitudes, int left, int right, int threshold) const
{
    const int bin = AutoGotoBin(magnitudes, left, right, threshold);
    return bin < 0 ? -1 : ClampX(BinX(bin));
}

int TSpectrumGeometry::PeakHz(const float *magnitudes, int bin) const
{
    // Keeps a neighbour on both sides, so the reads below stay inside the array.
    bin = std::clamp(bin, 1, kBins - 2);
    const double hzPerBin = hzPerPixel * pixelsPerBin;
    const double peak = magnitudes[bin];
    const double below = magnitudes[bin - 1];
    const double above = magnitudes[bin + 1];
    // Without a window a tone delta bins above bin k gives neighbour / peak
    // = delta / (1 - delta), so delta = neighbour / (peak + neighbour).
    double delta = 0.0;
    const bool up = above >= below;
    const double neighbour = up ? above : below;
    if (peak + neighbour > 0.0 && std::isfinite(peak + neighbour))
        delta = std::clamp(neighbour / (peak + neighbour), 0.0, 0.5);
    // With 93.75 Hz per bin, bin 7 at magnitude 3 and its upper neighbour at 1 give delta 0.25, so
    // 7.25 bins or 680 Hz.
    return static_cast<int>(std::lround((bin + (up ? delta : -delta)) * hzPerBin));
}

void TSpectrumGeometry::FilterBand(int toneHz, int &lowHz, int &highHz)
{
    lowHz = toneHz - kFilterHalfHz;
    if (lowHz <= 0)
        lowHz = 1;
    highHz = toneHz + kFilterHalfHz;
}

int TSpectrumGeometry::ThresholdFromClick(int y, int heightPx)
{
    // The strip counts upward from its bottom edge: at height 50, a click at y 10 gives 400 and
    // one at y 50 gives 0.
    return (heightPx - std::clamp(y, 0, std::max(0, heightPx))) * kThresholdScale;
}

int TSpectrumGeometry::LevelY(int level, int heightPx)
{
    // Reverses ThresholdFromClick: level 400 at height 50 returns to y 10, while level 0 is held
    // on the last row, 49.
    return std::clamp(heightPx - level / kThresholdScale, 0, std::max(0, heightPx - 1));
}

int TSpectrumGeometry::GridTickHalf(int hz)
{
    // Thousands are also multiples of 500, so they must be tested first.
    if (hz % 1000 == 0)
        return 10;
    if (hz % 500 == 0)
        return 6;
    return 3;
}

uint8_t TSpectrumGeometry::WaterfallBlue(float magnitude)
{
    const double v = std::trunc(static_cast<double>(magnitude)) / 1000.0;
    // Written as a negation so that NaN, like negative values, gives 0.
    if (!(v >= 0.0))
        return 0;
    return static_cast<uint8_t>(std::min(v, 255.0));
}

int TSpectrumGeometry::WaterfallY(int bin) const
{
    return static_cast<int>(std::trunc(bin * pixelsPerBin * 0.25));
}

int TAutoGoto::Next(const TSpectrumGeometry &geometry, const float *magnitudes, int bin, int filterHz)
{
    const int hz = geometry.PeakHz(magnitudes, bin);
    // A negative average means that there is none yet, so the first reading is taken whole.
    if (averageHz < 0.0 || std::abs(hz - averageHz) > kJumpHz)
        averageHz = hz;
    else
        averageHz += kSmoothing * (hz - averageHz);
    const int target = static_cast<int>(std::lround(averageHz));
    // With average and filter at 700, a reading of 720 moves the average to 702, and the filter
    // stays; the average has to drift more than 8 Hz from the filter first.
    return std::abs(target - filterHz) > kRetuneHz ? target : -1;
}
