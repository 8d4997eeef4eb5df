// The decoder page on the real audio library: ALSA's file plug-in in a
// temporary home gives the capture a keyed 700 Hz tone from a FIFO, and the
// page shows and decodes it as it would a sound card's input.
#include "WindowFixture.h"
#include "decoder/DecoderPage.h"
#include "decoder/SoundCap.h"
#include "engine/Pasndthread.h"
#include "platform/EnvGuard.h"
#include "support/AlsaHome.h"
#include "tests/decoder/CwSignal.h"

#include <QCheckBox>
#include <QLabel>
#include <QTextEdit>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <dlfcn.h>
#include <fcntl.h>
#include <numbers>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The sound input: a FIFO the capture reads through ALSA's file plug-in,
// stereo float frames. The first ones go in whole before the capture starts
// (the pipe is made big enough for them), so that no read of them comes
// short; a thread then keeps it filled with a steady tone until the object
// goes, as fast as the capture takes it.
class InputFifo {
public:
    InputFifo(const std::string &path, const std::vector<float> &first, const std::vector<float> &steadyCycle)
        : first_(Frames(first)), steady_(Frames(steadyCycle))
    {
        mkfifo(path.c_str(), 0600);
        // Read-write: neither this open nor the plug-in's waits for the other.
        fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK);
        if (fd_ < 0)
            return;
        // 1 MiB, the usual limit, holds 2.7 s.
        const int bytes = static_cast<int>(first_.size() * sizeof(float));
        prefilled_ = fcntl(fd_, F_SETPIPE_SZ, std::max(bytes, 65536)) >= bytes;
        WriteSome(first_);
        writer_ = std::thread([this] {
            while (!stop_ && !first_.empty())
                WriteSome(first_);
            while (!stop_) {
                std::vector<float> cycle = steady_;
                while (!stop_ && !cycle.empty())
                    WriteSome(cycle);
            }
        });
    }
    ~InputFifo()
    {
        stop_ = true;
        if (writer_.joinable())
            writer_.join();
        if (fd_ >= 0)
            close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }
    // All of the first frames were in the pipe before the capture began.
    bool Prefilled() const { return prefilled_; }

private:
    static std::vector<float> Frames(const std::vector<float> &mono)
    {
        std::vector<float> stereo;
        for (float v : mono)
            stereo.insert(stereo.end(), {v, v});
        return stereo;
    }
    // Writes what the pipe takes and drops it from samples; waits a moment
    // for room when it takes nothing.
    void WriteSome(std::vector<float> &samples)
    {
        const ssize_t n = write(fd_, samples.data(), samples.size() * sizeof(float));
        if (n > 0) {
            samples.erase(samples.begin(), samples.begin() + n / static_cast<ssize_t>(sizeof(float)));
            return;
        }
        pollfd w{fd_, POLLOUT, 0};
        poll(&w, 1, 20);
    }

    std::vector<float> first_, steady_;
    int fd_ = -1;
    bool prefilled_ = false;
    std::thread writer_;
    std::atomic<bool> stop_{false};
};

class RealCaptureWindow : public vyrtest::WindowFixture {
protected:
    void SetUp() override
    {
        VYR_SKIP_WITHOUT_REAL_AUDIO();
        WindowFixture::SetUp();
        // The text at 20 wpm and its last word gap, then a steady tone:
        // 480 samples hold 7 whole cycles of 700 Hz.
        const std::vector<float> text =
            cwtest::ShapedCw(cwtest::KeyText(sent, 20), 700, 48000, 0.1, 5.0, 100, 7 * 60);
        std::vector<float> cycle(480);
        for (std::size_t i = 0; i < cycle.size(); ++i)
            cycle[i] = static_cast<float>(
                0.1 * std::sin(2 * std::numbers::pi * 700 * static_cast<double>(i) / 48000));
        input = std::make_unique<InputFifo>(tmp.file("input.fifo"), text, cycle);
        ASSERT_TRUE(input->Ok());
        if (!input->Prefilled())
            GTEST_SKIP() << "the pipe cannot be made big enough for the whole text";
        std::filesystem::create_directories(tmp.file("home"));
        vyrtest::WriteAlsaFileDevice(tmp.file("home"), "/dev/null", "FLOAT_LE", tmp.file("input.fifo"));
        env.set("HOME", tmp.file("home"));
        env.set("JACK_NO_START_SERVER", "1");
    }

    // The real clock, the real audio library and its capture stream.
    TfrmAutoManip::Options options() override
    {
        TfrmAutoManip::Options o = WindowFixture::options();
        o.clock = nullptr;
        o.soundLibrary = nullptr;
        o.captureStream = nullptr;
        return o;
    }

    // The column of the highest red point of the curve (-1: no curve).
    static int CurvePeakX(const QImage &curve)
    {
        for (int y = 0; y < curve.height(); ++y)
            for (int x = 2; x < curve.width() - 2; ++x)
                if (curve.pixel(x, y) == qRgb(255, 0, 0))
                    return x;
        return -1;
    }

    const std::string sent = "test";
    vyrtest::EnvGuard env;
    std::unique_ptr<InputFifo> input;
};

TEST_F(RealCaptureWindow, AKeyedToneFromTheSoundInputIsShownAndDecoded)
{
    TfrmAutoManip w("VyrTest", vyrtest::kWindowBinDir, options());
    w.resize(900, 760);
    w.show();
    ASSERT_FALSE(w.InitFailed()) << w.FailedStep();
    if (!w.sndThread || !w.sndThread->running.load())
        GTEST_SKIP() << "PortAudio cannot open the ALSA file device on this machine";
    ASSERT_TRUE(w.capThread && w.capThread->StreamOpen()) << "the output opened, the input did not";
    TDecoderPage &page = *w.decoderPage;
    w.mnuChkSpectre->trigger();
    w.pgc->setCurrentWidget(w.pgSpectre);

    page.chkDecode->setChecked(true);
    page.chkDecodeClick();
    // The speed and dot length as the whole text is shown (a glitch in the
    // steady tone, when the writer falls behind, may add letters later).
    const auto text = [&] { return cwtest::Normalised(page.memoDecode->toPlainText().toStdString()); };
    QString wpm, dotMs;
    EXPECT_TRUE(pumpUntil([&] {
        wpm = page.lblWpm->text();
        dotMs = page.lblSon->text();
        return text().size() >= sent.size();
    })) << text();
    EXPECT_EQ(text().substr(0, sent.size()), sent);
    EXPECT_EQ(wpm, "20");
    EXPECT_EQ(dotMs, "60");

    // The steady tone: the curve peaks near 700 Hz, the strip and the
    // waterfall keep moving.
    const TfrmSpc &frame = *page.frmSpectre;
    int peakX = -1;
    EXPECT_TRUE(pumpUntil([&] {
        peakX = CurvePeakX(frame.pbx->image);
        return peakX > 0 && std::abs(frame.Geometry().PixelHz(peakX) - 700) <= 110;
    })) << "peak at "
        << (peakX > 0 ? frame.Geometry().PixelHz(peakX) : -1) << " Hz";
    const int passes = frame.PassCount();
    const QImage waterfall = frame.pbxWF->image, strip = frame.pbxAmp->image;
    EXPECT_TRUE(pumpUntil([&] {
        return frame.PassCount() > passes + 10 && frame.pbxWF->image != waterfall &&
               frame.pbxAmp->image != strip;
    }));

    // Unticking stops the capture; ticked again, closing ends within 2 s.
    page.chkDecode->setChecked(false);
    page.chkDecodeClick();
    EXPECT_TRUE(pumpUntil([&] { return w.capThread->IsStopped(); }));
    page.chkDecode->setChecked(true);
    page.chkDecodeClick();
    EXPECT_TRUE(pumpUntil([&] { return !w.capThread->IsStopped(); }));
    const auto t0 = std::chrono::steady_clock::now();
    w.close();
    const auto closeTime = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(closeTime, std::chrono::seconds(2))
        << std::chrono::duration_cast<std::chrono::milliseconds>(closeTime).count() << " ms";
    EXPECT_TRUE(w.capThread->Finished());
}

} // namespace
