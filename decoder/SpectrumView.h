// The arithmetic of the spectrum frame, apart from its drawing: which
// frequency a pixel column stands for, where a bin and its magnitude land,
// what a click on the amplitude strip sets, the grid ticks, the waterfall
// colour and the "Auto goto max" choice. Plain object without Qt; the frame
// (GUI thread) and the decoder benchmark use it.
//
//   column x (0 .. width-1)  ->  pixelHz[x] = trunc(x * hzPerPixel)
//   hzPerPixel = (sampleRate / 2) / width      (24000 / width at 48000 Hz)
//   bin k (0 .. 255)         ->  x = trunc(k * pixelsPerBin), pixelsPerBin = width / 256
//
// Every index that comes from a click or a magnitude is clamped into its
// table: a mouse release outside the box, or a magnitude beyond the box,
// never reads or draws outside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TSpectrumGeometry {
public:
    static constexpr int kBins = 256;                 // magnitude bins of the spectrum
    static constexpr int kFilterHalfHz = 25;          // a click designs the band f +- 25 Hz
    static constexpr int kThresholdScale = 10;        // amplitude strip: one pixel = 10 level units
    static constexpr double kCurveScale = 10000.0;    // magnitude units per curve pixel
    static constexpr double kAutoGotoFactor = 1100.0; // a bin qualifies above threshold x this
    static constexpr double kStandOut = 6.0;          // ... and the median of the bins around x this
    static constexpr int kStandOutBins = 32;          // bins on either side of it (3 kHz at 48000 Hz)

    // Builds the column table for a box of widthPx x heightPx at rateHz.
    // Widths below 1 count as 1; a rate below 2 Hz counts as 48000 Hz.
    void Init(int widthPx, int heightPx, int rateHz);

    int Width() const { return width; }
    int Height() const { return height; }
    double HzPerPixel() const { return hzPerPixel; }
    double PixelsPerBin() const { return pixelsPerBin; }

    // Column x clamped into 0 .. width-1.
    int ClampX(int x) const;
    // The frequency of column x (clamped) [Hz].
    int PixelHz(int x) const { return pixelHz[static_cast<size_t>(ClampX(x))]; }
    // The column where bin k is drawn.
    int BinX(int bin) const;
    // The y of a magnitude on the curve, clamped into the box.
    int CurveY(float magnitude) const;
    // The column of a frequency (the marker of the keyer's tone), clamped.
    int HzToX(int hz) const;
    // Half width of the "Auto goto max" window for the track bar position
    // (5 .. 25 bins) [pixels].
    int GotoHalfWidth(int positionBins) const;

    // The strongest bin of magnitudes whose column lies strictly between
    // left and right, if it exceeds threshold x 1100 and kStandOut x the
    // median of the kStandOutBins bins on either side (so that noise
    // between the marks does not pull the filter away); the bin, or -1.
    int AutoGotoBin(const float *magnitudes, int left, int right, int threshold) const;
    // The column of that bin, or -1.
    int AutoGotoMax(const float *magnitudes, int left, int right, int threshold) const;
    // The frequency of the tone that peaks in bin (1 .. 254) [Hz], from the
    // bin and its stronger neighbour. Bins lie 94 Hz apart at 48000 Hz and a
    // bin's column names a frequency up to 53 Hz below it: either puts a
    // tone between two bins outside the +-25 Hz filter band.
    int PeakHz(const float *magnitudes, int bin) const;

    // The band a click on a column of toneHz designs: low = f - 25 (at least
    // 1 Hz), high = f + 25.
    static void FilterBand(int toneHz, int &lowHz, int &highHz);
    // decodeThresholdMin for a click at y on a strip heightPx high: y is
    // clamped into 0 .. heightPx, so the result lies in 0 .. heightPx x 10.
    static int ThresholdFromClick(int y, int heightPx);
    // The y of a level (or threshold) on a strip heightPx high, clamped.
    static int LevelY(int level, int heightPx);
    // Half length of the grid tick at frequency f: 10 at thousands, 6 at
    // five hundreds, else 3.
    static int GridTickHalf(int hz);
    // The blue of a waterfall point: trunc(m) / 1000 clamped to 0 .. 255.
    static uint8_t WaterfallBlue(float magnitude);
    // The end y of bin k's segment in a waterfall column.
    int WaterfallY(int bin) const;

private:
    int width = 1, height = 1;
    double hzPerPixel = 24000.0;
    double pixelsPerBin = 1.0 / kBins;
    std::vector<int> pixelHz{0}; // one entry per column
};

// "Auto goto max" from one spectrum to the next. The tone's frequency
// between the bins is averaged over the spectra while it stays within about
// a bin of the average, since noise on the bins swings it by tens of Hz; a
// tone further off is another one, taken at once. The filter moves only when
// the average leaves its centre by more than kRetuneHz: inside the band a
// move gains nothing, and every move upsets the filter's histories.
class TAutoGoto {
public:
    static constexpr double kSmoothing = 0.1; // weight of each new spectrum
    static constexpr int kJumpHz = 60;
    static constexpr int kRetuneHz = 8;

    // The centre the filter (now at filterHz) should move to for the
    // strongest qualifying bin, or -1 to leave it.
    int Next(const TSpectrumGeometry &geometry, const float *magnitudes, int bin, int filterHz);
    // Forgets the average (a new start, or "Auto goto max" ticked again).
    void Reset() { averageHz = -1.0; }

private:
    double averageHz = -1.0;
};
