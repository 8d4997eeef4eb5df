#include "decoder/Fft.h"

#include <cmath>

namespace {
constexpr float kTwoPiF = 6.2831855f;
}

FFT::FFT() = default;

void FFT::Free()
{
    inputLength = 0;
    size = 0;
    bitReverse.clear();
    window.clear();
    logTable.clear();
    re.clear();
    im.clear();
    twiddles.clear();
}

int FFT::Init(int inputLength_, int halfSize, bool withLog, float windowExponent)
{
    Free();
    if (inputLength_ <= 0 || halfSize <= 0 || halfSize > 65536 || (halfSize & (halfSize - 1)) != 0)
        return -1;
    inputLength = inputLength_;
    size = 2 * halfSize;
    const int n = size;

    bitReverse.resize(n);
    for (int i = 0; i < n; ++i)
        bitReverse[i] = i;
    for (int i = 0, j = 0; i < n; ++i) {
        if (i < j)
            std::swap(bitReverse[i], bitReverse[j]);
        int a = n / 2;
        while (a >= 1 && a <= j) {
            j -= a;
            a /= 2;
        }
        j += a;
    }

    for (int a = 2; a <= n; a *= 2) {
        const float angle = -kTwoPiF / static_cast<float>(a);
        twiddles.push_back({std::cos(angle), std::sin(angle)});
    }

    if (windowExponent > 0.0f) {
        window.resize(inputLength);
        const float step = (1.0f / static_cast<float>(inputLength)) * kTwoPiF;
        for (int i = 0; i < inputLength; ++i) {
            float w = 0.5f + 0.5f * std::sin(step * static_cast<float>(i) - kTwoPiF / 4.0f);
            if (windowExponent != 1.0f)
                w = std::pow(w, windowExponent);
            window[i] = w;
        }
    }

    if (withLog) {
        const int h = n / 2;
        const float invH = 1.0f / static_cast<float>(h);
        logTable.resize(h);
        for (int i = 0; i < h; ++i)
            logTable[i] = -0.02f * std::log(static_cast<float>(h - i) * invH);
    }

    re.assign(n, 0.0f);
    im.assign(n, 0.0f);
    return 0;
}

void FFT::Compute(const float *input, float *output)
{
    if (size == 0 || bitReverse.empty() || re.empty() || im.empty() || twiddles.empty() || input == nullptr ||
        output == nullptr)
        return;
    const int n = size;
    for (int i = 0; i < n; ++i) {
        const int j = bitReverse[i];
        if (j < inputLength)
            re[i] = window.empty() ? input[j] : input[j] * window[j];
        else
            re[i] = 0.0f;
        im[i] = 0.0f;
    }

    int stage = 0;
    for (int a = 2; a <= n; a *= 2, ++stage) {
        const float c = twiddles[stage].c;
        const float s = twiddles[stage].s;
        const int half = a / 2;
        float ur = 1.0f, ui = 0.0f;
        for (int j = 0; j < half; ++j) {
            for (int k = j; k < n; k += a) {
                const int m = k + half;
                const float tr = re[m] * ur - im[m] * ui;
                const float ti = im[m] * ur + re[m] * ui;
                re[m] = re[k] - tr;
                im[m] = im[k] - ti;
                re[k] = re[k] + tr;
                im[k] = im[k] + ti;
            }
            const float nui = c * ui + s * ur;
            const float nur = c * ur - s * ui;
            ui = nui;
            ur = nur;
        }
    }

    for (int j = 0; j < n / 2; ++j) {
        const float m = std::sqrt(re[j] * re[j] + im[j] * im[j]);
        output[j] = logTable.empty() ? std::trunc(m) : m * logTable[j];
    }
}
