// A sound input the test plays: it keeps the capture thread's callback and
// calls it on the test's thread as the audio thread would, 64 frames at a
// time, the same samples on both channels.
#pragma once

#include "decoder/SoundCap.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace vyrtest {

class PlayedCaptureInput : public ICaptureStream {
public:
    static constexpr int kFrames = 64;

    int Open(int, double, int, Callback cb, void *user_) override
    {
        callback = cb;
        user = user_;
        return 0;
    }
    int Start() override
    {
        ++starts;
        running = true;
        return 0;
    }
    int Stop() override
    {
        running = false;
        return 0;
    }
    int Close() override { return 0; }

    // The next ms of a recording from pos on, in whole buffers.
    void Play(const std::vector<float> &mono, int ms, int rate = 48000)
    {
        const std::size_t end = std::min(mono.size(), pos + static_cast<std::size_t>(ms) * rate / 1000);
        for (; pos + kFrames <= end; pos += kFrames)
            Deliver(&mono[pos]);
    }
    // ms of a steady tone, its phase running on from the last call.
    void Tone(double hz, double amplitude, int ms, int rate = 48000)
    {
        std::vector<float> block(kFrames);
        const int total = ms * rate / 1000;
        for (int done = 0; done < total; done += kFrames) {
            for (float &v : block)
                v = static_cast<float>(
                    amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(phase++) / rate));
            Deliver(block.data());
        }
    }

    std::atomic<bool> running{false};
    std::atomic<int> starts{0};
    std::size_t pos = 0; // where Play goes on

private:
    void Deliver(const float *mono)
    {
        float stereo[2 * kFrames];
        for (int i = 0; i < kFrames; ++i)
            stereo[2 * i] = stereo[2 * i + 1] = mono[i];
        callback(stereo, kFrames, 2, user);
    }

    Callback callback = nullptr;
    void *user = nullptr;
    long phase = 0;
};

} // namespace vyrtest
