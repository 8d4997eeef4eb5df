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
#include <deque>
#include <map>
#include <string>
#include <vector>

class IWaitProgress;
class TPaLibraryLoader;

// The largest data size a WAV header can describe: its RIFF size (data + 36)
// is 32-bit.
inline constexpr std::uint64_t kMaxWavDataBytes = UINT32_MAX - 36;
inline constexpr int kWavLeadSilenceMs = 200;
// Tones and silences of a few kilobytes each reach a part file in blocks
// of this size.
inline constexpr std::size_t kWavWriteBlockBytes = std::size_t{1} << 20;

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
// header can describe. The header goes through the C stream; the data is
// gathered as pieces of memory and written with one system call per block
// of kWavWriteBlockBytes, each ending on a block boundary of the file, so
// that the samples are not copied on their way and an hour of audio costs
// a few hundred writes.
class TWavPartFile {
public:
    TWavPartFile() = default;
    ~TWavPartFile(); // writes what waits and closes, without fixing the header (Close does that)
    TWavPartFile(const TWavPartFile &) = delete;
    TWavPartFile &operator=(const TWavPartFile &) = delete;

    // Creates path ("wb") and writes the provisional header. False when the
    // file cannot be created or written.
    bool Open(const std::string &path, int sampleRate);
    // Room for byteCount more data bytes below limit.
    bool HasRoom(std::uint64_t byteCount, std::uint64_t limit = kMaxWavDataBytes) const
    {
        return byteCount <= limit - std::min(dataBytes, limit);
    }
    // Writes a copy of data; false (nothing written) beyond kMaxWavDataBytes
    // or on a write error. Data waits for its block: a failed write shows at
    // a later call or at Close.
    bool Write(const void *data, std::uint64_t byteCount);
    // The same without a copy: data must stay as it is until Close.
    bool WriteKept(const void *data, std::uint64_t byteCount);
    bool WriteSilence(int durationMs);
    // Writes what waits, rewrites the header with the data size and closes.
    // False when any write of the file failed.
    bool Close();
    bool IsOpen() const { return file != nullptr; }

    FILE *file = nullptr;
    std::uint64_t dataBytes = 0; // after the header, counting what still waits
    int sampleRate = 0;
    bool failed = false;

private:
    struct Piece {
        const char *data;
        std::size_t size;
        bool copied; // the data is the front of copies
    };
    bool Queue(const char *data, std::uint64_t byteCount, bool copied);
    // Writes the waiting pieces up to the last block boundary they reach,
    // or all of them.
    bool WritePending(bool all);

    std::deque<Piece> pending;
    std::uint64_t pendingBytes = 0;
    std::uint64_t fileBytes = 0;    // in the file, header included
    std::deque<std::string> copies; // the data of Write's pieces until written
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
    // Samples, or silenceMs of silence when data is null. kept: data lives
    // as long as the render (the tones).
    bool WriteAudio(const void *data, std::uint64_t bytes, int silenceMs = 0, bool kept = false);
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
    std::map<int, std::string> tones; // [ms] -> the samples WavGenSin writes for it; parts point into them
    std::vector<std::string> files;
};
