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
    firstSpan = 1;
    bitReverse.clear();
    window.clear();
    logTable.clear();
    re.clear();
    im.clear();
    twiddles.clear();
    factorRe.clear();
    factorIm.clear();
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
    // The running factor of every stage, j = 0 .. a/2 - 1, by the stage's
    // rotation recurrence; stage a starts at index a/2 - 1.
    factorRe.assign(n, 0.0f);
    factorIm.assign(n, 0.0f);
    for (int a = 2, stage = 0; a <= n; a *= 2, ++stage) {
        const float c = twiddles[stage].c, s = twiddles[stage].s;
        float ur = 1.0f, ui = 0.0f;
        for (int j = 0; j < a / 2; ++j) {
            factorRe[a / 2 - 1 + j] = ur;
            factorIm[a / 2 - 1 + j] = ui;
            const float nui = c * ui + s * ur;
            const float nur = c * ur - s * ui;
            ui = nui;
            ur = nur;
        }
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

    // Only positions whose bit-reversed index is below the smallest power of
    // two holding the input can carry a sample: one in every firstSpan.
    int inputSpan = 1;
    while (inputSpan < inputLength && inputSpan < n)
        inputSpan *= 2;
    firstSpan = n / inputSpan;

    re.assign(n, 0.0f);
    im.assign(n, 0.0f);
    return 0;
}

void FFT::Compute(const float *input, float *output)
{
    if (size == 0 || bitReverse.empty() || re.empty() || im.empty() || factorRe.empty() || input == nullptr ||
        output == nullptr)
        return;
    const int n = size;
    // A block shorter than the transform is mostly zero padding: after the
    // bit-reversed load only every firstSpan-th point can be non-zero, and the
    // first log2(firstSpan) stages would only copy it across its span. Doing
    // that copy directly gives the same numbers for less work.
    const int span = firstSpan;
    for (int i = 0; i < n; i += span) {
        const int j = bitReverse[i];
        float v = 0.0f;
        if (j < inputLength)
            v = window.empty() ? input[j] : input[j] * window[j];
        for (int k = i; k < i + span; ++k) {
            re[k] = v;
            im[k] = 0.0f;
        }
    }

    // Stage by stage; the per-j factors come from the table built in Init
    // (the same recurrence, so the same numbers), which lets the inner loop
    // run over neighbouring points.
    int stage = 0;
    for (int a = 2; a <= span; a *= 2)
        ++stage;
    for (int a = 2 * span; a <= n; a *= 2, ++stage) {
        const int half = a / 2;
        const float *__restrict wr = factorRe.data() + (half - 1);
        const float *__restrict wi = factorIm.data() + (half - 1);
        for (int base = 0; base < n; base += a) {
            float *__restrict reK = re.data() + base;
            float *__restrict imK = im.data() + base;
            float *__restrict reM = reK + half;
            float *__restrict imM = imK + half;
            for (int j = 0; j < half; ++j) {
                const float tr = reM[j] * wr[j] - imM[j] * wi[j];
                const float ti = imM[j] * wr[j] + reM[j] * wi[j];
                reM[j] = reK[j] - tr;
                imM[j] = imK[j] - ti;
                reK[j] = reK[j] + tr;
                imK[j] = imK[j] + ti;
            }
        }
    }

    for (int j = 0; j < n / 2; ++j) {
        const float m = std::sqrt(re[j] * re[j] + im[j] * im[j]);
        output[j] = logTable.empty() ? std::trunc(m) : m * logTable[j];
    }
}
