// The serial-port layer (on fakes and on a pseudo-terminal linked as a COM
// port) and the serial key inputs in virtual time.
#include "engine/Comin.h"
#include "engine/EngineMessages.h"
#include "engine/Serialutl.h"
#include "platform/EnvGuard.h"
#include "support/FakeSerial.h"
#include "support/ManualKeyingRecorder.h"
#include "support/ScriptClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

using testsupport::FakeSerialFactory;
using testsupport::ManualKeyingRecorder;
using testsupport::ScriptClock;

namespace {

// Collects the layer's status texts for one test.
struct StatusLog {
    // The sink captures this, so the log must stay where it was built while it is registered.
    // Texts are appended under the mutex that get() also takes, so a sink call from another thread
    // cannot disturb a copy being made.
    StatusLog()
    {
        SetComStatusSink([this](const std::string &t) {
            std::lock_guard<std::mutex> l(m);
            texts.push_back(t);
        });
    }
    // Unregister before the members go, otherwise a later status text would be written into a
    // destroyed vector.
    ~StatusLog() { SetComStatusSink(nullptr); }
    std::vector<std::string> get()
    {
        std::lock_guard<std::mutex> l(m);
        return texts;
    }
    std::mutex m;
    std::vector<std::string> texts;
};

// Installs a factory for the length of a scope and sets it back to null at the end. The factory is
// only pointed to, so declare it before the guard: it is then destroyed after the guard has let go
// of it.
struct FactoryGuard {
    explicit FactoryGuard(vyr::ISerialPortFactory *f) { SetSerialPortFactory(f); }
    ~FactoryGuard() { SetSerialPortFactory(nullptr); }
};

} // namespace

TEST(ComPortTable, NumbersKeepFixedSlots)
{
    vyrtest::EnvGuard env;
    env.unset("VYR_SERIAL_DIR");
    // The rows are the ends of each range and the numbers just outside: 1 to 4 are ttyS0 to ttyS3,
    // 5 to 20 are ttyUSB0 to ttyUSB15, 21 to 36 are ttyACM0 to ttyACM15. Number 20 gives 20 - 5 =
    // 15. Other numbers have no path.
    const std::pair<int, const char *> rows[] = {
        {1, "/dev/ttyS0"},    {4, "/dev/ttyS3"},     {5, "/dev/ttyUSB0"}, {20, "/dev/ttyUSB15"},
        {21, "/dev/ttyACM0"}, {36, "/dev/ttyACM15"}, {0, ""},             {37, ""},
        {-1, ""},
    };
    for (const auto &[n, path] : rows)
        EXPECT_EQ(vyr::ComPortPath(n), path) << n;
    // The directory variable replaces the table: 7 would otherwise fall in the USB range.
    env.set("VYR_SERIAL_DIR", "/tmp/x");
    EXPECT_EQ(vyr::ComPortPath(7), "/tmp/x/COM7");
}

TEST(SerialLayer, PseudoTerminalLinkedAsComPortOpensAndReportsItsLineErrorOnce)
{
    vyrtest::TempDir dir;
    vyrtest::EnvGuard env;
    env.set("VYR_SERIAL_DIR", dir.path().string());
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process. The slave side can be opened only after grantpt and unlockpt.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::filesystem::create_symlink(ptsname(master), dir.file("COM3"));
    StatusLog status;

    TComHandle h;
    EXPECT_EQ(OpenComPort(3, h), 0);
    ASSERT_TRUE(h);
    // A pty has no modem lines: the first failure shows, repeats do not.
    EXPECT_EQ(SetComRTS(h, 1), -1);
    EXPECT_EQ(SetComDTR(h, 0), -1);
    EXPECT_EQ(SetComRTS(h, 0), -1);
    // 25 is ENOTTY on Linux. Three failed line calls left this one text, because the layer
    // remembers that the error was already shown.
    EXPECT_EQ(status.get(), std::vector<std::string>{"Erreur 25, Inappropriate ioctl for device"});

    // Not shared: a second opener is refused.
    TComHandle second;
    // The return value is the errno of the failed open, here EBUSY, and 0 means success.
    EXPECT_EQ(OpenComPort(3, second), 16);
    EXPECT_FALSE(second);

    int flag = 0;
    // Enumeration runs Begin, then Next with first set on the first call only, then End. Next
    // gives 1 while it has a name. COM3 is listed although it is held open here.
    TComEnumSet *set = ComPortsEnumBegin(flag);
    std::string name;
    std::vector<std::string> names;
    for (bool first = true; ComPortsEnumNext(set, name, first) == 1; first = false)
        names.push_back(name);
    EXPECT_EQ(ComPortsEnumEnd(set), 1);
    EXPECT_EQ(names, std::vector<std::string>{"COM3"});

    EXPECT_EQ(CloseComPort(h), 1);
    EXPECT_FALSE(h);
    // The first close emptied the handle, so the second finds nothing to close and says so with
    // -1.
    EXPECT_EQ(CloseComPort(h), -1);
    close(master);
}

TEST(SerialLayer, AbsentPortGivesItsErrorAndNoHandle)
{
    vyrtest::TempDir dir;
    vyrtest::EnvGuard env;
    env.set("VYR_SERIAL_DIR", dir.path().string());
    StatusLog status;
    TComHandle h;
    EXPECT_EQ(OpenComPort(9, h), 2);
    EXPECT_FALSE(h);
    EXPECT_EQ(status.get(), std::vector<std::string>{"Erreur 2, No such file or directory"});
    // Line calls on no port fail quietly.
    EXPECT_EQ(SetComRTS(h, 1), -1);
    EXPECT_EQ(status.get().size(), 1u);
    // Asked to, the report names the port.
    EXPECT_EQ(OpenComPort(9, h, true), 2);
    EXPECT_EQ(status.get().back(), "COM9: Erreur 2, No such file or directory");
    EXPECT_EQ(status.get().size(), 2u);
    int flag = 0;
    TComEnumSet *set = ComPortsEnumBegin(flag);
    std::string name;
    // With no port in the directory the first Next already gives 0. A null set gives -1, so a loop
    // that tests for 1 ends in both cases.
    EXPECT_EQ(ComPortsEnumNext(set, name, true), 0);
    ComPortsEnumEnd(set);
    EXPECT_EQ(ComPortsEnumNext(nullptr, name, true), -1);
}

// ---------------------------------------------------------------- key input

namespace {

// Member order matters: the ports and the host take the clock, and the guard takes the address of
// the ports. Destruction runs backwards, so the handle goes first, while the factory and clock
// still exist.
struct InputRig {
    ScriptClock clock;
    FakeSerialFactory ports{clock};
    FactoryGuard guard{&ports};
    ManualKeyingRecorder host{clock};
    TKeyerEvent keyer;
    TComHandle handle;

    explicit InputRig(int n = 3)
    {
        // The port has to exist in the fake factory before it can be opened.
        ports.add(n);
        EXPECT_EQ(OpenComPort(n, handle), 0);
    }
    // Queues a change of the input lines at a virtual time. The bits are copied because the
    // callback runs later, inside Run(). It works on slot 3, the default n of the rig.
    void lines(double ms, int bits)
    {
        clock.at(ms, [this, bits] { ports.slot(3).inputs = bits; });
    }
};

} // namespace

TEST(SerialKeyInput, LineChangesReachThePaddleState)
{
    InputRig rig;
    TComInThrd input(rig.host, rig.handle, rig.keyer, rig.clock);
    std::vector<std::string> seen;
    // Each look comes 5 ms after a line change, which leaves the input loop time to read the lines
    // before the paddle state is noted.
    auto look = [&](double ms) {
        rig.clock.at(ms, [&] {
            seen.push_back(std::string(rig.keyer.ditDown ? "dit " : "") + (rig.keyer.dahDown ? "dah " : "") +
                           (rig.keyer.straightDown ? "straight" : ""));
        });
    };
    rig.lines(5, vyr::kLineCts);
    look(10);
    rig.lines(15, 0);
    look(20);
    rig.lines(25, vyr::kLineDsr | vyr::kLineRts);
    look(30);
    rig.lines(35, vyr::kLineRing);
    look(40);
    rig.lines(45, vyr::kLineCd);
    look(50);
    // Run() works on the test's own thread, so the end has to be queued before it is called;
    // nothing after that line runs until Terminate takes effect.
    rig.clock.at(60, [&] { input.Terminate(); });
    input.Run();
    // CTS shows as the dit paddle and DSR as the dah paddle, with RTS adding nothing. Ring and CD
    // both show as the straight key.
    EXPECT_EQ(seen, (std::vector<std::string>{"dit ", "", "dah ", "straight", "straight"}));
}

TEST(SerialKeyInput, LinesOnAtStartAreNotPresses)
{
    InputRig rig;
    // Set before the input object is built, so the line is on from the first read. Only a change
    // from that starting level counts as a press, and none follows.
    rig.ports.slot(3).inputs = vyr::kLineRing;
    TComInThrd input(rig.host, rig.handle, rig.keyer, rig.clock);
    rig.clock.at(50, [&] { input.Terminate(); });
    input.Run();
    EXPECT_FALSE(rig.keyer.straightDown);
}

TEST(SerialKeyInput, DeadPortReleasesHeldKeysReportsOnceAndBacksOff)
{
    InputRig rig;
    TComInThrd input(rig.host, rig.handle, rig.keyer, rig.clock);
    rig.lines(5, vyr::kLineCts | vyr::kLineRing);
    int readsAtFailure = 0;
    rig.clock.at(20, [&] {
        EXPECT_TRUE(rig.keyer.ditDown && rig.keyer.straightDown);
        rig.ports.slot(3).readError = EIO;
        // The count at the moment of failure is kept so that the check at the end sees the retries
        // alone.
        readsAtFailure = rig.ports.slot(3).reads;
    });
    // The failure lasts 3000 ms. Waits of 10, 20, 40 and so on up to 640 ms add up to 1270, and
    // the rest is spent in waits of 1000, so about nine reads fit, under the bound of 12.
    rig.clock.at(3020, [&] { input.Terminate(); });
    input.Run();
    EXPECT_FALSE(rig.keyer.ditDown || rig.keyer.straightDown);
    EXPECT_EQ(rig.host.texts, std::vector<std::string>{"WaitCommEvent() : Erreur 5, Input/output error"});
    // 10, 20, 40 ... 1000 ms apart, not once per millisecond.
    EXPECT_LT(rig.ports.slot(3).reads - readsAtFailure, 12);
}

TEST(SerialKeyInput, StopWakesTheThreadAtOnce)
{
    // This test uses the system clock because Start() runs a real thread, unlike the tests that
    // call Run() under the scripted clock.
    FakeSerialFactory ports(vyr::systemClock());
    FactoryGuard guard(&ports);
    ports.add(3);
    TComHandle handle;
    ASSERT_EQ(OpenComPort(3, handle), 0);
    ManualKeyingRecorder host(vyr::systemClock());
    TKeyerEvent keyer;
    auto input = std::make_unique<TComInThrd>(host, handle, keyer, vyr::systemClock());
    input->Start();
    ports.slot(3).readError = EIO; // now in its backoff waits
    // The error text is the sign that the thread has met the failure; stopping earlier would not
    // test the backoff.
    while (host.texts.empty())
        std::this_thread::yield();
    const auto t0 = std::chrono::steady_clock::now();
    input->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
}

TEST(SecondKeyer, FifoKeepsOrderAndWraps)
{
    TMyFifo f;
    int e = 0;
    EXPECT_EQ(f.Pop(e), -1);
    // Fourteen entries pass through while at most two are held, so the read and write positions
    // keep moving on. Pop gives 0 and fills e, or -1 when there is nothing.
    for (int round = 0; round < 7; ++round) {
        f.Push(1);
        f.Push(3);
        ASSERT_EQ(f.Pop(e), 0);
        EXPECT_EQ(e, 1);
        ASSERT_EQ(f.Pop(e), 0);
        EXPECT_EQ(e, 3);
        EXPECT_TRUE(f.IsEmpty());
    }
    f.Push(2);
    f.Reset();
    EXPECT_TRUE(f.IsEmpty());
}

namespace {

// The base is built first, so the handle is already open when the keyer takes it. Queue the line
// changes before run(), which adds the end and then works through virtual time until it.
struct Key2Rig : InputRig {
    TComInThrd2 keyer2{host, handle, clock, false};
    std::string run(double endMs)
    {
        clock.at(endMs, [this] { keyer2.Terminate(); });
        keyer2.Run();
        return host.rhythm();
    }
};

} // namespace

TEST(SecondKeyer, ShortCtsClosingGivesOneDitJustOverItsLength)
{
    Key2Rig rig;
    // The contact is closed for 10 ms only, yet the element is sent in full: once begun, a dit
    // does not depend on the paddle.
    rig.lines(0.5, vyr::kLineCts);
    rig.lines(10.5, 0);
    rig.run(500);
    const auto e = rig.host.edgesCopy();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_GT(e[1].ms - e[0].ms, 60);
    EXPECT_LE(e[1].ms - e[0].ms, 62);
    const auto posts = rig.host.postsCopy();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].msg, UM_PLG_KEY2_DIT);
    EXPECT_EQ(posts[0].wParam, static_cast<int>(e[0].ms)); // the element's start [ms]
}

TEST(SecondKeyer, BothPaddlesHeldAlternateDitAndDah)
{
    Key2Rig rig;
    rig.lines(0.5, vyr::kLineCts | vyr::kLineDsr);
    // Three elements with two spaces take about 61 + 61 + 181 + 61 + 61 = 425 ms, so the release
    // at 700 comes well after the six edges examined. Even indexes are key down, odd ones key up.
    rig.lines(700, 0);
    rig.run(1500);
    const auto e = rig.host.edgesCopy();
    ASSERT_GE(e.size(), 6u);
    const double lengths[3] = {e[1].ms - e[0].ms, e[3].ms - e[2].ms, e[5].ms - e[4].ms};
    EXPECT_NEAR(lengths[0], 61, 1.5);  // dit
    EXPECT_NEAR(lengths[1], 181, 1.5); // dah
    EXPECT_NEAR(lengths[2], 61, 1.5);  // dit
    EXPECT_NEAR(e[2].ms - e[1].ms, 61, 1.5); // space
}

TEST(SecondKeyer, StraightModeFollowsAnyLineAndReleasesFiveMsLate)
{
    Key2Rig rig;
    rig.host.key2Straight = true;
    rig.lines(10, vyr::kLineDsr);
    rig.lines(310, 0);
    rig.run(600);
    const auto e = rig.host.edgesCopy();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_NEAR(e[0].ms, 10, 1.5);
    // The release at 310 shows at 315, so a press of 300 ms is sent as about 305. No dit or dah
    // message is posted in this mode.
    EXPECT_NEAR(e[1].ms, 315, 1.5);
    EXPECT_TRUE(rig.host.postsCopy().empty());
}

TEST(SecondKeyer, StopsSendingOnlyWhileSomethingIsSent)
{
    for (bool sending : {false, true}) {
        SCOPED_TRACE(sending);
        Key2Rig rig;
        // Idle means nothing is being sent. The same short press is made in both passes, and only
        // the busy host gets a stop request, exactly one.
        rig.host.idle = !sending;
        rig.host.stopPlayWhenKey = true;
        rig.lines(1, vyr::kLineCts);
        rig.lines(5, 0);
        rig.run(300);
        EXPECT_EQ(rig.host.stops.size(), sending ? 1u : 0u);
    }
}

TEST(SecondKeyer, LostPortAndEndingReleaseAHeldKey)
{
    {
        SCOPED_TRACE("port fails while the straight key is held");
        Key2Rig rig;
        rig.host.key2Straight = true;
        rig.lines(10, vyr::kLineCts);
        // The CTS bit stays on in the fake, so the key-up edge can come only from the handling of
        // the lost port.
        rig.clock.at(100, [&] { rig.ports.slot(3).readError = EIO; });
        rig.run(400);
        const auto e = rig.host.edgesCopy();
        ASSERT_EQ(e.size(), 2u);
        EXPECT_LE(e[1].ms, 100 + TComInThrd2::kLostAfterMs + 10);
    }
    {
        SCOPED_TRACE("thread ends while the straight key is held");
        Key2Rig rig;
        rig.host.key2Straight = true;
        rig.lines(10, vyr::kLineCts);
        // The contact is still closed at 100 ms, so the second edge has to come from the ending of
        // Run() itself. Without it the key would stay down after the keyer is gone.
        rig.run(100);
        const auto e = rig.host.edgesCopy();
        ASSERT_EQ(e.size(), 2u);
        EXPECT_FALSE(e[1].on);
    }
}
