// The MP3 encoder: libmp3lame, loaded at run time and driven through a small
// stream interface of our own (init, encode a chunk, finish, close, write the
// info tag), configured by a 331-byte configuration record. The WAV/MP3
// generator loads the library for each part, converts the part and
// unloads it. GUI thread only: the conversion pumps the wait window.
#pragma once

#include "engine/Pasndutils.h"

#include <cstdint>
#include <functional>
#include <string>

class IWaitProgress;

inline constexpr const char *LameLibraryName = "libmp3lame.so.0";

// The configuration record, laid out as the encoder interface expects it
// (32-bit little-endian fields, then reserved bytes).
#pragma pack(push, 1)
struct BE_CONFIG {
    std::uint32_t dwConfig;      // 0: 256, the record's LAME form
    std::uint32_t structVersion; // 4: 1
    std::uint32_t structSize;    // 8: 331
    std::uint32_t sampleRate;    // 12: input [Hz]
    std::uint32_t reSampleRate;  // 16: output [Hz]
    std::int32_t mode;           // 20: 3 = mono
    std::uint32_t bitrate;       // 24: [kbit/s]
    std::uint32_t maxBitrate;    // 28: [kbit/s], variable bit rate only
    std::int32_t preset;         // 32: 1000 = telephone quality
    std::uint32_t mpegVersion;   // 36
    std::uint32_t psyModel;      // 40
    std::uint32_t emphasis;      // 44
    std::int32_t privateBit;     // 48
    std::int32_t crc;            // 52
    std::int32_t copyrightBit;   // 56
    std::int32_t originalBit;    // 60
    std::int32_t writeVbrHeader; // 64
    std::int32_t enableVbr;      // 68
    std::int32_t vbrQuality;     // 72
    std::uint32_t vbrAbrBps;     // 76
    std::int32_t vbrMethod;      // 80
    std::int32_t noReservoir;    // 84
    std::int32_t strictIso;      // 88
    std::uint16_t quality;       // 92
    std::uint8_t reserved[331 - 94];
};
#pragma pack(pop)
static_assert(sizeof(BE_CONFIG) == 331);

inline constexpr std::uint32_t BE_CONFIG_LAME = 256;
inline constexpr std::int32_t BE_MP3_MODE_MONO = 3;
inline constexpr std::int32_t LQP_PHONE = 1000;
inline constexpr int LameQualityForPhone = 7; // libmp3lame's speed/quality for plain tones

using HBE_STREAM = std::uintptr_t;
using BE_ERR = unsigned long;
inline constexpr BE_ERR BE_ERR_SUCCESSFUL = 0;
inline constexpr BE_ERR BE_ERR_INVALID_FORMAT = 1;
inline constexpr BE_ERR BE_ERR_INVALID_FORMAT_PARAMETERS = 2;
inline constexpr BE_ERR BE_ERR_NO_MORE_HANDLES = 3;
inline constexpr BE_ERR BE_ERR_INVALID_HANDLE = 4;
inline constexpr BE_ERR BE_ERR_BUFFER_TOO_SMALL = 5;

// The stream interface, in the order the table holds it.
struct LameEntryPoints {
    void *module = nullptr;
    TPaLibraryLoader *loader = nullptr;
    BE_ERR(*beInitStream)
    (BE_CONFIG *config, unsigned long *samples, unsigned long *bufferBytes, HBE_STREAM *stream) = nullptr;
    BE_ERR(*beEncodeChunk)
    (HBE_STREAM stream, unsigned long samples, const std::int16_t *pcm, std::uint8_t *output,
     unsigned long *outputBytes) = nullptr;
    BE_ERR (*beDeinitStream)(HBE_STREAM stream, std::uint8_t *output, unsigned long *outputBytes) = nullptr;
    BE_ERR (*beCloseStream)(HBE_STREAM stream) = nullptr;
    const char *(*beVersion)() = nullptr;
    BE_ERR (*beWriteVBRHeader)(const char *mp3Path) = nullptr;
    // Optional: null when the library cannot give the info frame.
    BE_ERR (*beWriteInfoTag)(HBE_STREAM stream, const char *mp3Path) = nullptr;
};

// The record the generator passes: mono, 80 kbit/s constant bit rate,
// telephone quality, no resampling, "original" set, info tag on.
void FillLameConfig(BE_CONFIG &config, int sampleRate);

// Where the conversion's message boxes go.
using TLameReport = std::function<void(const std::string &text)>;

// Loads the library through loader (null = dlopen) and finds its entry
// points. 0; -1 after "Error loading lame_enc.DLL" or "Unable to get LAME
// interfaces".
int LameLoad(const TLameReport &report, TPaLibraryLoader *loader = nullptr);
// Releases the library and any stream left open; harmless when none.
void LameUnload();
// The loaded table (empty entries when nothing is loaded).
const LameEntryPoints &LameTable();

// Converts a WAV part written by the generator to an MP3 of the same name
// with ".mp3", at sampleRate [Hz]. Progress and Cancel go through wait (may
// be null). 0 when the MP3 was written (also when Cancel ended it early:
// it then holds the part up to that point); -1 after a report, and a
// partial MP3 is removed.
int WavToMp3(const std::string &wavPath, int sampleRate, IWaitProgress *wait, const TLameReport &report);
