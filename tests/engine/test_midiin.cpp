// MIDI notes as paddles, through the fake MIDI service.
#include "core/Trace.h"
#include "engine/Midiin.h"
#include "support/FakeMidi.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <thread>

using testsupport::FakeMidi;

namespace {

// Turns MIDI note messages into dit and dah paddle flags, first by feeding TMidiKeyState directly
// and then through a TMidiInThrd that opens a FakeMidi device. paddles() renders the two flags of
// a TKeyerEvent as text such as "dit/-", so one comparison checks both. The thread cases call
// Start, wait in awaitOpen where a device should open, send through the fake and end with Quit or
// WaitFor. Cases that read the trace point the global traceFile at a temporary one and put the old
// pointer back before reading the text.
std::string paddles(const TKeyerEvent &k)
{
    return std::string(k.ditDown ? "dit" : "-") + "/" + (k.dahDown ? "dah" : "-");
}

// Waits (real time) until the thread has its device open or has ended.
void awaitOpen(TMidiInThrd &t)
{
    // Gives up after 2000 sleeps of 1 ms and does not say why it returned, so callers check
    // IsOpen() themselves.
    for (int i = 0; i < 2000 && !t.IsOpen() && !t.Finished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

TEST(MidiKeys, NotesBecomePaddleCodes)
{
    struct Row {
        const char *what;
        std::vector<std::vector<unsigned char>> messages;
        const char *paddles;
    } rows[] = {
        {"middle C pressed: dit", {{0x90, 60, 64}}, "dit/-"},
        {"middle C pressed and released", {{0x90, 60, 64}, {0x80, 60, 0}}, "-/-"},
        {"C sharp pressed: dah", {{0x90, 61, 64}}, "-/dah"},
        {"note-on with velocity 0 releases", {{0x90, 61, 64}, {0x90, 61, 0}}, "-/-"},
        {"channel 2 changes nothing", {{0x91, 60, 64}, {0x91, 61, 64}}, "-/-"},
        {"controller changes nothing", {{0xB0, 60, 64}}, "-/-"},
        {"two white keys: released with the last", {{0x90, 60, 64}, {0x90, 62, 64}, {0x80, 60, 0}}, "dit/-"},
        {"both white keys released", {{0x90, 60, 64}, {0x90, 62, 64}, {0x80, 60, 0}, {0x80, 62, 0}}, "-/-"},
        {"a short message without data", {{0x90}}, "-/-"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        TKeyerEvent k;
        TMidiKeyState s(k);
        // Missing data bytes go in as 0, so {0x90} arrives as 0x90, 0, 0. Each message needs at
        // least its status byte.
        for (const auto &m : row.messages)
            s.OnMessage(m[0], m.size() > 1 ? m[1] : 0, m.size() > 2 ? m[2] : 0);
        EXPECT_EQ(paddles(k), row.paddles);
    }
}

TEST(MidiKeys, ThreadKeysThroughTheFakeAndReleasesOnLossAndClose)
{
    vyrtest::TempDir dir;
    std::filesystem::create_directories(dir.file("VyrCW"));
    TVyrTrace trace(dir.path().string(), "t.txt", false);
    TVyrTrace *saved = traceFile;
    traceFile = &trace;
    FakeMidi midi({"Keyboard"});
    TKeyerEvent k;
    {
        TMidiInThrd t(k, midi, 1, vyr::systemClock());
        t.Start();
        awaitOpen(t);
        ASSERT_TRUE(t.IsOpen());
        midi.send({0x90, 60, 100});
        EXPECT_EQ(paddles(k), "dit/-");
        // Losing the device must release the held dit, yet the next note still keys, so the key
        // state stays usable.
        midi.lose();
        EXPECT_EQ(paddles(k), "-/-");
        midi.send({0x90, 61, 100});
        EXPECT_EQ(paddles(k), "-/dah");
        // The dah is still held here, so the release checked below comes from Quit and not from a
        // note-off.
        t.Quit();
        EXPECT_FALSE(midi.isOpen());
        EXPECT_EQ(paddles(k), "-/-");
    }
    traceFile = saved;
    const std::string text = vyrtest::readFile(dir.file("VyrCW/t.txt"));
    for (const char *line : {"MIM_OPEN", "0x90 0x3C 0x64", "MIM_ERROR", "MIM_CLOSE"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(MidiKeys, NoDeviceEndsTheThreadSilently)
{
    vyrtest::TempDir dir;
    std::filesystem::create_directories(dir.file("VyrCW"));
    TVyrTrace trace(dir.path().string(), "t.txt", false);
    TVyrTrace *saved = traceFile;
    traceFile = &trace;
    struct Case {
        const char *what;
        int device;
        bool available;
    } cases[] = {{"device 0", 0, true}, {"device 3 of 1", 3, true}, {"negative", -2, true}, {"no MIDI service", 1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeMidi midi({"Keyboard"});
        midi.available = c.available;
        TKeyerEvent k;
        TMidiInThrd t(k, midi, c.device, vyr::systemClock());
        t.Start();
        // No Quit is sent: WaitFor returns only because the thread ends by itself when it has no
        // device to open.
        t.WaitFor();
        EXPECT_EQ(midi.opens, 0);
    }
    traceFile = saved;
    // The file holds only what creating it wrote: no MIDI line.
    EXPECT_EQ(vyrtest::readFile(dir.file("VyrCW/t.txt")).find_first_not_of("\r\n"), std::string::npos);
}

TEST(MidiKeys, ReopenAfterQuitFindsTheDeviceFree)
{
    FakeMidi midi({"Keyboard"});
    TKeyerEvent k;
    for (int round = 0; round < 3; ++round) {
        TMidiInThrd t(k, midi, 1, vyr::systemClock());
        t.Start();
        awaitOpen(t);
        EXPECT_TRUE(t.IsOpen());
        t.Quit();
    }
    EXPECT_EQ(midi.opens, 3);
}

TEST(MidiKeys, DeviceListSkipsUnreadableNames)
{
    std::vector<std::string> items;
    FakeMidi two({"", "Piano"});
    ListMidiInDevices(two, items);
    // Numbers count from 1 over the whole device list, so Piano keeps 2 although the first device
    // is left out.
    EXPECT_EQ(items, (std::vector<std::string>{"", "2 : Piano"}));
    FakeMidi none;
    none.available = false;
    // The vector still holds the earlier entries, so the list must be replaced, not extended.
    ListMidiInDevices(none, items);
    EXPECT_EQ(items, std::vector<std::string>{""});
}
