// The bytes of rendered WAV parts and their text files, pinned by size and
// checksum: however the render writes (buffers, block sizes), the files a
// given text and its settings produce must stay exactly these.
#include "FileGenSupport.h"
#include "engine/KeyerTestSupport.h"
#include "support/TempDir.h"
#include "training/Lameenc.h"
#include "training/Wavrender.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace filegentest;
using vyrtest::readFile;
using vyrtest::TempDir;
namespace fs = std::filesystem;

// Hashes with 64-bit FNV-1a: each byte is XORed in before the multiplication, and the product
// wraps modulo 2^64. Swapping the two steps would give other values and void the pinned checksums.
std::uint64_t Fnv1a(const std::string &bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    // unsigned char keeps bytes from 0x80 up from being sign-extended, which would flip the upper
    // bits of h as well.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// "name size checksum" of every file, one per line, in the order written.
std::string Fingerprint(const std::vector<std::string> &files)
{
    std::string out;
    for (const std::string &f : files) {
        const std::string b = readFile(f);
        char line[160];
        // Only the file name goes in, since the temporary folder differs between runs. snprintf
        // cuts a line that outgrows the buffer; name, size and 16 hex digits stay far below 160
        // characters.
        std::snprintf(line, sizeof line, "%s %zu %016" PRIx64 "\n", fs::path(f).filename().c_str(), b.size(),
                      Fnv1a(b));
        out += line;
    }
    return out;
}

// Pads a 40-character opening with 9-character groups until there are at least two characters per
// second, about the pace of 20 wpm. Text(40) grows 40, 49, 58, 67, 76, 85 and stops past 80;
// Text(15) and Text(20) return the bare opening.
std::string Text(int sec)
{
    std::string t = "CQ %CALLSIGN \\speed(30)VVV \\speed(20)= ?";
    while (t.size() < std::size_t(sec) * 2)
        t += "PARIS 73 ";
    return t;
}

// A recording that is not all one value, so a resampling slip shows.
std::vector<std::uint8_t> Ramp(int samples)
{
    std::vector<std::uint8_t> v;
    for (int i = 0; i < samples; ++i) {
        // Samples lie between -10000 and 9999 and are stored low byte first: sample 0 is -10000,
        // 0xD8F0, written as F0 D8.
        const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>((i * 97) % 20000 - 10000));
        v.push_back(static_cast<std::uint8_t>(s & 0xFF));
        v.push_back(static_cast<std::uint8_t>(s >> 8));
    }
    return v;
}

TEST(WavBytes, RenderedFilesStayByteForByteTheSame)
{
    struct Row {
        const char *what;
        std::string text;
        int wpm;
        int rate;
        double toneHz;
        bool lead;
        unsigned fileCount;
        // A part ends at the first character boundary past this length and the last part takes the
        // rest: with 15000 ms at 8 kHz the first part holds 243840 bytes, which is 15240 ms.
        unsigned partMs;
        bool saveText;
        // Reaching this size starts another part even beyond fileCount: with 300'000 bytes the two
        // requested parts become three.
        std::uint64_t maxPartBytes;
        // A WAV size is 44 header bytes plus the audio, each event rounded up to a whole 16-bit
        // sample. The lone E at 11.025 kHz has a 180 ms gap (3969 bytes, made 3970) and a 60 ms
        // dit (1323, made 1324): 44 + 5294 = 5338.
        const char *expected;
    } rows[] = {
        {"one part at 48 kHz, a macro and speed changes", Text(40), 20, 48000, 700, false, 1, 0, false,
         kMaxWavDataBytes, "B_001.wav 3271724 4b9621e7784cf272\n"},
        {"three parts with their texts at 8 kHz", Text(60), 20, 8000, 700, false, 3, 15000, true,
         kMaxWavDataBytes,
         "B_001.wav 243884 f2a170c963bf14f1\n"
         "B_001.txt 53 3d0bd36b1e7c56d9\n"
         "B_002.wav 247724 efede437c1c6b265\n"
         "B_002.txt 26 a0fbeddbd5be47d9\n"
         "B_003.wav 391724 3ada78830cd94b89\n"
         "B_003.txt 42 f5b3855a6ac5f40f\n"},
        {"lead silence at 22.05 kHz and 13 wpm: odd byte counts rounded up", Text(20), 13, 22050, 600, true,
         2, 8000, true, kMaxWavDataBytes,
         "B_001.wav 455194 1dcc4751c24a8ceb\n"
         "B_001.txt 13 0ca63bd09bb7af31\n"
         "B_002.wav 56492 af82640043f7c022\n"
         "B_002.txt 27 0b6d61b4f3197a0a\n"},
        {"fast and high at 44.1 kHz", Text(15), 40, 44100, 1000, true, 1, 0, false, kMaxWavDataBytes,
         "B_001.wav 404000 78c1e2dba08c6d59\n"},
        {"parts handed over at the size limit", "PARIS PARIS PARIS", 20, 48000, 700, false, 2, 3'600'000,
         true, 300'000,
         "B_001.wav 293804 c9fcb510b9766213\n"
         "B_001.txt 6 e91eb67881aca200\n"
         "B_002.wav 293804 c9fcb510b9766213\n"
         "B_002.txt 6 e91eb67881aca200\n"
         "B_003.wav 265004 0956b522f9cc96b3\n"
         "B_003.txt 5 8ab27c01743bd620\n"},
        {"spoken letters resampled between tones", "\\sayl(A) EA \\sayl(A)", 20, 48000, 700, true, 1, 0,
         false, kMaxWavDataBytes, "B_001.wav 193964 90a62c488b91d6bd\n"},
        {"a single letter at 11.025 kHz", "E", 20, 11025, 700, false, 1, 0, false, kMaxWavDataBytes,
         "B_001.wav 5338 47e04b77f92a64be\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        TempDir tmp;
        FakeHost host;
        host.voice = Ramp(2400);
        // 2400 samples at 24 kHz last 100 ms, so the clip, its length and its rate must change
        // together.
        host.voiceMs = 100;
        host.voiceRate = 24000;
        FakeWait wait;
        keyertest::Context ctx(r.text, r.wpm);
        ctx.macro("callsign", "F4XYZ");
        TCWKeyerWav keyer(&ctx.ctx);
        TWavRenderOptions o;
        o.fileName = tmp.file("B.wav");
        o.sampleRate = r.rate;
        o.toneHz = r.toneHz;
        o.leadSilence = r.lead;
        o.fileCount = r.fileCount;
        o.partMs = r.partMs;
        o.saveText = r.saveText;
        o.maxPartDataBytes = r.maxPartBytes;
        TWavRender render(host, &wait, o);
        ASSERT_EQ(render.Run(keyer), 0);
        EXPECT_TRUE(host.shown.empty());
        EXPECT_EQ(Fingerprint(render.Files()), r.expected);
    }
}

// The MP3 of a part as this library version encodes it: the conversion
// may read and write in other sizes, the encoder must get the same chunks.
TEST(WavBytes, ConvertedPartsStayByteForByteTheSame)
{
    // Loaded here just to ask for the version, as another encoder release may produce other bytes.
    // The string holds its own copy, so it can still be compared and printed after the unload.
    if (LameLoad({}) != 0)
        GTEST_SKIP() << "libmp3lame.so.0 is not installed";
    const std::string version = LameTable().beVersion();
    LameUnload();
    if (version != "3.100")
        GTEST_SKIP() << "checksums are of libmp3lame 3.100, not " << version;
    struct Row {
        const char *what;
        int rate;
        unsigned fileCount;
        unsigned partMs;
        const char *expected;
    } rows[] = {
        {"one part at 48 kHz", 48000, 1, 0,
         "B_001.wav 5299244 9ab6b379c1ca436e\nB_001.mp3 552480 9aa977e893a1ef28\n"},
        {"two parts at 22.05 kHz", 22050, 2, 30000,
         "B_001.wav 1328336 6c12738ee3c35773\nB_001.mp3 302237 5813249bbfc68dc8\n"
         "B_002.wav 1106072 bd1f50f0e5ac973a\nB_002.mp3 251820 461385913b6d7a79\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        TempDir tmp;
        FakeHost host;
        FakeWait wait;
        // This text lasts 55200 ms, so at 48 kHz the WAV holds 55200 * 96 = 5299200 bytes plus the
        // header; the second row splits the same time into 30120 and 25080 ms.
        keyertest::Context ctx(Text(60), 20);
        ctx.macro("callsign", "F4XYZ");
        TCWKeyerWav keyer(&ctx.ctx);
        TWavRenderOptions o;
        o.fileName = tmp.file("B.wav");
        o.sampleRate = r.rate;
        o.fileCount = r.fileCount;
        o.partMs = r.partMs;
        o.mp3Conv = true;
        TWavRender render(host, &wait, o);
        ASSERT_EQ(render.Run(keyer), 0);
        EXPECT_TRUE(host.shown.empty());
        EXPECT_EQ(Fingerprint(render.Files()), r.expected);
    }
}

} // namespace
