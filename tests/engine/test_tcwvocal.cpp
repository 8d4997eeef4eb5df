/*
 * Builds small WAV recordings and an ini file in a temporary directory and checks what TCWVocal
 * makes of them. makeWav turns a Wav description into bytes, VoiceDir::Write places two recordings
 * beside the ini, and the path it returns goes to the TCWVocal constructor; GetVoc and
 * VoiceDurationMs then show the result. The 16-bit samples encode their frame number, so a wrong
 * offset or channel shows in the data. TVoiceSetHolder is tested by swapping sets under reading
 * threads, and the last test checks the voice sets of the build.
 */
#include "engine/Tcwvocal.h"
#include "support/TempDir.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Low byte first, as WAV requires. Negative samples come out in two's complement: -2 gives FE FF.
void put16(std::string &s, int v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string &s, uint32_t v)
{
    put16(s, static_cast<int>(v & 0xFFFF));
    put16(s, static_cast<int>(v >> 16));
}

// The defaults are 480 stereo frames, 10 ms at 48 kHz, and format 1 is PCM. The last three fields
// let a test distort the layout or the header without touching the samples.
struct Wav {
    int channels = 2, rate = 48000, bits = 16, format = 1;
    int frames = 480;
    std::string extraChunk;       // written between "fmt " and "data"
    long long dataSizeDelta = 0;  // added to the data size in the header
    int extraBytes = 0;           // data bytes beyond the whole frames
};

// A tiny WAV: frame f carries left sample f + 1 and right sample -(f + 1).
std::string makeWav(const Wav &w)
{
    std::string data;
    for (int f = 0; f < w.frames; ++f)
        for (int c = 0; c < w.channels; ++c) {
            // Only the low 16 bits of a sample are kept, so values wrap in recordings longer than
            // 32767 frames; the tests that read samples stay below that.
            if (w.bits == 16)
                put16(data, c == 0 ? f + 1 : -(f + 1));
            else
                data += static_cast<char>(f & 0x7F);
        }
    data.append(static_cast<std::size_t>(w.extraBytes), '\x01');
    std::string s = "RIFF";
    // 36 covers WAVE, the 24-byte fmt chunk and the 8-byte data header; with the default 1920 data
    // bytes the field is 1956. dataSizeDelta is left out on purpose, since it alters only the data
    // chunk's own size.
    put32(s, static_cast<uint32_t>(36 + w.extraChunk.size() + data.size()));
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, w.format);
    put16(s, w.channels);
    put32(s, static_cast<uint32_t>(w.rate));
    put32(s, static_cast<uint32_t>(w.rate * w.channels * w.bits / 8));
    put16(s, w.channels * w.bits / 8);
    put16(s, w.bits);
    s += w.extraChunk;
    s += "data";
    put32(s, static_cast<uint32_t>(static_cast<long long>(data.size()) + w.dataSizeDelta));
    return s + data;
}

int16_t sampleAt(const uint8_t *p, int i)
{
    int16_t v;
    std::memcpy(&v, p + 2 * i, 2);
    return v;
}

struct VoiceDir {
    vyrtest::TempDir dir;
    // charsEntries must be empty or end in a line break, because the [International] header
    // follows directly. The ini names the recordings without a directory, so they have to be found
    // beside it.
    std::string Write(const std::string &charsEntries, const std::string &intlEntries, const Wav &chars = {},
                      const Wav &intl = {})
    {
        vyrtest::writeFile(dir.file("c.wav"), makeWav(chars));
        vyrtest::writeFile(dir.file("i.wav"), makeWav(intl));
        const std::string ini = dir.file("v.ini");
        vyrtest::writeFile(ini, "[General]\r\nCharacterFileName=c.wav\r\nIntlFileName=i.wav\r\n[Characters]\r\n" +
                                    charsEntries + "[International]\r\n" + intlEntries);
        return ini;
    }
};

TEST(VoiceSet, LettersDigitsAndPhoneticWordsComeFromTheirSections)
{
    VoiceDir d;
    TCWVocal v(d.Write("char_a=10;20\r\nchar_Quest=0;5\r\nchar_7=100;148\r\n", "Alpha=2;50\r\n"));
    EXPECT_EQ(v.LoadProblem(), "");
    // 10;20 is a half-open range of frames: 10 frames, so 20 bytes of 16-bit mono, and 10 / 48 = 0
    // whole ms. 100;148 is 48 frames and gives 1 ms.
    const TVocOffset a = v.GetVoc('a');
    EXPECT_EQ(a.start, 10);
    EXPECT_EQ(a.end, 20);
    EXPECT_EQ(a.monoBytes, 20);
    EXPECT_EQ(a.durationMs, 0); // 10 frames at 48 kHz
    ASSERT_NE(a.monoData, nullptr);
    EXPECT_EQ(sampleAt(a.monoData, 0), 11); // the left channel of frame 10
    EXPECT_EQ(v.GetVoc('?').end, 5);
    EXPECT_EQ(v.GetVoc('7').durationMs, 1);
    const TVocOffset alpha = v.GetVoc('A');
    EXPECT_EQ(alpha.start, 2);
    EXPECT_EQ(sampleAt(alpha.monoData, 0), 3);
    EXPECT_EQ(v.GetVoc('#').monoData, nullptr);
    EXPECT_EQ(v.GetVoc('#').start, -1);
    EXPECT_EQ(v.GetVoc('b').durationMs, 0);
    EXPECT_EQ(v.EntryCount(), 4);
    EXPECT_EQ(v.GetCharFilePath(), d.dir.path().string() + "/c.wav");
}

TEST(VoiceSet, DurationsCountWholeFramesPerMillisecond)
{
    // Frames over the rate's whole frames per ms: a rate that is no whole
    // number of kHz gives durations slightly long.
    struct Case {
        const char *what;
        int channels, rate, frames, end;
        int monoBytes, durationMs;
    };
    // In the first case 44100 / 1000 = 44 frames a ms, and 22050 / 44 = 501 instead of 500. In the
    // last, 2200000 * 1000 would exceed 2147483647, so multiplying the frames first in int would
    // overflow.
    const Case cases[] = {
        {"half a second at 44100 Hz stereo: 44 frames a ms", 2, 44100, 22100, 22050, 44100, 501},
        {"a second at 11025 Hz", 1, 11025, 11025, 11025, 22050, 1002},
        {"150 frames at 1500 Hz: 1 frame a ms", 1, 1500, 150, 150, 300, 150},
        {"a part of a ms is dropped", 1, 22050, 100, 100, 200, 4},
        {"the lowest rate", 1, 1000, 7, 7, 14, 7},
        {"the highest rate", 1, 768000, 1535, 1535, 3070, 1},
        {"frames * 1000 beyond the int range", 1, 1000, 2200000, 2200000, 4400000, 2200000},
    };
    for (const Case &c : cases) {
        VoiceDir d;
        Wav w;
        w.channels = c.channels;
        w.rate = c.rate;
        w.frames = c.frames;
        TCWVocal v(d.Write("char_a=0;" + std::to_string(c.end) + "\r\n", "", w));
        EXPECT_EQ(v.GetVoc('a').monoBytes, c.monoBytes) << c.what;
        EXPECT_EQ(v.GetVoc('a').durationMs, c.durationMs) << c.what;
        EXPECT_EQ(v.VoiceDurationMs('a'), c.durationMs) << c.what;
        EXPECT_EQ(v.GetVoc('a').sampleRate, c.rate) << c.what;
    }
}

TEST(VoiceSet, MalformedRangesGiveTheEmptyRecord)
{
    struct Case {
        const char *what, *value;
        int start, end;
    };
    // An end equal to the 480 frames of the default recording is still valid, 481 is not. In the
    // rows on the ends of the 64-bit range, end - start does not fit in 64 bits, so the bounds
    // must be tested one by one before any subtraction.
    const Case cases[] = {
        {"a plain range", "10;20", 10, 20},
        {"a third part is ignored", "10;20;30", 10, 20},
        {"one number", "5", -1, -1},
        {"words", "x;y", -1, -1},
        {"end before start", "20;10", -1, -1},
        {"empty range", "5;5", -1, -1},
        {"negative start", "-1;10", -1, -1},
        {"past the recording (480 frames)", "0;481", -1, -1},
        {"the whole recording", "0;480", 0, 480},
        {"beyond the int range", "2147483647;2147483648", -1, -1},
        {"huge numbers", "99999999999999;999999999999999", -1, -1},
        {"the ends of the 64-bit range", "-1;9223372036854775807", -1, -1},
        {"the other ends of the 64-bit range", "-9223372036854775808;9223372036854775807", -1, -1},
        {"a start far below zero", "-9223372036854775808;10", -1, -1},
    };
    for (const Case &c : cases) {
        VoiceDir d;
        TCWVocal v(d.Write(std::string("char_k=") + c.value + "\r\n", ""));
        EXPECT_EQ(v.GetVoc('k').start, c.start) << c.what;
        EXPECT_EQ(v.GetVoc('k').end, c.end) << c.what;
        EXPECT_EQ(v.GetVoc('k').monoData != nullptr, c.start >= 0) << c.what;
    }
}

TEST(VoiceSet, DamagedOrForeignRecordingsLoadNoWordsAndSaySo)
{
    struct Case {
        const char *what;
        Wav chars;
        bool loads;
    };
    Wav rate0;
    rate0.rate = 0;
    // 999 is the edge: 999 / 1000 is 0 whole frames a ms, which would leave nothing to divide by
    // when a duration is computed.
    Wav rate999;
    rate999.rate = 999;
    Wav eightBit;
    eightBit.bits = 8;
    Wav mono;
    mono.channels = 1;
    Wav list;
    list.extraChunk = std::string("LIST") + std::string("\x04\0\0\0", 4) + "INFO";
    Wav oversized;
    oversized.dataSizeDelta = 1'000'000'000;
    Wav odd;
    // Three bytes are less than the 4-byte stereo frame, so the frame count stays 480.
    odd.extraBytes = 3;
    Wav threeChannels;
    threeChannels.channels = 3;
    Wav floatFormat;
    floatFormat.format = 3;
    const Case cases[] = {
        {"rate 0", rate0, false},
        {"rate below 1000", rate999, false},
        {"8-bit", eightBit, false},
        {"three channels", threeChannels, false},
        {"float samples", floatFormat, false},
        {"16-bit mono is copied", mono, true},
        {"a LIST chunk before the data is skipped", list, true},
        {"a data size beyond the file reads what is there", oversized, true},
        {"a partial last frame is not copied", odd, true},
    };
    for (const Case &c : cases) {
        VoiceDir d;
        // 470;480 reaches the very end of the recording, so it is valid only if the frame count
        // came out as at least 480; its tenth sample is then frame 479, with the value 480.
        TCWVocal v(d.Write("char_a=470;480\r\n", "Alpha=0;10\r\n", c.chars));
        EXPECT_EQ(v.GetVoc('a').monoData != nullptr, c.loads) << c.what;
        EXPECT_EQ(v.LoadProblem().empty(), c.loads) << c.what << ": " << v.LoadProblem();
        if (c.loads) {
            EXPECT_EQ(sampleAt(v.GetVoc('a').monoData, 9), 480) << c.what;
        }
        // The other recording still speaks.
        EXPECT_NE(v.GetVoc('A').monoData, nullptr) << c.what;
    }
}

TEST(VoiceSet, MissingFilesOrNoPathGiveASilentSet)
{
    VoiceDir d;
    const std::string ini = d.Write("char_a=0;10\r\n", "Alpha=0;10\r\n");
    // A missing recording silences the whole set, the words of c.wav included, while a damaged one
    // in the test above costs only its own words.
    std::filesystem::remove(d.dir.file("i.wav"));
    TCWVocal v(ini);
    EXPECT_EQ(v.EntryCount(), 0);
    EXPECT_NE(v.LoadProblem().find("i.wav"), std::string::npos);
    TCWVocal none("");
    EXPECT_EQ(none.EntryCount(), 0);
    EXPECT_EQ(none.VoiceDurationMs('a'), 0);
    TCWVocal noIni(d.dir.file("absent.ini"));
    EXPECT_EQ(noIni.EntryCount(), 0);
}

// Three threads read clips while this one replaces the set 30 times and then removes it. A clip
// taken before a swap has to keep its samples readable until the reader is done with it.
TEST(VoiceSet, ReplacingTheSetWhileThreadsReadItFreesNothingInUse)
{
    VoiceDir d;
    Wav w;
    w.frames = 4800;
    const std::string ini = d.Write("char_a=0;4800\r\n", "", w);
    TVoiceSetHolder holder;
    holder.Set(std::make_shared<const TCWVocal>(ini));
    std::atomic<bool> stop{false};
    std::atomic<long> sum{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                // The clip can be empty once the set is null, hence the monoData test in the loop.
                // The step of 97 touches 50 of the 4800 samples.
                const TVoiceClip c = holder.Clip('a');
                long s = holder.VoiceDurationMs('a');
                // Read the whole word as the sound thread does.
                for (int i = 0; c.monoData && i < c.monoBytes / 2; i += 97)
                    s += sampleAt(c.monoData, i);
                sum += s;
            }
        });
    for (int i = 0; i < 30; ++i)
        holder.Set(std::make_shared<const TCWVocal>(ini));
    // Cleared before stop is set, so that readers may still be asking while no set is there.
    holder.Set(nullptr);
    stop = true;
    for (auto &t : readers)
        t.join();
    EXPECT_EQ(holder.Clip('a').monoData, nullptr);
    EXPECT_GE(sum.load(), 0);
}

} // namespace

namespace {

// The voice sets the build speaks: every character and phonetic word there,
// inside its recording, and audible.
TEST(ShippedVoiceSets, EveryWordIsThereAndAudible)
{
    for (const char *name : {"MaddoVocals.ini", "TorvelVocals.ini"}) {
        const std::string path = std::string(VYR_BIN_DIR) + "/Vocals/" + name;
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << "no voice sets built (espeak-ng or sox missing)";
        TCWVocal v(path);
        EXPECT_EQ(v.LoadProblem(), "") << name;
        EXPECT_EQ(v.sampleRate, 48000) << name;
        // 53 characters plus the 26 phonetic words, which are looked up by the capitals A to Z.
        EXPECT_EQ(v.EntryCount(), 53 + 26) << name;
        std::vector<unsigned char> all;
        for (const TCWVocal::Key &k : TCWVocal::kCharacterKeys)
            all.push_back(k.ch);
        for (int i = 0; i < 26; ++i)
            all.push_back(static_cast<unsigned char>('A' + i));
        for (unsigned char ch : all) {
            const TVocOffset e = v.GetVoc(ch);
            ASSERT_NE(e.monoData, nullptr) << name << " " << ch;
            EXPECT_GE(e.durationMs, 100) << name << " " << ch;
            EXPECT_LE(e.durationMs, 2000) << name << " " << ch;
            double energy = 0;
            // Sums the squares for a root mean square, in double because one second at the level
            // of 300 is already 48000 * 90000 = 4320000000, beyond int.
            for (int i = 0; i < e.monoBytes / 2; ++i)
                energy += static_cast<double>(sampleAt(e.monoData, i)) * sampleAt(e.monoData, i);
            EXPECT_GT(std::sqrt(energy / (e.monoBytes / 2)), 300.0) << name << " " << ch << " is silent";
        }
    }
}

} // namespace
