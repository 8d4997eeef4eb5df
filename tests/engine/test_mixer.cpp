// Tone building and the mixer, run offline: the test thread calls Mix itself.
#include "engine/Vyrsounds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace {

// Plays one track alone from its first sample and returns its left channel
// until it ends: the track goes idle right after its last sample.
std::vector<float> PlayAlone(TVyrSounds &s, int track)
{
    // One frame per Mix call lets the loop notice the end of the track to the sample. The limit of
    // 1000000 frames ends the loop for a track that would go on, such as track 0, which loops
    // until Stop.
    std::vector<float> out;
    s.tracks[track].Play(s.masterVolume.load());
    float frame[2];
    while (s.tracks[track].IsPlaying() && out.size() < 1000000) {
        s.Mix(frame, 1);
        out.push_back(frame[0]);
    }
    return out;
}

// Samples the track contributes: counted by the callback itself.
size_t SampleCount(TVyrSounds &s, int track)
{
    // Pulls samples straight from the track without Mix and leaves it idle. There is no upper
    // limit, so use it only for tracks that end by themselves, such as 1 and 2.
    s.tracks[track].Play(1.0f);
    size_t n = 0;
    float sample;
    while (s.tracks[track].NextSample(sample))
        ++n;
    return n;
}

// The result is interleaved: the left sample of frame i is at 2 * i and the right one at 2 * i +
// 1.
std::vector<float> Mix(TVyrSounds &s, size_t frames)
{
    std::vector<float> out(2 * frames);
    s.Mix(out.data(), frames);
    return out;
}

} // namespace

TEST(GenSinPer, PeriodLengths)
{
    struct Row {
        const char *what;
        int rate;
        double toneHz;
        // The period is rate / toneHz cut to a whole number: 48000 / 700 = 68.57 gives 68 samples,
        // so the tone sounds at 48000 / 68 = 705.9 Hz. 48000 / 50000 = 0.96 would give 0 samples
        // and is refused with -1.
        int expected;
    };
    const Row rows[] = {
        {"700 Hz at 48000 Hz gives 705.9 Hz", 48000, 700, 68},
        {"700 Hz at 44100 Hz", 44100, 700, 63},
        {"600 Hz at 48000 Hz divides evenly", 48000, 600, 80},
        {"1000 Hz at 8000 Hz", 8000, 1000, 8},
        {"frequency 0 has no period", 48000, 0, -1},
        {"a negative frequency has no period", 48000, -700, -1},
        {"above the rate: a period of 0 samples", 48000, 50000, -1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        std::unique_ptr<float[]> table;
        int n = GenSinPer(r.rate, r.toneHz, table);
        EXPECT_EQ(n, r.expected);
        // After a refusal there is no period to look at, so the table is read only when n is
        // positive. For n = 68 the second check falls on index 17, the top of the sine.
        if (n > 0) {
            EXPECT_EQ(table[0], 0.0f);
            EXPECT_NEAR(table[n / 4], std::sin(2 * std::numbers::pi * (n / 4) / n), 1e-6);
        }
    }
}

TEST(GenDitDah, ElementLengths)
{
    struct Row {
        const char *what;
        int rate, toneHz, riseTime, wpm;
        // All four are in samples. The ramp is the smallest whole number of periods above riseTime
        // * rate / 10000: rise 20 at 48000 Hz is 96, so two periods of 68 give 136. In the last
        // row 50 * 44100 / 10000 gives 220, exactly five periods of 44, and the ramp takes a
        // sixth: 264. At 18 wpm a dit is nominally 1200 / 18 = 66.7 ms or 3200 samples, and the
        // whole-period result is 3196 = 47 * 68.
        int period, ramp, dit, dah;
    };
    const Row rows[] = {
        {"worked example: 48000 Hz, 700 Hz, rise 20, 18 wpm", 48000, 700, 20, 18, 68, 136, 3196, 9520},
        {"44100 Hz, 700 Hz, rise 20, 18 wpm", 44100, 700, 20, 18, 63, 126, 2961, 8757},
        {"200 wpm: body shorter than a period, attack and decay only", 48000, 700, 20, 200, 68, 136, 272,
         884},
        {"rise time 0: one period of ramp", 48000, 700, 0, 18, 68, 68, 3196, 9520},
        {"5 wpm, the slowest", 48000, 700, 20, 5, 68, 136, 11560, 34612},
        {"44100 Hz, 1000 Hz, rise 50, 25 wpm", 44100, 1000, 50, 25, 44, 264, 2156, 6380},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        TVyrSounds s;
        ASSERT_EQ(s.GenDitDah(r.wpm, r.toneHz, r.riseTime, r.rate), 0);
        // Track 0 is the hand-keyed tone: attack, one period that loops, decay. Its total length
        // depends on the key, so its buffers are checked one by one, while the dit and the dah are
        // counted as played.
        const TTrackChain *tone = s.tracks[0].chain.load();
        ASSERT_NE(tone, nullptr);
        ASSERT_EQ(tone->bufferCount, 3);
        EXPECT_EQ(tone->first->count, r.ramp);
        EXPECT_EQ(tone->first->next->count, r.period);
        EXPECT_TRUE(tone->first->next->loop);
        EXPECT_EQ(tone->last->count, r.ramp);
        EXPECT_EQ(SampleCount(s, 1), static_cast<size_t>(r.dit));
        EXPECT_EQ(SampleCount(s, 2), static_cast<size_t>(r.dah));
        EXPECT_EQ(s.BuildError(), "");
    }
}

TEST(GenDitDah, RiseTimeZeroStartsAtZeroThenFullLevel)
{
    TVyrSounds s;
    ASSERT_EQ(s.GenDitDah(18, 700, 0, 48000), 0);
    std::unique_ptr<float[]> table;
    ASSERT_EQ(GenSinPer(48000, 700, table), 68);
    const TTrackBuffer *attack = s.tracks[1].chain.load()->first;
    ASSERT_EQ(attack->count, 68);
    // With rise time 0 the ramp is still one period long, but only its first sample is held at 0.
    // From sample 1 on it is the plain sine at full level.
    EXPECT_EQ(attack->samples[0], 0.0f);
    for (int k = 1; k < 68; ++k)
        ASSERT_FLOAT_EQ(attack->samples[k], table[k]) << k;
    const TTrackBuffer *decay = s.tracks[1].chain.load()->last;
    // The decay mirrors the attack: table[67] is about -0.09, and the decay replaces it with 0 so
    // that the element ends in silence.
    EXPECT_EQ(decay->samples[67], 0.0f);
    for (int m = 0; m < 67; ++m)
        ASSERT_FLOAT_EQ(decay->samples[m], table[m]) << m;
}

TEST(GenDitDah, RampsAreRaisedCosineAndTheToneIsClickFree)
{
    TVyrSounds s;
    ASSERT_EQ(s.GenDitDah(18, 700, 20, 48000), 0);
    // Volume positions run downwards: 0 is full level and 1000 is silence.
    s.SetVolumes(0);
    const TTrackBuffer *attack = s.tracks[0].chain.load()->first;
    EXPECT_EQ(attack->samples[0], 0.0f);
    // Half-way up the ramp (g = 97 samples) the gain is about one half.
    std::unique_ptr<float[]> table;
    GenSinPer(48000, 700, table);
    int k = 48 + 68; // a sample near the peak of the period, mid-ramp
    // Dividing by the table is only accurate where the sine is large. The search moves k to 51,
    // three quarters into the period, where the sine is -1. The expected gain there is 0.5 * (1 -
    // cos(pi * 51 / 97)), about 0.54.
    for (int j = 40; j < 60; ++j)
        if (std::fabs(table[j % 68]) > std::fabs(table[k % 68]))
            k = j;
    EXPECT_NEAR(attack->samples[k] / table[k % 68], 0.5 * (1 - std::cos(std::numbers::pi * k / 97)), 1e-3);

    // The whole hand-keyed tone, keyed up in its loop: no step larger than the sine's own slope.
    s.tracks[0].Play(1.0f);
    std::vector<float> out;
    float frame[2];
    // 1000 frames are 136 of attack and 864 in the loop, which is 12 periods and 48 samples. The
    // Stop therefore comes inside a period, and the joins from loop to loop and from loop to decay
    // are both recorded.
    for (int i = 0; i < 1000; ++i) {
        s.Mix(frame, 1);
        out.push_back(frame[0]);
    }
    s.tracks[0].Stop();
    while (s.tracks[0].IsPlaying()) {
        s.Mix(frame, 1);
        out.push_back(frame[0]);
    }
    // A full-level sine of 68 samples per period moves by at most 2 * pi / 68, about 0.092, from
    // one sample to the next. The extra 1e-4 leaves room for float rounding.
    const double maxStep = 2 * std::numbers::pi / 68 + 1e-4;
    for (size_t i = 1; i < out.size(); ++i)
        ASSERT_LE(std::fabs(out[i] - out[i - 1]), maxStep) << "at " << i;
    EXPECT_EQ(out.back(), 0.0f);
}

// The elements of automatic keying as the callback plays them: silent at both
// ends and no step larger than the sine's own slope anywhere, across the
// joins of attack, body and decay.
TEST(GenDitDah, ElementsAreClickFree)
{
    struct Row {
        const char *what;
        int rate, toneHz, riseTime, wpm;
    };
    const Row rows[] = {
        {"48000 Hz, 700 Hz, rise 20, 18 wpm", 48000, 700, 20, 18},
        {"44100 Hz, 700 Hz, rise 20, 18 wpm", 44100, 700, 20, 18},
        {"44100 Hz, 1000 Hz, rise 50, 25 wpm", 44100, 1000, 50, 25},
        {"48000 Hz, 600 Hz, rise 50, 200 wpm: attack and decay only", 48000, 600, 50, 200},
        {"44100 Hz, 450 Hz, rise 100, 40 wpm", 44100, 450, 100, 40},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        TVyrSounds s;
        ASSERT_EQ(s.GenDitDah(r.wpm, r.toneHz, r.riseTime, r.rate), 0);
        s.SetVolumes(0);
        // The period is read from the looped buffer of track 0, so the step limit follows each
        // row: 44100 / 450 gives 98 samples and a smaller limit than 68 would.
        const int h = s.tracks[0].chain.load()->first->next->count;
        const double maxStep = 2 * std::numbers::pi / h + 1e-4;
        for (int track : {1, 2}) {
            SCOPED_TRACE(track == 1 ? "dit" : "dah");
            std::vector<float> out = PlayAlone(s, track);
            // The member SampleCount() gives the length the chain claims. Equality with the frames
            // heard shows that the track went idle exactly at its end and that PlayAlone did not
            // stop at its limit.
            ASSERT_EQ(out.size(), static_cast<size_t>(s.tracks[track].chain.load()->SampleCount()));
            EXPECT_EQ(out.front(), 0.0f);
            EXPECT_EQ(out.back(), 0.0f);
            for (size_t i = 1; i < out.size(); ++i)
                ASSERT_LE(std::fabs(out[i] - out[i - 1]), maxStep) << "at " << i;
        }
    }
}

TEST(GenDitDah, InputsThatCannotMakeATone)
{
    struct Row {
        const char *what;
        int wpm, toneHz, riseTime, rate;
        // 24000 Hz at 48000 Hz would still give a period of 2 samples, so that row is refused by
        // the rule that the tone must lie below half the rate, not by GenSinPer. 23999 Hz gives
        // the same 2 samples and is accepted.
        int expected;
    };
    const Row rows[] = {
        {"failure: tone 0 Hz", 18, 0, 20, 48000, -1},
        {"failure: negative tone", 18, -5, 20, 48000, -1},
        {"failure: tone at half the rate", 18, 24000, 20, 48000, -1},
        {"failure: tone above the rate", 18, 50000, 20, 48000, -1},
        {"failure: speed 4 wpm", 4, 700, 20, 48000, -1},
        {"failure: speed 201 wpm", 201, 700, 20, 48000, -1},
        {"failure: speed 0 wpm", 0, 700, 20, 48000, -1},
        {"failure: negative rise time", 18, 700, -1, 48000, -1},
        {"failure: sample rate 0", 18, 700, 20, 0, -1},
        {"boundary success: tone just below half the rate", 18, 23999, 20, 48000, 0},
        {"boundary success: speed 5", 5, 700, 20, 48000, 0},
        {"boundary success: speed 200", 200, 700, 20, 48000, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        TVyrSounds s;
        // A working tone first: a refused rebuild must not leave the old one playing.
        ASSERT_EQ(s.GenDitDah(18, 700, 20, 48000), 0);
        s.tracks[0].Play(1.0f);
        EXPECT_EQ(s.GenDitDah(r.wpm, r.toneHz, r.riseTime, r.rate), r.expected);
        if (r.expected < 0) {
            EXPECT_NE(s.BuildError(), "");
            // A refused build empties the tone, dit, dah and voice tracks. Play on an empty track
            // must then stay silent, which the mix below confirms.
            for (int t = 0; t < 4; ++t) {
                EXPECT_EQ(s.tracks[t].chain.load(), nullptr);
                s.tracks[t].Play(1.0f);
            }
            std::vector<float> out = Mix(s, 64);
            for (float v : out)
                ASSERT_EQ(v, 0.0f);
        } else {
            EXPECT_EQ(s.BuildError(), "");
        }
    }
}

// Hand keying on track 0: key-down plays attack and loop, key-up finishes the
// period, then the decay.
TEST(Mixer, KeyUpDuringAttackGivesTheShortestTone)
{
    TVyrSounds s;
    ASSERT_EQ(s.GenDitDah(18, 700, 20, 48000), 0); // h 68, R 136
    s.SetVolumes(0);
    s.tracks[0].Play(1.0f);
    size_t n = 0;
    float sample;
    for (; n < 10; ++n)
        ASSERT_TRUE(s.tracks[0].NextSample(sample));
    s.tracks[0].Stop();
    while (s.tracks[0].NextSample(sample))
        ++n;
    // Ten samples are already counted when Stop comes. The attack still runs to its end (136), the
    // loop plays once (68) and the decay follows (136): 340 samples, not the 272 of attack and
    // decay alone.
    EXPECT_EQ(n, 2u * 136 + 68);
    EXPECT_FALSE(s.tracks[0].IsPlaying());
}

TEST(Mixer, KeyUpInTheLoopEndsAtAPeriodBoundary)
{
    // The key-up falls one sample into the first loop period, 30 samples into the sixth, and
    // exactly on the boundary after the seventh.
    for (size_t heldSamples : {136u + 1, 136u + 68 * 5 + 30, 136u + 68 * 7}) {
        SCOPED_TRACE(heldSamples);
        TVyrSounds s;
        ASSERT_EQ(s.GenDitDah(18, 700, 20, 48000), 0);
        s.tracks[0].Play(1.0f);
        size_t n = 0;
        float sample;
        for (; n < heldSamples; ++n)
            ASSERT_TRUE(s.tracks[0].NextSample(sample));
        s.tracks[0].Stop();
        while (s.tracks[0].NextSample(sample))
            ++n;
        // For 506 held samples the sixth period ends at 136 + 6 * 68 = 544 and the decay brings
        // the total to 680. Taking off both ramps leaves 408, six whole periods.
        EXPECT_EQ((n - 2 * 136) % 68, 0u);
        EXPECT_GE(n, heldSamples + 136);
        // A key-up right at a period's start still plays that period.
        EXPECT_LE(n, heldSamples + 68 + 136);
    }
}

TEST(Mixer, ContinuousToneLoopsUntilKeyUp)
{
    TVyrSounds s;
    ASSERT_EQ(s.GenDitDah(18, 700, 20, 48000), 0);
    s.SetVolumes(0);
    s.tracks[0].Play(1.0f);
    // 750 blocks of 64 frames are one second, far beyond the attack, so only the loop can still be
    // sounding.
    for (int i = 0; i < 48000 / 64; ++i)
        Mix(s, 64);
    EXPECT_TRUE(s.tracks[0].IsPlaying());
    // 68 frames are one full loop period, so the peak is among them wherever the loop stands.
    std::vector<float> out = Mix(s, 68);
    float peak = 0;
    for (size_t i = 0; i < out.size(); i += 2)
        peak = std::max(peak, std::fabs(out[i]));
    EXPECT_NEAR(peak, 1.0f, 0.01f);
}

TEST(Mixer, SecondDitRestartsFromTheFirstSample)
{
    TVyrSounds s;
    ASSERT_EQ(s.GenDitDah(18, 700, 20, 48000), 0);
    s.SetVolumes(0);
    std::vector<float> first = PlayAlone(s, 1);
    ASSERT_EQ(first.size(), 3196u);

    s.tracks[1].Play(1.0f);
    Mix(s, 1000);
    // Restart while playing: the next frame is the element's first sample again.
    s.tracks[1].Play(1.0f);
    // 3196 frames are exactly one dit. If the restart had left part of the first dit queued, the
    // track would still be playing afterwards.
    std::vector<float> out = Mix(s, 3196);
    for (size_t i = 0; i < 3196; ++i)
        ASSERT_EQ(out[2 * i], first[i]) << i;
    EXPECT_FALSE(s.tracks[1].IsPlaying());
}

TEST(Mixer, VolumeAndPanRules)
{
    struct Row {
        const char *what;
        int volume, pan, pan2;
        // The volume gain is 1 - volume / 1000. A negative pan lowers only the right side and a
        // positive one only the left, by the same scale. For volume 200 and pan2 -250 the dit gets
        // 0.8 on the left and 0.8 * 0.75 = 0.6 on the right. pan belongs to track 0 and pan2 to
        // the dit.
        float toneLeft, toneRight, ditLeft, ditRight;
    };
    const Row rows[] = {
        {"centre at full volume", 0, 0, 0, 1.0f, 1.0f, 1.0f, 1.0f},
        {"volume position 1000 is silence", 1000, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f},
        {"volume position 500 is half", 500, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f},
        {"pan -1000: left only", 0, -1000, 0, 1.0f, 0.0f, 1.0f, 1.0f},
        {"pan +1000: right only", 0, 1000, 0, 0.0f, 1.0f, 1.0f, 1.0f},
        {"pan -500 attenuates the right only", 0, -500, 0, 1.0f, 0.5f, 1.0f, 1.0f},
        {"pan2 moves the dit, not the tone", 0, 0, 1000, 1.0f, 1.0f, 0.0f, 1.0f},
        {"pan2 -250 with volume 200", 200, 0, -250, 0.8f, 0.8f, 0.8f, 0.6f},
        {"positions beyond the track bars are held to their ends", -500, 3000, -3000, 0.0f, 1.0f, 1.0f, 0.0f},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        TVyrSounds s;
        ASSERT_EQ(s.GenDitDah(18, 700, 20, 48000), 0);
        s.SetVolumes(r.volume);
        s.SetPan(r.pan);
        s.SetPan2(r.pan2);
        s.tracks[0].Play(s.masterVolume.load());
        s.tracks[1].Play(s.masterVolume.load());
        EXPECT_FLOAT_EQ(s.tracks[0].leftVolume.load(), r.toneLeft);
        EXPECT_FLOAT_EQ(s.tracks[0].rightVolume.load(), r.toneRight);
        EXPECT_FLOAT_EQ(s.tracks[1].leftVolume.load(), r.ditLeft);
        EXPECT_FLOAT_EQ(s.tracks[1].rightVolume.load(), r.ditRight);
    }
}

TEST(Mixer, PanChangeReachesAPlayingTrackAndAnIdleOneAtItsNextPlay)
{
    TVyrSounds s;
    ASSERT_EQ(s.GenDitDah(18, 700, 20, 48000), 0);
    s.SetVolumes(0);
    s.tracks[0].Play(1.0f);
    Mix(s, 300); // into the loop
    s.SetPan(-1000);
    // Track 0 is not played again after SetPan, so the silent right side shows that the new pan
    // reached the running track.
    std::vector<float> out = Mix(s, 68);
    float left = 0, right = 0;
    for (size_t i = 0; i < out.size(); i += 2) {
        left = std::max(left, std::fabs(out[i]));
        right = std::max(right, std::fabs(out[i + 1]));
    }
    EXPECT_GT(left, 0.9f);
    EXPECT_EQ(right, 0.0f);
    // The dit was idle: its volumes come with its Play.
    s.SetPan2(1000);
    EXPECT_FLOAT_EQ(s.tracks[1].leftVolume.load(), 0.0f);
    EXPECT_FLOAT_EQ(s.tracks[1].rightVolume.load(), 0.0f);
    s.tracks[1].Play(s.masterVolume.load());
    EXPECT_FLOAT_EQ(s.tracks[1].leftVolume.load(), 0.0f);
    EXPECT_FLOAT_EQ(s.tracks[1].rightVolume.load(), 1.0f);
}

TEST(Mixer, SumOfTracksIsClampedToFullScale)
{
    TVyrSounds s;
    // Rise time 0 puts all three tracks at full level from their second sample, and they share one
    // period, so their sines add up in phase.
    ASSERT_EQ(s.GenDitDah(18, 700, 0, 48000), 0);
    s.SetVolumes(0);
    s.tracks[0].Play(1.0f);
    s.tracks[1].Play(1.0f);
    s.tracks[2].Play(1.0f);
    // 2000 frames are shorter than the 3196 of the dit, so all three tracks sound throughout and
    // the unclamped sum would reach 3.
    std::vector<float> out = Mix(s, 2000);
    float top = 0, bottom = 0;
    for (float v : out) {
        ASSERT_LE(v, 1.0f);
        ASSERT_GE(v, -1.0f);
        top = std::max(top, v);
        bottom = std::min(bottom, v);
    }
    // Three in-phase sines at full level: the peaks are held at full scale.
    EXPECT_EQ(top, 1.0f);
    EXPECT_EQ(bottom, -1.0f);
}

TEST(Mixer, TracksFourToSevenNeverSound)
{
    TVyrSounds s;
    ASSERT_EQ(s.GenDitDah(18, 700, 20, 48000), 0);
    s.SetVolumes(0);
    // GenDitDah builds no element for these tracks, so a Play on them must neither sound nor leave
    // them playing after a mix.
    for (int t = 4; t < 8; ++t)
        s.tracks[t].Play(1.0f);
    std::vector<float> out = Mix(s, 64);
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
    for (int t = 4; t < 8; ++t)
        EXPECT_FALSE(s.tracks[t].IsPlaying());
}

TEST(Mixer, CallbackFillsInterleavedStereoAndContinues)
{
    TVyrSounds s;
    ASSERT_EQ(s.GenDitDah(18, 700, 20, 48000), 0);
    s.SetVolumes(0);
    s.SetPan(1000);
    s.tracks[0].Play(s.masterVolume.load());
    // 99 is outside the range of the mix, so a sample the callback failed to write would show up.
    std::vector<float> out(2 * 64, 99.0f);
    EXPECT_EQ(PaSndCallback(nullptr, out.data(), 64, nullptr, 0, &s), paContinue);
    for (size_t i = 0; i < out.size(); i += 2)
        ASSERT_EQ(out[i], 0.0f);
    // Frame 63 is still in the attack but away from a zero of the sine, so the right channel must
    // carry signal by then.
    EXPECT_NE(out[2 * 63 + 1], 0.0f);
    EXPECT_EQ(s.Passes(), 1u);
}

TEST(Voice, SixteenBitSamplesAreHalfScaleFloats)
{
    const int16_t pcm[] = {32767, -32768, 16384, 0, -1};
    uint8_t bytes[sizeof pcm + 1];
    std::memcpy(bytes, pcm, sizeof pcm);
    bytes[sizeof pcm] = 0x7F; // a trailing odd byte is not half a sample
    float out[6] = {};
    // 11 bytes hold five whole samples, and the result counts samples, not bytes. The divisor is
    // 65536, so 16384 becomes 0.25 and full scale stays near one half.
    EXPECT_EQ(I16ToFloat(bytes, out, sizeof bytes), 5);
    EXPECT_FLOAT_EQ(out[0], 32767.0f / 65536.0f);
    EXPECT_FLOAT_EQ(out[1], -0.5f);
    EXPECT_FLOAT_EQ(out[2], 0.25f);
    EXPECT_FLOAT_EQ(out[4], -1.0f / 65536.0f);
}

TEST(Voice, ResampledToTheOutputRateKeepsPitchAndDuration)
{
    struct Row {
        const char *what;
        int sourceRate, outputRate;
    };
    const Row rows[] = {
        {"same rate: sample for sample", 48000, 48000},
        {"22050 Hz recording on a 44100 Hz stream", 22050, 44100},
        {"44100 Hz recording on a 48000 Hz stream", 44100, 48000},
        {"48000 Hz recording on an 8000 Hz stream", 48000, 8000},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Half a second of 400 Hz at the recording's rate.
        const int n = r.sourceRate / 2;
        std::vector<uint8_t> bytes(2 * n);
        for (int i = 0; i < n; ++i) {
            auto v = static_cast<int16_t>(30000 * std::sin(2 * std::numbers::pi * 400 * i / r.sourceRate));
            std::memcpy(&bytes[2 * i], &v, 2);
        }
        TVyrSounds s;
        s.SetVolumes(0);
        s.SetPan2(-1000); // the voice starts centred whatever the pan
        ASSERT_TRUE(s.PlayVoice(bytes.data(), static_cast<int>(bytes.size()), r.sourceRate, r.outputRate));
        std::vector<float> left;
        float frame[2];
        while (s.tracks[3].IsPlaying()) {
            s.Mix(frame, 1);
            EXPECT_EQ(frame[0], frame[1]);
            left.push_back(frame[0]);
        }
        // Half a second must last half a second at the output rate: 22050 samples recorded at
        // 44100 Hz become about 24000 at 48000 Hz. One sample of rounding is allowed.
        EXPECT_NEAR(static_cast<double>(left.size()), r.outputRate / 2.0, 1.0);
        int crossings = 0;
        for (size_t i = 1; i < left.size(); ++i)
            if ((left[i - 1] < 0) != (left[i] < 0))
                ++crossings;
        // 400 Hz for half a second is 200 cycles. Playing the samples without resampling would
        // keep this count but fail the duration check, so both are needed.
        EXPECT_NEAR(crossings, 400, 3) << "two crossings per cycle over half a second";
    }
}

TEST(Voice, NothingToPlay)
{
    TVyrSounds s;
    uint8_t one = 0;
    EXPECT_FALSE(s.PlayVoice(nullptr, 100, 48000, 48000));
    // One byte is less than one 16-bit sample, so it counts as nothing to play, just like a null
    // pointer.
    EXPECT_FALSE(s.PlayVoice(&one, 1, 48000, 48000));
    EXPECT_FALSE(s.tracks[3].IsPlaying());
}

// The callback runs on its own thread while the control thread rebuilds the
// tones and a key thread plays and stops them: under the sanitizers this
// catches a chain freed while the callback reads it.
TEST(Mixer, RebuildsAndKeyingWhileTheCallbackRuns)
{
    TVyrSounds s;
    ASSERT_EQ(s.GenDitDah(18, 700, 20, 48000), 0);
    s.SetVolumes(0);
    // Set before the callback thread starts and cleared only after it has been joined, so the flag
    // holds for the whole time Mix can run on that thread.
    s.SetCallbackLive(true);
    std::atomic<bool> done{false};
    std::thread callback([&] {
        std::vector<float> out(128);
        while (!done.load())
            s.Mix(out.data(), 64);
    });
    // Printed so that a failing run can be repeated with the same random choices. The interleaving
    // of the threads still differs from run to run.
    unsigned seed = std::random_device{}();
    std::printf("RebuildsAndKeyingWhileTheCallbackRuns seed %u\n", seed);
    std::thread keyer([&, seed] {
        std::mt19937 rng(seed);
        while (!done.load()) {
            int track = static_cast<int>(rng() % 3);
            if (rng() % 2)
                s.tracks[track].Play(1.0f);
            else
                s.tracks[track].Stop();
        }
    });
    // std::mt19937 may not be shared between threads without a lock, so this thread has its own
    // generator, seeded differently from the keyer's.
    std::mt19937 rng(seed + 1);
    const uint64_t start = s.Passes();
    for (int i = 0; i < 200; ++i) {
        // Speeds 5 to 200 and tones 300 to 1299 Hz are all valid, so each round replaces the
        // chains instead of being refused.
        s.GenDitDah(5 + static_cast<int>(rng() % 196), 300 + static_cast<int>(rng() % 1000), 20, 48000);
        uint8_t voice[400] = {};
        s.PlayVoice(voice, sizeof voice, 22050, 48000);
        s.SetPan2(static_cast<int>(rng() % 2001) - 1000);
    }
    // Let the callback make progress so that retired chains can go.
    while (s.Passes() < start + 4)
        std::this_thread::yield();
    // Must follow the wait above: once done is set the callback thread leaves its loop, Passes()
    // stops growing and that wait could never end.
    done.store(true);
    keyer.join();
    callback.join();
    s.SetCallbackLive(false);
}

// Random build inputs, valid and not: a build either refuses with a reason
// and leaves the tracks empty, or gives elements of the expected whole-period
// shape; the mix never leaves [-1, 1].
TEST(GenDitDah, RandomInputsNeverBreakTheMixer)
{
    unsigned seed = std::random_device{}();
    std::printf("RandomInputsNeverBreakTheMixer seed %u\n", seed);
    std::mt19937 rng(seed);
    const int rates[] = {0, 8000, 11025, 44100, 48000, 96000, -48000};
    for (int round = 0; round < 300; ++round) {
        // Speeds run from -20 to 239, tones from -100 to 29899 Hz and rise times from -50 to 2949,
        // so both sides of each limit are drawn.
        const int wpm = static_cast<int>(rng() % 260) - 20;
        const int toneHz = static_cast<int>(rng() % 30000) - 100;
        const int riseTime = static_cast<int>(rng() % 3000) - 50;
        const int rate = rates[rng() % 7];
        SCOPED_TRACE(testing::Message() << "seed " << seed << " wpm " << wpm << " tone " << toneHz << " rise "
                                        << riseTime << " rate " << rate);
        // Restates the build rules independently of GenDitDah. A change to the accepted ranges has
        // to be made here as well.
        const bool valid =
            rate > 0 && toneHz > 0 && 2 * toneHz < rate && wpm >= 5 && wpm <= 200 && riseTime >= 0;
        TVyrSounds s;
        s.SetVolumes(0);
        ASSERT_EQ(s.GenDitDah(wpm, toneHz, riseTime, rate), valid ? 0 : -1);
        ASSERT_EQ(s.BuildError().empty(), valid);
        if (valid) {
            const TTrackChain *tone = s.tracks[0].chain.load();
            const int h = tone->first->next->count;
            const int ramp = tone->first->count;
            ASSERT_EQ(ramp % h, 0);
            // Rise time counts tenths of a millisecond, hence the 10000. The ramp must be longer
            // than the requested rise, so even rise 0 gives at least one period.
            ASSERT_GT(ramp, static_cast<int>(static_cast<int64_t>(riseTime) * rate / 10000));
            for (int t : {1, 2})
                ASSERT_EQ((s.tracks[t].chain.load()->SampleCount() - 2 * ramp) % h, 0);
        }
        // Played after refusals too, where the tracks are empty, so the mixer is also tried
        // without chains.
        for (int t = 0; t < 4; ++t)
            s.tracks[t].Play(1.0f);
        std::vector<float> out = Mix(s, 256);
        // Both comparisons are false for a NaN, so a NaN fails here as well.
        for (float v : out)
            ASSERT_TRUE(v >= -1.0f && v <= 1.0f);
    }
}
