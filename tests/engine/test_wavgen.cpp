// WAV writer: headers, tone and silence byte counts, fades, and write failures.
#include "engine/EngineTrace.h"
#include "engine/Wavgen.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace {

struct ReadBack {
    WavHdr header{};
    std::vector<int16_t> samples;
};

// A file shorter than the header gives a default header and no samples, so the caller's checks
// fail instead of reading past the data. An odd last byte is dropped.
ReadBack ReadWav(const std::string &path)
{
    std::string bytes = vyrtest::readFile(path);
    ReadBack r;
    if (bytes.size() < sizeof(WavHdr))
        return r;
    std::memcpy(&r.header, bytes.data(), sizeof(WavHdr));
    size_t n = (bytes.size() - sizeof(WavHdr)) / 2;
    r.samples.resize(n);
    std::memcpy(r.samples.data(), bytes.data() + sizeof(WavHdr), n * 2);
    return r;
}

// The value the writer must produce for one frame at a given fade gain.
int16_t Expected(int frame, double step, double gain)
{
    // Frame 0 is already one step into the wave, so it is sin(step) and not 0. For 700 Hz at 48000
    // the step is 0.0916 and its sine 0.0915; times 30000 * 0.02 that is 54.9, cut to 54.
    return static_cast<int16_t>(std::trunc(std::sin(step * (frame + 1)) * 30000.0 * gain));
}

// Record has no argument that says who is collecting, so the lines go to this shared variable; a
// test must clear it before use.
std::vector<std::string> traceLines;
void Record(const char *text)
{
    traceLines.emplace_back(text);
}

} // namespace

TEST(WavHdr, FieldsForSixteenBitMono)
{
    WavHdr h;
    ASSERT_EQ(WavHdrInit(h, 0, 1, 2, 48000), 0);
    EXPECT_EQ(std::string(h.riff, 4), "RIFF");
    EXPECT_EQ(std::string(h.wave, 4), "WAVE");
    EXPECT_EQ(std::string(h.fmt, 4), "fmt ");
    EXPECT_EQ(std::string(h.data, 4), "data");
    // riffSize is the data size plus the 36 header bytes behind the size field, so 1000 data bytes
    // give 1036 below.
    EXPECT_EQ(h.riffSize, 36u);
    EXPECT_EQ(h.fmtSize, 16u);
    EXPECT_EQ(h.format, 1);
    EXPECT_EQ(h.channels, 1);
    EXPECT_EQ(h.sampleRate, 48000u);
    EXPECT_EQ(h.byteRate, 96000u);
    EXPECT_EQ(h.blockAlign, 2);
    EXPECT_EQ(h.bitsPerSample, 16);
    EXPECT_EQ(h.dataSize, 0u);
    // WavHdrInit also leaves its format with the writer: these getters and the tone and silence
    // generators take rate and sample size from the last call, so it has to come before them.
    EXPECT_EQ(WavSampleRate(), 48000);
    EXPECT_EQ(WavBytesPerSample(), 2);

    ASSERT_EQ(WavHdrInit(h, 1000, 2, 2, 44100), 0);
    EXPECT_EQ(h.riffSize, 1036u);
    EXPECT_EQ(h.blockAlign, 4);
    EXPECT_EQ(h.byteRate, 176400u);
}

TEST(WavHdr, SizeBeyondThirtyTwoBitsIsRefusedNotWrapped)
{
    WavHdr h;
    ASSERT_EQ(WavHdrInit(h, 100, 1, 2, 48000), 0);
    // The largest size that still fits, as UINT32_MAX - 36 + 36 is exactly UINT32_MAX. One byte
    // more would wrap riffSize to 0. The last case is 16588800000 bytes, which needs the 64-bit
    // ull arithmetic.
    EXPECT_EQ(WavHdrInit(h, UINT32_MAX - 36, 1, 2, 48000), 0);
    EXPECT_EQ(h.riffSize, UINT32_MAX);
    EXPECT_EQ(WavHdrInit(h, UINT32_MAX - 35, 1, 2, 48000), -1);
    EXPECT_EQ(WavHdrInit(h, 24ull * 3600 * 96000 * 2, 2, 2, 48000), -1);
}

TEST(WavHdr, TraceLinesWhenTheSinkIsSet)
{
    traceLines.clear();
    SetEngineTraceSink(Record);
    WavHdr h;
    WavHdrInit(h, 0, 1, 2, 48000);
    // The sink outlives the test unless it is removed; the second call shows that nothing is
    // recorded without one.
    SetEngineTraceSink(nullptr);
    WavHdrInit(h, 0, 1, 2, 48000);
    EXPECT_EQ(traceLines, (std::vector<std::string>{"WavHdrInit", "Fin WavHdrInit"}));
}

TEST(WavGen, ByteCounts)
{
    struct Row {
        const char *what;
        int rate, bytesPerSample, ms, channels;
        bool tone;
        long expectedBytes;
    };
    // Bytes are rate * sample size * ms / 1000, cut down: one ms at 44100 is 88.2, so 88. The odd
    // row is 11025 * 1 * 3 / 1000 = 33, raised to 34. 7 channels count as 2, so 48 frames take 192
    // bytes.
    const Row rows[] = {
        {"tone of 0 ms writes nothing", 48000, 2, 0, 1, true, 0},
        {"1 ms tone at 48000 Hz mono", 48000, 2, 1, 1, true, 96},
        {"1 ms tone at 48000 Hz stereo", 48000, 2, 1, 2, true, 192},
        {"channels above 2 count as 2", 48000, 2, 1, 7, true, 192},
        {"channels below 1 count as 1", 48000, 2, 1, 0, true, 96},
        {"100 ms tone at 44100 Hz", 44100, 2, 100, 1, true, 8820},
        {"silence of 1 ms at 44100 Hz", 44100, 2, 1, 1, false, 88},
        {"silence of 1 ms at 11025 Hz", 11025, 2, 1, 1, false, 22},
        {"odd silence is rounded up to even", 11025, 1, 3, 1, false, 34},
        {"silence of 0 ms writes nothing", 48000, 2, 0, 1, false, 0},
        {"silence longer than the writer's block", 48000, 2, 1000, 1, false, 96000},
    };
    vyrtest::TempDir dir;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        std::string path = dir.file("count.raw");
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        WavHdr h;
        WavHdrInit(h, 0, r.channels, r.bytesPerSample, r.rate);
        int result = r.tone ? WavGenSin(r.ms, f, 2, r.channels, 700.0) : WavGenSilence(r.ms, f);
        std::fclose(f);
        EXPECT_EQ(static_cast<long>(vyrtest::readFile(path).size()), r.expectedBytes);
        EXPECT_EQ(result, r.expectedBytes > 0 ? 1 : 0);
    }
}

TEST(WavGen, WholeFileReadsBackWithSizesAndFades)
{
    vyrtest::TempDir dir;
    std::string path = dir.file("tone.wav");
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    WavHdr h;
    ASSERT_EQ(WavHdrInit(h, 0, 1, 2, 48000), 0);
    // This header with size 0 reserves the first 44 bytes; it is written again once the data size
    // is known, 15404 - 44 = 15360. The second write must land at the start of the file and not at
    // the end, or the sample count below would be 22 too high.
    ASSERT_EQ(WavHdrWrite(h, f), 1);
    ASSERT_EQ(WavGenSin(100, f, 2, 1, 700.0), 1); // 4800 frames
    ASSERT_EQ(WavGenSilence(50, f), 1);           // 2400 frames
    ASSERT_EQ(WavGenSin(10, f, 1, 1, 700.0), 1);  // 480 frames
    long size = std::ftell(f);
    ASSERT_EQ(WavHdrInit(h, static_cast<uint64_t>(size) - 44, 1, 2, 48000), 0);
    ASSERT_EQ(WavHdrWrite(h, f), 1);
    std::fclose(f);

    ReadBack r = ReadWav(path);
    EXPECT_EQ(r.header.dataSize, (4800u + 2400u + 480u) * 2);
    EXPECT_EQ(r.header.riffSize, r.header.dataSize + 36);
    ASSERT_EQ(r.samples.size(), 4800u + 2400u + 480u);

    const double step = 2.0 * std::numbers::pi * 700.0 / 48000.0;
    // Mode 2: the first frame has gain 0.02, full level from the 50th frame.
    EXPECT_EQ(r.samples[0], Expected(0, step, 0.02));
    // The gain is (frame + 1) * 0.02 going up and (4800 - frame) * 0.02 coming down, held at 1
    // between: frame 9 has 0.20, frame 4751 has 49 * 0.02 = 0.98.
    EXPECT_EQ(r.samples[9], Expected(9, step, 0.20));
    // A difference of 1 is allowed because truncation can turn a tiny floating-point error into a
    // whole step.
    for (int i = 49; i < 4700; ++i)
        ASSERT_NEAR(r.samples[i], Expected(i, step, 1.0), 1) << "frame " << i;
    // The fade-out covers the frames starting within the last 50 frame lengths.
    EXPECT_NEAR(r.samples[4750], Expected(4750, step, 1.0), 1);
    EXPECT_NEAR(r.samples[4751], Expected(4751, step, 0.98), 1);
    EXPECT_NEAR(r.samples[4799], Expected(4799, step, 0.02), 1);
    // The silence is all zero.
    for (int i = 4800; i < 7200; ++i)
        ASSERT_EQ(r.samples[i], 0) << "frame " << i;
    // Mode 1 restarts at phase 0 with 20-frame fades in steps of 0.05.
    EXPECT_EQ(r.samples[7200], Expected(0, step, 0.05));
    EXPECT_NEAR(r.samples[7200 + 25], Expected(25, step, 1.0), 1);
    EXPECT_NEAR(r.samples[7200 + 479], Expected(479, step, 0.05), 1);
}

TEST(WavGen, ShortToneRampsUpAndHasNoFadeOut)
{
    vyrtest::TempDir dir;
    std::string path = dir.file("short.raw");
    FILE *f = std::fopen(path.c_str(), "wb");
    WavHdr h;
    WavHdrInit(h, 0, 1, 2, 48000);
    ASSERT_EQ(WavGenSin(1, f, 2, 1, 700.0), 1);
    std::fclose(f);
    std::string bytes = vyrtest::readFile(path);
    ASSERT_EQ(bytes.size(), 96u);
    std::vector<int16_t> s(48);
    std::memcpy(s.data(), bytes.data(), 96);
    const double step = 2.0 * std::numbers::pi * 700.0 / 48000.0;
    // 48 frames < 50: the attack ends at 0.96 and nothing fades out.
    EXPECT_NEAR(s[47], Expected(47, step, 0.96), 1);
    // Frame 30 is the 31st, so its gain is 31 * 0.02 = 0.62.
    EXPECT_NEAR(s[30], Expected(30, step, 0.62), 1);
}

TEST(WavGen, StereoFramesCarryTheSameSampleTwice)
{
    vyrtest::TempDir dir;
    std::string path = dir.file("stereo.raw");
    FILE *f = std::fopen(path.c_str(), "wb");
    WavHdr h;
    WavHdrInit(h, 0, 2, 2, 48000);
    ASSERT_EQ(WavGenSin(5, f, 0, 2, 1000.0), 1);
    std::fclose(f);
    std::string bytes = vyrtest::readFile(path);
    // 5 ms at 48000 is 240 frames of two 2-byte samples.
    ASSERT_EQ(bytes.size(), 960u);
    std::vector<int16_t> s(480);
    std::memcpy(s.data(), bytes.data(), 960);
    const double step = 2.0 * std::numbers::pi * 1000.0 / 48000.0;
    for (int frame = 0; frame < 240; ++frame) {
        ASSERT_EQ(s[2 * frame], s[2 * frame + 1]);
        ASSERT_NEAR(s[2 * frame], Expected(frame, step, 1.0), 1) << "mode 0 has no fade";
    }
}

// /dev/full can be opened but refuses data with a no-space error when the stream's buffer is
// flushed. The calls must stay in this order, since each depends on the error flag and the buffer
// left by the one before.
TEST(WavGen, FailedWritesAreReportedNotSuccess)
{
    FILE *full = std::fopen("/dev/full", "wb");
    if (!full)
        GTEST_SKIP() << "/dev/full is not available here";
    WavHdr h;
    WavHdrInit(h, 0, 1, 2, 48000);
    // Larger than the stream buffer: the write itself fails.
    EXPECT_EQ(WavGenSin(1000, full, 2, 1, 700.0), 0);
    // Without this the error flag of the big write would remain, and the small tone would report 0
    // instead of 1.
    std::clearerr(full);
    // Small writes sit in the buffer; the header write flushes and sees the failure.
    EXPECT_EQ(WavGenSin(1, full, 2, 1, 700.0), 1);
    EXPECT_EQ(WavHdrWrite(h, full), 0);
    // Once the stream failed, later writes say so too.
    EXPECT_EQ(WavGenSilence(1, full), 0);
    EXPECT_EQ(WavDataWrite("ab", 2, full), 0);
    std::fclose(full);
}

TEST(WavGen, ToneNeedsTwoByteSamples)
{
    vyrtest::TempDir dir;
    std::string path = dir.file("eight.raw");
    FILE *f = std::fopen(path.c_str(), "wb");
    WavHdr h;
    WavHdrInit(h, 0, 1, 1, 8000);
    EXPECT_EQ(WavGenSin(10, f, 2, 1, 700.0), -1);
    std::fclose(f);
    EXPECT_EQ(vyrtest::readFile(path).size(), 0u);
    // Puts the writer's format back to 2-byte samples, so that a later tone in the same process is
    // not refused because of this test.
    WavHdrInit(h, 0, 1, 2, 48000);
}

TEST(WavGen, DataWriteCountsItems)
{
    vyrtest::TempDir dir;
    std::string path = dir.file("data.raw");
    FILE *f = std::fopen(path.c_str(), "wb");
    // The result is 1 for the four bytes written as one block, not a byte count; an empty block
    // and a null file both give 0.
    EXPECT_EQ(WavDataWrite("abcd", 4, f), 1);
    EXPECT_EQ(WavDataWrite("", 0, f), 0);
    EXPECT_EQ(WavDataWrite("x", 1, nullptr), 0);
    std::fclose(f);
    EXPECT_EQ(vyrtest::readFile(path), "abcd");
}
