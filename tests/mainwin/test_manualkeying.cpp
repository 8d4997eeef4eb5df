// Manual keying in the whole window, offscreen: the dot button and the
// keyer panel's options, the key input port on a pseudo-terminal, an absent
// port, the joystick on a FIFO and MIDI through the fake, closing with a key
// held, "On AIR !" on a port that cannot be opened, and the recording tab
// hearing the keying off the air.
#include "NoAudio.h"
#include "core/Flanguage.h"
#include "core/ListeAssoc.h"
#include "decoder/VyrDecode.h"
#include "engine/Comin.h"
#include "engine/Keyeractions.h"
#include "engine/Serialutl.h"
#include "mainwin/Frmmanip.h"
#include "mainwin/KeyboardPage.h"
#include "mainwin/KeyingPorts.h"
#include "platform/EnvGuard.h"
#include "platform/Joystick.h"
#include "support/FakeMidi.h"
#include "support/FakeSerial.h"
#include "support/PtyPort.h"
#include "support/TempDir.h"
#include "training/MidiRecorder.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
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
    // Replaces the whole settings file. The key input is switched off with Manip_Com_Port=0 unless
    // the caller sets that key itself. The In and Out port keys do not contain this name, so
    // giving only those leaves the input off.
    void settings(const std::string &manipParam)
    {
        const std::string keyInput = manipParam.find("Manip_Com_Port") == std::string::npos ? "Manip_Com_Port=0\r\n" : "";
        vyrtest::writeFile(docs + "/VyrTest/vyrCw.ini", "[ManipParam]\r\nSpeed=20\r\n" + keyInput + manipParam);
    }
    // The options hold pointers to members of the fixture. The windows are local to the test
    // bodies, so they are gone before these members are.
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
    // The press takes effect on the keyer's state with some delay, so the test polls the flag for
    // up to 5 seconds instead of reading it once.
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
    // At 30 wpm a dit lasts 1200 / 30 = 40 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.ekActions->ditMs.load() == 40; }, 5000));
    w.close();
    // Closing releases both keyer objects, so code that can run after close() must check these
    // pointers.
    EXPECT_FALSE(w.keyerEvent || w.ekActions);
}

TEST_F(ManualKeyingTest, PseudoTerminalKeyInputOpensOnceAndAnAbsentPortShowsOneBox)
{
    // Input and output share COM3, which has to work through a single open descriptor.
    settings("Manip_Com_Port=1\r\nManip_In_Com_Port=3\r\nManip_Out_Com_Port=3\r\n");
    std::vector<std::string> statuses;
    {
        testsupport::PtyPort pty(tmp.file("com"), 3);
        ASSERT_TRUE(pty.ok());
        const std::string &slave = pty.slave();
        TfrmAutoManip w("VyrTest", kBinDir, options());
        // Connected before show() because the message comes up during start-up. The list is
        // declared outside the block, so it outlives the window that writes to it.
        QObject::connect(w.statusBar(), &QStatusBar::messageChanged,
                         [&](const QString &t) { statuses.push_back(t.toStdString()); });
        w.show();
        ASSERT_TRUE(w.initDone);
        EXPECT_TRUE(w.keyingPorts->keyInHandle && w.keyingPorts->comInThread);
        EXPECT_EQ(testsupport::openDescriptorCount(slave), 1);
        // The pause gives a repeated error time to appear; without it a count of 1 could just be
        // too early. A pseudo-terminal has no modem lines, hence the ioctl error, but the port is
        // still used and no box comes up.
        QTest::qWait(100);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Erreur 25, Inappropriate ioctl for device"), 1);
        EXPECT_TRUE(boxes.empty());
        w.close();
        // The descriptor must be closed by close() itself, since the window object still exists
        // here.
        EXPECT_EQ(testsupport::openDescriptorCount(slave), 0);
        EXPECT_FALSE(w.keyingPorts->keyInHandle || w.keyingPorts->KeyOutOpen());
    }

    settings("Manip_Com_Port=1\r\nManip_In_Com_Port=9\r\n");
    TfrmAutoManip w("VyrTest", kBinDir, options());
    w.show();
    ASSERT_TRUE(w.initDone);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.empty(); }, 5000));
    // The first box has arrived; the extra 50 ms would let a second one show up before the count
    // is checked.
    QTest::qWait(50);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], GetMsgText("00006", w.messages.get()));
}

TEST_F(ManualKeyingTest, JoystickFifoKeysAndClosingWithAKeyHeldIsQuick)
{
    // The FIFO must exist before the window starts, because the start-up looks for the joystick
    // there.
    ASSERT_EQ(mkfifo(tmp.file("js").c_str(), 0600), 0);
    auto w = std::make_unique<TfrmAutoManip>("VyrTest", kBinDir, options());
    w->show();
    ASSERT_TRUE(w->initDone);
    EXPECT_EQ(w->joystickCount, 1);
    // Opening a FIFO for writing blocks until someone has it open for reading, so this returns
    // because the window is already reading it.
    const int fd = open(tmp.file("js").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A Linux joystick event: four bytes of time, two of value (1 is pressed, low byte first), the
    // type (1 is a button) and the button number counted from 0.
    const unsigned char down[8] = {0, 0, 0, 0, 1, 0, 0x01, 1}; // button 2 pressed
    ASSERT_EQ(write(fd, down, sizeof down), 8);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->keyerEvent->dahDown.load(); }, 5000));
    // The paddle flag comes first and the key follows when the keyer acts on it, so both are
    // awaited. The key is then really down when the window closes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->ekActions->keyDown.load(); }, 5000));
    // A straight key that never opens, as well, through the paddle state.
    w->keyerEvent->Post(kiStraightDown);
    const auto t0 = std::chrono::steady_clock::now();
    w->close();
    // Destroying the window is part of the timed second, which is why it is held by a pointer and
    // reset here.
    w.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    // The writing end stays open until the window is gone. Otherwise the end of the FIFO, and not
    // the close, could release the key.
    close(fd);
}

TEST_F(ManualKeyingTest, MidiNotesKeyThroughTheFakeAndLosingTheDeviceReleases)
{
    // Written directly because settings() has no place for the [Midi] section.
    vyrtest::writeFile(docs + "/VyrTest/vyrCw.ini",
                       "[ManipParam]\r\nSpeed=20\r\nManip_Com_Port=0\r\n[Midi]\r\nMidiInDevice=1\r\n");
    TfrmAutoManip w("VyrTest", kBinDir, options());
    w.show();
    ASSERT_TRUE(w.initDone);
    ASSERT_TRUE(QTest::qWaitFor([&] { return midi.isOpen(); }, 5000));
    // A note-on message for note 61 with velocity 80. No note-off follows, so the dah paddle stays
    // down until the device is lost.
    midi.send({0x90, 61, 80});
    EXPECT_TRUE(w.keyerEvent->dahDown);
    midi.lose();
    EXPECT_FALSE(w.keyerEvent->dahDown);
    midi.send({0x90, 60, 80}); // held at close
    w.close();
    // Closing the window must also close the MIDI input, even with note 60 still held.
    EXPECT_FALSE(midi.isOpen());
}

TEST_F(ManualKeyingTest, OnAirWithAPortThatCannotBeOpenedUnticksAndKeysNothing)
{
    settings("Manip_Out_Com_Port=3\r\n");
    // Switched to later; the window goes before the fake does.
    testsupport::FakeSerialFactory ports(vyr::systemClock());
    // Puts the default factory back when the test ends. Locals are destroyed in reverse order:
    // first the window, then this guard, then the fake ports, so the factory pointer never
    // outlives the fake.
    struct FactoryBack {
        ~FactoryBack() { SetSerialPortFactory(nullptr); }
    } factoryBack;
    TfrmAutoManip w("VyrTest", kBinDir, options());
    w.show();
    ASSERT_TRUE(w.initDone);
    std::vector<std::string> statuses;
    QObject::connect(w.statusBar(), &QStatusBar::messageChanged, [&](const QString &t) {
        if (t.contains("Erreur"))
            statuses.push_back(t.toStdString());
    });
    // The error text may arrive later than the click, so it is awaited; pending events are then
    // run so that a second message would be counted. The list is cleared for the next use.
    const auto checkOffAir = [&](const std::string &status) {
        EXPECT_FALSE(w.chkCom->isChecked());
        EXPECT_FALSE(w.keyingPorts->OnAir());
        EXPECT_FALSE(w.keyingPorts->KeyOutOpen());
        EXPECT_TRUE(w.chkCom->styleSheet().isEmpty());
        EXPECT_TRUE(w.aniLogo->styleSheet().isEmpty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !statuses.empty(); }, 5000));
        QCoreApplication::processEvents();
        EXPECT_EQ(statuses, std::vector<std::string>{status});
        statuses.clear();
    };

    // The COM folder is empty: no COM3.
    w.chkCom->click();
    checkOffAir("COM3: Erreur 2, No such file or directory");

    // Once the port is there, the next tick goes on the air; a settings
    // change to a port that is not there takes it off again.
    SetSerialPortFactory(&ports);
    ports.add(3);
    w.chkCom->click();
    EXPECT_TRUE(w.chkCom->isChecked() && w.keyingPorts->OnAir() && w.keyingPorts->KeyOutOpen());
    EXPECT_FALSE(w.chkCom->styleSheet().isEmpty());
    // Changing the setting alone does nothing to the open port; ReopenKeyingPort() applies it.
    // COM4 was never added to the fake, so the opening fails.
    w.config.keyOutPort = 4;
    w.ReopenKeyingPort();
    checkOffAir("COM4: Erreur 2, No such file or directory");
    // Keyed off the air, the old port's lines do not move.
    ports.clearLog();
    QTest::mousePress(w.cmdDot, Qt::LeftButton);
    // The dot button still works the keyer off the air, which makes the empty port log meaningful:
    // there was keying and none of it reached the port.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.ekActions->keyDown.load(); }, 5000));
    QTest::mouseRelease(w.cmdDot, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.ekActions->keyDown.load(); }, 5000));
    EXPECT_TRUE(ports.log().empty());
    w.close();
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(ManualKeyingTest, RecordingTabRecordsTheDotButtonOffTheAir)
{
    TfrmAutoManip w("VyrTest", kBinDir, options());
    w.show();
    ASSERT_TRUE(w.initDone);
    ASSERT_FALSE(w.chkCom->isChecked());
    ASSERT_NE(w.midiRecorder, nullptr);
    QTest::mouseClick(w.keyboardPage->cmdRecord, Qt::LeftButton);
    // Recording starts some time after the click, and keying before that would be missing from the
    // file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.midiRecorder->Recording(); }, 5000));
    // Held until the decoder has timed a dit: each mark sets its silence count.
    QTest::mousePress(w.cmdDot, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.decodeThread->decoderSilenceTicks.load() != 0; }, 5000));
    QTest::mouseRelease(w.cmdDot, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.ekActions->keyDown.load(); }, 5000));
    QTest::mouseClick(w.keyboardPage->cmdStopRecord, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.midiRecorder->Recording(); }, 5000));
    // The name is copied before the window closes, because the recorder belongs to the window. The
    // file is read only afterwards.
    const std::string mid = w.midiRecorder->FileName();
    w.close();

    // The project's reader: at least one tone, each as long as a dit or so.
    const std::string bytes = vyrtest::readFile(mid);
    TMidiReader reader(bytes);
    ASSERT_TRUE(reader.HeaderOk());
    int tones = 0;
    for (TMidiStep step{}; reader.Next(step);)
        if (step.flag == 1) {
            ++tones;
            EXPECT_GT(step.ms, 0u);
        }
    EXPECT_GE(tones, 1);
    // And an outside reader sees the same notes.
    if (std::system("command -v midicsv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "midicsv is not installed";
    const std::string csv = tmp.file("test.csv");
    ASSERT_EQ(std::system(("midicsv '" + mid + "' > '" + csv + "'").c_str()), 0);
    std::istringstream rows(vyrtest::readFile(csv));
    int notesOn = 0;
    for (std::string row; std::getline(rows, row);)
        notesOn += row.find("Note_on_c") != std::string::npos;
    // The csv has one row for each event, so the rows naming Note_on_c must match the tones
    // counted by the project's reader.
    EXPECT_EQ(notesOn, tones);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}
