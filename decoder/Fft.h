// Magnitude spectrum of a block of float samples by a radix-2
// decimation-in-time transform, for the decoder's spectrum view. The input
// may be shorter than the transform: it is zero-padded.
//
// Shape: create (constructor), Init (builds every table: the only place that
// allocates), Compute (execute: no allocation, single precision, in place).
// No threads inside; the capture path calls Compute on the audio thread.
#pragma once

#include <vector>

class FFT {
public:
    FFT();

    // Builds the tables for inputLength samples per block and a transform of
    // 2 x halfSize points (halfSize a power of two, 1..65536). A window is
    // built only for windowExponent > 0, the log table only with withLog.
    // Returns 0, or -1 (and no tables) for sizes outside those ranges.
    int Init(int inputLength, int halfSize, bool withLog, float windowExponent);
    // Writes the N/2 magnitudes of bins 0..N/2-1 into output. Reads the first
    // min(inputLength, N) input values. Does nothing before a good Init.
    void Compute(const float *input, float *output);

    int Size() const { return size; }               // N, points of the transform
    int InputLength() const { return inputLength; } // samples read per block
    const std::vector<int> &BitReverse() const { return bitReverse; }
    const std::vector<float> &Window() const { return window; }
    const std::vector<float> &LogTable() const { return logTable; }

private:
    struct Twiddle {
        float c = 1.0f;
        float s = 0.0f;
    };
    void Free();

    int inputLength = 0;
    int size = 0;      // N, a power of two
    int firstSpan = 1; // points each input sample fills before the first real stage
    std::vector<int> bitReverse;
    std::vector<float> window;   // empty: no window
    std::vector<float> logTable; // empty: no log weighting
    std::vector<float> re, im;
    std::vector<Twiddle> twiddles;         // one per stage, log2 N
    std::vector<float> factorRe, factorIm; // running factors of every stage
};
