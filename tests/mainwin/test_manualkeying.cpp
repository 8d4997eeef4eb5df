// Manual keying in the whole window, offscreen: the dot button and the
// keyer panel's options, the key input port on a pseudo-terminal, an absent
// port, the joystick on a FIFO and MIDI through the fake, and closing with a
// key held.
#include "NoAudio.h"
#include "core/Flanguage.h"
#include "core/ListeAssoc.h"
#include "engine/Comin.h"
#include "engine/Keyeractions.h"
#include "mainwin/Frmmanip.h"
#include "mainwin/KeyingPorts.h"
#include "platform/EnvGuard.h"
#include "platform/Joystick.h"
#include "support/FakeMidi.h"
#include "support/PtyPort.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string kBinDir = std::string(VYR_TEST_BIN_DIR) + "/";

class ManualKeyingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        docs = tmp.file("Docs");
        std::filesystem::create_directories(docs + "/VyrTest");
        std::filesystem::create_directories(tmp.file("com"));
        env.set("XDG_DOCUMENTS_DIR", docs);
        env.set("VYR_SERIAL_DIR", tmp.file("com"));
        env.set("VYR_JOYSTICK_DEVICE", tmp.file("js"));
        settings("");
    }
    void settings(const std::string &manipParam)
    {
        const std::string keyInput = manipParam.find("Manip_Com_Port") == std::string::npos ? "Manip_Com_Port=0\r\n" : "";
        vyrtest::writeFile(docs + "/VyrTest/vyrCw.ini", "[ManipParam]\r\nSpeed=20\r\n" + keyInput + manipParam);
    }
    TfrmAutoManip::Options options()
    {
        TfrmAutoManip::Options o;
        o.messageBox = [this](const QString &t) { boxes.push_back(t.toStdString()); };
        o.soundLibrary = &noAudio;
        o.captureStream = &noCapture;
        o.midiInput = &midi;
        return o;
    }
    vyrtest::TempDir tmp;
    vyrtest::EnvGuard env;
    std::string docs;
    vyrtest::NoAudioLibrary noAudio;
    vyrtest::SilentCaptureInput noCapture;
    testsupport::FakeMidi midi{{"Keyboard"}};
    std::vector<std::string> boxes;
};

} // namespace

TEST_F(ManualKeyingTest, DotButtonIsTheDitPaddleAndThePanelOptionsReachTheKeyer)
{
    TfrmAutoManip w("VyrTest", kBinDir, options());
    w.show();
    ASSERT_TRUE(w.initDone);
    ASSERT_TRUE(w.keyerEvent && w.ekActions);
    QTest::mousePress(w.cmdDot, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.keyerEvent->ditDown.load(); }, 5000));
    QTest::mouseRelease(w.cmdDot, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.keyerEvent->ditDown.load(); }, 5000));
    // Both joystick buttons in one message: dit down, then dah down.
    w.FormWindowProc(949, 3, 0);
    EXPECT_TRUE(w.keyerEvent->ditDown && w.keyerEvent->dahDown);
    w.FormWindowProc(951, 0x300, 0);
    EXPECT_FALSE(w.keyerEvent->ditDown || w.keyerEvent->dahDown);

    w.rbPioche->setChecked(true);
    EXPECT_TRUE(w.straightKeyMode.load());
    w.rbDouble->setChecked(true);
    EXPECT_FALSE(w.straightKeyMode.load());
    w.chkPaddleInv->setChecked(true);
    w.chkIambicB->setChecked(true);
    EXPECT_TRUE(w.keyerEvent->paddleInv && w.keyerEvent->iambicB);
    w.tbSpeed->setValue(30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.ekActions->ditMs.load() == 40; }, 5000));
    w.close();
    EXPECT_FALSE(w.keyerEvent || w.ekActions);
}

TEST_F(ManualKeyingTest, PseudoTerminalKeyInputOpensOnceAndAnAbsentPortShowsOneBox)
{
    settings("Manip_Com_Port=1\r\nManip_In_Com_Port=3\r\nManip_Out_Com_Port=3\r\n");
    std::vector<std::string> statuses;
    {
        testsupport::PtyPort pty(tmp.file("com"), 3);
        ASSERT_TRUE(pty.ok());
        const std::string &slave = pty.slave();
        TfrmAutoManip w("VyrTest", kBinDir, options());
        QObject::connect(w.statusBar(), &QStatusBar::messageChanged,
                         [&](const QString &t) { statuses.push_back(t.toStdString()); });
        w.show();
        ASSERT_TRUE(w.initDone);
        EXPECT_TRUE(w.keyingPorts->keyInHandle && w.keyingPorts->comInThread);
        EXPECT_EQ(testsupport::openDescriptorCount(slave), 1);
        QTest::qWait(100);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Erreur 25, Inappropriate ioctl for device"), 1);
        EXPECT_TRUE(boxes.empty());
        w.close();
        EXPECT_EQ(testsupport::openDescriptorCount(slave), 0);
        EXPECT_FALSE(w.keyingPorts->keyInHandle || w.keyingPorts->KeyOutOpen());
    }

    settings("Manip_Com_Port=1\r\nManip_In_Com_Port=9\r\n");
    TfrmAutoManip w("VyrTest", kBinDir, options());
    w.show();
    ASSERT_TRUE(w.initDone);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.empty(); }, 5000));
    QTest::qWait(50);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], GetMsgText("00006", w.messages.get()));
}

TEST_F(ManualKeyingTest, JoystickFifoKeysAndClosingWithAKeyHeldIsQuick)
{
    ASSERT_EQ(mkfifo(tmp.file("js").c_str(), 0600), 0);
    auto w = std::make_unique<TfrmAutoManip>("VyrTest", kBinDir, options());
    w->show();
    ASSERT_TRUE(w->initDone);
    EXPECT_EQ(w->joystickCount, 1);
    const int fd = open(tmp.file("js").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const unsigned char down[8] = {0, 0, 0, 0, 1, 0, 0x01, 1}; // button 2 pressed
    ASSERT_EQ(write(fd, down, sizeof down), 8);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->keyerEvent->dahDown.load(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->ekActions->keyDown.load(); }, 5000));
    // A straight key that never opens, as well, through the paddle state.
    w->keyerEvent->Post(kiStraightDown);
    const auto t0 = std::chrono::steady_clock::now();
    w->close();
    w.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    close(fd);
}

TEST_F(ManualKeyingTest, MidiNotesKeyThroughTheFakeAndLosingTheDeviceReleases)
{
    vyrtest::writeFile(docs + "/VyrTest/vyrCw.ini",
                       "[ManipParam]\r\nSpeed=20\r\nManip_Com_Port=0\r\n[Midi]\r\nMidiInDevice=1\r\n");
    TfrmAutoManip w("VyrTest", kBinDir, options());
    w.show();
    ASSERT_TRUE(w.initDone);
    ASSERT_TRUE(QTest::qWaitFor([&] { return midi.isOpen(); }, 5000));
    midi.send({0x90, 61, 80});
    EXPECT_TRUE(w.keyerEvent->dahDown);
    midi.lose();
    EXPECT_FALSE(w.keyerEvent->dahDown);
    midi.send({0x90, 60, 80}); // held at close
    w.close();
    EXPECT_FALSE(midi.isOpen());
}
