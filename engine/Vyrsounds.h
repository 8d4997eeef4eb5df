// The sound card mixer: 8 tracks of pre-computed float sample chains, added
// into interleaved stereo float32 by the output stream's callback.
//
//   track 0  continuous tone: attack -> one looping period -> decay (hand keying)
//   track 1  complete dit element            track 2  complete dah element
//   track 3  the last voice letter           tracks 4-7 always empty
//
// Threads. The control thread (the sound output thread; the tests' own
// thread offline) builds chains, sets volumes and pans. The key threads
// (sound output, keyer actions, second keyer) call Play/Stop on tracks 0-2.
// The audio callback (Mix) only reads. Nothing here locks.
//
// Hand-over. A track's `state` word holds a play generation and the playing
// bit. Play bumps the generation with the bit set, after the volumes; the
// callback loads the word once per frame (both sequentially consistent, as is
// the pass counter: see BumpState) and restarts the chain from its
// first sample when the generation moved, so a restart lands on a frame
// boundary. Only the callback moves `current` and `position`, and only the
// callback clears the playing bit at the end of a chain (a compare-exchange
// that fails when a new Play came in meanwhile). A chain is never changed
// after it is published: a rebuild swaps the chain pointer, then makes the
// track idle (a new generation) and retires the old chain; a retired chain is freed only once the
// callback has finished two calls since (its pass counter), or at once when
// no callback can run.
#pragma once

#include <portaudio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One link of a track's chain; owns its samples.
struct TTrackBuffer {
    TTrackBuffer *next = nullptr;
    std::unique_ptr<float[]> samples;
    int count = 0;     // [samples]
    int position = 0;  // next sample to play; moved by the callback only
    bool loop = false; // repeats while the track has no stop request
};

// A built chain of buffers, published to a track whole.
struct TTrackChain {
    TTrackBuffer *first = nullptr;
    TTrackBuffer *last = nullptr;
    int bufferCount = 0;

    TTrackChain() = default;
    ~TTrackChain();
    TTrackChain(const TTrackChain &) = delete;
    TTrackChain &operator=(const TTrackChain &) = delete;

    // Appends a buffer that takes the samples. Control thread, before publishing.
    void AddBuffer(std::unique_ptr<float[]> samples, int count, bool loop);
    // Total length [samples] of one pass without loops.
    int SampleCount() const;
};

class TTrack {
public:
    // Starts the chain from its first sample with the given master volume.
    // Any thread; the callback applies it at its next frame. An empty track stays idle.
    void Play(float master);
    // Lets a looping buffer run out; the chain plays on to its end. Any thread.
    void Stop() { stopRequest.store(true, std::memory_order_release); }
    bool IsPlaying() const { return state.load(std::memory_order_seq_cst) & 1u; }
    // Effective gains := master x pan gains. Control thread.
    void SetVolume(float master);

    // Pan gains (1.0 centred); written by the control thread.
    std::atomic<float> leftGain{0.0f};
    std::atomic<float> rightGain{0.0f};
    // Effective gains the callback multiplies by.
    std::atomic<float> leftVolume{0.0f};
    std::atomic<float> rightVolume{0.0f};
    std::atomic<bool> stopRequest{false};
    // Bit 0 playing, bits 1.. play generation.
    std::atomic<uint32_t> state{0};
    // The published chain, null when empty.
    std::atomic<TTrackChain *> chain{nullptr};

    // Callback-only: where this track is in its chain.
    TTrackChain *cbChain = nullptr;
    TTrackBuffer *cbCurrent = nullptr;
    uint32_t cbGeneration = 0;

    // Makes the track idle (the callback drops it at its next frame). Control thread.
    void MakeIdle();
    // Callback: one sample, then Advance. Returns false when the track is silent.
    bool NextSample(float &sample);

private:
    void Advance();
};

class TVyrSounds {
public:
    static constexpr int TrackCount = 8;
    static constexpr int ToneTrack = 0;
    static constexpr int DitTrack = 1;
    static constexpr int DahTrack = 2;
    static constexpr int VoiceTrack = 3;

    TVyrSounds() = default;
    ~TVyrSounds();
    TVyrSounds(const TVyrSounds &) = delete;
    TVyrSounds &operator=(const TVyrSounds &) = delete;

    TTrack tracks[TrackCount];
    std::atomic<float> masterVolume{0.0f}; // 0.0 .. 1.0

    // Audio callback: adds the playing tracks into frameCount interleaved
    // stereo frames, each sample clamped to [-1, 1]. Never blocks, allocates or traces.
    void Mix(float *output, unsigned long frameCount);
    // Number of completed Mix calls.
    uint64_t Passes() const { return passes_.load(std::memory_order_seq_cst); }

    // Whether an audio callback may run now (stream started). While false,
    // replaced chains are freed at once. Control thread.
    void SetCallbackLive(bool live);

    // Clear on all 8 tracks. Control thread. 0.
    int InitBuffers();
    int FreeBuffers();
    // Empties one track: idle, no chain, gains 0. Control thread.
    void Clear(int track);
    // Publishes a new chain on an idle track (the old one is retired). Control thread.
    void SetChain(int track, std::unique_ptr<TTrackChain> chain);

    // Rebuilds tracks 0 to 3 for wpm [words/min], toneHz [Hz], riseTime [1/10 ms]
    // at sampleRate [Hz]; gains 1.0 and master 1.0 afterwards (the caller
    // applies the track bars). 0; -1 when the inputs cannot make a tone:
    // the tracks then stay empty and BuildError() says why. Control thread.
    int GenDitDah(int wpm, int toneHz, int riseTime, int sampleRate);
    const std::string &BuildError() const { return buildError_; }

    // Volume position 0..1000 (0 loudest), pans -1000..1000. Control thread. 0.
    int SetVolumes(int position);
    int SetPan(int position);  // track 0
    int SetPan2(int position); // tracks 1, 2 and 3
    int CalcVolumes();

    // Loads 16-bit mono little-endian samples recorded at sourceRate [Hz] on
    // track 3 (resampled to outputRate [Hz]), centred, and plays it. false
    // when there is nothing to play. Control thread.
    bool PlayVoice(const uint8_t *monoData, int monoBytes, int sourceRate, int outputRate);

    // Frees retired chains the callback can no longer reach. Control thread.
    void Reclaim();

private:
    struct Retired {
        TTrackChain *chain;
        uint64_t pass;
    };
    void Retire(TTrackChain *chain);
    void SetPanGains(int track, int position);

    std::atomic<uint64_t> passes_{0};
    std::atomic<bool> callbackLive_{false};
    std::vector<Retired> retired_;
    std::string buildError_;
};

// One sine period at sampleRate [Hz] for frequencyHz [Hz]: trunc(rate / f)
// samples, phase step accumulated. Its length, or -1 when it cannot be built
// (no positive frequency, a period under one sample or over one second, an
// allocation failure). GenDitDah refuses tones at half the rate and above
// before it gets here.
int GenSinPer(int sampleRate, double frequencyHz, std::unique_ptr<float[]> &table);

// 16-bit little-endian PCM to floats, scaled by 1/65536 (full scale gives
// +-0.5). Returns the number of floats written.
int I16ToFloat(const uint8_t *data, float *destination, int byteCount);

// The output stream callback; userData is the TVyrSounds. Returns paContinue.
int PaSndCallback(const void *input, void *output, unsigned long frameCount,
                  const PaStreamCallbackTimeInfo *timeInfo, PaStreamCallbackFlags statusFlags,
                  void *userData);
