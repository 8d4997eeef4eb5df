/*
 * Runs TSoundCapThread on a fake capture stream, from opening the input to decoded text and a WAV
 * file. A test waits for startEvent, posts UM_CAP_ messages to the thread, and plays samples by
 * calling the callback that the fake's Open stored, so Feed works only after an open. Answers come
 * back through events, atomic counters on the fakes, and failCodes, a plain vector that the tests
 * read only after WaitFor. Two tests never start the thread and call the object directly.
 */
#include "CwSignal.h"
#include "decoder/SoundCap.h"
#include "support/TempDir.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include <climits>
#include <cstring>

namespace {

using namespace cwtest;

class FakeStream : public ICaptureStream {
public:
    int Open(int channels_, double rate_, int frames_, Callback cb, void *user_) override
    {
        channels = channels_;
        rate = rate_;
        frames = frames_;
        callback = cb;
        user = user_;
        return openResult;
    }
    int Start() override
    {
        // Count first, then signal: a test woken by started already sees the new number. The
        // signal is given even when startResult is an error.
        ++starts;
        started.set();
        return startResult;
    }
    int Stop() override
    {
        ++stops;
        return stopResult;
    }
    int Close() override
    {
        ++closes;
        return 0;
    }

    // Plays the audio thread: mono samples as 64-frame stereo buffers.
    void Feed(const std::vector<float> &mono)
    {
        // The callback runs on the caller's thread, so the samples have been handed over when Feed
        // returns. 1000 samples make 15 buffers of 64 and a last one of 40, with the same value
        // left and right.
        std::vector<float> stereo(2 * 64);
        for (size_t pos = 0; pos < mono.size(); pos += 64) {
            const int n = static_cast<int>(std::min<size_t>(64, mono.size() - pos));
            for (int i = 0; i < n; ++i)
                stereo[2 * i] = stereo[2 * i + 1] = mono[pos + i];
            callback(stereo.data(), n, 2, user);
        }
    }

    int openResult = 0, startResult = 0, stopResult = 0;
    int channels = 0, frames = 0;
    double rate = 0;
    Callback callback = nullptr;
    void *user = nullptr;
    std::atomic<int> starts{0}, stops{0}, closes{0};
    vyr::ManualResetEvent started;
};

class TextPanel : public IDecoderPanel {
public:
    void SpectrumReady() override { ++spectra; }
    void AmplitudeReady() override {}
    void ProcessingFailed() override { ++failures; }
    void DecodedTextReady() override { text.set(); }
    void MarkLampChanged() override {}
    void Beep() override {}
    std::atomic<int> spectra{0}, failures{0};
    vyr::ManualResetEvent text;
};

struct CaptureFixture : ::testing::Test {
    // The config points at members of the fixture, so a thread made from it must end before the
    // fixture does; the tests keep theirs as a local.
    TSoundCapThread::Config Config()
    {
        TSoundCapThread::Config c;
        c.stream = &stream;
        c.sampleRateHz = 48000;
        c.toneHz = 700;
        c.startEvent = &startEvent;
        c.audioFailed = [this](int code) { failCodes.push_back(code); };
        c.folder = dir.path().string() + "/";
        return c;
    }
    // Returns once the stream's Start was called. A failed ASSERT in here leaves only this helper,
    // and the test itself goes on.
    void StartCapture(TSoundCapThread &cap)
    {
        // Clear the signal before posting; one left from an earlier start would end the wait at
        // once.
        stream.started.reset();
        ASSERT_TRUE(vyr::postThreadMessage(cap.ThreadID(), UM_CAP_START, 0, 0));
        ASSERT_TRUE(stream.started.wait(5000));
    }

    vyrtest::TempDir dir;
    FakeStream stream;
    vyr::ManualResetEvent startEvent;
    std::vector<int> failCodes;
};

TEST_F(CaptureFixture, CapturedCwIsDecodedThroughBothThreads)
{
    TextPanel panel;
    vyr::ManualResetEvent decoderStarted;
    TVyrDecode dec(vyr::systemClock(), &panel, nullptr, true, &decoderStarted);
    dec.Start();
    ASSERT_TRUE(decoderStarted.wait(5000));
    dec.decoderOn = true; // after the thread's start, which clears it
    auto config = Config();
    config.decoderThread = dec.ThreadID();
    config.panel = &panel;
    TSoundCapThread cap(config);
    cap.Start();
    ASSERT_TRUE(startEvent.wait(5000));
    EXPECT_EQ(stream.channels, 2);
    EXPECT_EQ(stream.frames, 64);
    EXPECT_EQ(stream.rate, 48000.0);
    EXPECT_TRUE(cap.IsStopped());
    StartCapture(cap);
    EXPECT_FALSE(cap.IsStopped());

    stream.Feed(ShapedCw(KeyText("cq test", 20), 700, 48000, 0.5));
    std::string text;
    while (Normalised(text) != "cq test" && panel.text.wait(5000)) {
        // Reset before taking: text that arrives in between sets the event again and brings
        // another round, while the reverse order could wipe out its notice.
        panel.text.reset();
        int dit = 0, wpm = 0;
        dec.TakeDecodedText(text, dit, wpm);
    }
    EXPECT_EQ(Normalised(text), "cq test");
    // Spectrum updates are relayed on the capture thread's own beat and may
    // trail the text.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (panel.spectra.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_GT(panel.spectra.load(), 0);
    float mags[TCapturePath::kBins];
    cap.Path().TakeSpectrum(mags);

    ASSERT_TRUE(vyr::postThreadMessage(cap.ThreadID(), UM_CAP_QUIT, 0, 0));
    cap.WaitFor();
    EXPECT_EQ(stream.stops.load(), 1);
    EXPECT_EQ(stream.closes.load(), 1);
    EXPECT_TRUE(failCodes.empty());
    // The decoder ends last, because the capture thread was given its thread ID and has quit by
    // now.
    dec.Stop();
}

TEST_F(CaptureFixture, StartStopMessages)
{
    TSoundCapThread cap(Config());
    cap.Start();
    ASSERT_TRUE(startEvent.wait(5000));
    StartCapture(cap);
    // A second start of a running stream does nothing (and does not end the thread).
    ASSERT_TRUE(vyr::postThreadMessage(cap.ThreadID(), UM_CAP_START, 0, 0));
    ASSERT_TRUE(vyr::postThreadMessage(cap.ThreadID(), UM_CAP_STOP, 0, 0));
    StartCapture(cap); // restarts the same stream
    // Counted over the messages in the order posted: start, ignored start, stop, start makes 2.
    // The stop and the later quit make 2 stops, with a single close.
    EXPECT_EQ(stream.starts.load(), 2);
    EXPECT_FALSE(cap.Finished());
    EXPECT_TRUE(cap.StreamOpen());
    ASSERT_TRUE(vyr::postThreadMessage(cap.ThreadID(), UM_CAP_QUIT, 0, 0));
    cap.WaitFor();
    EXPECT_EQ(stream.stops.load(), 2);
    EXPECT_EQ(stream.closes.load(), 1);
    EXPECT_FALSE(cap.StreamOpen());
    EXPECT_TRUE(failCodes.empty());
}

TEST_F(CaptureFixture, FailuresOfTheStream)
{
    {
        SCOPED_TRACE("failure case: the input cannot be opened: no start signal, no message");
        stream.openResult = -9996;
        TSoundCapThread cap(Config());
        cap.Start();
        cap.WaitFor();
        EXPECT_FALSE(startEvent.isSet());
        EXPECT_TRUE(failCodes.empty());
        EXPECT_EQ(cap.LastPaError(), -9996);
    }
    {
        SCOPED_TRACE("failure case: the stream refuses to start: UM_AUDIO_FAILED with -1");
        // The fixture's stream is used again, so the open error of the first case has to be taken
        // back.
        stream.openResult = 0;
        stream.startResult = -9988;
        TSoundCapThread cap(Config());
        cap.Start();
        ASSERT_TRUE(startEvent.wait(5000));
        ASSERT_TRUE(vyr::postThreadMessage(cap.ThreadID(), UM_CAP_START, 0, 0));
        cap.WaitFor();
        EXPECT_EQ(failCodes, std::vector<int>{-1});
        EXPECT_FALSE(cap.StreamOpen());
    }
}

// A stream that PortAudio refuses to start or stop ends the thread; the
// stream must not stay open behind it (holding the device, and with a stop
// that failed still calling into a thread object that may be gone).
TEST_F(CaptureFixture, AStreamThatFailsIsClosedWhenTheThreadEnds)
{
    const struct {
        const char *what;
        int startResult, stopResult;
        std::vector<uint32_t> messages;
    } cases[] = {
        {"start refused", -9988, 0, {UM_CAP_START}},
        {"stop refused", 0, -9999, {UM_CAP_START, UM_CAP_STOP}},
        {"stop refused while quitting", 0, -9999, {UM_CAP_START, UM_CAP_QUIT}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh stream per case keeps closes counting from 0. It is declared before cap and so
        // outlives it.
        FakeStream failing;
        failing.startResult = c.startResult;
        failing.stopResult = c.stopResult;
        // Both are shared by the cases: an old -1 would make two entries, and an old signal would
        // let the wait below pass before the input is open.
        failCodes.clear();
        startEvent.reset();
        auto config = Config();
        config.stream = &failing;
        TSoundCapThread cap(config);
        cap.Start();
        ASSERT_TRUE(startEvent.wait(5000));
        for (uint32_t m : c.messages)
            ASSERT_TRUE(vyr::postThreadMessage(cap.ThreadID(), m, 0, 0));
        cap.WaitFor();
        EXPECT_EQ(failCodes, std::vector<int>{-1});
        EXPECT_FALSE(cap.StreamOpen());
        EXPECT_EQ(failing.closes.load(), 1);
    }
}

// The tone comes from the settings file and the band from the spectrum: a
// value at either end of the int range still gives a band inside the
// spectrum (and no overflow on the way, which the sanitizer build catches).
TEST_F(CaptureFixture, TonesAtTheEndsOfTheIntRangeGiveABandInsideTheSpectrum)
{
    const struct {
        const char *what;
        int tone;
    } rows[] = {{"highest int", INT_MAX}, {"lowest int", INT_MIN}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        auto config = Config();
        config.toneHz = r.tone;
        // Built but not started, so the test uses the capture path from its own thread. The
        // constructor already sets the first band.
        TSoundCapThread cap(config);
        EXPECT_GT(cap.Path().Filter().LowHz(), 0.0);
        EXPECT_LT(cap.Path().Filter().HighHz(), 24000.0);
        cap.SetFilter(r.tone);
        std::vector<float> silence(2 * 64, 0.0f);
        EXPECT_EQ(cap.Path().ProcessBuffer(silence.data(), 64, 2), 0); // takes the new band
        EXPECT_GT(cap.Path().Filter().LowHz(), 0.0);
        EXPECT_LT(cap.Path().Filter().HighHz(), 24000.0);
    }
}

// Reads four bytes in the machine's own order, which matches the little-endian WAV fields on a
// little-endian machine. The copy avoids an unaligned access; bytes must reach to offset + 4.
uint32_t U32At(const std::string &bytes, size_t offset)
{
    uint32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// The header takes 44 bytes, with the file length less 8 at offset 4, the sample rate at 24 and
// the data size at 40. Two channels come in and one 16-bit channel goes out: 1000 frames give 2000
// bytes, so offset 4 holds 2044 - 8 = 2036.
TEST_F(CaptureFixture, CaptureFileGetsTheSamplesAndItsFinalHeader)
{
    TSoundCapThread cap(Config());
    cap.Start();
    ASSERT_TRUE(startEvent.wait(5000));
    const std::string file = dir.file("SoundCapture.wav");

    std::vector<float> before(640, 0.25f);
    stream.Feed(before); // not captured: the file is not open yet
    ASSERT_EQ(cap.StartCaptureToFile(), 0);
    EXPECT_TRUE(cap.CaptureToFile());
    std::string bytes = vyrtest::readFile(file);
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(U32At(bytes, 40), 1000000u) << "provisional data size";

    std::vector<float> samples(1000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(i % 200) / 200.0f - 0.5f;
    stream.Feed(samples);
    ASSERT_EQ(cap.StopCaptureToFile(), 0);
    EXPECT_FALSE(cap.CaptureToFile());
    stream.Feed(before); // not captured any more

    bytes = vyrtest::readFile(file);
    ASSERT_EQ(bytes.size(), 44u + 2000u);
    EXPECT_EQ(U32At(bytes, 4), 2036u);
    EXPECT_EQ(U32At(bytes, 40), 2000u);
    EXPECT_EQ(U32At(bytes, 24), 48000u);
    for (size_t i = 0; i < samples.size(); ++i) {
        int16_t v;
        std::memcpy(&v, bytes.data() + 44 + 2 * i, 2);
        // Truncation goes towards zero: the first sample, -0.5, gives -16383.5 and is stored as
        // -16383, where rounding could give -16384.
        ASSERT_EQ(v, static_cast<int16_t>(std::trunc(samples[i] * 32767.0))) << "sample " << i;
    }

    // A second file starts empty; quitting closes it with its real header.
    ASSERT_EQ(cap.StartCaptureToFile(), 0);
    stream.Feed(std::vector<float>(64, 0.5f));
    ASSERT_TRUE(vyr::postThreadMessage(cap.ThreadID(), UM_CAP_QUIT, 0, 0));
    cap.WaitFor();
    bytes = vyrtest::readFile(file);
    // 64 samples of 2 bytes; the 2000 bytes of the first recording are gone from the file.
    EXPECT_EQ(bytes.size(), 44u + 128u);
    EXPECT_EQ(U32At(bytes, 40), 128u);
}

// The folder does not exist, so creating the file fails and no recording begins. Stopping then has
// nothing to close and reports success.
TEST_F(CaptureFixture, CaptureFileThatCannotBeCreated)
{
    auto config = Config();
    config.folder = dir.file("missing-folder") + "/";
    TSoundCapThread cap(config);
    EXPECT_EQ(cap.StartCaptureToFile(), -1);
    EXPECT_FALSE(cap.CaptureToFile());
    EXPECT_EQ(cap.StopCaptureToFile(), 0);
}

} // namespace
