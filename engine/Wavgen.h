// WAV writer and sine-tone generators: a canonical 44-byte PCM header written
// first and rewritten with the real sizes at the end, raw sample data, sine
// tones with short linear fades, and silences, all through C streams.
//
// Used by the WAV/MP3 generator (GUI thread) and the capture file (capture
// thread). Each writer's header and generator calls must run together: the
// generators take their rate and sample size from the last WavHdrInit.
// Every function blocks on the file.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>

static_assert(std::endian::native == std::endian::little, "WavHdr is laid out little-endian");

#pragma pack(push, 1)
struct WavHdr {
    char riff[4];           // "RIFF"
    uint32_t riffSize;      // data size + 36 [bytes]
    char wave[4];           // "WAVE"
    char fmt[4];            // "fmt "
    uint32_t fmtSize;       // 16
    uint16_t format;        // 1 = PCM
    uint16_t channels;      // channel count
    uint32_t sampleRate;    // [Hz]
    uint32_t byteRate;      // blockAlign * sampleRate [bytes/s]
    uint16_t blockAlign;    // channels * bitsPerSample / 8 [bytes]
    uint16_t bitsPerSample; // 8 * bytes per sample
    char data[4];           // "data"
    uint32_t dataSize;      // [bytes]
};
#pragma pack(pop)
static_assert(sizeof(WavHdr) == 44);

// Rate [Hz] and sample size [bytes] of the last WavHdrInit, read by the generators.
int WavSampleRate();
int WavBytesPerSample();

// Fills all 44 bytes and remembers rate and sample size for the generators.
// 0; -1 when dataSize does not fit the header's 32-bit sizes (header untouched).
int WavHdrInit(WavHdr &header, uint64_t dataSize, int channels, int bytesPerSample, int sampleRate);

// Writes the header at offset 0 and flushes the stream; the position is left
// after the header. 1 when written, 0 on any seek, write or earlier error of
// the stream.
int WavHdrWrite(const WavHdr &header, FILE *file);

// Writes byteCount bytes at the current position. 1 when written, 0 when
// byteCount is 0 or the stream failed (now or in an earlier buffered write).
int WavDataWrite(const void *data, uint64_t byteCount, FILE *file);

// Writes a 16-bit sine tone of durationMs [ms] at frequencyHz [Hz].
// rampMode: 0 no fade, 1 fades of 20 frames, 2 fades of 50 frames.
// channels is clamped to 1..2. Every call starts at phase 0.
// 1 when written, 0 for nothing written or a stream error, -1 when the buffer
// cannot be had or the header was not set up for 2-byte samples.
int WavGenSin(int durationMs, FILE *file, int rampMode, int channels, double frequencyHz);

// The bytes that WavGenSin and WavGenSilence write for durationMs [ms] at the
// rate and sample size of the last WavHdrInit: rounded up to even.
uint64_t WavDurationBytes(int durationMs, int channels);

// Writes the zero bytes of a mono silence of durationMs [ms]. 1, or 0 as WavDataWrite.
int WavGenSilence(int durationMs, FILE *file);
