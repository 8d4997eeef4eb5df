/*
 * Puts fake functions into the global PortAudioFunctionTable and drives a TPaCaptureStream through
 * Open, Start, Stop and Close. The fake open call stores its arguments in static members; the
 * tests compare these with what was asked and then invoke the stored callback themselves, as the
 * audio thread would. The static state outlasts a test, so the fixture resets the device, the open
 * result and the counters before a test and puts the saved table back afterwards.
 */
#include "decoder/PaCaptureStream.h"
#include "engine/Pasndutils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fake PortAudio entry points, recording what the stream asked for.
struct FakePa {
    static inline PaDeviceInfo device{};
    static inline PaHostApiInfo api{};
    static inline std::string apiName;
    static inline PaStreamParameters input{};
    static inline bool hadOutput = false;
    static inline std::vector<int> selectors;
    static inline unsigned long asioSize = 0, asioFlags = 0;
    static inline double rate = 0;
    static inline unsigned long frames = 0;
    static inline PaStreamFlags flags = 0;
    static inline PaStreamCallback *callback = nullptr;
    static inline void *user = nullptr;
    static inline PaError openResult = paNoError;
    static inline int starts = 0, stops = 0, closes = 0;
    static inline int dummy = 0;

    // Index 0 is the one device there is; other indices give null, as PortAudio does for an index
    // out of range.
    static const PaDeviceInfo *GetDeviceInfo(PaDeviceIndex i) { return i == 0 ? &device : nullptr; }
    static const PaHostApiInfo *GetHostApiInfo(PaHostApiIndex)
    {
        api.name = apiName.c_str();
        return &api;
    }
    static PaError OpenStream(PaStream **s, const PaStreamParameters *in, const PaStreamParameters *out,
                              double r, unsigned long f, PaStreamFlags fl, PaStreamCallback *cb, void *u)
    {
        // Copied by value, so the test can still look at it once the caller's struct is gone.
        input = *in;
        hadOutput = out != nullptr;
        // Forget the block of an earlier open: without this an ALSA row would still show the
        // selectors of the ASIO row before it.
        selectors.clear();
        asioSize = asioFlags = 0;
        if (in->hostApiSpecificStreamInfo != nullptr) {
            // The same field order as PortAudio's ASIO stream info. The cast from a void pointer
            // checks nothing, so a different layout here would read the wrong fields.
            struct Asio {
                unsigned long size;
                PaHostApiTypeId type;
                unsigned long version;
                unsigned long flags;
                int *channelSelectors;
            };
            const auto *a = static_cast<const Asio *>(in->hostApiSpecificStreamInfo);
            asioSize = a->size;
            asioFlags = a->flags;
            selectors = {a->channelSelectors[0], a->channelSelectors[1]};
        }
        rate = r;
        frames = f;
        flags = fl;
        callback = cb;
        user = u;
        *s = &dummy;
        // The handle is filled in even when openResult is an error, so the stream has to go by the
        // return code and not by the pointer.
        return openResult;
    }
    static PaError StartStream(PaStream *) { return ++starts, paNoError; }
    static PaError StopStream(PaStream *) { return ++stops, paNoError; }
    static PaError CloseStream(PaStream *) { return ++closes, paNoError; }
};

struct PaCaptureFixture : ::testing::Test {
    void SetUp() override
    {
        saved = PortAudioFunctionTable;
        PortAudioFunctionTable = TPortAudioFunctionTable{};
        PortAudioFunctionTable.Pa_GetDeviceInfo = &FakePa::GetDeviceInfo;
        PortAudioFunctionTable.Pa_GetHostApiInfo = &FakePa::GetHostApiInfo;
        PortAudioFunctionTable.Pa_OpenStream = &FakePa::OpenStream;
        PortAudioFunctionTable.Pa_StartStream = &FakePa::StartStream;
        PortAudioFunctionTable.Pa_StopStream = &FakePa::StopStream;
        PortAudioFunctionTable.Pa_CloseStream = &FakePa::CloseStream;
        FakePa::device = PaDeviceInfo{};
        // Two different latencies, so the test can tell which one Open asked for: 0.0125 is
        // expected, 0.5 would be the input latency.
        FakePa::device.defaultLowOutputLatency = 0.0125;
        FakePa::device.defaultLowInputLatency = 0.5;
        FakePa::openResult = paNoError;
        FakePa::starts = FakePa::stops = FakePa::closes = 0;
    }
    void TearDown() override { PortAudioFunctionTable = saved; }
    TPortAudioFunctionTable saved;
};

// Replaces the vector behind user with frames x channels floats: 2 frames of 2 channels give 4. A
// null user must not get this far.
void Collect(const float *in, int frames, int channels, void *user)
{
    auto *got = static_cast<std::vector<float> *>(user);
    got->assign(in, in + static_cast<size_t>(frames) * channels);
}

TEST_F(PaCaptureFixture, OpensDeviceZeroForTwoFloatChannels)
{
    struct Row {
        const char *what;
        const char *api;
        bool asio;
    } rows[] = {
        {"ASIO host: channel selectors 0 and 1", "ASIO", true},
        {"ALSA host: no host-specific block", "ALSA", false},
        {"names are compared exactly", "asio", false},
    };
    for (const auto &r : rows) {
        FakePa::apiName = r.api;
        std::vector<float> got;
        TPaCaptureStream s;
        ASSERT_EQ(s.Open(2, 48000.0, 64, &Collect, &got), paNoError) << r.what;
        EXPECT_EQ(FakePa::input.device, 0) << r.what;
        EXPECT_EQ(FakePa::input.channelCount, 2) << r.what;
        EXPECT_EQ(FakePa::input.sampleFormat, paFloat32) << r.what;
        EXPECT_EQ(FakePa::input.suggestedLatency, 0.0125) << r.what << ": the device's low output latency";
        EXPECT_FALSE(FakePa::hadOutput) << r.what;
        EXPECT_EQ(FakePa::rate, 48000.0) << r.what;
        EXPECT_EQ(FakePa::frames, 64u) << r.what;
        EXPECT_EQ(FakePa::flags, static_cast<PaStreamFlags>(paClipOff)) << r.what;
        if (r.asio) {
            EXPECT_EQ(FakePa::selectors, (std::vector<int>{0, 1})) << r.what;
            EXPECT_EQ(FakePa::asioFlags, 1u) << r.what;
        } else {
            EXPECT_TRUE(FakePa::selectors.empty()) << r.what;
        }

        // The callback hands the interleaved buffer on and never stops the stream.
        const float buffer[4] = {0.25f, -0.25f, 0.5f, -0.5f};
        EXPECT_EQ(FakePa::callback(buffer, nullptr, 2, nullptr, 0, FakePa::user), paContinue);
        EXPECT_EQ(got, (std::vector<float>{0.25f, -0.25f, 0.5f, -0.5f}));
        EXPECT_EQ(s.Start(), paNoError);
        EXPECT_EQ(s.Stop(), paNoError);
        EXPECT_EQ(s.Close(), paNoError);
    }
    // Three rows, three closes: destroying a stream after its explicit Close does not close it
    // again.
    EXPECT_EQ(FakePa::closes, 3);
}

TEST_F(PaCaptureFixture, FailuresComeBackAsPortAudioCodes)
{
    FakePa::apiName = "ALSA";
    TPaCaptureStream s;
    FakePa::openResult = paInvalidSampleRate;
    EXPECT_EQ(s.Open(2, 48000.0, 64, &Collect, nullptr), paInvalidSampleRate);
    EXPECT_EQ(s.Start(), paBadStreamPtr) << "nothing was opened";
    // A null entry takes the place of a library that was not loaded; Open must look at it before
    // calling.
    PortAudioFunctionTable.Pa_OpenStream = nullptr;
    EXPECT_EQ(s.Open(2, 48000.0, 64, &Collect, nullptr), paNotInitialized) << "no PortAudio loaded";
    // Closing with nothing open is not an error.
    EXPECT_EQ(s.Close(), paNoError);
}

} // namespace
