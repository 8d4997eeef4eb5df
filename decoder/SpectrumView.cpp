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

int TSpectrumGeometry::AutoGotoMax(const float *magnitudes, int left, int right, int threshold) const
{
    const double floor = static_cast<double>(threshold) * kAutoGotoFactor;
    double best = 0.0;
    int bestX = -1;
    for (int bin = 1; bin < kBins; ++bin) {
        const int x = BinX(bin);
        const double m = magnitudes[bin];
        if (x > left && x < right && m > best && m > floor) {
            best = m;
            bestX = ClampX(x);
        }
    }
    return bestX;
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
    return (heightPx - std::clamp(y, 0, std::max(0, heightPx))) * kThresholdScale;
}

int TSpectrumGeometry::LevelY(int level, int heightPx)
{
    return std::clamp(heightPx - level / kThresholdScale, 0, std::max(0, heightPx - 1));
}

int TSpectrumGeometry::GridTickHalf(int hz)
{
    if (hz % 1000 == 0)
        return 10;
    if (hz % 500 == 0)
        return 6;
    return 3;
}

uint8_t TSpectrumGeometry::WaterfallBlue(float magnitude)
{
    const double v = std::trunc(static_cast<double>(magnitude)) / 1000.0;
    if (!(v >= 0.0))
        return 0;
    return static_cast<uint8_t>(std::min(v, 255.0));
}

int TSpectrumGeometry::WaterfallY(int bin) const
{
    return static_cast<int>(std::trunc(bin * pixelsPerBin * 0.25));
}
