/*
 * Drives the spectrum frame TfrmSpc with a running TSoundCapThread, and the decoder page
 * TDecoderPage with its dialogs replaced by lambdas. In the frame tests a played tone goes through
 * the capture path, RelayNow passes the notices on, and Refresh draws; the tests then read pixels,
 * labels and the filter band. The frame must be attached after the thread is ready and detached
 * before the thread is destroyed. The page tests cover the speed display, switching the decoder on
 * and off, the proposed file name and the saving of the decoded text.
 */
#include "decoder/CwDecoder.h"
#include "decoder/DecoderPage.h"
#include "decoder/Fspectre.h"
#include "decoder/SoundCap.h"
#include "decoder/VyrDecode.h"
#include "engine/EngineMessages.h"
#include "platform/VirtualClock.h"
#include "support/FakeCapture.h"
#include "support/ReplaceCheck.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QTextEdit>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

// The window's side of the notices: they only set the frame's flags.
struct Notices : IDecoderPanel {
    void SpectrumReady() override { frame->SpectrumNotice(); }
    void AmplitudeReady() override { frame->LevelsNotice(); }
    void ProcessingFailed() override {}
    void DecodedTextReady() override {}
    void MarkLampChanged() override {}
    void Beep() override {}
    // Must be set before the capture thread starts, since the notices use it without a check.
    TfrmSpc *frame = nullptr;
};

struct FrameFixture : ::testing::Test {
    void SetUp() override
    {
        notices.frame = &frame;
        TSoundCapThread::Config c;
        c.stream = &stream;
        c.sampleRateHz = 48000;
        c.toneHz = 700;
        c.panel = &notices;
        c.startEvent = &ready;
        c.folder = dir.path().string() + "/";
        cap = std::make_unique<TSoundCapThread>(std::move(c));
        cap->Start();
        ASSERT_TRUE(ready.wait(5000));
        frame.Attach(cap.get(), 48000);
        frame.host.showBox = [this](const QString &t) { boxes << t; };
        frame.host.toneHz = [] { return 700; };
    }
    void TearDown() override
    {
        // The frame holds a plain pointer to the thread and lets go of it first. The thread must
        // then end here: frame is declared after cap, so member destruction would remove the frame
        // while the thread's notices still point at it.
        frame.Detach();
        cap.reset();
    }
    // The audio thread plays, the capture thread relays, the screen draws.
    void Play(double hz, double amplitude, int ms)
    {
        // Goes in steps of 16 ms and rounds up: 100 ms take 7 rounds, 112 ms in all. Relaying by
        // hand in step with the sound keeps the test from depending on the capture thread's own
        // beat.
        for (int done = 0; done < ms; done += 16) {
            stream.Tone(hz, amplitude, 16);
            cap->RelayNow();
            frame.Refresh();
        }
    }
    QRgb Pixel(TPaintBox *box, int x, int y) { return box->image.pixel(x, y); }
    int RedRows(int x)
    {
        int n = 0;
        for (int y = 0; y < frame.pbx->image.height(); ++y)
            n += Pixel(frame.pbx, x, y) == qRgb(255, 0, 0) ? 1 : 0;
        return n;
    }

    vyrtest::TempDir dir;
    vyrtest::PlayedCaptureInput stream;
    Notices notices;
    vyr::ManualResetEvent ready;
    std::unique_ptr<TSoundCapThread> cap;
    TfrmSpc frame;
    QStringList boxes;
};

TEST_F(FrameFixture, StartingShowsTheCurveTheMarkerTheWaterfallAndTheStrip)
{
    frame.StartSpectrum();
    frame.StartSpectrum();
    EXPECT_TRUE(frame.Started());
    EXPECT_TRUE(boxes.isEmpty());
    Play(700, 0.5, 400);
    EXPECT_EQ(stream.starts.load(), 1) << "a second start does nothing";
    EXPECT_GT(frame.PassCount(), 5);
    EXPECT_EQ(frame.MarkerX(), 13) << "the marker starts on the keyer's tone";
    EXPECT_EQ(frame.txtFreq->text(), "700");
    EXPECT_EQ(Pixel(frame.pbx, 13, 50), qRgb(255, 255, 255)) << "white marker line";
    // The curve peaks near 700 Hz: its red point there is the highest.
    int peakX = 0, peakY = 1000;
    for (int x = 2; x < 440; ++x)
        for (int y = 0; y < 106; ++y)
            if (Pixel(frame.pbx, x, y) == qRgb(255, 0, 0) && y < peakY) {
                peakY = y;
                peakX = x;
            }
    EXPECT_NEAR(frame.Geometry().PixelHz(peakX), 700, 110);
    int blue = 0;
    for (int x = 0; x < 203; ++x)
        blue = std::max(blue, qBlue(Pixel(frame.pbxWF, x, 4)));
    EXPECT_GT(blue, 0) << "the waterfall moves";
    int aqua = 0;
    for (int x = 0; x < 244; ++x)
        for (int y = 0; y < 99; ++y)
            aqua += Pixel(frame.pbxAmp, x, y) == qRgb(0, 255, 255) ? 1 : 0;
    EXPECT_GT(aqua, 20) << "the amplitude strip moves";
    frame.StopSpectrum();
    EXPECT_FALSE(frame.Started());
    // StopSpectrum can return before the capture thread has handled the stop, so the test polls.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cap->IsStopped(); }, 5000)) << "capture stops";
}

TEST_F(FrameFixture, AClickTunesTheFilterAroundItsColumn)
{
    frame.StartSpectrum();
    // Column 13 is 697 Hz, and 25 Hz to either side make the band 672 to 722.
    frame.pbxMouseUp(13, 40);
    EXPECT_EQ(frame.txtFreq->text(), "697");
    Play(697, 0.5, 16); // the audio thread takes the new band before a buffer
    EXPECT_NEAR(cap->Path().Filter().LowHz(), 672, 0.01);
    EXPECT_NEAR(cap->Path().Filter().HighHz(), 722, 0.01);
    // Column 446 is 23946 Hz, so the upper edge comes to 23971, just under 24000.
    frame.pbxMouseUp(446, 40);
    Play(697, 0.5, 16);
    EXPECT_LT(cap->Path().Filter().HighHz(), 24000.0) << "the right edge stays below half the rate";
    // Columns run from 0 to 446; both clicks lie outside and leave the marker where the last valid
    // one put it.
    frame.pbxMouseUp(500, 40);
    frame.pbxMouseUp(-3, 40);
    EXPECT_EQ(frame.MarkerX(), 446) << "clicks outside the box are ignored";
    frame.pbxMouseMove(13, 10);
    EXPECT_EQ(frame.lblCurseur->text(), "(F=697 Hz)");
}

TEST_F(FrameFixture, AutoGotoMaxFollowsAToneMovedBy200Hz)
{
    frame.StartSpectrum();
    frame.chkAutoGo->setChecked(true);
    Play(700, 0.5, 300);
    EXPECT_NEAR(frame.FilterHz(), 700, 12) << "on the tone, not on its bin's column (644 or 697 Hz)";
    Play(900, 0.5, 300);
    EXPECT_NEAR(frame.FilterHz(), 900, 12) << "the filter follows the tone";
    // The line marks a whole bin while the filter sits between bins, so the two may differ by up
    // to about one bin, 93.75 Hz.
    EXPECT_NEAR(frame.Geometry().PixelHz(frame.AutoMaxX()), frame.FilterHz(), 94)
        << "the yellow line is the tone's bin";
    frame.chkAutoGo->setChecked(false);
    // setChecked does not emit clicked in Qt, so the tests call the click handlers themselves.
    frame.chkAutoGoClick();
    EXPECT_EQ(frame.FilterHz(), frame.Geometry().PixelHz(frame.MarkerX())) << "back to the clicked frequency";
}

TEST_F(FrameFixture, ThresholdClicksAreClamped)
{
    frame.pbxAmpMouseUp(10, 79);
    EXPECT_EQ(cap->Path().decodeThresholdMin.load(), 180) << "nothing before the start";
    frame.StartSpectrum();
    // The threshold is (99 - y) x 10, held between 0 and 990: row 98 gives 10, row 500 gives 0.
    struct Row {
        int y, threshold;
    } rows[] = {{79, 200}, {98, 10}, {-30, 990}, {500, 0}};
    for (const auto &r : rows) {
        frame.pbxAmpMouseUp(10, r.y);
        EXPECT_EQ(cap->Path().decodeThresholdMin.load(), r.threshold) << "y " << r.y;
    }
    frame.chkAutoThreshold->setChecked(false);
    frame.chkAutoThresholdClick();
    EXPECT_FALSE(cap->Path().autoThreshold.load());
}

TEST_F(FrameFixture, CaptureToFileOnlyWhileDrawing)
{
    frame.ckCapToFile->setChecked(true);
    frame.ckCapToFileClick();
    // The handler takes the tick back when the view is not started. Further down, StopSpectrum
    // ends the recording and clears the box as well.
    EXPECT_FALSE(frame.ckCapToFile->isChecked()) << "nothing is drawn: nothing recorded";
    frame.StartSpectrum();
    frame.ckCapToFile->setChecked(true);
    frame.ckCapToFileClick();
    EXPECT_TRUE(cap->CaptureToFile());
    frame.StopSpectrum();
    EXPECT_FALSE(cap->CaptureToFile());
    EXPECT_FALSE(frame.ckCapToFile->isChecked());
}

// No Attach here, so the frame has no capture thread. It reports this once and still counts as
// started, and Refresh and StopSpectrum have to cope without one.
TEST(TfrmSpc, WithoutACaptureThreadTheViewStartsAfterAnAudioError)
{
    TfrmSpc frame;
    QStringList boxes;
    frame.host.showBox = [&](const QString &t) { boxes << t; };
    frame.StartSpectrum();
    EXPECT_TRUE(frame.Started());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], "Audio error");
    frame.Refresh();
    frame.StopSpectrum();
}

TEST_F(FrameFixture, ClosingWhileCapturingEndsQuickly)
{
    frame.StartSpectrum();
    Play(700, 0.5, 100);
    const auto t0 = std::chrono::steady_clock::now();
    // Capture is still running, as no StopSpectrum comes before. TearDown detaches once more, so a
    // second Detach must do no harm.
    frame.Detach();
    vyr::postThreadMessage(cap->ThreadID(), UM_CAP_QUIT, 0, 0);
    cap->WaitFor();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    frame.Refresh(); // the ended thread is never reached
}

// ---------------------------------------------------------------- panel

TEST(TDecoderPage, SpeedTrackBarShowsSpeedAndDotLength)
{
    TDecoderPage page;
    // The dot length in milliseconds is 1200 / wpm: 20 wpm gives 60, 5 gives 240.
    const struct {
        int position;
        const char *wpm, *ms;
    } rows[] = {{20, "20", "60"}, {5, "5", "240"}, {60, "60", "20"}};
    for (const auto &r : rows) {
        page.tbSpeedDecode->setValue(r.position);
        EXPECT_EQ(page.lblWpm->text(), r.wpm);
        EXPECT_EQ(page.lblSon->text(), r.ms);
    }
}

TEST(TDecoderPage, DecoderOnStartsTheViewAndDecodedTextIsAppended)
{
    vyr::VirtualClock clock;
    // The decoder's thread is not started; the test looks only at its decoderOn flag.
    TVyrDecode dec(clock, nullptr, nullptr, true, nullptr);
    TDecoderPage page;
    page.frmSpectre->host.started = [&] { page.chkNoLocalDecode->setChecked(true); };
    // With no capture thread attached, starting the view reports an audio error, which is
    // swallowed here.
    page.frmSpectre->host.showBox = [](const QString &) {};
    page.AttachDecoder(&dec);
    page.chkDecode->setChecked(true);
    page.chkDecodeClick();
    EXPECT_TRUE(dec.decoderOn.load());
    EXPECT_TRUE(page.frmSpectre->Started());
    EXPECT_TRUE(page.chkNoLocalDecode->isChecked());
    EXPECT_TRUE(page.NoLocalDecode());
    page.ShowDecodedText("paris ", 60, 20);
    page.ShowDecodedText("de ", 45, 26);
    EXPECT_EQ(page.memoDecode->toPlainText(), "paris de ");
    EXPECT_EQ(page.lblWpm->text(), "26");
    page.ShowDecodedText("", 60, 26);
    EXPECT_EQ(page.lblSon->text(), "60") << "same speed: the dot length found stays";
    page.chkDecode->setChecked(false);
    page.chkDecodeClick();
    EXPECT_FALSE(dec.decoderOn.load());
    EXPECT_FALSE(page.frmSpectre->Started());
    page.acDecodeClearExecute();
    EXPECT_TRUE(page.memoDecode->toPlainText().isEmpty());
}

TEST(TDecoderPage, TheSaveProposesTheKeyboardPagesDefaultName)
{
    // An empty name or a file name beginning with VyrCW gets a new number from the counter, filled
    // up to three digits. Other names keep their stem and get the folder and .txt, without asking
    // the counter. Case counts: vyrcw is kept.
    struct Row {
        const char *opened, *proposed;
        int counterCalls;
    } rows[] = {
        {"", "/home/op/Text/VyrCW007.txt", 1},
        {"/home/op/Text/VyrCW003.txt", "/home/op/Text/VyrCW007.txt", 1},
        {"VyrCWlog", "/home/op/Text/VyrCW007.txt", 1},
        {"/data/qso.log", "/home/op/Text/qso.txt", 0},
        {"/data/notes", "/home/op/Text/notes.txt", 0},
        {"/data/vyrcw.txt", "/home/op/Text/vyrcw.txt", 0},
    };
    TDecoderPage page;
    std::string opened;
    int calls = 0;
    QString proposed;
    page.host.openTextName = [&] { return opened; };
    page.host.fileCounter = [&] {
        ++calls;
        return 7;
    };
    page.host.folder = [] { return std::string("/home/op/Text"); };
    // An empty name means the user cancelled: the save returns 1 and writes nothing, so the folder
    // need not exist.
    page.host.askSaveName = [&](const QString &name, const QString &) {
        proposed = name;
        return QString(); // cancelled
    };
    for (const Row &r : rows) {
        opened = r.opened;
        calls = 0;
        EXPECT_EQ(page.acDecodeSaveExecute(), 1) << r.opened;
        EXPECT_EQ(proposed.toStdString(), r.proposed) << r.opened;
        EXPECT_EQ(calls, r.counterCalls) << r.opened;
    }
}

TEST(TDecoderPage, TheDecodedTextGoesThroughTheOneWriter)
{
    TDecoderPage page;
    page.host.askYesNo = [](const QString &) { return true; };
    page.ShowDecodedText("cq de q0aaa", 60, 20);
    vyrtest::ExpectReplacedLikeTheWriter({"decoded text", "decoded.txt", [&](const std::string &folder) {
                                              // The folder is captured by value, because the hook
                                              // stays in the page after this call has returned.
                                              // The name is appended directly, so folder must end
                                              // with a separator.
                                              page.host.askSaveName = [folder](const QString &, const QString &) {
                                                  return QString::fromStdString(folder + "decoded.txt");
                                              };
                                              return page.acDecodeSaveExecute() == 0;
                                          }});
}

// acDecodeSaveExecute returns 0 when the text was written, 1 when the user declined and -1 when
// writing failed.
TEST(TDecoderPage, SavingAsksBeforeReplacingAndWritesWindows1252)
{
    vyrtest::TempDir dir;
    TDecoderPage page;
    const std::string path = dir.file("decoded.txt");
    int questions = 0;
    bool answer = false;
    page.host.askSaveName = [&](const QString &, const QString &) { return QString::fromStdString(path); };
    page.host.askYesNo = [&](const QString &) {
        ++questions;
        return answer;
    };
    page.ShowDecodedText("caf\xE9 ok\n73", 60, 20);
    EXPECT_EQ(page.acDecodeSaveExecute(), 0);
    EXPECT_EQ(questions, 0) << "a new file is saved at once";
    // Binary mode, so the carriage returns in the file show up in the comparison.
    auto read = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The byte E9 is an e with an acute accent in Windows-1252 and is written as it came; the line
    // feed became CR LF.
    EXPECT_EQ(read(), "caf\xE9 ok\r\n73");
    page.ShowDecodedText(" more", 60, 20);
    EXPECT_EQ(page.acDecodeSaveExecute(), 1);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(read(), "caf\xE9 ok\r\n73") << "No keeps the old file";
    answer = true;
    EXPECT_EQ(page.acDecodeSaveExecute(), 0);
    EXPECT_EQ(read(), "caf\xE9 ok\r\n73 more");
    page.host.askSaveName = [&](const QString &, const QString &) {
        return QString::fromStdString(dir.file("no/such/folder/x.txt"));
    };
    QStringList boxes;
    page.host.showBox = [&](const QString &t) { boxes << t; };
    EXPECT_EQ(page.acDecodeSaveExecute(), -1);
    EXPECT_EQ(boxes.size(), 1);
}

} // namespace
