// The decoder page in the main window: a keyed 700 Hz tone on the capture
// input, "Decoder ON" ticked, and what the operator sees. With
// VYR_SCREENSHOT=<file.png> the window is also saved as a picture.
#include "NoAudio.h"
#include "decoder/DecoderPage.h"
#include "decoder/SoundCap.h"
#include "mainwin/Frmmanip.h"
#include "mainwin/KeyboardPage.h"
#include "platform/VirtualClock.h"
#include "support/FakeCapture.h"
#include "support/TempDir.h"
#include "tests/decoder/CwSignal.h"

#include <QCheckBox>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace {

const std::string kBinDir = std::string(VYR_TEST_BIN_DIR) + "/";

TEST(DecoderPage, AKeyedToneIsShownAndDecodedOnThePage)
{
    vyrtest::TempDir tmp;
    const std::string docs = tmp.file("Docs");
    std::filesystem::create_directories(docs + "/VyrTest");
    setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    vyr::VirtualClock clock;
    vyrtest::NoAudioLibrary noAudio;
    vyrtest::PlayedCaptureInput input;
    TfrmAutoManip::Options o;
    o.clock = &clock;
    o.messageBox = [](const QString &) {};
    o.soundLibrary = &noAudio;
    o.captureStream = &input;
    TfrmAutoManip w("VyrTest", kBinDir, o);
    w.resize(900, 760);
    w.show();
    ASSERT_FALSE(w.InitFailed()) << w.FailedStep();
    TDecoderPage &page = *w.decoderPage;
    w.mnuChkSpectre->trigger(); // View menu: the page appears
    ASSERT_TRUE(w.pgc->isTabVisible(w.pgc->indexOf(w.pgSpectre)));
    w.pgc->setCurrentWidget(w.pgSpectre);

    page.chkDecode->setChecked(true);
    page.chkDecodeClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return input.running.load(); }, 5000));
    const std::string sent = "cq de q0xyz test";
    // 1.7 s of silence at the end: the sound path then flushes the last letter.
    const auto signal = cwtest::ShapedCw(cwtest::KeyText(sent, 20), 700, 48000, 0.1, 5.0, 300, 1700);
    // The highest point of the curve while the tone plays: near 700 Hz.
    auto peak = [&] {
        const QImage &curve = page.frmSpectre->pbx->image;
        int peakX = 0, peakY = curve.height();
        for (int x = 2; x < curve.width() - 2; ++x)
            for (int y = 0; y < peakY; ++y)
                if (curve.pixel(x, y) == qRgb(255, 0, 0)) {
                    peakY = y;
                    peakX = x;
                }
        return std::make_pair(peakY, peakX);
    };
    std::pair<int, int> highest{1000, 0};
    std::set<std::string> shownWpm;
    for (int chunk = 0; input.pos + 64 <= signal.size(); ++chunk) {
        input.Play(signal, 20);
        QTest::qWait(2); // the screen draws while the tone plays
        if (chunk % 10 == 5)
            highest = std::min(highest, peak());
        if (!page.memoDecode->toPlainText().isEmpty())
            shownWpm.insert(page.lblWpm->text().toStdString());
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return cwtest::Normalised(page.memoDecode->toPlainText().toStdString()).size() >= sent.size() - 1;
        },
        5000))
        << page.memoDecode->toPlainText().toStdString();
    EXPECT_EQ(cwtest::Normalised(page.memoDecode->toPlainText().toStdString()), sent);
    EXPECT_TRUE(shownWpm.count("20")) << "one-millisecond blocks: a 60-block dot is 20 wpm";
    EXPECT_EQ(page.lblWpm->text(), "8") << "the flush at the end starts the timing over";
    EXPECT_GT(page.frmSpectre->PassCount(), 20) << "the view followed the sound";

    EXPECT_NEAR(page.frmSpectre->Geometry().PixelHz(highest.second), 700, 110);

    if (const char *shot = std::getenv("VYR_SCREENSHOT")) {
        // The strip and the waterfall keep moving for the picture.
        input.pos = 0;
        for (int i = 0; i < 100 && input.pos + 64 <= signal.size(); ++i) {
            input.Play(signal, 20);
            QTest::qWait(2);
        }
        w.grab().save(shot);
    }

    // The save proposes the keyboard page's name in the text folder and
    // leaves the counter alone.
    QString proposed;
    page.host.askSaveName = [&](const QString &name, const QString &) {
        proposed = name;
        return QString();
    };
    const int counter = w.fileCounter;
    w.keyboardPage->openTextName = "/elsewhere/contest.log";
    page.acDecodeSaveExecute();
    EXPECT_EQ(proposed.toStdString(), (std::filesystem::path(w.config.textDir) / "contest.txt").string());
    w.keyboardPage->openTextName.clear();
    page.acDecodeSaveExecute();
    EXPECT_EQ(std::filesystem::path(proposed.toStdString()).filename().string(),
              "VyrCW00" + std::to_string(counter) + ".txt");
    EXPECT_EQ(w.fileCounter, counter);

    // Closing during capture ends within 2 s.
    const auto t0 = std::chrono::steady_clock::now();
    w.close();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_TRUE(w.capThread->Finished());
    unsetenv("XDG_DOCUMENTS_DIR");
}

} // namespace
