/*
 * Loads libmp3lame at run time and turns a WAV into an MP3 through a table of stream functions.
 * LameLoad fills the table, WavToMp3 calls through it in the order init, encode chunk by chunk,
 * deinit, close, tag, and LameUnload empties it. They share one encoder stream kept in file-level
 * variables without a lock, so only one conversion can run at a time. The stream has to survive
 * its close because the info tag is made from it; the tag functions release it, or FreeStream does
 * after a failure.
 */
#include "training/Lameenc.h"

#include "core/Flanguage.h"
#include "training/Fileutl.h"
#include "waitwin/WaitProgress.h"

#include <lame/lame.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// The libmp3lame functions our stream interface is made of, all required
// but the last.
#define VYR_LAME_ENTRIES(X)                                                                                  \
    X(lame_init, true)                                                                                       \
    X(lame_set_in_samplerate, true)                                                                          \
    X(lame_set_out_samplerate, true)                                                                         \
    X(lame_set_num_channels, true)                                                                           \
    X(lame_set_mode, true)                                                                                   \
    X(lame_set_brate, true)                                                                                  \
    X(lame_set_VBR, true)                                                                                    \
    X(lame_set_quality, true)                                                                                \
    X(lame_set_original, true)                                                                               \
    X(lame_set_copyright, true)                                                                              \
    X(lame_set_error_protection, true)                                                                       \
    X(lame_set_extension, true)                                                                              \
    X(lame_set_bWriteVbrTag, true)                                                                           \
    X(lame_init_params, true)                                                                                \
    X(lame_get_framesize, true)                                                                              \
    X(lame_encode_buffer, true)                                                                              \
    X(lame_encode_flush, true)                                                                               \
    X(lame_close, true)                                                                                      \
    X(lame_mp3_tags_fid, true)                                                                               \
    X(get_lame_version, true)                                                                                \
    X(lame_get_lametag_frame, false)

// One pointer per entry of the list, typed from the declaration in lame.h. decltype only reads the
// type, so the program needs no link to the library itself.
struct LameFunctions {
#define VYR_LAME_MEMBER(name, required) decltype(&::name) name = nullptr;
    VYR_LAME_ENTRIES(VYR_LAME_MEMBER)
#undef VYR_LAME_MEMBER
};

// Set and cleared together with the table: the stream functions below call through these pointers
// without checking them, so they may be reached only while the library is loaded.
LameFunctions lame;
LameEntryPoints table;

// The one encoder stream. It outlives beCloseStream until its tag is
// written, because the tag functions need it; then it is freed once.
lame_global_flags *streamFlags = nullptr;
// Set by CloseStream: encoding is then refused, while the tag functions still accept the stream.
bool streamClosed = false;
unsigned long streamBufferBytes = 0; // [bytes] of the output buffer the caller was asked for
// There is one stream, so its handle is a constant. It is not 0, which lets WavToMp3 start with 0
// as "no stream".
const HBE_STREAM kStreamHandle = 1;

// Can be called at any time and more than once: without a stream it only resets the two variables.
// It needs the library still loaded to give the encoder's memory back.
void FreeStream()
{
    if (streamFlags != nullptr && lame.lame_close != nullptr)
        lame.lame_close(streamFlags);
    streamFlags = nullptr;
    streamClosed = false;
}

// Builds the encoder from the record and tells the caller how many samples to pass per call and
// how large the output buffer must be.
BE_ERR InitStream(BE_CONFIG *config, unsigned long *samples, unsigned long *bufferBytes, HBE_STREAM *stream)
{
    if (config == nullptr || config->dwConfig != BE_CONFIG_LAME)
        return BE_ERR_INVALID_FORMAT;
    // A stream still waiting for its tag is dropped here, since there is room for one only.
    FreeStream();
    lame_global_flags *gfp = lame.lame_init();
    if (gfp == nullptr)
        return BE_ERR_NO_MORE_HANDLES;
    const bool mono = config->mode == BE_MP3_MODE_MONO;
    lame.lame_set_in_samplerate(gfp, static_cast<int>(config->sampleRate));
    lame.lame_set_out_samplerate(gfp, static_cast<int>(config->reSampleRate));
    lame.lame_set_num_channels(gfp, mono ? 1 : 2);
    lame.lame_set_mode(gfp, mono ? MONO : STEREO);
    // The record's preset number means something else to libmp3lame: the
    // settings it stands for are set one by one instead.
    lame.lame_set_VBR(gfp, config->enableVbr ? vbr_default : vbr_off);
    lame.lame_set_brate(gfp, static_cast<int>(config->bitrate));
    // The telephone preset (1000) selects quality 7; other presets get 5. In libmp3lame a higher
    // number is faster and less careful.
    lame.lame_set_quality(gfp, config->preset == LQP_PHONE ? LameQualityForPhone : 5);
    lame.lame_set_original(gfp, config->originalBit ? 1 : 0);
    lame.lame_set_copyright(gfp, config->copyrightBit ? 1 : 0);
    lame.lame_set_error_protection(gfp, config->crc ? 1 : 0);
    lame.lame_set_extension(gfp, config->privateBit ? 1 : 0);
    lame.lame_set_bWriteVbrTag(gfp, config->writeVbrHeader ? 1 : 0);
    // Has to follow all the setters and precede lame_get_framesize, because the frame size depends
    // on the settings fixed here.
    const int rc = lame.lame_init_params(gfp);
    if (rc != 0) {
        lame.lame_close(gfp);
        // BE_ERR is unsigned, so a negative code is turned round first: -1 is returned as 1.
        return static_cast<BE_ERR>(rc < 0 ? -rc : rc);
    }
    // Published only now, so a failed init leaves no half-configured stream behind.
    streamFlags = gfp;
    // For a mono frame of 1152 samples the caller is asked for 1152 samples and 1152 * 5 / 4 +
    // 7200 = 8640 bytes.
    const unsigned long frame = static_cast<unsigned long>(lame.lame_get_framesize(gfp));
    *samples = frame * (mono ? 1 : 2);
    // libmp3lame's own bound for one call: 1.25 times the samples plus 7200.
    *bufferBytes = *samples * 5 / 4 + 7200;
    streamBufferBytes = *bufferBytes;
    *stream = kStreamHandle;
    return BE_ERR_SUCCESSFUL;
}

// The test for encoding and finishing. CloseStream and the tag functions use a looser one that
// ignores streamClosed.
bool ValidStream(HBE_STREAM stream)
{
    return stream == kStreamHandle && streamFlags != nullptr && !streamClosed;
}

// The output must hold at least the bytes InitStream asked for, as that size is what libmp3lame is
// told. A result of 0 bytes is normal: the encoder holds samples back until it has a full frame.
BE_ERR EncodeChunk(HBE_STREAM stream, unsigned long samples, const std::int16_t *pcm, std::uint8_t *output,
                   unsigned long *outputBytes)
{
    if (!ValidStream(stream))
        return BE_ERR_INVALID_HANDLE;
    // The same samples are given as left and right; with one channel libmp3lame uses the left
    // only.
    const int n = lame.lame_encode_buffer(streamFlags, pcm, pcm, static_cast<int>(samples), output,
                                          static_cast<int>(streamBufferBytes));
    if (n < 0)
        return BE_ERR_BUFFER_TOO_SMALL;
    *outputBytes = static_cast<unsigned long>(n);
    return BE_ERR_SUCCESSFUL;
}

// Gets out the frames the encoder still holds. The stream stays allocated and open until
// CloseStream.
BE_ERR DeinitStream(HBE_STREAM stream, std::uint8_t *output, unsigned long *outputBytes)
{
    if (!ValidStream(stream))
        return BE_ERR_INVALID_HANDLE;
    const int n = lame.lame_encode_flush(streamFlags, output, static_cast<int>(streamBufferBytes));
    if (n < 0)
        return BE_ERR_BUFFER_TOO_SMALL;
    *outputBytes = static_cast<unsigned long>(n);
    return BE_ERR_SUCCESSFUL;
}

// Only marks the stream as closed; its memory goes when the tag is written or FreeStream is
// called.
BE_ERR CloseStream(HBE_STREAM stream)
{
    if (stream != kStreamHandle || streamFlags == nullptr)
        return BE_ERR_INVALID_HANDLE;
    streamClosed = true;
    return BE_ERR_SUCCESSFUL;
}

// The text belongs to the library, so it must not be used after LameUnload.
const char *Version()
{
    return lame.get_lame_version();
}

// Used when the library lacks lame_get_lametag_frame: libmp3lame then finds the place in the file
// and writes the tag itself. The MP3 must be closed by its writer before this, and the stream is
// gone afterwards even when the file could not be opened.
BE_ERR WriteVBRHeader(const char *mp3Path)
{
    if (streamFlags == nullptr)
        return BE_ERR_INVALID_HANDLE;
    BE_ERR result = BE_ERR_SUCCESSFUL;
    if (FILE *f = std::fopen(mp3Path, "r+b")) {
        lame.lame_mp3_tags_fid(streamFlags, f);
        if (std::fclose(f) != 0)
            result = BE_ERR_INVALID_FORMAT_PARAMETERS;
    } else {
        result = BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    FreeStream();
    return result;
}

// Fetches the finished info frame and writes it over the start of the closed MP3. The stream is
// freed on success and on a file error alike.
BE_ERR WriteInfoTag(HBE_STREAM stream, const char *mp3Path)
{
    if (stream != kStreamHandle || streamFlags == nullptr)
        return BE_ERR_INVALID_HANDLE;
    BE_ERR result = BE_ERR_SUCCESSFUL;
    std::uint8_t frame[2880];
    // 0 means there is no tag, and a value above 2880 is the size that would have been needed. In
    // both cases the file is left as it is and the result is still success.
    const std::size_t n = lame.lame_get_lametag_frame(streamFlags, frame, sizeof frame);
    // We write no ID3v2 tag, so the info frame is the file's first frame.
    if (n > 0 && n <= sizeof frame) {
        // "r+b" keeps the content, so the n bytes replace the first frame and the sound after it
        // stays.
        FILE *f = std::fopen(mp3Path, "r+b");
        if (f == nullptr || std::fwrite(frame, 1, n, f) != n)
            result = BE_ERR_INVALID_FORMAT_PARAMETERS;
        // Buffered bytes may reach the disk only at fclose, so its result counts as a write
        // result.
        if (f != nullptr && std::fclose(f) != 0)
            result = BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    FreeStream();
    return result;
}

// The result of fclose is lost here, which is why WavToMp3 closes a finished MP3 by hand.
struct FileCloser {
    void operator()(FILE *f) const
    {
        if (f != nullptr)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// 1 MiB holds about 455 chunks of 1152 two-byte samples, so the disk is read once for that many
// turns of the loop.
constexpr std::size_t kMp3ReadBufferBytes = std::size_t{1} << 20;
constexpr std::size_t kMp3WriteBufferBytes = std::size_t{256} << 10;

} // namespace

void FillLameConfig(BE_CONFIG &config, int sampleRate)
{
    std::memset(&config, 0, sizeof config);
    config.dwConfig = BE_CONFIG_LAME;
    config.structVersion = 1;
    config.structSize = sizeof(BE_CONFIG);
    config.sampleRate = static_cast<std::uint32_t>(sampleRate);
    config.reSampleRate = static_cast<std::uint32_t>(sampleRate);
    config.mode = BE_MP3_MODE_MONO;
    config.bitrate = 80;
    config.maxBitrate = 0;
    config.preset = LQP_PHONE;
    config.originalBit = 1;
    config.writeVbrHeader = 1;
}

// An earlier library is released first, so after a failure nothing is loaded, not even the
// previous one. The loader is kept in the table and must live until LameUnload.
int LameLoad(const TLameReport &report, TPaLibraryLoader *loader)
{
    LameUnload();
    if (loader == nullptr)
        loader = &SystemLibraryLoader();
    // Only the system's library by its name: no folder relative to
    // wherever the program was started from.
    void *module = loader->Open(LameLibraryName);
    if (module == nullptr) {
        if (report)
            report("Error loading lame_enc.DLL");
        return -1;
    }
    // Resolved into a local copy, so that a library lacking a required function never gets into
    // the shared pointers.
    LameFunctions found;
    bool missing = false;
#define VYR_LAME_RESOLVE(name, required)                                                                     \
    found.name = reinterpret_cast<decltype(&::name)>(loader->Symbol(module, #name));                         \
    if (found.name == nullptr && (required))                                                                 \
        missing = true;
    VYR_LAME_ENTRIES(VYR_LAME_RESOLVE)
#undef VYR_LAME_RESOLVE
    if (missing) {
        loader->Close(module);
        if (report)
            report("Unable to get LAME interfaces");
        return -1;
    }
    lame = found;
    table = LameEntryPoints{};
    table.module = module;
    table.loader = loader;
    table.beInitStream = InitStream;
    table.beEncodeChunk = EncodeChunk;
    table.beDeinitStream = DeinitStream;
    table.beCloseStream = CloseStream;
    table.beVersion = Version;
    table.beWriteVBRHeader = WriteVBRHeader;
    // A null entry makes WavToMp3 write the tag through beWriteVBRHeader instead.
    table.beWriteInfoTag = lame.lame_get_lametag_frame != nullptr ? WriteInfoTag : nullptr;
    return 0;
}

// The order matters: lame_close is code of the library, so the stream has to be freed before the
// module is closed.
void LameUnload()
{
    FreeStream();
    if (table.module != nullptr && table.loader != nullptr)
        table.loader->Close(table.module);
    table = LameEntryPoints{};
    lame = LameFunctions{};
}

const LameEntryPoints &LameTable()
{
    return table;
}

// Needs a successful LameLoad before it. The stream is freed on each way out once it has been
// opened, and failures after the MP3 was created also remove that file.
int WavToMp3(const std::string &wavPath, int sampleRate, IWaitProgress *wait, const TLameReport &report)
{
    auto fail = [&](const std::string &text) {
        if (report)
            report(text);
        return -1;
    };
    if (table.beInitStream == nullptr)
        return fail("Error loading lame_enc.DLL");
    const std::string mp3Path = ChangeFileExt(wavPath, ".mp3");
    if (PathTooLong(wavPath) || PathTooLong(mp3Path))
        return fail(FormatMsg("Error creating file %s", mp3Path));
    // The encoder takes about 2 KB and gives a few hundred bytes per chunk:
    // large stream buffers keep that from costing a system call a chunk.
    // They are declared before the files, which close (and flush) first.
    std::vector<char> wavBuffer, mp3Buffer;
    try {
        wavBuffer.resize(kMp3ReadBufferBytes);
        mp3Buffer.resize(kMp3WriteBufferBytes);
    } catch (const std::bad_alloc &) {
        return fail("Out of memory");
    }
    FilePtr wav(std::fopen(wavPath.c_str(), "rb"));
    if (!wav)
        return fail(FormatMsg("Error opening %s", wavPath));
    // setvbuf has to come before the first read or write on the file.
    std::setvbuf(wav.get(), wavBuffer.data(), _IOFBF, wavBuffer.size());
    FilePtr mp3(std::fopen(mp3Path.c_str(), "wb+"));
    if (!mp3)
        return fail(FormatMsg("Error creating file %s", mp3Path));
    std::setvbuf(mp3.get(), mp3Buffer.data(), _IOFBF, mp3Buffer.size());
    // From here a failure leaves no partial MP3 behind.
    auto failRemoving = [&](const std::string &text) {
        // Closed before it is removed, so no buffered bytes are written to it later.
        mp3.reset();
        std::remove(mp3Path.c_str());
        return fail(text);
    };

    BE_CONFIG config;
    FillLameConfig(config, sampleRate);
    unsigned long samples = 0, bufferBytes = 0;
    HBE_STREAM stream = 0;
    BE_ERR err = table.beInitStream(&config, &samples, &bufferBytes, &stream);
    if (err != BE_ERR_SUCCESSFUL) {
        FreeStream();
        return failRemoving(FormatMsg("Error opening encoding stream (%s)", std::to_string(err)));
    }
    std::vector<std::uint8_t> output;
    std::vector<std::int16_t> input;
    try {
        output.resize(bufferBytes);
        input.resize(samples);
    } catch (const std::bad_alloc &) {
        FreeStream();
        return failRemoving("Out of memory");
    }

    std::fseek(wav.get(), 0, SEEK_END);
    const long size = std::ftell(wav.get());
    if (wait)
        wait->SetProgressRange(size > 0 ? size : 0);
    // Skips a 44-byte WAV header without reading it; everything after it is taken as 16-bit
    // samples.
    std::fseek(wav.get(), 44, SEEK_SET);
    // Cancel only ends the loop: the steps below still flush, close and tag, so the shortened MP3
    // is complete in itself.
    while (!WaitCancelled(wait)) {
        // Counts whole samples: the last chunk may be shorter, and an odd byte at the end is not
        // encoded.
        const std::size_t n = std::fread(input.data(), 2, samples, wav.get());
        if (n == 0)
            break;
        // Steps count sound bytes only, so a full run ends 44 below the range set from the file
        // size.
        if (wait)
            wait->StepProgress(static_cast<std::int64_t>(2 * n));
        unsigned long produced = 0;
        err = table.beEncodeChunk(stream, n, input.data(), output.data(), &produced);
        if (err != BE_ERR_SUCCESSFUL) {
            table.beCloseStream(stream);
            FreeStream();
            return failRemoving("beEncodeChunk() failed " + std::to_string(err));
        }
        if (produced > 0 && std::fwrite(output.data(), 1, produced, mp3.get()) != produced) {
            FreeStream();
            return failRemoving("Erreur d'\xE9"
                                "criture");
        }
        if (wait)
            wait->Pump();
    }
    // fread also returns 0 on a read error, so this tells a broken read from the normal end.
    if (std::ferror(wav.get())) {
        FreeStream();
        return failRemoving(FormatMsg("Error opening %s", wavPath));
    }
    unsigned long produced = 0;
    err = table.beDeinitStream(stream, output.data(), &produced);
    if (err != BE_ERR_SUCCESSFUL) {
        table.beCloseStream(stream);
        FreeStream();
        return failRemoving(FormatMsg("beExitStream failed (%s)", std::to_string(err)));
    }
    if (produced > 0 && std::fwrite(output.data(), 1, produced, mp3.get()) != produced) {
        FreeStream();
        return failRemoving("Output file write error");
    }
    table.beCloseStream(stream);
    wav.reset();
    // Closed before the tag function opens the same path again, and checked, because the last
    // buffered bytes are written here.
    const bool closed = std::fclose(mp3.release()) == 0;
    if (!closed) {
        FreeStream();
        std::remove(mp3Path.c_str());
        return fail("Output file write error");
    }
    err = table.beWriteInfoTag != nullptr ? table.beWriteInfoTag(stream, mp3Path.c_str())
                                          : table.beWriteVBRHeader(mp3Path.c_str());
    if (err != BE_ERR_SUCCESSFUL) {
        std::remove(mp3Path.c_str());
        return fail("Output file write error");
    }
    return 0;
}
