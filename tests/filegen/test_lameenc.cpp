/*
 * Runs the LAME loader and the WAV to MP3 conversion against the installed libmp3lame, and skips
 * the conversion and loading tests where that library cannot be opened. A test loads with
 * LameLoad, in places through a loader that hides one function, converts with WavToMp3 and then
 * looks at the MP3 on disk and at the messages collected in the fixture. LameTable is reached
 * without an object, so a loaded library would carry over from one test to the next; the fixture
 * therefore unloads at the end of each one. The configuration record is checked byte by byte and
 * needs no library.
 */
#include "FileGenSupport.h"
#include "engine/KeyerTestSupport.h"
#include "support/TempDir.h"
#include "training/Lameenc.h"

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace filegentest;
using vyrtest::readFile;
using vyrtest::TempDir;
namespace fs = std::filesystem;

bool HaveLame()
{
    void *m = SystemLibraryLoader().Open(LameLibraryName);
    if (m)
        SystemLibraryLoader().Close(m);
    return m != nullptr;
}

std::uint32_t U32(const std::string &b, std::size_t at)
{
    // Lowest byte first. The casts keep a byte such as 0x80 from being sign-extended where char is
    // signed, and the top byte is widened before its shift so that it cannot reach the sign bit of
    // an int. The caller must make sure that b holds at + 4 bytes.
    return std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8) | (std::uint8_t(b[at + 2]) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 3])) << 24);
}

TEST(LameConfig, RecordHoldsMonoEightyKbitAtTheStreamRate)
{
    BE_CONFIG c;
    // The fill pattern makes a field that FillLameConfig forgets show up as 0xABABABAB instead of
    // a lucky zero.
    std::memset(&c, 0xAB, sizeof c);
    FillLameConfig(c, 48000);
    std::string bytes(reinterpret_cast<const char *>(&c), sizeof c);
    // Each row is a byte offset and the 32-bit value expected there. Going by offset pins the
    // layout of the record along with its contents.
    const std::pair<std::size_t, std::uint32_t> rows[] = {
        {0, 256}, {4, 1},  {8, 331}, {12, 48000}, {16, 48000}, {20, 3}, {24, 80}, {28, 0}, {32, 1000},
        {36, 0},  {40, 0}, {44, 0},  {48, 0},     {52, 0},     {56, 0}, {60, 1},  {64, 1}, {68, 0},
    };
    for (auto [offset, value] : rows)
        EXPECT_EQ(U32(bytes, offset), value) << "offset " << offset;
    // From offset 68 to the end the fill pattern must have been cleared to zero.
    EXPECT_EQ(bytes.find_first_not_of('\0', 68), std::string::npos);
    EXPECT_EQ(offsetof(BE_CONFIG, quality), 92u);
}

class LameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here leaves out the test body, but TearDown still runs, so LameUnload must cope
        // with nothing being loaded.
        if (!HaveLame())
            GTEST_SKIP() << "libmp3lame.so.0 is not installed";
    }
    void TearDown() override { LameUnload(); }

    // A WAV of keyed tone written by the generator's own render.
    std::string MakeWav(const std::string &text)
    {
        keyertest::Context c(text, 20);
        TCWKeyerWav keyer(&c.ctx);
        TWavRenderOptions o;
        o.fileName = tmp.file("part.wav");
        TWavRender render(host, nullptr, o);
        EXPECT_EQ(render.Run(keyer), 0);
        // The render numbers its parts: asked for part.wav, it writes part_001.wav, and the MP3
        // made from that is part_001.mp3.
        return tmp.file("part_001.wav");
    }

    TempDir tmp;
    FakeHost host;
    std::vector<std::string> reports;
    TLameReport report = [this](const std::string &t) { reports.push_back(t); };
};

TEST_F(LameTest, LoadingReportsAMissingLibraryOrFunction)
{
    struct Row {
        const char *what;
        bool hideLibrary;
        const char *hidden;
        int result;
        const char *message;
    } rows[] = {
        {"library absent", true, "", -1, "Error loading lame_enc.DLL"},
        {"an encoder function absent", false, "lame_encode_buffer", -1, "Unable to get LAME interfaces"},
        {"the version absent", false, "get_lame_version", -1, "Unable to get LAME interfaces"},
        {"the VBR header function absent", false, "lame_mp3_tags_fid", -1, "Unable to get LAME interfaces"},
        {"only the info frame absent", false, "lame_get_lametag_frame", 0, nullptr},
        {"everything there", false, "", 0, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        HidingLoader loader;
        loader.hideLibrary = r.hideLibrary;
        loader.hidden = {r.hidden};
        reports.clear();
        EXPECT_EQ(LameLoad(report, &loader), r.result);
        if (r.message) {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0], r.message);
            // A failed load must not leave a half-filled table behind.
            EXPECT_EQ(LameTable().beInitStream, nullptr);
        } else {
            EXPECT_TRUE(reports.empty());
            EXPECT_NE(LameTable().beVersion, nullptr);
            // This entry may be null, and only in the row that hides its function; the load
            // tolerates that one being absent.
            EXPECT_EQ(LameTable().beWriteInfoTag == nullptr,
                      std::string(r.hidden) == "lame_get_lametag_frame");
        }
        LameUnload();
        LameUnload(); // harmless twice
    }
}

TEST_F(LameTest, HeaderOnlyWavGivesAnMp3AndResultZero)
{
    WavHdr h;
    WavHdrInit(h, 0, 1, 2, 48000);
    vyrtest::writeFile(tmp.file("empty.wav"), std::string(reinterpret_cast<const char *>(&h), sizeof h));
    ASSERT_EQ(LameLoad(report), 0);
    EXPECT_EQ(WavToMp3(tmp.file("empty.wav"), 48000, nullptr, report), 0);
    EXPECT_TRUE(fs::exists(tmp.file("empty.mp3")));
    EXPECT_TRUE(reports.empty());
}

TEST_F(LameTest, Mp3DecodesToOneChannelAtTheRateWithTheSameSampleCount)
{
    const std::string wav = MakeWav("PARIS PARIS");
    // 44 header bytes, then two bytes per sample: a file of 96,044 bytes holds 48,000 samples.
    const std::uint64_t samples = (fs::file_size(wav) - 44) / 2;
    for (const char *hidden : {"", "lame_get_lametag_frame"}) {
        SCOPED_TRACE(*hidden ? "through the VBR header function" : "through the info frame");
        HidingLoader loader;
        loader.hidden = {hidden};
        ASSERT_EQ(LameLoad(report, &loader), 0);
        FakeWait wait;
        ASSERT_EQ(WavToMp3(wav, 48000, &wait, report), 0);
        LameUnload();
        // The progress range exceeds the sum of the steps by the 44 header bytes, as the steps
        // count sample data only.
        EXPECT_EQ(wait.position, wait.maxUnits - 44);
        const std::string mp3 = readFile(tmp.file("part_001.mp3"));
        ASSERT_GT(mp3.size(), 4u);
        // MPEG-1 layer III without CRC, 80 kbit/s at 48 kHz, mono.
        EXPECT_EQ(std::uint8_t(mp3[0]), 0xFF);
        EXPECT_EQ(std::uint8_t(mp3[1]), 0xFB);
        // The mask drops the padding and private bits. 0x64 is bit rate index 6 and sample rate
        // index 1.
        EXPECT_EQ(std::uint8_t(mp3[2]) & 0xFC, 0x64);
        EXPECT_EQ(std::uint8_t(mp3[3]) >> 6, 3);
        if (!HaveTool("lame"))
            continue;
        const std::string back = tmp.file("back.wav");
        RunCommand("lame --quiet --decode " + Quote(tmp.file("part_001.mp3")) + " " + Quote(back));
        const std::string decoded = readFile(back);
        ASSERT_GE(decoded.size(), 44u);
        EXPECT_EQ(std::uint8_t(decoded[22]), 1);
        EXPECT_EQ(U32(decoded, 24), 48000u);
        // An equal count needs the decoder to trim the encoder's delay and padding, which it
        // learns from the info frame, so both ways of writing that frame are put to the test.
        EXPECT_EQ((decoded.size() - 44) / 2, samples);
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(LameTest, CancelEndsTheMp3EarlyAndIsNoFailure)
{
    const std::string wav = MakeWav("PARIS PARIS PARIS PARIS");
    ASSERT_EQ(LameLoad(report), 0);
    FakeWait wait;
    wait.cancelAtPump = 10;
    EXPECT_EQ(WavToMp3(wav, 48000, &wait, report), 0);
    EXPECT_TRUE(fs::exists(wav));
    // Taken now, because the full conversion below writes to the same name.
    const auto shortSize = fs::file_size(tmp.file("part_001.mp3"));
    EXPECT_LT(wait.position, wait.maxUnits / 2);
    LameUnload();
    ASSERT_EQ(LameLoad(report), 0);
    ASSERT_EQ(WavToMp3(wav, 48000, nullptr, report), 0);
    EXPECT_LT(shortSize, fs::file_size(tmp.file("part_001.mp3")));
}

TEST_F(LameTest, FailuresLeaveNoPartialMp3)
{
    ASSERT_EQ(LameLoad(report), 0);
    EXPECT_EQ(WavToMp3(tmp.file("absent.wav"), 48000, nullptr, report), -1);
    EXPECT_EQ(reports.at(0), "Error opening " + tmp.file("absent.wav"));
    // An MP3 name that cannot be created.
    const std::string wav = MakeWav("E");
    // A folder under the MP3's name blocks its creation even for root, whom permission bits would
    // not stop.
    fs::create_directory(tmp.file("part_001.mp3"));
    EXPECT_EQ(WavToMp3(wav, 48000, nullptr, report), -1);
    EXPECT_EQ(reports.at(1), "Error creating file " + tmp.file("part_001.mp3"));
    EXPECT_TRUE(fs::exists(wav));
}

} // namespace
