// Voice sets: the index file and its two WAV recordings. Any bytes load
// without reading past them; every word the set hands out lies inside its
// recording with a duration that matches its frames; the memory a recording
// takes is bounded by its file; and a WAV the program writes itself reads
// back as its left channel, sample for sample. Numbers of any size in the
// index (the sanitizer build stops at any overflow) give no word or one
// inside its recording.
//
// Input: the index text (up to a 0xFF byte), two bytes giving the length of
// the characters recording, that recording, then the phonetic recording.
// The index always starts with a [General] section naming the two files in
// the scratch folder: the first section of a name wins, so the input's own
// file names cannot send the load elsewhere on this machine.
#include "fuzz/FuzzCheck.h"

#include "engine/Tcwvocal.h"
#include "engine/Wavgen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Reads a recording with the reader and checks what it gives against the
// file it read; its frame count, or -1 when it does not load.
int CheckReader(const std::string &path, std::size_t fileBytes)
{
    std::vector<uint8_t> mono;
    int frames = -1, rate = -1, channels = -1;
    std::string why;
    if (!ReadWavAsMono16(path, mono, frames, rate, channels, why)) {
        FUZZ_CHECK(!why.empty());
        FUZZ_CHECK(mono.empty());
        return -1;
    }
    FUZZ_CHECK(channels == 1 || channels == 2);
    FUZZ_CHECK(rate >= 1000 && rate <= 768000);
    FUZZ_CHECK(frames >= 0 && mono.size() == 2 * static_cast<std::size_t>(frames));
    // Every frame came out of the file.
    FUZZ_CHECK(static_cast<std::size_t>(frames) * 2 * static_cast<std::size_t>(channels) + 44 <= fileBytes);
    return frames;
}

// A WAV written by the program's own writer: header, then the samples.
void CheckWrittenWav(const std::string &path, const std::string &samples, int channels, int rate)
{
    const std::size_t frameBytes = 2 * static_cast<std::size_t>(channels);
    const std::size_t bytes = samples.size() / frameBytes * frameBytes;
    WavHdr header;
    FUZZ_CHECK(WavHdrInit(header, bytes, channels, 2, rate) == 0);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(WavHdrWrite(header, f) == 1);
    FUZZ_CHECK(bytes == 0 || WavDataWrite(samples.data(), bytes, f) == 1);
    FUZZ_CHECK(std::fclose(f) == 0);

    std::vector<uint8_t> mono;
    int frames = 0, gotRate = 0, gotChannels = 0;
    std::string why;
    FUZZ_CHECK(ReadWavAsMono16(path, mono, frames, gotRate, gotChannels, why));
    FUZZ_CHECK(gotRate == rate && gotChannels == channels);
    FUZZ_CHECK(static_cast<std::size_t>(frames) == bytes / frameBytes);
    for (std::size_t i = 0; i < static_cast<std::size_t>(frames); ++i)
        FUZZ_CHECK(std::memcmp(mono.data() + 2 * i, samples.data() + i * frameBytes, 2) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    vyrfuzz::Input in(data, size);
    const std::string index = in.Text(8192);
    const std::size_t high = in.Byte();
    const std::size_t charsBytes = std::min<std::size_t>(in.Left(), high << 8 | in.Byte());
    std::string chars;
    for (std::size_t i = 0; i < charsBytes; ++i)
        chars += static_cast<char>(in.Byte());
    const std::string intl = in.Rest();

    const std::string dir = vyrfuzz::ScratchFolder("voice");
    vyrfuzz::WriteFile(dir + "v.ini", "[General]\r\nCharacterFileName=c.wav\r\nIntlFileName=i.wav\r\n" + index);
    vyrfuzz::WriteFile(dir + "c.wav", chars);
    vyrfuzz::WriteFile(dir + "i.wav", intl);
    const int charsFrames = CheckReader(dir + "c.wav", chars.size());
    const int intlFrames = CheckReader(dir + "i.wav", intl.size());

    const TCWVocal set(dir + "v.ini");
    int count = 0;
    for (int ch = 0; ch < 256; ++ch) {
        const TVocOffset v = set.GetVoc(static_cast<unsigned char>(ch));
        if (!v.monoData) {
            FUZZ_CHECK(v.durationMs == 0 && v.monoBytes == 0);
            continue;
        }
        ++count;
        FUZZ_CHECK(v.start >= 0 && v.end > v.start);
        FUZZ_CHECK(v.end <= (ch >= 'A' && ch <= 'Z' ? intlFrames : charsFrames));
        FUZZ_CHECK(v.monoBytes == 2 * (v.end - v.start));
        FUZZ_CHECK(v.sampleRate >= 1000 && v.sampleRate <= 768000);
        // The frames over the rate's whole frames per ms: never shorter than
        // the sound, and under twice as long (1999 Hz counts 1 frame a ms).
        FUZZ_CHECK(v.durationMs == (v.end - v.start) / (v.sampleRate / 1000));
        FUZZ_CHECK(static_cast<long long>(v.durationMs) * v.sampleRate <= (v.end - v.start) * 1000LL * 2);
        FUZZ_CHECK(static_cast<long long>(v.end - v.start) * 1000 < (v.durationMs + 1LL) * v.sampleRate);
        // The sound thread plays every byte of the word: it must be there.
        unsigned sum = 0;
        for (int i = 0; i < v.monoBytes; ++i)
            sum += v.monoData[i];
        FUZZ_CHECK(sum <= 255u * static_cast<unsigned>(v.monoBytes));
    }
    FUZZ_CHECK(count == set.EntryCount());

    // The program's own writer and this reader agree; the characters
    // recording's bytes serve as samples.
    const int channels = 1 + (chars.size() & 1);
    const int rate = 1000 + static_cast<int>(intl.size() % 767001);
    CheckWrittenWav(dir + "w.wav", chars.substr(0, 4096), channels, rate);
    return 0;
}
