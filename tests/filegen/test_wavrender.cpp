/*
 * Checks the WAV render from the planning of parts down to the bytes on disk. The estimate turns a
 * duration and the cutting options into a part count and length, the render walks the keyer's
 * events with those values, and the part file gathers pieces into blocks and fixes the header when
 * closed. The render tests share a fixture whose Render call leaves the keyer and the file list
 * behind, so that a test can compute the expected audio from the very events that were rendered.
 * Results are 0 for success, -2 for a cancel and -3 for a refused or failed write.
 */
#include "FileGenSupport.h"
#include "engine/KeyerTestSupport.h"
#include "support/TempDir.h"
#include "training/Wavrender.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

using namespace filegentest;
using vyrtest::readFile;
using vyrtest::TempDir;
namespace fs = std::filesystem;

// Reads a little-endian number: the bytes E8 03 00 00 give 1000. The uint8_t casts prevent sign
// extension, and the top byte is widened before its shift because a value of 0x80 or more would
// not fit in an int.
std::uint32_t U32(const std::string &b, std::size_t at)
{
    return std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8) | (std::uint8_t(b[at + 2]) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 3])) << 24);
}

// The header's sizes describe the data in the file.
void ExpectWholeWav(const std::string &path, int rate = 48000)
{
    SCOPED_TRACE(path);
    const std::string b = readFile(path);
    // Guards the fixed offsets read below. A failed ASSERT leaves only this helper, so the calling
    // test goes on.
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own 8 leading bytes, the data size at offset 40 the whole
    // 44-byte header; a part that was not closed properly fails here.
    EXPECT_EQ(U32(b, 4), b.size() - 8);
    EXPECT_EQ(U32(b, 40), b.size() - 44);
    EXPECT_EQ(U32(b, 24), std::uint32_t(rate));
    EXPECT_EQ(std::uint8_t(b[22]), 1); // mono
    EXPECT_EQ(std::uint8_t(b[34]), 16);
}

std::uint64_t DataBytes(const std::string &path)
{
    // Holds only for an existing file with a complete header: file_size throws when the file is
    // missing, and fewer than 44 bytes would wrap around to a huge number.
    return fs::file_size(path) - 44;
}

// The audio a list of events writes, in bytes of 48 kHz 16-bit mono.
std::uint64_t ExpectedBytes(TCWKeyer &k, int rate = 48000)
{
    std::uint64_t total = 0;
    // Rounding is done per event, not on the total, because the render pads each one to a whole
    // sample: 60 ms at 11025 Hz is 1323 bytes, counted as 1324. Marks such as positions and macro
    // limits carry no audio, and neither lead silence nor spoken letters are counted.
    for (TCWEvent *e = k.GetEvents(); e; e = e->next)
        if (e->kind == ceDit || e->kind == ceDah || e->kind == ceSilence)
            total += (std::uint64_t(e->value) * rate * 2 / 1000 + 1) / 2 * 2;
    return total;
}

// Holds one temporary folder, host and wait window per test. These persist across several Render
// calls in a test, so messages and questions pile up unless the test clears them, while context,
// keyer and file list are replaced each time.
class WavRenderTest : public ::testing::Test {
protected:
    int Render(const std::string &text, TWavRenderOptions o, int wpm = 20)
    {
        ctx = std::make_unique<keyertest::Context>(text, wpm);
        // The macro has to be defined before the keyer is built on this context.
        ctx->macro("callsign", "F4XYZ");
        keyer = std::make_unique<TCWKeyerWav>(&ctx->ctx);
        TWavRender render(host, &wait, o);
        const int r = render.Run(*keyer);
        // Copied out because the render object ends with this call.
        files = render.Files();
        return r;
    }
    TWavRenderOptions Options(const std::string &name = "B.wav")
    {
        TWavRenderOptions o;
        o.fileName = tmp.file(name);
        // At 48 kHz, 16-bit mono, a millisecond is 96 bytes; the literal byte counts in the tests
        // rest on this.
        o.sampleRate = 48000;
        o.toneHz = 700;
        return o;
    }
    // Text of about sec seconds at 20 wpm, with a macro and a speed change.
    static std::string LongText(int sec)
    {
        std::string t = "CQ %CALLSIGN \\speed(30)VVV \\speed(20)";
        while (t.size() < std::size_t(sec) * 2)
            t += "PARIS ";
        return t;
    }

    TempDir tmp;
    FakeHost host;
    FakeWait wait;
    // Declared before keyer, which was given a pointer into it: members are destroyed in reverse
    // order, so the keyer goes first.
    std::unique_ptr<keyertest::Context> ctx;
    std::unique_ptr<TCWKeyerWav> keyer;
    std::vector<std::string> files;
};

// Cutting by minutes sets a longest part and then evens the parts out: 750 s in 5-minute parts
// needs 3 files, and each gets 750 / 3 = 250 s, shown as 4'10''. Cutting by count divides
// directly, dropping fractions: 150 s in 4 parts gives 37 s.
TEST(WavEstimate, RowsOfTheGenerator)
{
    struct Row {
        const char *what;
        std::int64_t ms;
        bool cutFile;
        int minutes;
        bool cutEqual;
        int count;
        unsigned files;
        // A null text here or in sizeText means that the row does not check it.
        const char *partText;
        const char *sizeText;
        bool tooLarge;
    } rows[] = {
        {"750 s in 5-minute parts", 750'400, true, 5, false, 0, 3, "00:04'10''", nullptr, false},
        {"one hour at 48 kHz", 3'600'000, false, 0, false, 0, 1, "01:00'00''", "329.604 Mb", false},
        {"under a second", 999, false, 0, false, 0, 1, "00:00'00''", "0.0 Mb", false},
        {"0 minutes is one minute", 150'000, true, 0, false, 0, 3, "00:00'50''", nullptr, false},
        {"a negative count is one part", 150'000, false, 0, true, -4, 1, "00:02'30''", nullptr, false},
        {"equal parts", 150'000, false, 0, true, 4, 4, "00:00'37''", nullptr, false},
        {"a part too large for a header", 44'740'000, false, 0, false, 0, 1, nullptr, nullptr, true},
        {"two parts of it fit", 44'740'000, false, 0, true, 2, 2, nullptr, nullptr, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const TWavEstimate e = EstimateWav(r.ms, 48000, r.cutFile, r.minutes, r.cutEqual, r.count, false);
        EXPECT_EQ(e.fileCount, r.files);
        if (r.partText) {
            EXPECT_EQ(e.partDurationText, r.partText);
        }
        if (r.sizeText) {
            EXPECT_EQ(e.totalSizeText, r.sizeText);
        }
        EXPECT_EQ(e.partTooLarge, r.tooLarge);
        // The part length handed to the render is in whole seconds, so the four equal parts use
        // 37000 ms, not 37500.
        EXPECT_EQ(e.partMs, e.partSeconds * 1000);
    }
    // One hour is 3600 s * 96000 bytes. The size limit follows the same sum: 44'740'000 ms would
    // need 4'295'040'000 bytes, more than one header can state.
    EXPECT_EQ(EstimateWav(3'600'000, 48000, false, 0, false, 0, false).totalBytes, 345'600'000);
    EXPECT_EQ(CutMinutesValue("0"), 1);
    // Text that is no number falls back to 2 minutes, while numbers out of range are pulled to the
    // nearest limit, 1 or 1000.
    EXPECT_EQ(CutMinutesValue("x"), 2);
    EXPECT_EQ(CutMinutesValue("5000"), 1000);
    EXPECT_EQ(CutCountValue("-3"), 1);
    EXPECT_EQ(CutCountValue(""), 1);
}

TEST(WavPartFile, DataStopsExactlyAtTheLargestSizeAHeaderHolds)
{
    // /dev/null takes the bytes; the counter stands where 4 GiB would be.
    TWavPartFile part;
    ASSERT_TRUE(part.Open("/dev/null", 48000));
    // The limit comes from the RIFF size, a 32-bit field that counts 36 header bytes besides the
    // data: 4294967259 + 36 = 4294967295. Starting 4 bytes below it lets one small write land
    // exactly on it.
    part.dataBytes = kMaxWavDataBytes - 4;
    const char samples[4] = {};
    EXPECT_TRUE(part.HasRoom(4));
    EXPECT_FALSE(part.HasRoom(5));
    EXPECT_TRUE(part.Write(samples, 4));
    EXPECT_EQ(part.dataBytes, 4294967259u);
    // A refused write must leave the counter alone, or the header written by Close would promise
    // data that is not there.
    EXPECT_FALSE(part.Write(samples, 2));
    EXPECT_FALSE(part.WriteSilence(1));
    EXPECT_EQ(part.dataBytes, 4294967259u);
    EXPECT_TRUE(part.Close()); // the header can say 4294967259
}

TEST(WavPartFile, PiecesReachTheFileWholeAndInOrderHoweverTheyMeetTheBlocks)
{
    // Each step: 'c' a copied write, 'k' a kept write, 's' a silence of n ms
    // (96 bytes a millisecond at 48 kHz); n bytes of a running pattern.
    struct Step {
        char kind;
        std::size_t n;
    };
    struct Row {
        const char *what;
        std::vector<Step> steps;
        int repeat;
    } rows[] = {
        {"nothing but the header", {}, 0},
        {"pieces that straddle the block boundaries",
         {{'k', 5760}, {'s', 60}, {'c', 17280}, {'s', 180}},
         120},
        {"more tiny pieces than one write takes", {{'c', 2}, {'k', 4}}, 1500},
        {"one piece of several blocks", {{'c', 3 * kWavWriteBlockBytes + 7}}, 1},
        {"a silence longer than the zero block", {{'k', 10}, {'s', 2000}, {'k', 10}}, 1},
        {"a piece that ends exactly on a boundary", {{'k', kWavWriteBlockBytes - 44}, {'c', 6}}, 1},
    };
    std::string pattern(3 * kWavWriteBlockBytes + 8, '\0');
    // The byte i * 7 alone would repeat every 256 bytes; the slowly growing i / 251 breaks that
    // cycle, so a piece put 256 bytes off is noticed.
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<char>(i * 7 + i / 251);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        TempDir tmp;
        const std::string path = tmp.file("p.wav");
        std::string expected;
        {
            TWavPartFile part;
            ASSERT_TRUE(part.Open(path, 48000));
            std::size_t at = 0;
            for (int i = 0; i < r.repeat; ++i) {
                for (const Step &s : r.steps) {
                    if (s.kind == 's') {
                        // Silence does not move the pattern position, since its bytes are zeros
                        // and not taken from the pattern.
                        ASSERT_TRUE(part.WriteSilence(int(s.n)));
                        expected.append(s.n * 96, '\0');
                        continue;
                    }
                    // Starts the pattern over when the rest of it is too short for this step.
                    at = at + s.n <= pattern.size() ? at : 0;
                    // A copied write's source changes at once; a kept one's stays.
                    std::string source = pattern.substr(at, s.n);
                    // Write has to be done with the caller's buffer on return, so source is
                    // overwritten right after. WriteKept may go on pointing at its bytes, so
                    // pattern is declared outside the loop and outlives each part.
                    ASSERT_TRUE(s.kind == 'c' ? part.Write(source.data(), s.n)
                                              : part.WriteKept(pattern.data() + at, s.n));
                    source.assign(s.n, 'x');
                    expected += pattern.substr(at, s.n);
                    at += s.n;
                }
            }
            EXPECT_EQ(part.dataBytes, expected.size());
            ASSERT_TRUE(part.Close());
        }
        const std::string b = readFile(path);
        ASSERT_EQ(b.size(), 44 + expected.size());
        EXPECT_EQ(U32(b, 40), expected.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
        EXPECT_TRUE(b.compare(44, std::string::npos, expected) == 0);
    }
}

TEST(WavPartFile, LeftOpenItsDataStillReachesTheFile)
{
    TempDir tmp;
    const std::string path = tmp.file("p.wav");
    {
        // Goes out of scope without Close, which leaves the flushing to the destructor.
        TWavPartFile part;
        ASSERT_TRUE(part.Open(path, 48000));
        ASSERT_TRUE(part.Write("abcd", 4));
    }
    const std::string b = readFile(path);
    ASSERT_EQ(b.size(), 48u);
    EXPECT_EQ(b.substr(44), "abcd");
    EXPECT_EQ(U32(b, 40), 1000u); // the provisional size: only Close fixes it
}

TEST_F(WavRenderTest, OnePartHoldsEveryElementAndGap)
{
    ASSERT_EQ(Render("PARIS", Options("B.wav")), 0);
    ASSERT_EQ(files, std::vector<std::string>{tmp.file("B_001.wav")});
    ExpectWholeWav(files[0]);
    EXPECT_EQ(DataBytes(files[0]), ExpectedBytes(*keyer));
    EXPECT_TRUE(host.shown.empty());
    EXPECT_EQ(wait.position, 5); // one step per character
}

TEST_F(WavRenderTest, LeadSilenceComesBeforeEachPart)
{
    TWavRenderOptions o = Options();
    o.leadSilence = true;
    ASSERT_EQ(Render("E", o), 0);
    const std::string b = readFile(files.at(0));
    // Lead silence is added by the render and is no keyer event, so it is counted separately.
    EXPECT_EQ(b.size() - 44, 19200 + ExpectedBytes(*keyer));
    // 200 ms, then the letter gap: 19200 + 17280 zero bytes before the dit.
    EXPECT_EQ(b.find_first_not_of('\0', 44), 44u + 19200 + 17280);
}

// Repeats the splitting rule on a separately compiled copy of the text and compares it with what
// the render did.
TEST_F(WavRenderTest, FiveMinutePartsBreakAtTheFirstCharacterBoundaryAfterTheirShare)
{
    const std::string text = LongText(760);
    keyertest::Context probe(text, 20);
    probe.macro("callsign", "F4XYZ");
    TCWKeyer compiled(&probe.ctx);
    const TWavEstimate e = EstimateWav(compiled.runningMs, 48000, true, 5, false, 0, false);
    ASSERT_EQ(e.fileCount, 3u);
    // Where the first part must end: the first whole character after its share.
    std::int64_t ms = 0;
    int depth = 0, firstCut = -1;
    for (TCWEvent *ev = compiled.GetEvents(); ev && firstCut < 0; ev = ev->next) {
        if (ev->kind == ceDit || ev->kind == ceDah || ev->kind == ceSilence)
            ms += ev->value;
        // Positions inside a macro do not count as places to cut, so the nesting depth has to be
        // back at 0.
        depth += ev->kind == ceMacroBegin ? 1 : ev->kind == ceMacroEnd ? -1 : 0;
        if (ev->kind == cePosition && depth == 0 && ms > e.partMs)
            firstCut = ev->value;
    }

    // A low rate keeps the files small; the split does not depend on it.
    TWavRenderOptions o = Options("lesson.wav");
    o.sampleRate = 8000;
    o.fileCount = e.fileCount;
    o.partMs = e.partMs;
    o.saveText = true;
    ASSERT_EQ(Render(text, o), 0);
    std::string joined;
    std::uint64_t bytes = 0;
    for (int n = 1; n <= 3; ++n) {
        const std::string base = tmp.file("lesson_00" + std::to_string(n));
        ExpectWholeWav(base + ".wav", 8000);
        bytes += DataBytes(base + ".wav");
        joined += readFile(base + ".txt");
        if (n < 3) {
            // At 8 kHz a millisecond is 16 bytes. Parts that are followed by another overshoot
            // their share because the cut waits for a whole character; the last one takes what is
            // left.
            EXPECT_GT(DataBytes(base + ".wav"), std::uint64_t(e.partMs) * 16);
        }
    }
    EXPECT_FALSE(fs::exists(tmp.file("lesson_004.wav")));
    // The text files carry the source, with the macro and speed commands unexpanded, and together
    // they lose or repeat nothing at the cuts.
    EXPECT_EQ(joined, text);
    EXPECT_EQ(readFile(tmp.file("lesson_001.txt")).size(), std::size_t(firstCut));
    EXPECT_EQ(bytes, ExpectedBytes(*keyer, 8000));

    if (HaveTool("soxi")) {
        for (int n = 1; n <= 3; ++n) {
            const std::string path = Quote(tmp.file("lesson_00" + std::to_string(n) + ".wav"));
            EXPECT_EQ(RunCommand("soxi -r " + path), "8000\n");
            EXPECT_EQ(RunCommand("soxi -c " + path), "1\n");
            EXPECT_EQ(RunCommand("soxi -b " + path), "16\n");
        }
    }
}

TEST_F(WavRenderTest, APartThatWouldOutgrowItsHeaderHandsOverToANewPart)
{
    TWavRenderOptions o = Options();
    o.maxPartDataBytes = 300'000; // a stand-in for 4 GiB
    o.fileCount = 2;
    // An hour per part is never reached here, so the size limit alone, 3125 ms of audio, causes
    // the breaks.
    o.partMs = 3'600'000;
    o.saveText = true;
    const std::string text = "PARIS PARIS PARIS";
    ASSERT_EQ(Render(text, o), 0);
    // Three WAV parts with their texts, although only two parts were asked for.
    ASSERT_GE(files.size(), 6u);
    std::string joined;
    std::uint64_t bytes = 0;
    for (const std::string &f : files) {
        if (f.ends_with(".wav")) {
            ExpectWholeWav(f);
            EXPECT_LE(DataBytes(f), o.maxPartDataBytes);
            bytes += DataBytes(f);
        } else {
            joined += readFile(f);
        }
    }
    EXPECT_EQ(bytes, ExpectedBytes(*keyer));
    EXPECT_EQ(joined, text);
}

TEST_F(WavRenderTest, CancelKeepsFinishedPartsAndClosesTheCurrentOne)
{
    TWavRenderOptions o = Options();
    o.fileCount = 3;
    o.partMs = 10'000;
    o.saveText = true;
    wait.cancelAfterLine = "msg 00015 (2)"; // during the second part
    EXPECT_EQ(Render(LongText(30), o), -2);
    ASSERT_TRUE(fs::exists(tmp.file("B_002.wav")));
    ExpectWholeWav(tmp.file("B_001.wav"));
    ExpectWholeWav(tmp.file("B_002.wav"));
    EXPECT_TRUE(fs::exists(tmp.file("B_001.txt")));
    // A part's text is written only once the part is finished, so the cancelled one has a valid
    // WAV but no text.
    EXPECT_FALSE(fs::exists(tmp.file("B_002.txt")));
    EXPECT_FALSE(fs::exists(tmp.file("B_003.wav")));
    EXPECT_TRUE(host.shown.empty());
}

TEST_F(WavRenderTest, ExistingPartAndNoOverwritesNothing)
{
    vyrtest::writeFile(tmp.file("B_001.wav"), "mine");
    host.answers = {false};
    // A refusal returns the same code as a write error; the file's unchanged content tells that
    // nothing was written.
    EXPECT_EQ(Render("PARIS", Options()), -3);
    EXPECT_EQ(readFile(tmp.file("B_001.wav")), "mine");
    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(host.asked[0], "Replace " + tmp.file("B_001.wav") + "?");
    host.answers = {true};
    EXPECT_EQ(Render("PARIS", Options()), 0);
    ExpectWholeWav(tmp.file("B_001.wav"));
}

TEST_F(WavRenderTest, PartsStayInADottedFolder)
{
    // The dot belongs to the folder, and the file name has no extension: cutting the path at its
    // last dot would lose the name.
    fs::create_directories(tmp.path() / "j.doe");
    ASSERT_EQ(Render("E", Options("j.doe/lesson")), 0);
    EXPECT_EQ(files, std::vector<std::string>{tmp.file("j.doe/lesson_001.wav")});
}

TEST_F(WavRenderTest, AWriteErrorIsReportedAndNeverSuccess)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // Opening /dev/full succeeds but writing to it fails for lack of space, which the link brings
    // to the part's own path.
    fs::create_symlink("/dev/full", tmp.file("B_001.wav"));
    EXPECT_EQ(Render("PARIS", Options()), -3);
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0], "Cannot write " + tmp.file("B_001.wav"));
    // A folder that is not there: the part cannot be created.
    host.shown.clear();
    EXPECT_EQ(Render("PARIS", Options("none/B.wav")), -3);
    EXPECT_EQ(host.shown.at(0), "Cannot write " + tmp.file("none/B_001.wav"));
}

TEST_F(WavRenderTest, AWriteErrorPastTheFirstBlocksIsReportedAndNeverSuccess)
{
    // Files may not grow beyond 1.5 MiB: the header and the first block go
    // out, a later block is refused (EFBIG instead of the signal).
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto *oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 3 * kWavWriteBlockBytes / 2;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int r = Render(LongText(60), Options()); // about 3 MB
    // The limit applies to the whole process, so it is lifted before the result is checked.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(r, -3);
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0], "Cannot write " + tmp.file("B_001.wav"));
    // The refused block is still written up to the limit, so the file ends exactly there.
    EXPECT_EQ(fs::file_size(tmp.file("B_001.wav")), small.rlim_cur);
}

TEST_F(WavRenderTest, SpokenLettersAreResampledToTheFileRate)
{
    // 100 ms of a recording at 24 kHz becomes 100 ms at 48 kHz.
    host.voice.assign(4800, 0x11);
    host.voiceMs = 100;
    host.voiceRate = 24000;
    ASSERT_EQ(Render("\\sayl(A)", Options()), 0);
    std::uint64_t silence = 0;
    for (TCWEvent *e = keyer->GetEvents(); e; e = e->next)
        if (e->kind == ceSilence)
            silence += (std::uint64_t(e->value) * 96 + 1) / 2 * 2;
    EXPECT_EQ(DataBytes(files.at(0)), silence + 9600);
}

} // namespace
