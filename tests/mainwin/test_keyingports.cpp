// The keying ports and key inputs of the main window, on fake ports: which
// ports open, which lines move and when.
#include "mainwin/Breakin.h"
#include "mainwin/KeyingPorts.h"
#include "platform/VirtualClock.h"
#include "support/FakeMidi.h"
#include "support/FakeSerial.h"
#include "support/ManualKeyingRecorder.h"

#include <gtest/gtest.h>

#include <thread>

using testsupport::FakeMidi;
using testsupport::FakeSerialFactory;
using testsupport::ManualKeyingRecorder;

namespace {

struct Rig {
    vyr::VirtualClock stamps{0, false}; // stamps the line log; moved by hand
    FakeSerialFactory ports{stamps};
    ManualKeyingRecorder host{vyr::systemClock()};
    TKeyerEvent keyer;
    FakeMidi midi{{"Keyboard"}};
    TMainConfig config;
    std::vector<std::string> boxes;
    std::unique_ptr<TKeyingPorts> kp;

    Rig()
    {
        SetSerialPortFactory(&ports);
        config.serialKeyInput = 0;
        config.keyInRts = config.keyInDtr = 1;
        config.keyOutSignal = 1;
        config.keyOutPtt = 0;
    }
    ~Rig()
    {
        kp.reset();
        SetSerialPortFactory(nullptr);
    }
    TKeyingPorts &make()
    {
        kp = std::make_unique<TKeyingPorts>(config, host, vyr::systemClock(), midi,
                                            [this](const std::string &id) { boxes.push_back(id); });
        kp->keyerEvent = &keyer;
        return *kp;
    }
    void at(int ms) { stamps.setNowNs(static_cast<std::int64_t>(ms) * 1000000); }
};

} // namespace

TEST(KeyingPorts, SharedKeyInputAndKeyingPortIsOneHandle)
{
    Rig rig;
    rig.ports.add(3);
    rig.config.serialKeyInput = 1;
    rig.config.keyInPort = rig.config.keyOutPort = 3;
    TKeyingPorts &kp = rig.make();
    EXPECT_EQ(kp.OpenComPorts(), 0);
    EXPECT_TRUE(kp.KeyOutShared());
    EXPECT_TRUE(kp.comInThread);
    // Keying on RTS: it rests low; DTR feeds the paddles at its idle level.
    EXPECT_EQ(rig.ports.outputs(3), vyr::kLineDtr);
    kp.SetOnAir(true);
    kp.SetOnAir(false);
    EXPECT_EQ(rig.ports.slot(3).opens, 1);
    EXPECT_TRUE(kp.KeyOutOpen());
    EXPECT_EQ(kp.CloseComPorts(), 0);
    EXPECT_EQ(rig.ports.slot(3).closes, 1);
    EXPECT_FALSE(kp.KeyOutOpen() || kp.keyInHandle || kp.key2Handle || kp.comInThread);
    EXPECT_TRUE(rig.boxes.empty());
}

TEST(KeyingPorts, SeparateKeyingPortOpensOnAirAtRestAndClosesOffAir)
{
    struct Case {
        const char *what;
        int serialKeyInput, keyInPort, ptt;
        int idleOutputs; // the keying port's lines while on air at rest
    } cases[] = {
        {"key input on COM1, keying COM4 on RTS: its DTR does not take the input's level", 1, 1, 0, 0},
        {"PTT on DTR: both lines low at rest", 0, 1, 2, 0},
        {"key input off with the same number: still its own port", 0, 4, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.ports.add(1);
        rig.ports.add(4);
        rig.config.serialKeyInput = c.serialKeyInput;
        rig.config.keyInPort = c.keyInPort;
        rig.config.keyOutPort = 4;
        rig.config.keyOutPtt = c.ptt;
        TKeyingPorts &kp = rig.make();
        kp.OpenComPorts();
        EXPECT_FALSE(kp.KeyOutOpen()); // off air: no keying port
        kp.SetOnAir(true);
        EXPECT_TRUE(kp.KeyOutOpen());
        EXPECT_EQ(rig.ports.outputs(4), c.idleOutputs);
        for (const std::string &edge : rig.ports.log())
            EXPECT_NE(edge.rfind("COM4", 0), 0u) << edge; // the keying port never moves
        kp.SetOnAir(false);
        EXPECT_FALSE(kp.KeyOutOpen());
        EXPECT_EQ(rig.ports.slot(4).closes, 1);
    }
}

TEST(KeyingPorts, SecondKeyerOnTheKeyingPortNumberNeverKeysTheTransmitter)
{
    Rig rig;
    rig.ports.add(4);
    rig.config.keyOutPort = rig.config.key2Port = 4;
    rig.config.key2Active = 1;
    rig.config.key2Rts = rig.config.key2Dtr = 1;
    rig.config.keyOutPtt = 2; // keying on RTS, PTT on DTR
    TKeyingPorts &kp = rig.make();
    EXPECT_EQ(kp.OpenComPorts(), 0);
    EXPECT_EQ(rig.ports.outputs(4), 0);
    rig.config.keyOutPtt = 0; // DTR free: it takes the second keyer's level
    kp.CloseComPorts();
    kp.OpenComPorts();
    EXPECT_EQ(rig.ports.outputs(4), vyr::kLineDtr);
}

TEST(KeyingPorts, FailedKeyingOpenIsTriedAgainAtTheNextTick)
{
    Rig rig;
    rig.config.keyOutPort = 4;
    TKeyingPorts &kp = rig.make();
    EXPECT_FALSE(kp.SetOnAir(true));
    EXPECT_FALSE(kp.KeyOutOpen());
    EXPECT_FALSE(kp.OnAir()); // nothing keys the line meanwhile
    EXPECT_EQ(kp.KeyComLine(true), 0); // nothing to key, quietly
    rig.ports.add(4);
    kp.SetOnAir(false);
    EXPECT_TRUE(kp.SetOnAir(true));
    EXPECT_TRUE(kp.KeyOutOpen());
    EXPECT_TRUE(kp.OnAir());
}

TEST(KeyingPorts, MissingSecondKeyerPortShowsOneBoxAndTheKeyInputStillWorks)
{
    Rig rig;
    rig.ports.add(3);
    rig.config.serialKeyInput = 1;
    rig.config.keyInPort = 3;
    rig.config.keyOutPort = 5;
    rig.config.key2Active = 1;
    rig.config.key2Port = 9;
    TKeyingPorts &kp = rig.make();
    EXPECT_EQ(kp.OpenComPorts(), -1);
    EXPECT_EQ(rig.boxes, std::vector<std::string>{"00006"});
    EXPECT_TRUE(kp.comInThread);
    EXPECT_FALSE(kp.comInThread2);
    // Lines already on at its first read are not presses: wait for that read.
    for (int i = 0; i < 2000 && rig.ports.slot(3).reads == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    rig.ports.slot(3).inputs = vyr::kLineCts;
    for (int i = 0; i < 2000 && !rig.keyer.ditDown; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(rig.keyer.ditDown);
    kp.CloseComPorts();
    EXPECT_EQ(rig.ports.slot(3).closes, 1);
}

TEST(KeyingPorts, KeyingLineAndPttFollowTheKeyAndPttDrops400MsAfterTheLastKeyUp)
{
    Rig rig;
    rig.ports.add(4);
    rig.config.keyOutPort = 4;
    rig.config.keyOutSignal = 2; // key on DTR
    rig.config.keyOutPtt = 1;    // PTT on RTS
    TKeyingPorts &kp = rig.make();
    TBreakin breakin;
    kp.SetOnAir(true);
    // Every 10 ms the break-in timer, as the window runs it; a key change
    // at a tick's time comes just after that tick.
    auto runTo = [&](int &t, int until) {
        for (; t <= until; t += 10) {
            rig.at(t);
            if (int line = breakin.TickPtt(rig.config.keyOutPtt, kp.KeyOutOpen()))
                kp.DropPtt(line);
        }
    };
    auto key = [&](bool on) {
        on ? breakin.KeyDown() : breakin.KeyUp();
        kp.KeyComLine(on);
    };
    int t = 0;
    runTo(t, 10);
    rig.at(10);
    key(true);
    runTo(t, 70);
    rig.at(70);
    key(false);
    runTo(t, 100);
    rig.at(100);
    key(true); // a second element restarts the hang time
    runTo(t, 700); // held 600 ms: longer than the hang time
    rig.at(700);
    key(false);
    runTo(t, 1300);
    const std::vector<std::string> want = {
        "COM4 RTS 1 @10", "COM4 DTR 1 @10", "COM4 DTR 0 @70", "COM4 DTR 1 @100",
        "COM4 DTR 0 @700", "COM4 RTS 0 @1100",
    };
    EXPECT_EQ(rig.ports.log(), want);
    kp.SetOnAir(false);
    EXPECT_EQ(rig.ports.outputs(4), 0);
}

TEST(KeyingPorts, MidiInputReopensAfterClose)
{
    Rig rig;
    rig.config.midiInDevice = 1;
    TKeyingPorts &kp = rig.make();
    for (int round = 0; round < 2; ++round) {
        kp.OpenMidiIn();
        for (int i = 0; i < 2000 && !rig.midi.isOpen(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(rig.midi.isOpen());
        rig.midi.send({0x90, 60, 90});
        EXPECT_TRUE(rig.keyer.ditDown);
        kp.CloseMidiIn();
        EXPECT_FALSE(rig.midi.isOpen());
        EXPECT_FALSE(rig.keyer.ditDown); // the held note let go
    }
}
