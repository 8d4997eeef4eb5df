// The settings dialog, About box, links, splash and update check as the
// running main window opens them.
// First: the decoder headers it pulls in must come before Qt's keywords.
#include "mainwin/WindowFixture.h"

#include "core/Flanguage.h"
#include "core/ListeAssoc.h"
#include "core/WebLinkUi.h"
#include "engine/Serialutl.h"
#include "engine/Tcwvocal.h"
#include "logdb/FakePrompt.h"
#include "mainwin/Fparam.h"
#include "mainwin/Fsplash.h"
#include "mainwin/KeyingPorts.h"
#include "mainwin/UpdateCheckNet.h"
#include "platform/EnvGuard.h"
#include "platform/IniFile.h"
#include "support/FakeMidi.h"
#include "support/FakeSerial.h"
#include "support/PtyPort.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

class MainWindowParam : public vyrtest::WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        SetUrlOpener([this](const QUrl &u) {
            opened.push_back(u.toString().toStdString());
            return true;
        });
    }
    void TearDown() override
    {
        SetUrlOpener({});
        WindowFixture::TearDown();
    }
    TfrmAutoManip::Options options() override
    {
        TfrmAutoManip::Options o = WindowFixture::options();
        // No test opens the machine's MIDI sequencer.
        o.midiInput = &noMidi;
        return o;
    }
    QAction *action(TfrmAutoManip &w, const char *name) { return w.findChild<QAction *>(name); }

    testsupport::FakeMidi noMidi;
    std::vector<std::string> opened;
};

TEST_F(MainWindowParam, OptionsOpensTheDialogAndALanguageApplySwitchesEverything)
{
    TfrmAutoManip w("VyrTest", vyrtest::kWindowBinDir, options());
    w.show();
    ASSERT_FALSE(w.InitFailed()) << w.FailedStep();
    ASSERT_TRUE(std::filesystem::exists(w.dataDir + "LogParam.ini"));
    EXPECT_EQ(GetMsgText("00100", w.messages.get()).substr(0, 4), "Some");
    FakePrompt prompt;
    w.paramPrompt = &prompt;
    int opened = 0;
    w.paramDialogShown = [&](TfrmParam &d) {
        ++opened;
        d.show();
        EXPECT_EQ(frmParam, &d);
        EXPECT_EQ(d.pcParam->count(), 4);
        EXPECT_TRUE(d.pcParam->isTabVisible(0) && d.pcParam->isTabVisible(1) && d.pcParam->isTabVisible(2));
        EXPECT_FALSE(d.cmdAppliManip->isEnabled());
        // The shipped log parameter lists are there to edit.
        EXPECT_GT(d.cmbSelectLogParam->count(), 0);
        d.cmbLangue->setCurrentIndex(1);
        emit d.cmbLangue->activated(1);
        d.cmdAppliManipClick();
        EXPECT_EQ(d.cmdQuitter->text(), "Quitter");
        d.close();
    };
    // Both the menu entry and the tool bar button open it.
    action(w, "mnuConfig")->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(frmParam, nullptr);
    EXPECT_EQ(action(w, "cmdQuitter")->text(), "&Quitter");
    EXPECT_TRUE(w.windowTitle().startsWith("* ")) << w.windowTitle().toStdString();
    EXPECT_TRUE(w.windowTitle().endsWith(" Version : 1.07")) << w.windowTitle().toStdString();
    EXPECT_EQ(GetMsgText("00100", w.messages.get()).substr(0, 8), "Certaine");
    EXPECT_EQ(vyr::IniFile(w.config.MainConfigFile()).ReadString("General", "Lang", ""), "FR");
    w.paramDialogShown = [&](TfrmParam &) { ++opened; };
    action(w, "cmdMenuOptions")->trigger();
    EXPECT_EQ(opened, 2);
    w.close();
}

// Chooses an entry as the operator does.
void choose(QComboBox *combo, const char *text)
{
    const int i = combo->findText(text);
    ASSERT_GE(i, 0) << text;
    combo->setCurrentIndex(i);
    emit combo->activated(i);
}

std::vector<std::string> itemsOf(const QComboBox *combo)
{
    std::vector<std::string> items;
    for (int i = 0; i < combo->count(); ++i)
        items.push_back(combo->itemText(i).toStdString());
    return items;
}

TEST_F(MainWindowParam, ApplyReopensPortsMidiAndVoicesInOrderAndKeysNothing)
{
    // Ports that refuse a second open while open: a reopen before the close
    // would show "00006".
    testsupport::FakeSerialFactory serial(vyr::systemClock());
    for (int n : {3, 4, 5})
        serial.add(n);
    SetSerialPortFactory(&serial);
    testsupport::FakeMidi midi({"Keyboard", "", "Pedal"}); // device 2 cannot be read
    vyrtest::writeFile(docs + "/VyrTest/vyrCw.ini",
                       "[ManipParam]\r\nManip_Com_Port=1\r\nManip_In_Com_Port=3\r\nManip_Out_Com_Port=4\r\n"
                       "Manip_Out_Com_Sig=1\r\nManip_Out_Com_Ptt=2\r\n[Midi]\r\nMidiInDevice=1\r\n");
    TfrmAutoManip::Options o = options();
    o.midiInput = &midi;
    {
        TfrmAutoManip w("VyrTest", vyrtest::kWindowBinDir, o);
        w.show();
        ASSERT_FALSE(w.InitFailed()) << w.FailedStep();
        ASSERT_TRUE(w.keyingPorts->comInThread);
        ASSERT_EQ(midi.openIndex.load(), 0);
        w.chkCom->setChecked(true);
        ASSERT_TRUE(serial.slot(4).open.load());
        FakePrompt prompt;
        w.paramPrompt = &prompt;

        // The keying port moves to COM5 on the air, the MIDI input to the
        // third device, the voice set to the other one.
        w.paramDialogShown = [&](TfrmParam &d) {
            d.show();
            EXPECT_EQ(itemsOf(d.cmbSerPort1), (std::vector<std::string>{"COM3", "COM4", "COM5"}));
            EXPECT_EQ(d.cmbSerPort2->currentText(), "COM4");
            EXPECT_EQ(itemsOf(d.cmbMidiInDeviceList), (std::vector<std::string>{"", "1 : Keyboard", "3 : Pedal"}));
            EXPECT_EQ(d.cmbMidiInDeviceList->currentText(), "1 : Keyboard");
            choose(d.cmbSerPort2, "COM5");
            choose(d.cmbMidiInDeviceList, "3 : Pedal");
            choose(d.cmbVoice, "TorvelVocals.ini");
            d.cmdAppliManipClick();
            EXPECT_FALSE(d.cmdAppliManip->isEnabled());
        };
        w.cmdParamClick();
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        EXPECT_TRUE(prompt.shown.empty());
        // The key input was stopped, its port closed and opened again, with a new thread.
        EXPECT_EQ(serial.slot(3).opens.load(), 2);
        EXPECT_EQ(serial.slot(3).closes.load(), 1);
        EXPECT_TRUE(w.keyingPorts->comInThread);
        EXPECT_FALSE(serial.slot(4).open.load());
        EXPECT_TRUE(serial.slot(5).open.load());
        EXPECT_TRUE(w.keyingPorts->OnAir());
        EXPECT_EQ(midi.openIndex.load(), 2);
        EXPECT_EQ(midi.opens.load(), 2);
        EXPECT_EQ(w.config.midiInDevice, 3);
        ASSERT_TRUE(w.vocal.Current());
        EXPECT_EQ(w.vocal.Current()->folder, w.VocalsFolder());
        EXPECT_EQ(w.vocal.Current()->characterFileName.rfind("Torvel", 0), 0u)
            << w.vocal.Current()->characterFileName;
        EXPECT_TRUE(w.manipThread);

        // The key input moves onto the keying port: one handle for both.
        w.paramDialogShown = [&](TfrmParam &d) {
            d.show();
            choose(d.cmbSerPort1, "COM5");
            d.cmdAppliManipClick();
        };
        w.cmdParamClick();
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        EXPECT_FALSE(serial.slot(3).open.load());
        EXPECT_EQ(serial.slot(5).opens.load(), 2);
        EXPECT_TRUE(w.keyingPorts->KeyOutShared());
        // At rest the keying line (RTS) and PTT (DTR) of each keying port are low.
        EXPECT_EQ(serial.outputs(5), 0);
        for (const std::string &edge : serial.log())
            EXPECT_TRUE(edge.rfind("COM3 ", 0) == 0) << edge;
        w.close();
        EXPECT_FALSE(serial.slot(5).open.load());
        EXPECT_EQ(serial.slot(5).closes.load(), 2);
        EXPECT_FALSE(midi.isOpen());
    }
    SetSerialPortFactory(nullptr);
}

// True once the fake's edge log holds the line.
bool logged(const testsupport::FakeSerialFactory &serial, const std::string &line)
{
    const std::vector<std::string> log = serial.log();
    return std::any_of(log.begin(), log.end(), [&](const std::string &l) { return l.rfind(line, 0) == 0; });
}

TEST_F(MainWindowParam, TheSecondKeyersStraightKeyAppliedKeysAsOneWhenThePortsReopen)
{
    // The second keyer on COM3 holds its dit paddle (CTS); the transmitter
    // is keyed on the air through RTS of the keying port.
    testsupport::FakeSerialFactory serial(vyr::systemClock());
    for (int n : {3, 4, 5})
        serial.add(n);
    SetSerialPortFactory(&serial);
    vyrtest::writeFile(
        docs + "/VyrTest/vyrCw.ini",
        "[ManipParam]\r\nSpeed=20\r\nManip_Com_Port=0\r\n2ndKeyerActive=1\r\n2ndKeyerPort=3\r\n"
        "Manip_Out_Com_Port=4\r\nManip_Out_Com_Sig=1\r\nManip_Out_Com_Ptt=0\r\n");
    {
        TfrmAutoManip w("VyrTest", vyrtest::kWindowBinDir, options());
        w.show();
        ASSERT_FALSE(w.InitFailed()) << w.FailedStep();
        ASSERT_TRUE(w.keyingPorts->comInThread2);
        w.chkCom->setChecked(true);
        FakePrompt prompt;
        w.paramPrompt = &prompt;

        // As loaded, a paddle: the held dit paddle keys dits, each let go
        // after a dit of 60 ms.
        serial.slot(3).inputs = vyr::kLineCts;
        ASSERT_TRUE(pumpUntil([&] { return logged(serial, "COM4 RTS 0"); }));
        serial.slot(3).inputs = 0;

        w.paramDialogShown = [&](TfrmParam &d) {
            d.show();
            EXPECT_FALSE(d.chkKey2Straight->isChecked());
            d.chkKey2Straight->click();
            d.cmdAppliManipClick();
            EXPECT_FALSE(d.cmdAppliManip->isEnabled());
        };
        w.cmdParamClick();
        EXPECT_EQ(w.config.key2Straight, 1);
        EXPECT_EQ(vyr::IniFile(w.config.MainConfigFile()).ReadInteger("ManipParam", "2ndKeyerStraight", 0),
                  1);

        // The ports open again with the next port change: the keying port
        // moves to COM5, and the second keyer comes back as a straight key.
        w.paramDialogShown = [&](TfrmParam &d) {
            d.show();
            choose(d.cmbSerPort2, "COM5");
            d.cmdAppliManipClick();
        };
        w.cmdParamClick();
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        ASSERT_TRUE(w.keyingPorts->comInThread2);
        ASSERT_TRUE(serial.slot(5).open.load());
        serial.clearLog();
        serial.slot(3).inputs = vyr::kLineCts;
        ASSERT_TRUE(pumpUntil([&] { return logged(serial, "COM5 RTS 1"); }));
        // Held for five dits and more, the key stays down.
        EXPECT_FALSE(QTest::qWaitFor([&] { return logged(serial, "COM5 RTS 0"); }, 300))
            << "let go while held";
        serial.slot(3).inputs = 0;
        ASSERT_TRUE(pumpUntil([&] { return logged(serial, "COM5 RTS 0"); }));
        const std::vector<std::string> log = serial.log();
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string &l) { return l.rfind("COM5 RTS 1", 0) == 0; }),
                  1);
        w.close();
    }
    SetSerialPortFactory(nullptr);
}

TEST_F(MainWindowParam, ApplyMovesTheKeyInputBetweenPseudoTerminals)
{
    // The tty backend over the test's COM folder: COM3 and COM4 are two
    // pseudo-terminals.
    const std::string com = tmp.file("com");
    std::filesystem::create_directories(com);
    vyrtest::EnvGuard env;
    env.set("VYR_SERIAL_DIR", com);
    testsupport::PtyPort com3(com, 3), com4(com, 4);
    ASSERT_TRUE(com3.ok() && com4.ok());
    const auto openCount = testsupport::openDescriptorCount;
    vyrtest::writeFile(docs + "/VyrTest/vyrCw.ini",
                       "[ManipParam]\r\nManip_Com_Port=1\r\nManip_In_Com_Port=3\r\nManip_Out_Com_Port=9\r\n");
    {
        TfrmAutoManip w("VyrTest", vyrtest::kWindowBinDir, options());
        w.show();
        ASSERT_FALSE(w.InitFailed()) << w.FailedStep();
        EXPECT_EQ(openCount(com3.slave()), 1);
        FakePrompt prompt;
        w.paramPrompt = &prompt;
        w.paramDialogShown = [&](TfrmParam &d) {
            d.show();
            EXPECT_EQ(itemsOf(d.cmbSerPort1), (std::vector<std::string>{"COM3", "COM4"}));
            choose(d.cmbSerPort1, "COM4");
            d.cmdAppliManipClick();
        };
        w.cmdParamClick();
        EXPECT_EQ(openCount(com3.slave()), 0);
        EXPECT_EQ(openCount(com4.slave()), 1);
        EXPECT_TRUE(w.keyingPorts->comInThread);
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        w.close();
        EXPECT_EQ(openCount(com4.slave()), 0);
    }
}

TEST_F(MainWindowParam, HelpLinksOpenOnlyWebAddresses)
{
    TfrmAutoManip w("VyrTest", vyrtest::kWindowBinDir, options());
    w.show();
    ASSERT_FALSE(w.InitFailed()) << w.FailedStep();
    action(w, "mnuWebLink")->trigger();
    action(w, "mnuUpdateLink")->trigger();
    // A messages file whose download address became a program opens nothing.
    w.messages->Put("00038", "/usr/bin/xterm");
    action(w, "mnuUpdateLink")->trigger();
    EXPECT_EQ(opened, (std::vector<std::string>{"https://vyrcw.example.org/",
                                                "https://vyrcw.example.org/download.html"}));
    w.close();
}

TEST_F(MainWindowParam, StartUpClosesTheSplashAndMakesNoUpdateRequestAsShipped)
{
    TfrmAutoManip w("VyrTest", vyrtest::kWindowBinDir, options());
    w.show();
    ASSERT_FALSE(w.InitFailed()) << w.FailedStep();
    EXPECT_EQ(w.frmSplash, nullptr);
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_NE(top->objectName(), "frmSplash");
    // The shipped settings name no update host: no check, no request.
    EXPECT_EQ(w.config.updateHost, "");
    EXPECT_FALSE(w.updateCheck && w.updateCheck->Running());
    w.close();
}

TEST(Splash, StepsAsideWhileABoxIsOpen)
{
    TfrmSplash s;
    s.show();
    {
        TSplashAside aside(&s);
        EXPECT_FALSE(s.isVisible());
    }
    EXPECT_TRUE(s.isVisible());
    s.hide();
    {
        TSplashAside aside(&s);
    }
    EXPECT_FALSE(s.isVisible());
    TSplashAside none(nullptr);
}

TEST(Splash, ShowsTheVersionAndFades)
{
    TfrmSplash s;
    EXPECT_EQ(s.lblVersion->text(), "Version : 1.07");
    EXPECT_EQ(s.size(), QSize(370, 290));
    EXPECT_NEAR(s.windowOpacity(), 40 / 255.0, 0.01);
    for (int i = 0; i < 20; ++i)
        s.tmrCloseTimer();
    EXPECT_NEAR(s.windowOpacity(), 240 / 255.0, 0.01);
}

} // namespace
