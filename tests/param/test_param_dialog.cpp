// The settings dialog against a fake host: what opening shows, what each
// change marks, and what Apply does, in which order, and writes.
#include "FakeSettingsHost.h"
#include "core/DiversutlUi.h"
#include "engine/FakePortAudio.h"
#include "logdb/FakePrompt.h"
#include "mainwin/Fparam.h"
#include "platform/IniFile.h"
#include "platform/QtBridge.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using Log = std::vector<std::string>;

// Qt emits activated for a choice by the user and not for setCurrentIndex, so the signal is sent
// by hand. It goes out even when the index is the one already shown, as when a user picks the same
// entry again.
void choose(QComboBox *combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// findText gives -1 for a text that is not in the list, which clears the selection; the text must
// match an entry exactly.
void choose(QComboBox *combo, const char *text)
{
    choose(combo, combo->findText(QString::fromUtf8(text)));
}

class ParamDialog : public testing::Test {
protected:
    void SetUp() override
    {
        fakepa::Reset();
        config.dataDir = dir.path().string() + "/";
        config.exeDir = config.dataDir;
        // The shipped translation file is used, so the captions that the tests expect are its real
        // texts.
        config.languageFile = std::string(VYR_SHIPPED_DIR) + "vyrCwL.ini";
        config.textDir = "/tmp/texts";
        config.wavesDir = "/tmp/waves";
        config.configDir = "/tmp/config";
        config.logDir = "/tmp/logs";
        config.keyInPort = 1;
        config.keyOutPort = 1;
        config.key2Port = 3;
        config.serialKeyInput = 1; // the serial key input on, as the cases expect
    }
    void TearDown() override { FreePortAudioDll(); }

    // The dialog reads the settings while it opens, so a test changes config before this call.
    // When a dialog is already open, the new one is built first and the old one destroyed after
    // it.
    TfrmParam &Open()
    {
        dialog = std::make_unique<TfrmParam>(config, host, prompt);
        dialog->show();
        return *dialog;
    }
    std::string Stored(const char *section, const char *key)
    {
        return vyr::IniFile(config.MainConfigFile()).ReadString(section, key, "<none>");
    }

    vyrtest::TempDir dir;
    TMainConfig config;
    FakeSettingsHost host{config};
    FakePrompt prompt;
    // Declared last and so destroyed first, while the settings, host and prompt it was given are
    // still alive.
    std::unique_ptr<TfrmParam> dialog;
};

TEST_F(ParamDialog, OpeningShowsTheSettingsAndMarksNothing)
{
    config.keyInPort = 12;
    config.keyOutPort = 3;
    config.keyOutSignal = 2;
    config.keyOutPtt = 1;
    config.key2Active = 0;
    config.midiInstrument = 79;
    config.midiInDevice = 2;
    config.languageIndex = 1;
    config.vocalFile = "MaddoVocals.ini";
    TfrmParam &d = Open();
    EXPECT_EQ(d.pcParam->currentWidget(), d.pgManip);
    EXPECT_FALSE(d.pcParam->isTabVisible(3));
    EXPECT_EQ(d.cmbSerPort1->currentText(), "COM12");
    EXPECT_TRUE(d.cmbSerPort1->isEnabled());
    EXPECT_EQ(d.cmbSerPort2->currentText(), "COM3");
    EXPECT_EQ(d.cmbSerialSignal->currentText(), "DTR");
    EXPECT_TRUE(d.chkActivePTT->isChecked());
    EXPECT_EQ(d.txtSerialPTT->text(), "RTS");
    EXPECT_FALSE(d.cmbKey2Port->isEnabled());
    // Instruments are numbered from 1 while list places start at 0, so the stored 79 stands at
    // place 78.
    EXPECT_EQ(d.cmbMidiProg->currentText(), "79;Whistle");
    EXPECT_EQ(d.cmbMidiProg->itemText(0), "1;Acoustic Grand Piano");
    EXPECT_EQ(d.cmbMidiProg->itemText(127), "128;Gunshot");
    // The first entry is empty and means no input device; it is stored as 0.
    EXPECT_EQ(d.cmbMidiInDeviceList->itemText(0), "");
    EXPECT_EQ(d.cmbMidiInDeviceList->currentText(), "2 : Through");
    EXPECT_EQ(d.cmbLangue->currentText(), QString::fromUtf8("Français"));
    EXPECT_EQ(d.cmbVoice->currentText(), "MaddoVocals.ini");
    // The French texts of the translation file.
    EXPECT_EQ(d.cmdQuitter->text(), "Quitter");
    EXPECT_TRUE(d.initDone);
    EXPECT_FALSE(d.cmdAppliManip->isEnabled());
    // Opening fills all these controls from the settings, and none of that filling may count as a
    // change made by the user.
    EXPECT_FALSE(d.langChanged || d.voiceChanged || d.portsChanged || d.midiChanged || d.soundOutChanged ||
                 d.key2Changed);
    EXPECT_TRUE(d.lblWine->text().isEmpty());
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(ParamDialog, NoSerialPortOffersComOneToTwenty)
{
    // With no port reported, the three lists fall back to twenty fixed names and the note in
    // lblWine is filled; it stays empty when ports are found.
    host.ports.clear();
    TfrmParam &d = Open();
    for (QComboBox *c : {d.cmbSerPort1, d.cmbSerPort2, d.cmbKey2Port}) {
        ASSERT_EQ(c->count(), 20);
        EXPECT_EQ(c->itemText(0), "COM1");
        EXPECT_EQ(c->itemText(19), "COM20");
    }
    EXPECT_FALSE(d.lblWine->text().isEmpty());
}

TEST_F(ParamDialog, ChangesMarkTheirGroup)
{
    struct Row {
        const char *what;
        std::function<void(TfrmParam &)> act;
        // A pointer to member, so that one table can name the flag each action must raise. The
        // other flags are not checked.
        bool TfrmParam::*mark;
    } rows[] = {
        {"language", [](TfrmParam &d) { choose(d.cmbLangue, 2); }, &TfrmParam::langChanged},
        {"voice", [](TfrmParam &d) { choose(d.cmbVoice, 1); }, &TfrmParam::voiceChanged},
        {"serial input off", [](TfrmParam &d) { d.chkSerialIn->click(); }, &TfrmParam::portsChanged},
        {"input port", [](TfrmParam &d) { choose(d.cmbSerPort1, "COM3"); }, &TfrmParam::portsChanged},
        {"input RTS", [](TfrmParam &d) { d.chkSerInRTS->click(); }, &TfrmParam::portsChanged},
        {"CW line", [](TfrmParam &d) { choose(d.cmbSerialSignal, 1); }, &TfrmParam::portsChanged},
        {"PTT", [](TfrmParam &d) { d.chkActivePTT->click(); }, &TfrmParam::portsChanged},
        {"output defaults", [](TfrmParam &d) { d.cmdOutDefault->click(); }, &TfrmParam::portsChanged},
        {"second keyer on", [](TfrmParam &d) { d.chkKey2Active->click(); }, &TfrmParam::key2Changed},
        {"instrument", [](TfrmParam &d) { choose(d.cmbMidiProg, 0); }, &TfrmParam::midiChanged},
        {"instrument default", [](TfrmParam &d) { d.cmdMidiDefault->click(); }, &TfrmParam::midiChanged},
        {"MIDI device", [](TfrmParam &d) { choose(d.cmbMidiInDeviceList, 1); }, &TfrmParam::midiChanged},
    };
    for (const Row &r : rows) {
        // Each row needs a fresh dialog: a mark left by the row before would let the check pass
        // without the action doing anything.
        TfrmParam &d = Open();
        r.act(d);
        EXPECT_TRUE(d.*r.mark) << r.what;
        EXPECT_TRUE(d.cmdAppliManip->isEnabled()) << r.what;
    }
    // The same port again, and the joystick box, mark nothing.
    TfrmParam &d = Open();
    // The fixture sets keyInPort to 1, so COM1 is the port already in force.
    choose(d.cmbSerPort1, "COM1");
    d.chkJoy->click();
    EXPECT_TRUE(d.chkJoy->isChecked());
    EXPECT_FALSE(d.cmdAppliManip->isEnabled());
}

// Each row prepares the settings, opens the dialog, makes its choices and compares the host's
// whole log. The order matters: whatever uses a port or the voice set must be stopped before that
// is closed or replaced, and is started again afterwards.
TEST_F(ParamDialog, ApplyRunsTheMarkedGroupsInOrderThroughTheHost)
{
    struct Row {
        const char *what;
        std::function<void()> before; // settings and host state at opening
        std::function<void(TfrmParam &)> act;
        Log expected;
    } rows[] = {
        {"only the MIDI device: instrument rewritten as it was, input restarted",
         [] {},
         [](TfrmParam &d) { choose(d.cmbMidiInDeviceList, 1); },
         {"join midi", "open midi 1"}},
        {"keying port moves while on the air; the input shares COM1 with it and is stopped first",
         [this] { host.onAir = true; },
         [](TfrmParam &d) { choose(d.cmbSerPort2, "COM3"); },
         {"stop sending", "stop inputs", "close COM1", "open COM1", "open COM3", "start inputs"}},
        {"input moves onto the keying port: one handle for both",
         [this] {
             // Input on COM1 and output on COM3 give two open ports at the start. After the choice
             // both are on COM3, so two closes are followed by a single open.
             host.onAir = true;
             config.keyOutPort = 3;
         },
         [](TfrmParam &d) { choose(d.cmbSerPort1, "COM3"); },
         {"stop sending", "stop inputs", "close COM1", "close COM3", "open COM3", "start inputs"}},
        {"voice set: the keying thread is joined before the set changes",
         [] {},
         [](TfrmParam &d) { choose(d.cmbVoice, "TorvelVocals.ini"); },
         {"stop sending", "join keying thread", "voice TorvelVocals.ini", "start keying thread"}},
        {"every group, in the fixed order",
         [] {},
         [](TfrmParam &d) {
             // The choices are made in another order than the log shows: ports first, then MIDI,
             // language and voice. Sending is stopped twice, once for the ports and once for the
             // voice set, and COM3 is opened for the second keyer.
             choose(d.cmbVoice, "TorvelVocals.ini");
             choose(d.cmbLangue, 2);
             choose(d.cmbMidiProg, 0);
             d.chkSerInDTR->click();
             d.chkKey2Active->click();
         },
         {"stop sending", "stop inputs", "close COM1", "open COM1", "open COM3", "start inputs", "join midi",
          "open midi 0", "language 2", "stop sending", "join keying thread", "voice TorvelVocals.ini",
          "start keying thread"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // The host holds a reference to config, so the object is overwritten in place. SetUp then
        // fills in the fixture's folders and ports again.
        config = TMainConfig{};
        SetUp();
        // The host serves all the rows, so the state that the row before left in it is put back by
        // hand.
        host.onAir = false;
        host.openPorts.clear();
        // Must come before StartUp and Open, which both read the settings: the first to open the
        // ports, the second to fill the dialog.
        r.before();
        host.StartUp();
        TfrmParam &d = Open();
        r.act(d);
        d.cmdAppliManipClick();
        EXPECT_EQ(host.log, r.expected);
        // A complete Apply takes the marks away, and with them the reason to press the button
        // again.
        EXPECT_FALSE(d.cmdAppliManip->isEnabled());
        EXPECT_TRUE(prompt.shown.empty());
    }
}

TEST_F(ParamDialog, ApplyWritesTheKeysOfTheMarkedGroups)
{
    config.keyOutPtt = 2; // PTT on DTR, opposite the CW line on RTS
    TfrmParam &d = Open();
    choose(d.cmbSerialSignal, "DTR"); // the CW line moves to DTR: PTT goes to RTS
    choose(d.cmbMidiInDeviceList, 2);
    d.cmdAppliManipClick();
    // Both keys use the same numbering, 1 for RTS and 2 for DTR, so they must differ: moving the
    // CW signal from 1 to 2 pushes PTT from 2 to 1.
    EXPECT_EQ(Stored("ManipParam", "Manip_Out_Com_Sig"), "2");
    EXPECT_EQ(Stored("ManipParam", "Manip_Out_Com_Ptt"), "1");
    EXPECT_EQ(Stored("ManipParam", "Manip_Com_Port"), "1");
    // Only the input device was chosen, but the MIDI group is written as a whole, so the
    // instrument appears with the value it already had.
    EXPECT_EQ(Stored("Midi", "Instrument"), "79");
    EXPECT_EQ(Stored("Midi", "MidiInDevice"), "2");
    // Unchanged port numbers are not written.
    EXPECT_EQ(Stored("ManipParam", "Manip_In_Com_Port"), "<none>");
    EXPECT_EQ(Stored("ManipParam", "Manip_Out_Com_Port"), "<none>");
    // The language was not marked, so its key does not appear in the file.
    EXPECT_EQ(Stored("General", "Lang"), "<none>");
    EXPECT_EQ(config.keyOutPtt, 1);
}

TEST_F(ParamDialog, AnAbsentStoredPortKeepsItsNumber)
{
    // The adapter of COM7 is unplugged: nothing is selected in the lists.
    config.keyInPort = 7;
    config.keyOutPort = 7;
    config.key2Port = 7;
    TfrmParam &d = Open();
    EXPECT_EQ(d.cmbSerPort1->currentIndex(), -1);
    // These two clicks mark the port group and the second keyer, so Apply has to handle both while
    // their port lists have no selection. The number 7 must then come from the settings, not from
    // the empty list.
    d.chkSerInRTS->click();
    d.chkKey2Active->click();
    d.cmdAppliManipClick();
    EXPECT_EQ(config.keyInPort, 7);
    EXPECT_EQ(config.keyOutPort, 7);
    EXPECT_EQ(config.key2Port, 7);
    EXPECT_EQ(Stored("ManipParam", "Manip_In_Com_Port"), "<none>");
    // The RTS box was on, so one click stores 0.
    EXPECT_EQ(Stored("ManipParam", "Manip_In_Com_RTS"), "0");
}

TEST_F(ParamDialog, TheMidiDeviceIsItsNumberNotItsPlaceInTheList)
{
    // Device 1 cannot be read: the list holds the empty entry and device 2.
    host.midiInputs = {"2 : Through"};
    config.midiInDevice = 2;
    TfrmParam &d = Open();
    EXPECT_EQ(d.cmbMidiInDeviceList->currentText(), "2 : Through");
    // The empty entry at place 0 is stored as device 0.
    choose(d.cmbMidiInDeviceList, 0);
    EXPECT_TRUE(d.midiChanged);
    d.cmdAppliManipClick();
    EXPECT_EQ(Stored("Midi", "MidiInDevice"), "0");
    // Place 1 in this list is device 2, so 2 is what must be stored; taking the place as the
    // number would give 1.
    choose(d.cmbMidiInDeviceList, 1);
    d.cmdAppliManipClick();
    EXPECT_EQ(Stored("Midi", "MidiInDevice"), "2");
    EXPECT_EQ(host.log.back(), "open midi 2");

    // A stored device that is not there now is kept by an Apply of the group.
    config.midiInDevice = 5;
    dialog.reset();
    TfrmParam &again = Open();
    EXPECT_EQ(again.cmbMidiInDeviceList->currentIndex(), -1);
    // A new instrument marks the MIDI group, and Apply writes the device along with it. With
    // nothing selected in the device list, the stored 5 must survive.
    choose(again.cmbMidiProg, 0);
    again.cmdAppliManipClick();
    EXPECT_EQ(Stored("Midi", "MidiInDevice"), "5");
}

TEST_F(ParamDialog, ChangeAndRevertStillApplies)
{
    TfrmParam &d = Open();
    d.chkSerInRTS->click();
    // The second click brings the box back to its old state, but the mark stays: it says that the
    // group was touched, not that a value differs. Apply therefore writes the key, here with the
    // old value 1.
    d.chkSerInRTS->click();
    EXPECT_TRUE(d.portsChanged);
    d.cmdAppliManipClick();
    EXPECT_EQ(Stored("ManipParam", "Manip_In_Com_RTS"), "1");
}

TEST_F(ParamDialog, AReadOnlySettingsFileKeepsApplyEnabledAndSaysSo)
{
    vyrtest::writeFile(config.MainConfigFile(), "[General]\nLang=EN\n");
    // With write permission taken away, saving has to fail while reading still works.
    ASSERT_EQ(::chmod(config.MainConfigFile().c_str(), 0444), 0);
    TfrmParam &d = Open();
    choose(d.cmbLangue, 1);
    choose(d.cmbMidiProg, 0);
    d.cmdAppliManipClick();
    EXPECT_TRUE(d.cmdAppliManip->isEnabled());
    // Both groups stay marked after the failure, so the next Apply tries them again.
    EXPECT_TRUE(d.langChanged);
    EXPECT_TRUE(d.midiChanged);
    ASSERT_EQ(prompt.shown.size(), 1u);
    // The message lists the keys that were not written, the MIDI pair before the language, which
    // is the order in which Apply handles the groups.
    EXPECT_NE(prompt.shown[0].find("Instrument, MidiInDevice, Lang"), std::string::npos) << prompt.shown[0];
    EXPECT_EQ(vyrtest::readFile(config.MainConfigFile()), "[General]\nLang=EN\n");
    // Writable again: the next Apply succeeds and clears the marks.
    ::chmod(config.MainConfigFile().c_str(), 0644);
    d.cmdAppliManipClick();
    EXPECT_FALSE(d.cmdAppliManip->isEnabled());
    EXPECT_EQ(Stored("General", "Lang"), "FR");
}

TEST_F(ParamDialog, LanguageApplyTranslatesTheDialogAtOnce)
{
    TfrmParam &d = Open();
    EXPECT_EQ(d.cmdQuitter->text(), "Close");
    choose(d.cmbLangue, 2);
    d.cmdAppliManipClick();
    // The whole log is compared: a new language must not stop the sending, close a port or restart
    // a thread.
    EXPECT_EQ(host.log, Log{"language 2"});
    EXPECT_EQ(d.cmdQuitter->text(), QString::fromUtf8("Schließen"));
    EXPECT_EQ(d.pcParam->tabText(2), "Ordner");
    EXPECT_EQ(Stored("General", "Lang"), "DE");
}

TEST_F(ParamDialog, PttFollowsTheOppositeLine)
{
    TfrmParam &d = Open();
    // With the CW signal on RTS, switching PTT on shows the other line, DTR. The field follows
    // when the signal moves and is emptied when PTT is switched off again.
    d.chkActivePTT->click();
    EXPECT_EQ(d.txtSerialPTT->text(), "DTR");
    choose(d.cmbSerialSignal, "DTR");
    EXPECT_EQ(d.txtSerialPTT->text(), "RTS");
    d.chkActivePTT->click();
    EXPECT_EQ(d.txtSerialPTT->text(), "");
}

TEST_F(ParamDialog, QuittingAsksWhenAnyTabHoldsUnappliedChanges)
{
    // Gives the Log Setup tab a section with one row, which the third case edits.
    vyrtest::writeFile(config.dataDir + "LogParam.ini", "[Bands]\n80m=3.5\n");
    struct Row {
        const char *what;
        std::function<void(TfrmParam &)> act;
        bool asks;
    } rows[] = {
        {"nothing changed", [](TfrmParam &) {}, false},
        {"Manip tab", [](TfrmParam &d) { choose(d.cmbLangue, 3); }, true},
        {"Log Setup tab", [](TfrmParam &d) { d.vleLogParam->item(0, 1)->setText("3.6"); }, true},
        {"Chemins tab, chosen", [](TfrmParam &d) { d.cmdAppliPath->setEnabled(true); }, true},
        {"Chemins tab, typed", [](TfrmParam &d) { d.txtDirLog->setText("/elsewhere"); }, true},
    };
    for (const Row &r : rows) {
        prompt.asked.clear();
        // The first answer is no, so a dialog with changes stays open. The yes set further down
        // lets the second try close it.
        prompt.answers = {false};
        TfrmParam &d = Open();
        // The two folder cases differ in the button: one has Apply enabled, as after picking a
        // folder, while typing a path leaves it disabled and must still be noticed on quitting.
        r.act(d);
        // The result tells whether the dialog closed: true at once without changes, false when the
        // user was asked and said no.
        EXPECT_EQ(d.cmdQuitterClick(), !r.asks) << r.what;
        EXPECT_EQ(prompt.asked.size(), r.asks ? 1u : 0u) << r.what;
        if (r.asks) {
            EXPECT_EQ(prompt.asked[0], "message 00100");
            EXPECT_TRUE(d.isVisible()) << r.what;
            prompt.answers = {true};
            EXPECT_TRUE(d.cmdQuitterClick()) << r.what;
        }
        EXPECT_FALSE(d.isVisible()) << r.what;
    }
}

// Sound card group on the PortAudio stand-in.
class SoundGroup : public ParamDialog {
protected:
    void SetUp() override
    {
        ParamDialog::SetUp();
        auto &s = fakepa::state();
        const int alsa = fakepa::AddHostApi("ALSA", paALSA, 0, 0);
        const int asio = fakepa::AddHostApi("ASIO", paASIO);
        s.devices = {
            {"stereo", alsa, 2, 2, {44100, 48000}}, {"mono out", alsa, 0, 1, {48000}},
            {"only 44100", alsa, 0, 2, {44100}},    {"three", alsa, 0, 3, {32000, 96000}},
            {"quad", alsa, 0, 4, {48000}},          {"input rates only", alsa, 2, 2, {48000}},
            {"Fake ASIO", asio, 8, 8, {48000}},
        };
        fakepa::Publish();
        portAudio = std::make_unique<TPortAudio>(&loader);
        // Reads the devices into the list that the next step alters. The list keeps the order of
        // the table above, counted from 0, so list[5] is "input rates only" and the ASIO device is
        // number 6.
        portAudio->GetSoundDeviceList("");
        // A device that records at 48000 but plays at no standard rate.
        std::strcpy(portAudio->devices->list[5]->halfDupOutSptdSampRate, "0000");
        host.portAudio = portAudio.get();
        config.paOutDevice = "ALSA:stereo";
    }
    void TearDown() override
    {
        // The dialog goes first, while the sound object that the host offers it still exists.
        dialog.reset();
        portAudio.reset();
    }
    fakepa::Loader loader;
    std::unique_ptr<TPortAudio> portAudio;
};

TEST_F(SoundGroup, OffersDevicesWithOutputsAndTheirRatesAndPairs)
{
    TfrmParam &d = Open();
    // "mono out" has a single output channel and must be missing from the offered devices.
    QStringList devices;
    for (int i = 0; i < d.cmbPaSndOut->count(); ++i)
        devices << d.cmbPaSndOut->itemText(i);
    // "input rates only" has no output rate but is listed; choosing it is refused below.
    EXPECT_EQ(devices, QStringList({"ALSA:stereo", "ALSA:only 44100", "ALSA:three", "ALSA:quad",
                                    "ALSA:input rates only", "ASIO:Fake ASIO"}));
    EXPECT_EQ(d.cmbPaSndOut->currentText(), "ALSA:stereo");
    EXPECT_EQ(d.cmbOutSampleRate->count(), 2);
    // 48000 is selected although 44100 is offered as well. A device without 48000 gets another of
    // its rates: "three" below has 32000 and 96000 and ends up with 32000.
    EXPECT_EQ(d.cmbOutSampleRate->currentText(), "48000");
    EXPECT_EQ(d.cmbOutChannels->currentText(), "1-2");
    EXPECT_FALSE(d.cmdShowASIO->isEnabled());
    EXPECT_FALSE(d.cmdAppliManip->isEnabled());

    struct Row {
        const char *what;
        const char *device;
        QStringList rates;
        const char *rate;
        // Output channels are offered in pairs and an odd number is rounded up: three channels
        // give 1-2 and 3-4, eight give four pairs.
        QStringList pairs;
        const char *pair;
        bool asio;
    } rows[] = {
        {"44100 only: that rate is taken", "ALSA:only 44100", {"44100"}, "44100", {"1-2"}, "1-2", false},
        {"three channels: two pairs",
         "ALSA:three",
         {"32000", "96000"},
         "32000",
         {"1-2", "3-4"},
         "1-2",
         false},
        {"four channels", "ALSA:quad", {"48000"}, "48000", {"1-2", "3-4"}, "1-2", false},
        {"ASIO device enables its panel",
         "ASIO:Fake ASIO",
         {"48000"},
         "48000",
         {"1-2", "3-4", "5-6", "7-8"},
         "1-2",
         true},
    };
    // All rows act on the same dialog, one after another, so each choice must replace the rates
    // and pairs of the device before and not add to them.
    for (const Row &r : rows) {
        choose(d.cmbPaSndOut, r.device);
        QStringList rates, pairs;
        for (int i = 0; i < d.cmbOutSampleRate->count(); ++i)
            rates << d.cmbOutSampleRate->itemText(i);
        for (int i = 0; i < d.cmbOutChannels->count(); ++i)
            pairs << d.cmbOutChannels->itemText(i);
        EXPECT_EQ(rates, r.rates) << r.what;
        EXPECT_EQ(d.cmbOutSampleRate->currentText(), r.rate) << r.what;
        EXPECT_EQ(d.chosenSampleRate, r.rate) << r.what;
        EXPECT_EQ(pairs, r.pairs) << r.what;
        EXPECT_EQ(d.chosenChannels, r.pair) << r.what;
        EXPECT_EQ(d.cmdShowASIO->isEnabled(), r.asio) << r.what;
        EXPECT_TRUE(d.soundOutChanged) << r.what;
    }
}

TEST_F(SoundGroup, ADeviceWithoutOutputRateKeepsTheOldChoice)
{
    TfrmParam &d = Open();
    choose(d.cmbPaSndOut, "ALSA:input rates only");
    ASSERT_EQ(prompt.shown.size(), 1u);
    // The refusal shows one message and puts the list back. The remembered device and rate keep
    // their values and no mark is set, so there is nothing to apply.
    EXPECT_EQ(d.cmbPaSndOut->currentText(), "ALSA:stereo");
    EXPECT_EQ(d.chosenDevice, "ALSA:stereo");
    EXPECT_EQ(d.chosenSampleRate, "48000");
    EXPECT_FALSE(d.soundOutChanged);
    EXPECT_FALSE(d.cmdAppliManip->isEnabled());
}

TEST_F(SoundGroup, ApplyWritesTheThreeKeysAndAsksForARestart)
{
    TfrmParam &d = Open();
    choose(d.cmbPaSndOut, "ALSA:three");
    // Just the device and the pair are picked here; the rate 32000 came with the device, and all
    // three are written.
    choose(d.cmbOutChannels, "3-4");
    d.cmdAppliManipClick();
    EXPECT_EQ(Stored("Sound", "DefaultPaSoundCard"), "ALSA:three");
    EXPECT_EQ(Stored("Sound", "OutSampleRate"), "32000");
    EXPECT_EQ(Stored("Sound", "OutChannels"), "3-4");
    EXPECT_EQ(prompt.shown, Log{"You need to restart VyrCW for changes to apply"});
    // The running sound output keeps its settings until the restart.
    EXPECT_EQ(config.paOutDevice, "ALSA:stereo");
    EXPECT_TRUE(host.log.empty());
}

TEST_F(SoundGroup, AsioPanelReleasesAnActiveStreamFirst)
{
    config.paOutDevice = "ASIO:Fake ASIO";
    struct Row {
        const char *what;
        // active says whether a stream runs when the panel is asked for, closes whether the host
        // lets go of it on request.
        bool active, closes;
        Log expected;
        bool restart;
    } rows[] = {
        {"no stream running: only the panel", false, true, {"panel 6"}, false},
        {"running stream: closed, then the panel", true, true, {"post close stream", "panel 6"}, true},
        {"stream never released: no panel", true, false, {"post close stream"}, false},
    };
    for (const Row &r : rows) {
        host.log.clear();
        host.streamActive = r.active;
        host.streamCloses = r.closes;
        TfrmParam &d = Open();
        // Shortens the wait for the stream to close, which the last row sits through in full
        // because its stream stays open.
        d.streamCloseWaitMs = 200;
        ASSERT_TRUE(d.cmdShowASIO->isEnabled());
        d.cmdShowASIO->click();
        // The panel gets the number in the full device list, 6, and not the place in the dialog's
        // list, which is 5 because "mono out" is left out there.
        EXPECT_EQ(host.log, r.expected) << r.what;
        // Restarting is offered only when a running stream was closed for the panel; pressing the
        // button reopens it and disables the button again.
        EXPECT_EQ(d.cmdRestartASIO->isEnabled(), r.restart) << r.what;
        if (r.restart) {
            d.cmdRestartASIO->click();
            EXPECT_EQ(host.log.back(), "post reopen stream");
            EXPECT_FALSE(d.cmdRestartASIO->isEnabled());
        }
    }
}

TEST_F(ParamDialog, WithoutAudioLibraryTheSoundGroupStaysEmpty)
{
    TfrmParam &d = Open();
    EXPECT_EQ(d.cmbPaSndOut->count(), 0);
    EXPECT_FALSE(d.cmbPaSndOut->isEnabled());
    EXPECT_FALSE(d.cmbOutSampleRate->isEnabled());
    // The other groups must work without a sound library: a new language still enables Apply.
    choose(d.cmbLangue, 4);
    EXPECT_TRUE(d.cmdAppliManip->isEnabled());
}

// Chemins tab.
TEST_F(ParamDialog, FoldersAreWrittenInOrder)
{
    std::string answer;
    // The picker holds a reference to answer, so setting that variable before a click decides
    // which folder the dialog receives.
    SetFolderPicker([&](const std::string &, const std::string &, std::string &chosen) {
        chosen = answer;
        return true;
    });
    TfrmParam &d = Open();
    answer = "/tmp/texts"; // the same folder
    d.cmdChoixDirTextes->click();
    EXPECT_FALSE(d.cmdAppliPath->isEnabled());
    // Typing a path does not enable Apply by itself. The text is still saved when Apply runs for
    // another folder, with the blanks around it removed.
    d.txtDirLog->setText(" /data/logs ");
    EXPECT_FALSE(d.cmdAppliPath->isEnabled());
    answer = "/data/waves";
    d.cmdChoixDirWav->click();
    EXPECT_TRUE(d.cmdAppliPath->isEnabled());
    d.cmdAppliPath->click();
    // The picker is shared beyond this test and refers to a local variable, so it has to be taken
    // out before the test returns.
    SetFolderPicker({});
    EXPECT_FALSE(d.cmdAppliPath->isEnabled());
    EXPECT_EQ(config.wavesDir, "/data/waves");
    EXPECT_EQ(config.logDir, "/data/logs");
    EXPECT_EQ(
        vyrtest::readFile(config.MainConfigFile()),
        "[DefaultPathNames]\nTextes=/tmp/texts\nWaves=/data/waves\nConfig=/tmp/config\nLog=/data/logs\n");
}

// Log Setup tab.
class LogSetup : public ParamDialog {
protected:
    std::string File() { return config.dataDir + "LogParam.ini"; }
    void Write(const std::string &text) { vyrtest::writeFile(File(), text); }
};

TEST_F(LogSetup, EditsAreWrittenExactly)
{
    const std::string start =
        "; lists of the log\n[Bands]\n160m=1.8\n80m=3.5\n40m=7.0\n20m=14.0\n[Modes]\nCW=1\n";
    struct Row {
        const char *what;
        std::function<void(TfrmParam &)> edit;
        std::string expected; // file after Apply; empty: unchanged
        bool refused;
    } rows[] = {
        {"two adjacent keys deleted",
         [](TfrmParam &d) {
             // The second removal takes 40m, which moved up to row 1 when 80m went. Removing a row
             // does not raise the table's item signal, so the change handler is called by hand.
             d.vleLogParam->removeRow(1);
             d.vleLogParam->removeRow(1);
             d.vleLogParamStringsChange();
         },
         "; lists of the log\n[Bands]\n160m=1.8\n20m=14.0\n[Modes]\nCW=1\n", false},
        {"a value changed", [](TfrmParam &d) { d.vleLogParam->item(2, 1)->setText("7.1"); },
         "; lists of the log\n[Bands]\n160m=1.8\n80m=3.5\n40m=7.1\n20m=14.0\n[Modes]\nCW=1\n", false},
        {"a key renamed: the old one goes, the new one ends the section",
         [](TfrmParam &d) { d.vleLogParam->item(0, 0)->setText("160 m"); },
         "; lists of the log\n[Bands]\n80m=3.5\n40m=7.0\n20m=14.0\n160 m=1.8\n[Modes]\nCW=1\n", false},
        {"a row with an empty key is not written",
         [](TfrmParam &d) {
             // Replaces the whole table. The row without a name is dropped on writing and 10m, the
             // one new name, goes to the end of the section.
             d.SetLogParamRows({{"160m", "1.8"},
                                {"80m", "3.5"},
                                {"40m", "7.0"},
                                {"20m", "14.0"},
                                {"", "orphan"},
                                {"10m", "28.0"}});
         },
         "; lists of the log\n[Bands]\n160m=1.8\n80m=3.5\n40m=7.0\n20m=14.0\n10m=28.0\n[Modes]\nCW=1\n",
         false},
        {"a value with a line break is refused",
         [](TfrmParam &d) { d.vleLogParam->item(0, 1)->setText("1.8\r\n[Evil]"); }, "", true},
        {"a name with '=' is refused", [](TfrmParam &d) { d.vleLogParam->item(0, 0)->setText("a=b"); }, "",
         true},
        {"a name with ']' is refused", [](TfrmParam &d) { d.vleLogParam->item(0, 0)->setText("a]"); }, "",
         true},
        {"a name beginning a section is refused",
         [](TfrmParam &d) { d.vleLogParam->item(0, 0)->setText("[x"); }, "", true},
        {"a name twice (case apart) is refused",
         [](TfrmParam &d) { d.vleLogParam->item(1, 0)->setText("160M"); }, "", true},
    };
    for (const Row &r : rows) {
        Write(start);
        prompt.shown.clear();
        TfrmParam &d = Open();
        // The edits address rows by number, so they are right only while the first section of the
        // file is the one shown.
        ASSERT_EQ(d.cmbSelectLogParam->currentText(), "Bands");
        r.edit(d);
        EXPECT_TRUE(d.cmdAppliLogParams->isEnabled()) << r.what;
        d.cmdAppliLogParamsClick();
        // A refused Apply must leave the file exactly as it was, so an empty expectation stands
        // for the start text.
        EXPECT_EQ(vyrtest::readFile(File()), r.expected.empty() ? start : r.expected) << r.what;
        EXPECT_EQ(prompt.shown.size(), r.refused ? 1u : 0u) << r.what;
        // After a refusal the button stays enabled, so the user can correct the row and apply
        // again.
        EXPECT_EQ(d.cmdAppliLogParams->isEnabled(), r.refused) << r.what;
    }
}

TEST_F(LogSetup, ASecondApplySeesTheFirst)
{
    Write("[Bands]\n80m=3.5\n");
    TfrmParam &d = Open();
    d.vleLogParam->item(0, 1)->setText("3.6");
    d.cmdAppliLogParamsClick();
    EXPECT_EQ(vyrtest::readFile(File()), "[Bands]\n80m=3.6\n");
    // Goes back to the value at opening. An Apply that compared with the rows first read would see
    // no difference and leave 3.6 in the file.
    d.vleLogParam->item(0, 1)->setText("3.5");
    d.cmdAppliLogParamsClick();
    EXPECT_EQ(vyrtest::readFile(File()), "[Bands]\n80m=3.5\n");
    d.SetLogParamRows({{"80m", "3.5"}, {"60m", "5.3"}});
    d.cmdAppliLogParamsClick();
    // The same for a deletion: 60m was added after opening, so Apply must know the rows of the
    // last write to see that it is gone.
    d.SetLogParamRows({{"80m", "3.5"}});
    d.cmdAppliLogParamsClick();
    EXPECT_EQ(vyrtest::readFile(File()), "[Bands]\n80m=3.5\n");
}

TEST_F(LogSetup, LeavingAModifiedSectionAsks)
{
    Write("[Bands]\n80m=3.5\n[Modes]\nCW=1\n");
    TfrmParam &d = Open();
    // No changes: switching is silent.
    choose(d.cmbSelectLogParam, "Modes");
    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_EQ(d.LogParamRows(), (std::vector<TLogParamRow>{{"CW", "1"}}));
    d.vleLogParam->item(0, 1)->setText("2");
    prompt.answers = {false};
    choose(d.cmbSelectLogParam, "Bands");
    EXPECT_EQ(prompt.asked.back(),
              "Do you want to change parameter section without applying modifications ?");
    // A no puts the list back on the section being edited and keeps the changed row.
    EXPECT_EQ(d.cmbSelectLogParam->currentText(), "Modes");
    EXPECT_EQ(d.LogParamRows()[0].value, "2");
    prompt.answers = {true};
    // Choosing the section already shown means reloading it, which has its own question. The yes
    // drops the edited 2 and brings back the 1 from the file.
    choose(d.cmbSelectLogParam, "Modes");
    EXPECT_EQ(prompt.asked.back(),
              "Do you want to reload this parameter section without applying modifications ?");
    EXPECT_EQ(d.LogParamRows()[0].value, "1");
    EXPECT_FALSE(d.cmdAppliLogParams->isEnabled());
}

TEST_F(LogSetup, NamesTheFileCannotTellApartAreRefused)
{
    // The file compares names in Windows-1252 case: two such rows would
    // leave one line, so Apply refuses them and writes nothing.
    struct Row {
        // The names are single bytes in Windows-1252. \xC9 and \xE9 are the two cases of one
        // letter, while \xD7 and \xF7 lie the same 0x20 apart but are signs, so they count as two
        // names.
        const char *what, *first, *second;
        bool refused;
    } rows[] = {
        {"accented capitals", "\xC9t\xE9", "\xE9t\xE9", true},
        {"S with caron", "\x8A", "\x9A", true},
        {"Y with diaeresis", "\x9F", "\xFF", true},
        {"blanks around one of them", "\xC0 ", " \xE0", true},
        {"times and divide are no pair", "\xD7", "\xF7", false},
    };
    for (const Row &r : rows) {
        Write("[S]\n");
        prompt.shown.clear();
        TfrmParam &d = Open();
        ASSERT_EQ(d.cmbSelectLogParam->currentText(), "S");
        d.SetLogParamRows({{r.first, "\xE9"}, {r.second, "1"}});
        d.cmdAppliLogParamsClick();
        const vyr::IniFile after(File());
        if (r.refused) {
            // Nothing of a refused table may be written, not even its first row, so the section
            // stays empty.
            EXPECT_EQ(vyrtest::readFile(File()), "[S]\n") << r.what;
            ASSERT_EQ(prompt.shown.size(), 1u) << r.what;
            EXPECT_NE(prompt.shown[0].find("is given twice"), std::string::npos) << r.what;
            EXPECT_TRUE(d.cmdAppliLogParams->isEnabled()) << r.what;
        } else {
            EXPECT_TRUE(prompt.shown.empty()) << r.what;
            EXPECT_EQ(after.ReadSection("S").size(), 2u) << r.what;
        }
    }
}

TEST_F(LogSetup, AKeyTheFileHoldsTwiceCanBeDeletedOrKept)
{
    struct Row {
        const char *what, *start;
        // Each number refers to the table as the removals before it left it. {0, 0} takes out both
        // lines; {4, 3, 1} takes out z, then k=3, then k=1, and leaves a=0 and K=2.
        std::vector<int> removed; // rows taken out, in this order
        const char *expected;
    } rows[] = {
        {"the second line deleted", "[S]\nk=1\nk=2\n", {1}, "[S]\nk=1\n"},
        {"the first line deleted", "[S]\nk=1\nk=2\n", {0}, "[S]\nk=2\n"},
        {"both lines deleted", "[S]\nk=1\nk=2\n[T]\nk=3\n", {0, 0}, "[S]\n[T]\nk=3\n"},
        {"three lines in two cases, the middle one kept",
         "[S]\na=0\nk=1\nK=2\nk=3\nz=9\n",
         {4, 3, 1},
         "[S]\na=0\nK=2\n"},
        {"the key after it stays in place", "[S]\nk=1\nm=5\nk=2\n", {0}, "[S]\nm=5\nk=2\n"},
    };
    for (const Row &r : rows) {
        Write(r.start);
        prompt.shown.clear();
        TfrmParam &d = Open();
        for (int row : r.removed)
            d.vleLogParam->removeRow(row);
        d.vleLogParamStringsChange();
        d.cmdAppliLogParamsClick();
        EXPECT_TRUE(prompt.shown.empty()) << r.what << ": " << (prompt.shown.empty() ? "" : prompt.shown[0]);
        // Lines with the same name must be told apart by their place: deleting one removes that
        // very line and leaves the value and position of the others alone.
        EXPECT_EQ(vyrtest::readFile(File()), r.expected) << r.what;
        // What the editor shows now is what the file holds.
        const vyr::IniFile after(File());
        EXPECT_EQ(static_cast<int>(after.ReadSection("S").size()), d.vleLogParam->rowCount()) << r.what;
    }
}

TEST_F(LogSetup, NamelessSectionsAreNotListed)
{
    struct Row {
        const char *what, *text;
        std::vector<std::string> listed;
    } rows[] = {
        {"an empty header only", "[]\nk=v\n", {}},
        {"a bracket alone", "[\nk=v\n", {}},
        {"blanks inside the brackets", "[  ]\nk=v\n", {}},
        {"beside named sections", "[Bands]\n80m=3.5\n[]\nk=v\n[Modes]\nCW=1\n", {"Bands", "Modes"}},
    };
    for (const Row &r : rows) {
        Write(r.text);
        prompt.shown.clear();
        TfrmParam &d = Open();
        std::vector<std::string> listed;
        for (int i = 0; i < d.cmbSelectLogParam->count(); ++i)
            listed.push_back(d.cmbSelectLogParam->itemText(i).toStdString());
        EXPECT_EQ(listed, r.listed) << r.what;
        // Without a listed section there is nothing to edit, so the table must be disabled.
        EXPECT_EQ(d.vleLogParam->isEnabled(), !r.listed.empty()) << r.what;
        // Apply without a change writes nothing and says nothing.
        if (!r.listed.empty())
            d.cmdAppliLogParamsClick();
        EXPECT_TRUE(prompt.shown.empty()) << r.what << ": " << (prompt.shown.empty() ? "" : prompt.shown[0]);
        // Opening, and applying where a section is listed, must leave every byte as it was, the
        // nameless sections included.
        EXPECT_EQ(vyrtest::readFile(File()), r.text) << r.what;
    }
}

TEST_F(LogSetup, AMissingFileGivesNoSectionAndNoEditor)
{
    TfrmParam &d = Open();
    EXPECT_EQ(d.cmbSelectLogParam->count(), 0);
    EXPECT_FALSE(d.vleLogParam->isEnabled());
    EXPECT_FALSE(d.cmdAppliLogParams->isEnabled());
    // Opening the dialog must not create the file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(File()));
}

} // namespace
