#include "engine/Wavgen.h"

#include "engine/EngineTrace.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <vector>

namespace {

// Written by WavHdrInit on whichever thread writes a file; every writer uses
// the same values in practice, the atomics only keep the reads well defined.
std::atomic<int> wavSampleRate{0};
std::atomic<int> wavBytesPerSample{0};

// A buffered write may fail only when the stream flushes later, so the
// stream's error flag counts as much as the item count.
int CheckedWrite(const void *data, uint64_t byteCount, FILE *file)
{
    if (!file || byteCount == 0)
        return 0;
    size_t written = std::fwrite(data, static_cast<size_t>(byteCount), 1, file);
    if (written != 1 || std::ferror(file))
        return 0;
    return 1;
}

// Byte count of ms of sound, rounded up to even so that 16-bit frames stay whole.
uint64_t EvenByteCount(int durationMs, int bytesPerSample, int sampleRate, int channels)
{
    if (durationMs <= 0 || bytesPerSample <= 0 || sampleRate <= 0)
        return 0;
    uint64_t count = static_cast<uint64_t>(durationMs) * static_cast<uint64_t>(bytesPerSample) *
                     static_cast<uint64_t>(sampleRate) * static_cast<uint64_t>(channels) / 1000;
    if (count & 1)
        ++count;
    return count;
}

} // namespace

int WavSampleRate()
{
    return wavSampleRate.load();
}

int WavBytesPerSample()
{
    return wavBytesPerSample.load();
}

int WavHdrInit(WavHdr &header, uint64_t dataSize, int channels, int bytesPerSample, int sampleRate)
{
    TEngineTraceScope trace("WavHdrInit");
    if (dataSize > UINT32_MAX - 36)
        return -1;
    std::memset(&header, 0, sizeof header);
    std::memcpy(header.riff, "RIFF", 4);
    header.riffSize = static_cast<uint32_t>(dataSize + 36);
    std::memcpy(header.wave, "WAVE", 4);
    std::memcpy(header.fmt, "fmt ", 4);
    header.fmtSize = 16;
    header.format = 1;
    header.channels = static_cast<uint16_t>(channels);
    header.sampleRate = static_cast<uint32_t>(sampleRate);
    header.blockAlign = static_cast<uint16_t>(channels * bytesPerSample);
    header.byteRate = static_cast<uint32_t>(header.blockAlign) * static_cast<uint32_t>(sampleRate);
    header.bitsPerSample = static_cast<uint16_t>(8 * bytesPerSample);
    std::memcpy(header.data, "data", 4);
    header.dataSize = static_cast<uint32_t>(dataSize);
    wavSampleRate.store(sampleRate);
    wavBytesPerSample.store(bytesPerSample);
    return 0;
}

int WavHdrWrite(const WavHdr &header, FILE *file)
{
    TEngineTraceScope trace("WavHdrWrite");
    if (!file || std::fseek(file, 0, SEEK_SET) != 0)
        return 0;
    if (CheckedWrite(&header, sizeof header, file) != 1)
        return 0;
    // The header is written last; flushing here brings out any error the
    // buffered sample writes still hold.
    if (std::fflush(file) != 0 || std::ferror(file))
        return 0;
    return 1;
}

int WavDataWrite(const void *data, uint64_t byteCount, FILE *file)
{
    TEngineTraceScope trace("WavDataWrite");
    return CheckedWrite(data, byteCount, file);
}

int WavGenSin(int durationMs, FILE *file, int rampMode, int channels, double frequencyHz)
{
    TEngineTraceScope trace("WavGenSin");
    const int rate = wavSampleRate.load();
    const int bytesPerSample = wavBytesPerSample.load();
    // The samples are 16-bit whatever else the header says.
    if (bytesPerSample != 2 || rate <= 0)
        return -1;
    channels = channels > 1 ? 2 : 1;

    double attack = rampMode != 0 ? 0.0 : 1.0;
    double decay = 1.0;
    const uint64_t byteCount = EvenByteCount(durationMs, bytesPerSample, rate, channels);
    const uint64_t frameBytes = static_cast<uint64_t>(bytesPerSample) * channels;
    if (byteCount == 0)
        return 0;

    std::vector<uint8_t> buffer;
    try {
        buffer.assign(byteCount + 1024, 0);
    } catch (const std::bad_alloc &) {
        return -1;
    }

    double step = std::numbers::pi / (static_cast<double>(rate / bytesPerSample) / frequencyHz);
    double phase = 0.0;
    double rampStep = rampMode == 2 ? 0.02 : 0.05;
    uint64_t fadeBytes = (rampMode == 2 ? 50 : 20) * frameBytes;

    for (uint64_t p = 0; p < byteCount; p += frameBytes) {
        if (rampMode == 1 || rampMode == 2) {
            if (attack < 1.0)
                attack += rampStep;
            // A tone shorter than the fade gets no fade-out.
            if (byteCount >= fadeBytes && p > byteCount - fadeBytes && decay > 0)
                decay -= rampStep;
        }
        phase += step;
        auto v = static_cast<int16_t>(std::trunc(std::sin(phase) * 30000.0 * attack * decay));
        auto bits = static_cast<uint16_t>(v);
        buffer[p] = static_cast<uint8_t>(bits & 0xFF);
        buffer[p + 1] = static_cast<uint8_t>(bits >> 8);
        if (channels == 2 && p + 3 < byteCount) {
            buffer[p + 2] = buffer[p];
            buffer[p + 3] = buffer[p + 1];
        }
    }
    return CheckedWrite(buffer.data(), byteCount, file);
}

uint64_t WavDurationBytes(int durationMs, int channels)
{
    return EvenByteCount(durationMs, wavBytesPerSample.load(), wavSampleRate.load(), channels > 1 ? 2 : 1);
}

int WavGenSilence(int durationMs, FILE *file)
{
    TEngineTraceScope trace("WavGenSilence");
    uint64_t byteCount = EvenByteCount(durationMs, wavBytesPerSample.load(), wavSampleRate.load(), 1);
    if (byteCount == 0 || !file)
        return 0;
    // Written in pieces from one zeroed block: a long silence needs no buffer of its size.
    static const uint8_t zeros[16384] = {};
    uint64_t left = byteCount;
    while (left > 0) {
        uint64_t piece = left < sizeof zeros ? left : sizeof zeros;
        if (CheckedWrite(zeros, piece, file) != 1)
            return 0;
        left -= piece;
    }
    return 1;
}
