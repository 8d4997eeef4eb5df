// The keyboard page's file commands in the whole window, offscreen: the
// MIDI conversion of the typed text, the WAV generator opened from its
// button, and the recording tab around the decoder's "test.mid".
#include "NoAudio.h"
#include "engine/EngineMessages.h"
#include "filegen/FileGenSupport.h"
#include "mainwin/Frmmanip.h"
#include "mainwin/KeyboardPage.h"
#include "platform/VirtualClock.h"
#include "support/TempDir.h"
#include "training/Fgenwav.h"
#include "training/MidiRecorder.h"
#include "waitwin/Fmsg.h"

#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace {

const std::string kBinDir = std::string(VYR_TEST_BIN_DIR) + "/";

using filegentest::RunCommand;

class FileCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        docs = tmp.file("Docs");
        std::filesystem::create_directories(docs + "/VyrTest");
        setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
        vyrtest::writeFile(docs + "/VyrTest/vyrCw.ini", "[ManipParam]\r\nKbdSpeed=20\r\nSpeed=20\r\nManip_Com_Port=0\r\n");
    }
    void TearDown() override { unsetenv("XDG_DOCUMENTS_DIR"); }

    TfrmAutoManip::Options options()
    {
        TfrmAutoManip::Options o;
        o.clock = &clock;
        o.messageBox = [this](const QString &t) { boxes.push_back(t.toStdString()); };
        o.askYesNo = [](const QString &) { return true; };
        o.soundLibrary = &noAudio;
        o.captureStream = &noCapture;
        return o;
    }
    // The window with its dialogs answered into the temporary folder.
    void Prepare(TfrmAutoManip &w)
    {
        w.chooseSaveFile = [this](const std::string &, const std::string &, std::string &path) {
            proposed = path;
            path = tmp.file(path);
            return true;
        };
        w.openFolder = [this](const std::string &folder) { opened.push_back(folder); };
    }

    vyrtest::TempDir tmp;
    std::string docs, proposed;
    vyr::VirtualClock clock;
    vyrtest::NoAudioLibrary noAudio;
    vyrtest::SilentCaptureInput noCapture;
    std::vector<std::string> boxes, opened;
};

TEST_F(FileCommandsTest, VersMidWritesTheTextAsAStandardMidiFile)
{
    TfrmAutoManip w("VyrTest", kBinDir, options());
    w.show();
    ASSERT_FALSE(w.InitFailed()) << w.FailedStep();
    Prepare(w);
    w.memoClavier->setPlainText("PARIS");
    QTest::mouseClick(w.keyboardPage->cmdConvMidi, Qt::LeftButton);
    EXPECT_EQ(proposed, "VyrCW001.mid");
    EXPECT_EQ(TfrmMsg::ProgramLanguage(), w.config.languageIndex);
    EXPECT_EQ(w.keyboardPage->openTextName, "VyrCW001");
    const std::string mid = tmp.file("VyrCW001.mid");
    ASSERT_TRUE(std::filesystem::exists(mid));
    EXPECT_EQ(opened, std::vector<std::string>{tmp.path().string()});
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    // A text opened on the keyboard page names the next conversion; the
    // counter moves only for numbered names.
    vyrtest::writeFile(tmp.file("qso.txt"), "K");
    w.keyboardPage->hooks.chooseOpenFile = [&](const QString &) {
        return QString::fromStdString(tmp.file("qso.txt"));
    };
    w.keyboardPage->cmdLoadClavierClick();
    QTest::mouseClick(w.keyboardPage->cmdConvMidi, Qt::LeftButton);
    EXPECT_EQ(proposed, tmp.file("qso.mid"));
    EXPECT_EQ(w.fileCounter, 2);
    if (std::system("command -v midicsv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "midicsv is not installed";
    std::istringstream csv(RunCommand("midicsv '" + mid + "'"));
    std::vector<std::string> rows;
    for (std::string l; std::getline(csv, l);)
        rows.push_back(l);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "0, 0, Header, 1, 1, 96");
    auto has = [&](const std::string &row) { return std::find(rows.begin(), rows.end(), row) != rows.end(); };
    EXPECT_TRUE(has("1, 0, Tempo, 97560"));
    EXPECT_TRUE(has("1, 0, Program_c, 0, 79"));
    EXPECT_TRUE(has("1, 0, Title_t, \"CW song\""));
    // P at 20 wpm after the letter gap: dit at 180, dah at 300, dah at 540, dit at 780.
    std::vector<std::string> notes;
    for (const std::string &r : rows)
        if (r.find("Note_on_c") != std::string::npos || r.find("Note_off_c") != std::string::npos)
            notes.push_back(r);
    ASSERT_EQ(notes.size(), 28u); // 14 elements in PARIS
    EXPECT_EQ(notes[0], "1, 180, Note_on_c, 0, 80, 127");
    EXPECT_EQ(notes[1], "1, 240, Note_off_c, 0, 80, 127");
    EXPECT_EQ(notes[2], "1, 300, Note_on_c, 0, 80, 127");
    EXPECT_EQ(notes[3], "1, 480, Note_off_c, 0, 80, 127");
    EXPECT_EQ(notes.back(), "1, 2760, Note_off_c, 0, 80, 127");
}

TEST_F(FileCommandsTest, VersWavOpensTheGeneratorOverTheWindow)
{
    TfrmAutoManip w("VyrTest", kBinDir, options());
    w.show();
    Prepare(w);
    w.memoClavier->setPlainText("PARIS PARIS");
    bool seen = false;
    QTimer::singleShot(0, &w, [&] {
        ASSERT_NE(frmGenWav, nullptr);
        seen = frmGenWav->isVisible() && frmGenWav->parent() == &w;
        EXPECT_EQ(frmGenWav->SourceText(), "PARIS PARIS");
        frmGenWav->close();
    });
    QTest::mouseClick(w.keyboardPage->cmdConvWav, Qt::LeftButton);
    EXPECT_TRUE(seen);
    EXPECT_EQ(frmGenWav, nullptr);
}

TEST_F(FileCommandsTest, RecordingTabRecordsTheSoundInputAndPlaysItBack)
{
    TfrmAutoManip w("VyrTest", kBinDir, options());
    w.show();
    ASSERT_NE(w.decodeThread, nullptr);
    ASSERT_NE(w.midiRecorder, nullptr);
    QTest::mouseClick(w.keyboardPage->cmdRecord, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.midiRecorder->Recording(); }, 20000));
    // "a" as the capture path reports it: silence, dot, gap, dash, gap.
    const int runs[][2] = {{0, 500}, {1, 150}, {0, 150}, {1, 450}, {0, 300}};
    for (const auto &r : runs)
        vyr::postThreadMessage(w.decodeThread->ThreadID(), UM_DEC_MARKSPACE, static_cast<uintptr_t>(r[0]),
                               r[1]);
    QTest::mouseClick(w.keyboardPage->cmdStopRecord, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.midiRecorder->Recording(); }, 20000));
    EXPECT_TRUE(std::filesystem::exists(w.dataDir + "test.mid"));

    // Played back in virtual time: 500 silence, 150 tone, 150 silence, 450 tone.
    std::int64_t waited = 0;
    w.midiWait = [&](int ms) { waited += ms; };
    QTest::mouseClick(w.keyboardPage->cmdPlayMidi, Qt::LeftButton);
    EXPECT_EQ(waited, 500 + 150 + 150 + 450);
    EXPECT_TRUE(w.keyboardPage->cmdPlayMidi->isEnabled());
    EXPECT_FALSE(w.midiPlayback.playing);

    // Closing the window during a playback ends the playback first.
    waited = 0;
    w.midiWait = [&](int ms) {
        waited += ms;
        if (waited == 100)
            w.close();
    };
    QTest::mouseClick(w.keyboardPage->cmdPlayMidi, Qt::LeftButton);
    EXPECT_LT(waited, 500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 20000));
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

} // namespace
