// The sound output thread on the real PortAudio library and ALSA, with a
// temporary HOME whose ALSA configuration makes the default device a file:
// a keyed dit must come out in that file as a 705.9 Hz element.
#include "engine/EngineMessages.h"
#include "engine/Pasndthread.h"
#include "support/AlsaHome.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class RealHost : public IPaSndHost {
public:
    std::string PaOutDevice() const override { return "NULL"; }
    std::string OutChannels() const override { return "1-2"; }
    std::string SpeedCaption() const override { return "18"; }
    int ToneFreq() const override { return 700; }
    int RiseTime() const override { return 20; }
    int VolumePosition() const override { return 0; }
    int PanPosition() const override { return 0; }
    int Pan2Position() const override { return 0; }
    bool SoundKeying() const override { return true; }
    bool OnAir() const override { return false; }
    void KeyComLine(bool) override {}
    TVoiceClip GetVoc(unsigned char) const override { return {}; }
    void PostMain(uint32_t msg, int, int) override
    {
        if (msg == UM_AUDIO_FAILED)
            failed = true;
    }
    void ShowStatus(const std::string &) override {}
    void ThreadStarted() override { started.set(); }

    std::atomic<bool> failed{false};
    vyr::ManualResetEvent started;
};

// Sets an environment variable for the test's life.
class EnvSet {
public:
    EnvSet(const char *name, const std::string &value) : name_(name)
    {
        if (const char *old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~EnvSet()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char *name_;
    bool had_ = false;
    std::string old_;
};

} // namespace

TEST(RealSoundOutput, DitComesOutOfTheDefaultAlsaDevice)
{
    VYR_SKIP_WITHOUT_REAL_AUDIO();

    vyrtest::TempDir home;
    const std::string raw = home.file("tone.raw");
    // The file plugin records what the stream writes; ALSA's own "null",
    // which PortAudio does not list, swallows it behind a converter.
    vyrtest::WriteAlsaFileDevice(home.path().string(), raw);
    EnvSet homeVar("HOME", home.path().string());
    EnvSet noJack("JACK_NO_START_SERVER", "1");
    OutputSampleRate = 48000;

    RealHost host;
    TPaSndThread thread(host);
    thread.Start();
    if (!host.started.wait(20000)) {
        vyr::postThreadMessage(thread.ThreadID(), UM_SND_QUIT, 0, 0);
        thread.WaitFor();
        FAIL() << "the sound thread did not signal its start";
    }
    if (host.failed.load() || !thread.running.load()) {
        std::string why = thread.LastErrorText();
        vyr::postThreadMessage(thread.ThreadID(), UM_SND_QUIT, 0, 0);
        thread.WaitFor();
        GTEST_SKIP() << "PortAudio cannot open the ALSA default device on this machine: "
                     << (why.empty() ? "no PortAudio" : why);
    }

    // Keyed as the keyer-actions thread would: directly.
    thread.KeyDown(1, 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (thread.sounds.tracks[1].IsPlaying() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_FALSE(thread.sounds.tracks[1].IsPlaying()) << "the dit never finished";
    vyr::postThreadMessage(thread.ThreadID(), UM_SND_QUIT, 0, 0);
    thread.WaitFor();

    std::string bytes = vyrtest::readFile(raw);
    ASSERT_GE(bytes.size(), 3196u * 8) << "the file holds float32 stereo frames";
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    const size_t frames = samples.size() / 2;
    size_t first = frames, last = 0;
    float peak = 0.0f;
    for (size_t f = 0; f < frames; ++f) {
        float l = samples[2 * f], r = samples[2 * f + 1];
        ASSERT_EQ(l, r) << "centred: both channels alike at frame " << f;
        if (l != 0.0f) {
            first = std::min(first, f);
            last = f;
            peak = std::max(peak, std::fabs(l));
        }
    }
    ASSERT_LT(first, frames) << "no tone in the file";
    // 3196 samples, the first and the last of them 0.
    EXPECT_NEAR(static_cast<double>(last - first + 1), 3194.0, 2.0);
    EXPECT_NEAR(peak, 1.0f, 0.01f);
    int crossings = 0;
    for (size_t f = first + 1; f <= last; ++f)
        if ((samples[2 * (f - 1)] < 0) != (samples[2 * f] < 0))
            ++crossings;
    // 48000 / 68 = 705.9 Hz: two crossings per period over 3196 samples.
    EXPECT_NEAR(crossings, 2 * 3196 / 68, 2);
}
