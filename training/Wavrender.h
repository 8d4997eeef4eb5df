// Rendering Morse text into WAV parts: the estimate the generator window
// shows before anything is written, and the keyer whose event handler
// writes samples where the automatic keyer would key the transmitter.
//
// A render writes parts B_001.wav, B_002.wav ... (B = the chosen name
// without its extension): 16-bit mono PCM at the output rate, each split at
// a character boundary once its audio has passed its share, optionally
// converted to MP3 (the WAV then deleted only when its MP3 was written
// whole) and with a text file per part holding the characters it sends, so
// that the text files joined give back the source text byte for byte.
//
//   part open ──dit/dah/silence/voice──> write, elapsed += ms
//       │ character boundary, elapsed > share, not the last part
//       v
//   close: header with the real size ─> MP3 ─> delete WAV ─> text file
//
// Cancel, a write error or a refused overwrite stop the render: finished
// parts stay, the open part is closed with a correct header (no MP3, no
// text for it), nothing is deleted. GUI thread only (one render at a time).
#pragma once

#include "engine/Pasndthread.h"
#include "engine/Tcwkeyer.h"
#include "engine/Wavgen.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

class IWaitProgress;
class TPaLibraryLoader;

// The largest data size a WAV header can describe: its RIFF size (data + 36)
// is 32-bit.
inline constexpr std::uint64_t kMaxWavDataBytes = UINT32_MAX - 36;
inline constexpr int kWavLeadSilenceMs = 200;
// A part's stream buffer: elements of a few kilobytes each gather there, so
// an hour of audio reaches the file in a few hundred writes, not tens of
// thousands.
inline constexpr std::size_t kWavWriteBufferBytes = std::size_t{1} << 20;

// What the generator window shows before a render.
struct TWavEstimate {
    unsigned totalSeconds = 0;     // whole seconds of the compiled text
    std::int64_t totalBytes = 0;   // PCM bytes of those seconds
    unsigned fileCount = 1;        // parts
    unsigned partSeconds = 0;      // [s] share of one part
    unsigned partMs = 0;           // [ms] the same
    std::string totalDurationText; // "hh:mm'ss''"
    std::string totalSizeText;     // "n.k Mb"
    std::string partDurationText;
    std::string partSizeText;
    bool partTooLarge = false; // a part would not fit a WAV header
};

// The typed split values as the render takes them: minutes 1..1000 (2 when
// not a number), a count 1..1000 (1 when not a number).
int CutMinutesValue(const std::string &text);
int CutCountValue(const std::string &text);

// The estimate of a text lasting runningMs [ms] at sampleRate [Hz]; cutFile
// splits by minutes, cutEqual into count parts, neither gives one part.
// leadSilence: each part starts with 200 ms of silence (counted in the
// size check only).
TWavEstimate EstimateWav(std::int64_t runningMs, int sampleRate, bool cutFile, int cutMinutes, bool cutEqual,
                         int cutCount, bool leadSilence);

// One WAV part file: its header, and data that never grows beyond what a
// header can describe.
class TWavPartFile {
public:
    TWavPartFile() = default;
    ~TWavPartFile(); // closes without fixing the header (Close does that)
    TWavPartFile(const TWavPartFile &) = delete;
    TWavPartFile &operator=(const TWavPartFile &) = delete;

    // Creates path ("wb") with a buffer of kWavWriteBufferBytes and writes
    // the provisional header. False when the file cannot be created or
    // written.
    bool Open(const std::string &path, int sampleRate);
    // Room for byteCount more data bytes below limit.
    bool HasRoom(std::uint64_t byteCount, std::uint64_t limit = kMaxWavDataBytes) const
    {
        return byteCount <= limit - std::min(dataBytes, limit);
    }
    // Writes data; false (nothing written) beyond kMaxWavDataBytes or on a
    // stream error. A failed write may show only at a later call or at
    // Close, when the buffer goes out.
    bool Write(const void *data, std::uint64_t byteCount);
    bool WriteSilence(int durationMs);
    // Rewrites the header with the data size and closes. False when any
    // write of the file failed.
    bool Close();
    bool IsOpen() const { return file != nullptr; }

    FILE *file = nullptr;
    std::unique_ptr<char[]> buffer; // the stream's; kept from part to part
    std::uint64_t dataBytes = 0;    // written after the header
    int sampleRate = 0;
    bool failed = false;
};

// What a render asks of the program around it.
class IWavRenderHost {
public:
    virtual ~IWavRenderHost() = default;
    virtual std::string MsgText(const std::string &id) = 0;
    virtual void ShowMessage(const std::string &text) = 0;
    virtual bool AskYesNo(const std::string &text) = 0;
    // The recording of a character in the current voice; empty when none.
    virtual TVoiceClip VoiceClip(unsigned char character) = 0;
};

struct TWavRenderOptions {
    std::string fileName; // the chosen name; its extension is replaced
    int sampleRate = 48000;
    double toneHz = 700;
    bool leadSilence = false;
    bool mp3Conv = false;
    bool delWav = false;
    bool saveText = false;
    unsigned fileCount = 1;
    unsigned partMs = 0;
    std::uint64_t maxPartDataBytes = kMaxWavDataBytes;
    TPaLibraryLoader *lameLoader = nullptr; // null = dlopen
};

class TWavRender;

// The keyer of the generator: its handler hands each event to the render.
class TCWKeyerWav : public TCWKeyer {
public:
    explicit TCWKeyerWav(TCWContext *context) : TCWKeyer(context) {}
    int OnKeyerEvent(TCWEvent *event) override;
    TWavRender *render = nullptr; // not owned; set for a render, null for estimates
};

// One render of the keyer's compiled text.
class TWavRender {
public:
    TWavRender(IWavRenderHost &host, IWaitProgress *wait, TWavRenderOptions options);
    ~TWavRender();

    // Plays the keyer into parts; the source text is the keyer context's.
    // 0 when the whole text was written; -2 cancelled; -3 stopped by an
    // error (already shown).
    int Run(TCWKeyerWav &keyer);

    // The handler's work for one event: 0 go on, -2 or -3 stop.
    int OnKeyerEvent(TCWEvent *event);

    // Path of part n (1-based).
    std::string PartPath(unsigned number) const;

    // Files written and kept, in order.
    const std::vector<std::string> &Files() const { return files; }

    // WavRenderState.
    TWavPartFile partFile;
    unsigned partIndex = 0;
    std::string partPath;
    int renderResult = 0;
    static constexpr int toneRampMode = 2;

    // The render's counters.
    unsigned partElapsedMs = 0;
    int charsKeyed = 0;
    int partStartChar = 0; // source index where the current part's text begins

private:
    // Samples, or silenceMs of silence when data is null.
    bool WriteAudio(const void *data, std::uint64_t bytes, int silenceMs = 0);
    const std::string *Tone(int durationMs);
    int OpenPart();
    int ClosePart(int cutAt, bool atEnd);
    void ConvertPart();
    bool WriteText(const std::string &path, int from, int to);
    void KeepFile(const std::string &path);
    void Fail(const std::string &path);

    IWavRenderHost &host;
    IWaitProgress *wait;
    TWavRenderOptions options;
    std::string source;               // the rendered text, as compiled
    int macroDepth = 0;               // inside a macro's expansion positions are the macro's
    int lastBoundary = 0;             // source index after the last whole character
    bool lameFailed = false;          // one failed conversion ends the MP3 step for the render
    std::map<int, std::string> tones; // [ms] -> the samples WavGenSin writes for it
    std::vector<std::string> files;
};
