/*
 * Checks the MIDI side of the generator from number encoding to playback. TMidiWriter gathers
 * rests and notes between MidiOpenFile and MidiCloseFile, and the named file is replaced only by a
 * close that succeeds; a second writer cannot open while the first still has its file open.
 * TMidiReader turns the bytes back into steps of a flag and a time, and MidiPlayFile hands such
 * steps to a callback, with the waiting replaced here by counters so that no test sleeps. The last
 * tests drive the writer from the keyer and compare the result with the keyer's own events.
 */
#include "engine/KeyerTestSupport.h"
#include "support/TempDir.h"
#include "training/Midifile.h"

#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using vyrtest::folderListing;
using vyrtest::readFile;
using vyrtest::TempDir;
using vyrtest::writeFile;

std::string Hex(const std::string &bytes)
{
    static const char *digits = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps c >> 4 within 0 to 15; a negative char would index before the
    // digits.
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string VarLen(std::uint32_t v)
{
    std::string out;
    MidiWriteVarLen(out, v);
    return out;
}

TEST(MidiVarLen, WritesAndReadsTheFormatsRows)
{
    struct Row {
        const char *what;
        std::uint32_t value;
        const char *bytes;
    } rows[] = {
        {"rest of 0", 0, "00"},
        {"60 ms dot", 60, "3C"},
        {"largest one byte", 127, "7F"},
        {"200 ms mark", 200, "81 48"},
        {"420 ms rest", 420, "83 24"},
        {"largest value", kMidiMaxVarLen, "FF FF FF 7F"},
        {"beyond the range is held", 0xFFFFFFFFu, "FF FF FF 7F"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const std::string bytes = VarLen(r.value);
        EXPECT_EQ(Hex(bytes), r.bytes);
        auto *p = reinterpret_cast<const std::uint8_t *>(bytes.data());
        // Starts at 1 so that the row for 0 proves the value was really stored.
        std::uint32_t back = 1;
        ASSERT_TRUE(MidiReadVarLen(p, p + bytes.size(), back));
        EXPECT_EQ(back, std::min(r.value, kMidiMaxVarLen));
    }
}

TEST(MidiVarLen, ReadingStopsAtTheEndAndAfterFourBytes)
{
    // The top bit promises a second byte that is not there, so the read must fail.
    const std::uint8_t cut[] = {0x81};
    const std::uint8_t *p = cut;
    std::uint32_t v = 0;
    EXPECT_FALSE(MidiReadVarLen(p, cut + 1, v));
    const std::uint8_t endless[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    p = endless;
    // The fourth byte still has its top bit set, but a quantity ends after four bytes at most; p
    // must stop there and not run on through the rest.
    EXPECT_TRUE(MidiReadVarLen(p, endless + 6, v));
    EXPECT_EQ(p, endless + 4);
}

class MidiFileTest : public ::testing::Test {
protected:
    TempDir tmp;
    std::vector<std::string> reports;
    TMidiReport report = [this](const std::string &t) { reports.push_back(t); };
};

TEST_F(MidiFileTest, FileHoldsTheHeaderTheOpeningEventsAndOneNotePerMark)
{
    TMidiWriter w(report);
    ASSERT_EQ(w.MidiOpenFile(tmp.file("rec.txt"), 79), 0);
    EXPECT_EQ(w.FileName(), tmp.file("rec.mid"));
    // Rests add up until the next note: 400 + 20 becomes a single delta time of 420, the 83 24
    // expected below.
    w.MidiAddRest(400);
    w.MidiAddRest(20);
    ASSERT_EQ(w.MidiWriteNote(60), 0);
    ASSERT_EQ(w.MidiWriteNote(200), 0);
    ASSERT_EQ(w.MidiCloseFile(), 0);
    const std::string bytes = readFile(tmp.file("rec.mid"));
    const std::string start = MidiFileStart(79);
    // 14 bytes of file header and 8 of track header. The track length, the last four bytes, is
    // still zero here and is filled in for the finished file.
    EXPECT_EQ(Hex(start.substr(0, 22)), "4D 54 68 64 00 00 00 06 00 01 00 01 00 60 4D 54 72 6B 00 00 00 00");
    // The opening events all have delta time 0. With 0x60 = 96 ticks to the quarter note and a
    // tempo of 01 7D 18 = 97,560 microseconds, a tick lasts about 1.016 ms, which is why
    // milliseconds can be written directly as ticks.
    EXPECT_EQ(Hex(start.substr(22)), Hex(std::string("\x00\xFF\x02\x0F", 4) + kMidiCopyright) + " " +
                                         "00 FF 03 07 43 57 20 73 6F 6E 67 "
                                         "00 FF 04 0B 44 45 44 75 64 6F 64 65 76 61 76 "
                                         "00 FF 58 04 04 02 12 08 "
                                         "00 FF 51 03 01 7D 18 "
                                         "00 C0 4F");
    // Each note takes 9 bytes, two 4-byte events less their shared saving plus one extra delta
    // byte: 5 + 4 for the first and 4 + 5 for the second. The end of track takes the last 4.
    ASSERT_EQ(bytes.size(), start.size() + 9 + 9 + 4);
    EXPECT_EQ(Hex(bytes.substr(start.size())),
              "83 24 90 50 7F 3C 80 50 7F 00 90 50 7F 81 48 80 50 7F 00 FF 2F 00");
    const std::uint32_t length = (std::uint8_t(bytes[18]) << 24) | (std::uint8_t(bytes[19]) << 16) |
                                 (std::uint8_t(bytes[20]) << 8) | std::uint8_t(bytes[21]);
    // The length is stored highest byte first and counts what follows the two headers.
    EXPECT_EQ(length, bytes.size() - 22);
    EXPECT_TRUE(reports.empty());
}

TEST_F(MidiFileTest, ProgramNumberStaysADataByte)
{
    // Values are clamped to 0 to 127, not masked: 128 gives 0x7F, where a mask would give 0. A
    // byte with its top bit set would be read as a status byte.
    for (auto [instrument, byte] : {std::pair{128, 0x7F}, {0, 0}, {-5, 0}, {127, 0x7F}}) {
        const std::string start = MidiFileStart(instrument);
        EXPECT_EQ(std::uint8_t(start.back()), byte) << instrument;
    }
}

TEST_F(MidiFileTest, LongRestsAreHeldToTheLargestQuantity)
{
    TMidiWriter w(report);
    ASSERT_EQ(w.MidiOpenFile(tmp.file("long"), 79), 0);
    // Together 1,000,000,000 ms, well above the 268,435,455 that four bytes can hold; the delta
    // time is held to that limit, and the negative rest after it changes nothing.
    for (int i = 0; i < 10; ++i)
        w.MidiAddRest(100'000'000);
    w.MidiAddRest(-50);
    ASSERT_EQ(w.MidiWriteNote(60), 0);
    ASSERT_EQ(w.MidiCloseFile(), 0);
    const std::string bytes = readFile(tmp.file("long.mid"));
    EXPECT_EQ(Hex(bytes.substr(MidiFileStart(79).size(), 4)), "FF FF FF 7F");
}

TEST_F(MidiFileTest, ExtensionIsChangedOnTheFileNameOnly)
{
    // The dot in the folder name is the trap: cutting at the last dot of the whole path would give
    // j.mid.
    std::filesystem::create_directories(tmp.path() / "j.doe");
    TMidiWriter w(report);
    ASSERT_EQ(w.MidiOpenFile(tmp.file("j.doe/test"), 79), 0);
    EXPECT_EQ(w.FileName(), tmp.file("j.doe/test.mid"));
    w.MidiCloseFile();
    EXPECT_TRUE(std::filesystem::exists(tmp.file("j.doe/test.mid")));
}

TEST_F(MidiFileTest, FailuresAreReportedAndLeaveNoBrokenFile)
{
    // A folder that does not exist, a name too long, a second open file.
    TMidiWriter a(report);
    EXPECT_EQ(a.MidiOpenFile(tmp.file("none/x"), 79), -1);
    EXPECT_EQ(reports.back(), "Ouverture du fichier (" + tmp.file("none/x.mid") + ") impossible. Abandon\n");
    // 300 characters exceed the 255 bytes that the usual Linux file systems allow for a name.
    EXPECT_EQ(a.MidiOpenFile(tmp.file(std::string(300, 'a')), 79), -1);
    ASSERT_EQ(a.MidiOpenFile(tmp.file("first"), 79), 0);
    TMidiWriter b(report);
    // Refused because a still has its file open, and refused before anything is created; after a
    // closes, the same call succeeds.
    EXPECT_EQ(b.MidiOpenFile(tmp.file("second"), 79), -1);
    EXPECT_FALSE(std::filesystem::exists(tmp.file("second.mid")));
    EXPECT_EQ(a.MidiCloseFile(), 0);
    EXPECT_EQ(b.MidiOpenFile(tmp.file("second"), 79), 0);
    EXPECT_EQ(b.MidiWriteNote(60), 0);
    EXPECT_EQ(b.MidiCloseFile(), 0);
    EXPECT_EQ(a.MidiWriteNote(60), -1); // closed
}

// A write the disk refuses (a file size limit here, refused as a full disk
// refuses it) fails and leaves the file it was to replace as it was: no
// half file, no scratch file beside it. The limit is set in a child.
TEST_F(MidiFileTest, AWriteTheDiskRefusesLeavesTheOldFileAsItWas)
{
    const std::string path = tmp.file("lesson.mid");
    const std::string old = MidiFileStart(3) + std::string("\x83\x24\x90\x50\x7F\x3C\x80\x50\x7F", 9);
    // Program 3 instead of 79 makes the old contents differ from what the child tries to write, so
    // a replacement could not go unnoticed.
    writeFile(path, old);
    // The limit applies to the whole process, so it is set in a child and the test run itself
    // keeps its own.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Writing past the limit raises SIGXFSZ, which would kill the child; once ignored, the
        // write fails with EFBIG instead, the error whose text is "File too large".
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small{};
        getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = 32;
        if (setrlimit(RLIMIT_FSIZE, &small) != 0)
            _exit(10);
        // An empty scratch file still fits: the refusal comes at the close.
        TMidiWriter w;
        if (w.MidiOpenFile(path, 79) != 0)
            _exit(11);
        w.MidiAddRest(420);
        w.MidiWriteNote(60);
        if (w.MidiCloseFile() != -1)
            _exit(12);
        // _exit skips destructors and exit handlers, so the child does not delete the temporary
        // folder it shares with the parent. Its code tells which step went wrong.
        _exit(w.Error() == "File too large" ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(folderListing(tmp.path()).size(), 1u) << "nothing beside it";
}

// A conversion that never reaches its end (an error thrown half way) has
// no file to give: the old one stays.
TEST_F(MidiFileTest, AFileNeverClosedLeavesTheOldOne)
{
    const std::string path = tmp.file("lesson.mid");
    writeFile(path, "old");
    {
        TMidiWriter w(report);
        ASSERT_EQ(w.MidiOpenFile(path, 79), 0);
        ASSERT_EQ(w.MidiWriteNote(60), 0);
    }
    // The writer went out of scope without a close, so its destructor must drop the new data and
    // leave no scratch file.
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(folderListing(tmp.path()).size(), 1u);
    EXPECT_TRUE(reports.empty());
}

// Collects what the player reports and adds up time instead of waiting. The functions made by
// Player() hold this object's address, so it must stay in place for as long as the player is used.
struct Recorded {
    std::vector<TMidiStep> steps;
    std::int64_t virtualMs = 0;
    TMidiPlayer Player()
    {
        TMidiPlayer p;
        p.callback = [this](int flag, int ms) {
            steps.push_back({flag, std::uint32_t(ms)});
            virtualMs += ms;
            // Any recognisable value will do; the player test expects it back as the result of
            // MidiPlayFile.
            return 7;
        };
        p.waitPump = [this](int ms) { virtualMs += ms; };
        return p;
    }
};

TEST_F(MidiFileTest, PlayerCallsOncePerNoteOnAndNoteOffInFileOrder)
{
    TMidiWriter w(report);
    ASSERT_EQ(w.MidiOpenFile(tmp.file("p"), 79), 0);
    w.MidiAddRest(180);
    w.MidiWriteNote(60);
    w.MidiAddRest(60);
    w.MidiWriteNote(180);
    ASSERT_EQ(w.MidiCloseFile(), 0);

    Recorded rec;
    TMidiPlayback state;
    state.playing = true;
    TMidiPlayer player = rec.Player();
    player.report = report;
    EXPECT_EQ(MidiPlayFile(tmp.file("p.mid"), state, player), 7);
    ASSERT_EQ(rec.steps.size(), 4u);
    // The flag tells what the elapsed time was: the time before a note-on is silence (0), the time
    // before a note-off is tone (1).
    const TMidiStep want[] = {{0, 180}, {1, 60}, {0, 60}, {1, 180}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rec.steps[i].flag, want[i].flag) << i;
        EXPECT_EQ(rec.steps[i].ms, want[i].ms) << i;
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(MidiFileTest, PlayerRefusesShortFilesAndPlaysNothingOfAnEmptyTrack)
{
    Recorded rec;
    TMidiPlayback state;
    state.playing = true;
    TMidiPlayer player = rec.Player();
    player.report = report;
    vyrtest::writeFile(tmp.file("short.mid"), std::string(10, 'x'));
    EXPECT_EQ(MidiPlayFile(tmp.file("short.mid"), state, player), 0);
    EXPECT_EQ(MidiPlayFile(tmp.file("absent.mid"), state, player), 0);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], "Lecture midi impossible. Abandon");
    // Both headers and no events: long enough to be accepted, with nothing to play.
    vyrtest::writeFile(tmp.file("bare.mid"), MidiFileStart(79).substr(0, 22));
    EXPECT_EQ(MidiPlayFile(tmp.file("bare.mid"), state, player), 0);
    EXPECT_TRUE(rec.steps.empty());
}

TEST_F(MidiFileTest, PauseHoldsBetweenEventsAndStopEndsALongWait)
{
    std::string file = MidiFileStart(79);
    // Each note is a 100 ms rest followed by a tone of the largest length the format can express.
    for (int i = 0; i < 3; ++i)
        file += VarLen(100) + "\x90\x50\x7F" + VarLen(kMidiMaxVarLen) + "\x80\x50\x7F";
    vyrtest::writeFile(tmp.file("odd.mid"), file);

    TMidiPlayback state;
    state.playing = true;
    std::vector<TMidiStep> steps;
    std::int64_t waitedMs = 0;
    int pausedWaits = 0;
    TMidiPlayer player;
    player.waitPump = [&](int ms) {
        waitedMs += ms;
        // Pausing must keep calling the pump, since that is the only place where the pause can
        // end.
        if (state.paused && ++pausedWaits == 5)
            state.paused = false; // the second click on Pause
        // Stop during the first long tone.
        if (waitedMs > 100 + 30000)
            state.playing = false;
    };
    player.callback = [&](int flag, int ms) {
        steps.push_back({flag, std::uint32_t(ms)});
        if (steps.size() == 1)
            state.paused = true;
        // Waiting in slices through the same pump lets a stop take effect in the middle of a tone.
        MidiWait(state, ms, player.waitPump);
        return 0;
    };
    MidiPlayFile(tmp.file("odd.mid"), state, player);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(pausedWaits, 5);
    EXPECT_EQ(steps[1].ms, kMidiMaxWaitMs); // the odd 74-hour tone is held to a minute
    // 100 ms for the first rest, 500 for five waits in the pause, and 30,100 for the tone up to
    // the stop with one slice to spare.
    EXPECT_LT(waitedMs, 100 + 500 + 30100);
}

TEST(MidiReader, OddBytesNeverReadBeyondTheData)
{
    // Cut after a status, inside a meta length and inside a program change.
    const std::string cases[] = {
        MidiFileStart(79) + "\x00\x90",
        MidiFileStart(79) + std::string("\x00\xFF\x01\x85", 4),
        MidiFileStart(79) + "\x00\xC3",
        MidiFileStart(79) + std::string("\x00\xFF\x01\x7F", 4) + "abc",
        std::string(22, '\0') + std::string(8, '\xF0'),
    };
    for (const std::string &c : cases) {
        TMidiReader r(c);
        TMidiStep step{};
        int count = 0;
        // Ends only if Next gives up on data it cannot finish; a reader that stood still would
        // hang here.
        while (r.Next(step))
            ++count;
        EXPECT_LE(count, 1);
    }
}

TEST(MidiKeyer, TextBecomesOneNotePerElementWithItsGapsAsRests)
{
    TempDir tmp;
    keyertest::Context c("PARIS", 20);
    TMidiWriter w;
    ASSERT_EQ(w.MidiOpenFile(tmp.file("paris"), 79), 0);
    int events = 0;
    TCWKeyerMidi keyer(&c.ctx, w, [&] { ++events; });
    keyer.Play();
    ASSERT_EQ(w.MidiCloseFile(), 0);

    const std::string bytes = readFile(tmp.file("paris.mid"));
    TMidiReader r(bytes);
    TMidiStep step{};
    std::int64_t total = 0;
    int tones = 0, elements = 0;
    for (TCWEvent *e = keyer.GetEvents(); e; e = e->next)
        elements += e->kind == ceDit || e->kind == ceDah;
    while (r.Next(step)) {
        total += step.ms;
        // The flag is 1 for a tone and 0 for a space, so the sum counts the tones.
        tones += step.flag;
    }
    EXPECT_EQ(tones, elements);
    EXPECT_EQ(tones, 14); // .--. .- .-. .. ...
    // No time may get lost between keyer and file: rests and tones together last as long as the
    // keyer ran.
    EXPECT_EQ(total, keyer.runningMs);
    EXPECT_GT(events, 0);
}

// The bytes of a conversion, pinned by size and checksum: however the
// writer reaches the disk, a given text gives exactly these.
TEST(MidiKeyer, AConversionWritesTheSameBytes)
{
    TempDir tmp;
    keyertest::Context c("CQ CQ DE Q0AAA = PARIS 73 ? <SK>", 25);
    // Gaps set by hand bring the spacing between characters and words into the pinned bytes too.
    c.ctx.charGap = 5;
    c.ctx.wordGap = 9;
    TMidiWriter w;
    ASSERT_EQ(w.MidiOpenFile(tmp.file("pinned"), 79), 0);
    TCWKeyerMidi keyer(&c.ctx, w);
    keyer.Play();
    ASSERT_EQ(w.MidiCloseFile(), 0);
    const std::string bytes = readFile(tmp.file("pinned.mid"));
    std::uint64_t h = 14695981039346656037ull; // FNV-1a
    for (unsigned char b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    // Size and hash are compared as one text, so a failure shows both new values. An intended
    // change to the written bytes needs this text updated.
    char fingerprint[64];
    std::snprintf(fingerprint, sizeof fingerprint, "%zu %016" PRIx64, bytes.size(), h);
    EXPECT_STREQ(fingerprint, "797 e458d79ba729d02e");
}

} // namespace
