// The capture signal path (band-pass filter, envelope, mark/space detection
// and spectrum) with any sample values (NaN, infinities, huge and tiny
// floats), buffer sizes, channel counts and band requests: every run it
// reports is at least one block long, and after samples a sound card can
// deliver a clean tone in the band is still filtered and measured.
//
// Input: channel count and range (bit 1: any floats), then per buffer a frame
// count, a band request byte and the samples as raw floats.
#include "fuzz/FuzzCheck.h"

#include "decoder/CapturePath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

struct Sink : IMarkSpaceSink {
    void MarkSpace(int, int blocks) override { FUZZ_CHECK(blocks > 0); }
    void Silence(int blocks) override { FUZZ_CHECK(blocks > 0); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 200000)
        return 0;
    vyrfuzz::Input in(data, size);
    const uint8_t setup = in.Byte();
    const int channels = 1 + setup % 2;
    // The stream delivers -1 .. 1; far beyond that, a filter history of
    // 1e30 takes seconds to die away after a band change, so recovery is
    // only asked of samples a sound card can deliver (and NaN, infinities).
    const bool physical = (setup & 2) == 0;
    Sink sink;
    TCapturePath path(48000, 700, &sink, nullptr);
    std::vector<float> buffer;
    while (!in.Empty()) {
        const int frames = 1 + in.Byte() * 3;
        const uint8_t band = in.Byte();
        if (band & 0x80)
            path.RequestBand((band & 0x3F) * 100.0 - 500.0, (band & 0x40) ? 1e12 : (band & 0x3F) * 150.0);
        buffer.assign(static_cast<size_t>(frames * channels), 0.0f);
        for (float &f : buffer) {
            if (in.Left() < 4)
                break;
            uint8_t bytes[4] = {in.Byte(), in.Byte(), in.Byte(), in.Byte()};
            std::memcpy(&f, bytes, 4);
            if (physical && std::isfinite(f))
                f = std::clamp(f, -1.5f, 1.5f);
        }
        path.ProcessBuffer(buffer.data(), frames, channels);
    }
    // Half a second: after a band from 1 Hz up, the filter takes a few
    // hundred milliseconds to settle on the new band.
    constexpr int kToneFrames = 24000;
    std::vector<float> tone(static_cast<size_t>(kToneFrames * channels));
    for (size_t j = 0; j < kToneFrames; ++j)
        tone[j * static_cast<size_t>(channels)] =
            static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 700.0 * static_cast<double>(j) / 48000.0));
    path.RequestBand(684, 716);
    path.ProcessBuffer(tone.data(), kToneFrames, channels);
    if (!physical)
        return 0;
    if (path.lastLevel.load() <= 200)
        std::fprintf(stderr, "level of the tone after the input: %d\n", path.lastLevel.load());
    FUZZ_CHECK(path.lastLevel.load() > 200);
    return 0;
}
