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
// kept full by a thread with the given frames, then with a steady tone until
// the object goes. Nothing paces the null device, so the capture takes the
// frames as fast as it can process them; a FIFO that never runs dry keeps
// them whole (the plug-in fills what a read misses with stale frames).
class InputFifo {
public:
    InputFifo(const std::string &path, std::vector<float> first, std::vector<float> steadyCycle)
        : first_(std::move(first)), steady_(std::move(steadyCycle))
    {
        mkfifo(path.c_str(), 0600);
        // Read-write: neither this open nor the plug-in's waits for the other.
        fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK);
        if (fd_ >= 0) {
            fcntl(fd_, F_SETPIPE_SZ, 1 << 20);
            writer_ = std::thread([this] { Write(); });
        }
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

private:
    void Write()
    {
        WriteAll(first_);
        while (!stop_)
            WriteAll(steady_);
    }
    // Mono samples as stereo frames; false once stopped.
    void WriteAll(const std::vector<float> &mono)
    {
        std::vector<float> stereo;
        stereo.reserve(2 * mono.size());
        for (float v : mono)
            stereo.insert(stereo.end(), {v, v});
        const char *p = reinterpret_cast<const char *>(stereo.data());
        std::size_t left = stereo.size() * sizeof(float);
        while (left > 0 && !stop_) {
            const ssize_t n = write(fd_, p, left);
            if (n > 0) {
                p += n;
                left -= static_cast<std::size_t>(n);
                continue;
            }
            pollfd w{fd_, POLLOUT, 0};
            poll(&w, 1, 20); // full: wait for the capture to take some
        }
    }

    std::vector<float> first_, steady_;
    int fd_ = -1;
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
            cwtest::ShapedCw(cwtest::KeyText(sent, 20), 700, 48000, 0.1, 5.0, 300, 7 * 60);
        std::vector<float> cycle(480);
        for (std::size_t i = 0; i < cycle.size(); ++i)
            cycle[i] = static_cast<float>(
                0.1 * std::sin(2 * std::numbers::pi * 700 * static_cast<double>(i) / 48000));
        input = std::make_unique<InputFifo>(tmp.file("input.fifo"), text, cycle);
        ASSERT_TRUE(input->Ok());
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

    const std::string sent = "cq de q0xyz test";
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
    const auto text = [&] { return cwtest::Normalised(page.memoDecode->toPlainText().toStdString()); };
    EXPECT_TRUE(pumpUntil([&] { return text().size() >= sent.size(); })) << text();
    EXPECT_EQ(text(), sent);
    EXPECT_EQ(page.lblWpm->text(), "20");
    EXPECT_EQ(page.lblSon->text(), "60");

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
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_TRUE(w.capThread->Finished());
}

} // namespace
