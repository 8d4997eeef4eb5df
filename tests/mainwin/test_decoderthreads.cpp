// The main window's capture and decoder threads: created and awaited during
// start-up, ended and joined by the close, their text reaching the window.
#include "WindowFixture.h"
#include "decoder/DecoderPage.h"
#include "decoder/SoundCap.h"
#include "decoder/VyrDecode.h"
#include "engine/EngineMessages.h"
#include "engine/Pasndthread.h"
#include "mainwin/Frmmanip.h"
#include "platform/MsgQueue.h"
#include "platform/VirtualClock.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>

namespace {

const std::string &kBinDir = vyrtest::kWindowBinDir;
const std::string kCaptureTimeOut =
    "PortAudio capture impossible to initialize\nYou should change audio configuration";

// The window's fixture; its own capture input is PortAudio's (which finds
// no library) unless a test gives one.
class DecoderThreadsTest : public vyrtest::WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        vyrtest::writeFile(dataDir + "vyrCw.ini",
                           "[Debug]\r\nTrace=1\r\n[ManipParam]\r\nManip_Com_Port=0\r\n");
    }
    TfrmAutoManip::Options options() override
    {
        TfrmAutoManip::Options o = WindowFixture::options();
        o.captureStream = nullptr;
        return o;
    }
    bool boxShown(const std::string &text) const
    {
        return std::find(boxes.begin(), boxes.end(), text) != boxes.end();
    }
    // The window on the silent input, shown; null when its start-up failed.
    std::unique_ptr<TfrmAutoManip> showOnSilentInput()
    {
        TfrmAutoManip::Options o = options();
        o.captureStream = &noCapture;
        auto w = std::make_unique<TfrmAutoManip>("VyrTest", kBinDir, o);
        w->show();
        EXPECT_FALSE(w->InitFailed()) << w->FailedStep();
        if (w->InitFailed())
            w.reset();
        return w;
    }
    // One tick of the break-in timer, driven by hand.
    static void tick(TfrmAutoManip &w) { QMetaObject::invokeMethod(w.tmBreakin, "timeout"); }
    static ::testing::AssertionResult awaitDecodedA(TfrmAutoManip &w)
    {
        if (QTest::qWaitFor([&] { return w.decodedText.find('a') != std::string::npos; }, 20000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "decoded: '" << w.decodedText << "'";
    }
};

void expectPostFails(vyr::ThreadId id, std::uint32_t msg)
{
    EXPECT_FALSE(vyr::postThreadMessage(id, msg, 0, 0));
    EXPECT_EQ(vyr::getLastError(), vyr::ERROR_INVALID_THREAD_ID);
}

// "a" as the sound path reports it, in 1 ms blocks: silence, dot, gap, dash.
void postLetterA(vyr::ThreadId dec)
{
    const int runs[][2] = {{0, 500}, {1, 150}, {0, 150}, {1, 450}};
    for (const auto &r : runs)
        ASSERT_TRUE(vyr::postThreadMessage(dec, UM_DEC_MARKSPACE, static_cast<uintptr_t>(r[0]), r[1]));
}

TEST_F(DecoderThreadsTest, AnOpenedInputSignalsBothThreadsAndTheCloseJoinsThem)
{
    const auto window = showOnSilentInput();
    ASSERT_TRUE(window);
    TfrmAutoManip &w = *window;
    ASSERT_NE(w.capThread, nullptr);
    ASSERT_NE(w.decodeThread, nullptr);
    EXPECT_FALSE(boxShown(kCaptureTimeOut));
    EXPECT_FALSE(boxShown("Decoder thread failed to start."));
    EXPECT_EQ(noCapture.opens.load(), 1);
    EXPECT_TRUE(w.capThread->StreamOpen());
    EXPECT_TRUE(w.capThread->IsStopped()); // opened, not started until the panel asks
    EXPECT_FALSE(w.capThread->Finished());
    EXPECT_FALSE(w.decodeThread->Finished());
    EXPECT_EQ(w.decodeThread->decoderSilenceTicks.load(), 0);

    const vyr::ThreadId cap = w.capThread->ThreadID(), dec = w.decodeThread->ThreadID();
    w.close();
    EXPECT_TRUE(w.capThread->Finished());
    EXPECT_TRUE(w.decodeThread->Finished());
    EXPECT_EQ(noCapture.closes.load(), 1);
    expectPostFails(cap, UM_CAP_START);
    expectPostFails(dec, UM_DEC_MARKSPACE);
}

// The sound thread owns the audio library and shuts it down when it ends;
// the capture stream has to be closed while the library is still there.
TEST_F(DecoderThreadsTest, TheCloseEndsTheCaptureBeforeTheSoundThread)
{
    struct Input : vyrtest::SilentCaptureInput {
        int Close() override
        {
            soundThreadRunning = window != nullptr && window->sndThread && !window->sndThread->Finished();
            return SilentCaptureInput::Close();
        }
        TfrmAutoManip *window = nullptr;
        std::atomic<bool> soundThreadRunning{false};
    } input;
    TfrmAutoManip::Options o = options();
    o.captureStream = &input;
    TfrmAutoManip w("VyrTest", kBinDir, o);
    input.window = &w;
    w.show();
    ASSERT_FALSE(w.InitFailed()) << w.FailedStep();
    ASSERT_TRUE(w.sndThread);
    ASSERT_FALSE(w.sndThread->Finished());
    w.close();
    EXPECT_EQ(input.closes.load(), 1);
    EXPECT_TRUE(input.soundThreadRunning) << "the capture stream was closed after the sound thread had ended";
    EXPECT_TRUE(w.sndThread->Finished());
}

TEST_F(DecoderThreadsTest, WithoutAudioTheCaptureWaitEndsWithTheThreadAndStartUpGoesOn)
{
    TfrmAutoManip::Options o = options();
    ASSERT_EQ(o.captureStartWaitMs, 50000u);
    TfrmAutoManip w("VyrTest", kBinDir, o);
    const auto t0 = std::chrono::steady_clock::now();
    w.show();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20))
        << "the wait ends when the capture thread ends, not after 50 s";
    ASSERT_FALSE(w.InitFailed()) << w.FailedStep();
    EXPECT_TRUE(w.initDone);
    EXPECT_TRUE(boxShown(kCaptureTimeOut));
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), kCaptureTimeOut), 1);
    // The capture thread ended at once; its pointer stays. The decoder runs.
    ASSERT_NE(w.capThread, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.capThread->Finished(); }, 20000));
    EXPECT_FALSE(w.capThread->StreamOpen());
    ASSERT_NE(w.decodeThread, nullptr);
    EXPECT_FALSE(w.decodeThread->Finished());
    EXPECT_FALSE(boxShown("Decoder thread failed to start."));
    expectPostFails(w.capThread->ThreadID(), UM_CAP_QUIT);

    const vyr::ThreadId dec = w.decodeThread->ThreadID();
    w.close();
    EXPECT_TRUE(w.decodeThread->Finished());
    expectPostFails(dec, UM_DEC_FLUSH);
}

TEST_F(DecoderThreadsTest, DecodedTextReachesTheWindowOnItsOwnThread)
{
    const auto window = showOnSilentInput();
    ASSERT_TRUE(window);
    TfrmAutoManip &w = *window;
    ASSERT_NE(w.decodeThread, nullptr);
    w.decodeThread->decoderOn = true;
    const vyr::ThreadId dec = w.decodeThread->ThreadID();
    postLetterA(dec);
    ASSERT_TRUE(vyr::postThreadMessage(dec, UM_DEC_FLUSH, 0, 1500));
    ASSERT_TRUE(awaitDecodedA(w));
    EXPECT_GT(w.decodedWpm, 0);
    EXPECT_EQ(w.decoderPage->memoDecode->toPlainText().toStdString(), w.decodedText);
    w.close();
}

TEST_F(DecoderThreadsTest, DecoderOnStartsTheCaptureAndTheLocalKeyingIsDecodedUnlessOnlyTheSoundIs)
{
    const auto window = showOnSilentInput();
    ASSERT_TRUE(window);
    TfrmAutoManip &w = *window;
    TDecoderPage &page = *w.decoderPage;
    w.tmBreakin->stop(); // its ticks are driven by hand

    // The local keying of "a" (dot, dah at 20 wpm) reaches the decoder.
    page.chkDecode->setChecked(true);
    page.chkDecodeClick();
    EXPECT_TRUE(w.decodeThread->decoderOn.load());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.capThread->IsStopped(); }, 5000)) << "capture started";
    EXPECT_TRUE(page.chkNoLocalDecode->isChecked()) << "Decoder ON decodes only the sound";
    page.chkNoLocalDecode->setChecked(false);
    const int keying[][2] = {{1, 0}, {0, 60}, {1, 60}, {0, 180}};
    for (const auto &k : keying) {
        clock.advanceMs(static_cast<uint32_t>(k[1]));
        w.KeyToDecoder(k[0] == 1);
        // Each key change is timed by the decoder thread when it arrives.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.decodeThread->markOn.load() == (k[0] == 1); }, 5000));
    }
    clock.advanceMs(1500);
    for (int i = 0; i < 150; ++i)
        tick(w);
    ASSERT_TRUE(awaitDecodedA(w));

    // Only the sound: the key goes nowhere, and the timer flushes nothing.
    page.chkNoLocalDecode->setChecked(true);
    w.KeyToDecoder(true);
    QTest::qWait(50);
    EXPECT_FALSE(w.decodeThread->markOn.load());
    page.chkDecode->setChecked(false);
    page.chkDecodeClick();
    EXPECT_FALSE(w.decodeThread->decoderOn.load());
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.capThread->IsStopped(); }, 5000)) << "capture stopped";
    w.close();
}

TEST_F(DecoderThreadsTest, TheBreakinTimerFlushesAfterASilenceOf150Ticks)
{
    const auto window = showOnSilentInput();
    ASSERT_TRUE(window);
    TfrmAutoManip &w = *window;
    ASSERT_NE(w.decodeThread, nullptr);
    w.tmBreakin->stop(); // its ticks are driven by hand
    w.decodeThread->decoderOn = true;
    postLetterA(w.decodeThread->ThreadID());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.decodeThread->decoderSilenceTicks.load() == 1; }, 20000));
    for (int i = 0; i < 148; ++i)
        tick(w);
    EXPECT_EQ(w.decodeThread->decoderSilenceTicks.load(), 149);
    tick(w);
    EXPECT_EQ(w.decodeThread->decoderSilenceTicks.load(), 0) << "at 150 the count ends with a flush";
    ASSERT_TRUE(awaitDecodedA(w));
    w.close();
}

TEST_F(DecoderThreadsTest, AFlushThatCannotBePostedIsToldInTheStatusBar)
{
    const auto window = showOnSilentInput();
    ASSERT_TRUE(window);
    TfrmAutoManip &w = *window;
    ASSERT_NE(w.decodeThread, nullptr);
    w.tmBreakin->stop(); // its ticks are driven by hand
    // A decoder thread that has ended takes no more messages.
    w.decodeThread->Stop();
    w.decodeThread->decoderSilenceTicks = 149;
    tick(w);
    EXPECT_EQ(w.decodeThread->decoderSilenceTicks.load(), 0);
    EXPECT_EQ(w.statusBar()->currentMessage().toStdString(), "PostThreadMessage : Err. 1444! (1444)");
    w.close();
}

TEST_F(DecoderThreadsTest, DestroyingAWindowThatWasNeverShownEndsNothing)
{
    auto w = std::make_unique<TfrmAutoManip>("VyrTest", kBinDir, options());
    EXPECT_EQ(w->capThread, nullptr);
    EXPECT_EQ(w->decodeThread, nullptr);
    w.reset();
}

} // namespace

namespace {

// A sound input whose opening hangs until released, as a busy device can.
class HangingCaptureInput : public vyrtest::SilentCaptureInput {
public:
    int Open(int channels, double rate, int frames, Callback cb, void *ctx) override
    {
        std::unique_lock lock(mutex_);
        opening = true;
        released_.wait(lock, [this] { return release_; });
        return SilentCaptureInput::Open(channels, rate, frames, cb, ctx);
    }
    void Release()
    {
        std::lock_guard lock(mutex_);
        release_ = true;
        released_.notify_all();
    }
    std::atomic<bool> opening{false};

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
};

} // namespace

// A close while start-up waits for the capture thread ends that wait and
// the start-up there: no later thread starts, no time-out box, no settings
// written, and the close runs to its end.
TEST_F(DecoderThreadsTest, CloseDuringTheCaptureWaitStopsTheStartUpThere)
{
    HangingCaptureInput input;
    TfrmAutoManip::Options o = options();
    o.captureStream = &input;
    const std::string ini = dataDir + "vyrCw.ini";
    const std::string before = vyrtest::readFile(ini);
    TfrmAutoManip w("VyrTest", kBinDir, o);
    bool closed = false;
    QObject::connect(&w, &TfrmAutoManip::closed, [&] { closed = true; });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (input.opening) {
            poll.stop();
            w.close();
            input.Release();
        }
    });
    poll.start(1);
    const auto t0 = std::chrono::steady_clock::now();
    w.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, 20000));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << "not the 50 s wait";
    EXPECT_FALSE(w.InitFailed());
    EXPECT_FALSE(w.initDone);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(w.pluginThread, nullptr);
    EXPECT_EQ(w.manipThread, nullptr);
    ASSERT_NE(w.capThread, nullptr);
    EXPECT_TRUE(w.capThread->Finished());
    EXPECT_EQ(vyrtest::readFile(ini), before);
}
