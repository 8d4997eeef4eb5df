#include "engine/Vyrsounds.h"

#include "engine/EngineTrace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <numbers>

// ---------------------------------------------------------------- chains

TTrackChain::~TTrackChain()
{
    TTrackBuffer *b = first;
    while (b) {
        TTrackBuffer *next = b->next;
        delete b;
        b = next;
    }
}

void TTrackChain::AddBuffer(std::unique_ptr<float[]> samples, int count, bool loop)
{
    // An empty link would make the callback read past its samples.
    if (count <= 0 || !samples)
        return;
    auto *b = new TTrackBuffer;
    b->samples = std::move(samples);
    b->count = count;
    b->loop = loop;
    if (last)
        last->next = b;
    else
        first = b;
    last = b;
    ++bufferCount;
}

int TTrackChain::SampleCount() const
{
    int n = 0;
    for (const TTrackBuffer *b = first; b; b = b->next)
        n += b->count;
    return n;
}

// ---------------------------------------------------------------- tracks

namespace {

// The callback reads these on every frame: a lock behind an atomic would block it.
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<TTrackChain *>::is_always_lock_free);

// Next generation with the given playing bit; any thread. Every access to a
// track's state word and to the pass counter is sequentially consistent: a
// rebuild writes the state, then reads the counter; the callback bumps the
// counter, then reads the state. Only a single total order makes the callback
// that started after the counter moved see the rebuild (acquire and release
// alone allow both reads to miss), which is what freeing a retired chain
// relies on. On x86 this costs nothing over acquire and release.
void BumpState(std::atomic<uint32_t> &state, bool playing)
{
    uint32_t old = state.load(std::memory_order_seq_cst);
    uint32_t next;
    do {
        next = (((old >> 1) + 1) << 1) | (playing ? 1u : 0u);
    } while (!state.compare_exchange_weak(old, next, std::memory_order_seq_cst));
}

} // namespace

void TTrack::Play(float master)
{
    // An empty track stays idle rather than playing until the callback notices.
    if (!chain.load(std::memory_order_acquire))
        return;
    stopRequest.store(false, std::memory_order_relaxed);
    SetVolume(master);
    // Published last: the callback sees the volumes and the cleared stop
    // request together with the new generation.
    BumpState(state, true);
}

void TTrack::SetVolume(float master)
{
    leftVolume.store(master * leftGain.load(std::memory_order_relaxed), std::memory_order_relaxed);
    rightVolume.store(master * rightGain.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void TTrack::MakeIdle()
{
    BumpState(state, false);
}

bool TTrack::NextSample(float &sample)
{
    uint32_t st = state.load(std::memory_order_seq_cst);
    if (!(st & 1u))
        return false;
    uint32_t generation = st >> 1;
    if (generation != cbGeneration) {
        // A Play since the last frame: start over from the first sample.
        cbGeneration = generation;
        cbChain = chain.load(std::memory_order_acquire);
        cbCurrent = cbChain ? cbChain->first : nullptr;
        if (cbCurrent)
            cbCurrent->position = 0;
    }
    if (!cbCurrent) {
        uint32_t expected = st;
        state.compare_exchange_strong(expected, st & ~1u, std::memory_order_seq_cst);
        return false;
    }
    sample = cbCurrent->samples[cbCurrent->position];
    Advance();
    return true;
}

void TTrack::Advance()
{
    TTrackBuffer *b = cbCurrent;
    if (++b->position < b->count)
        return;
    if (b->loop && !stopRequest.load(std::memory_order_acquire)) {
        b->position = 0;
        return;
    }
    if (b->next) {
        cbCurrent = b->next;
        cbCurrent->position = 0;
        return;
    }
    cbCurrent = nullptr;
    // Fails when a Play or a rebuild came in meanwhile; the next frame sees it.
    uint32_t expected = (cbGeneration << 1) | 1u;
    state.compare_exchange_strong(expected, cbGeneration << 1, std::memory_order_seq_cst);
}

// ---------------------------------------------------------------- mixer

TVyrSounds::~TVyrSounds()
{
    for (TTrack &t : tracks)
        delete t.chain.exchange(nullptr);
    for (const Retired &r : retired_)
        delete r.chain;
}

void TVyrSounds::Mix(float *output, unsigned long frameCount)
{
    for (unsigned long f = 0; f < frameCount; ++f) {
        float left = 0.0f;
        float right = 0.0f;
        for (TTrack &t : tracks) {
            float s;
            if (t.NextSample(s)) {
                left += t.leftVolume.load(std::memory_order_relaxed) * s;
                right += t.rightVolume.load(std::memory_order_relaxed) * s;
            }
        }
        // Tone and voice together can exceed full scale; the stream runs with clipping off.
        output[2 * f] = std::clamp(left, -1.0f, 1.0f);
        output[2 * f + 1] = std::clamp(right, -1.0f, 1.0f);
    }
    passes_.fetch_add(1, std::memory_order_seq_cst);
}

int PaSndCallback(const void *, void *output, unsigned long frameCount, const PaStreamCallbackTimeInfo *,
                  PaStreamCallbackFlags, void *userData)
{
    static_cast<TVyrSounds *>(userData)->Mix(static_cast<float *>(output), frameCount);
    return paContinue;
}

void TVyrSounds::SetCallbackLive(bool live)
{
    callbackLive_.store(live, std::memory_order_release);
    if (!live)
        Reclaim();
}

void TVyrSounds::Retire(TTrackChain *chain)
{
    if (!chain)
        return;
    retired_.push_back({chain, passes_.load(std::memory_order_seq_cst)});
    Reclaim();
}

void TVyrSounds::Reclaim()
{
    bool live = callbackLive_.load(std::memory_order_acquire);
    uint64_t now = passes_.load(std::memory_order_seq_cst);
    // Two completed calls since retiring: the call that may have held the
    // chain has ended, and every later call started after the swap.
    std::erase_if(retired_, [&](const Retired &r) {
        if (live && now - r.pass < 2)
            return false;
        delete r.chain;
        return true;
    });
}

void TVyrSounds::SetChain(int track, std::unique_ptr<TTrackChain> chain)
{
    TTrack &t = tracks[track];
    // Swap first, then bump the generation: a Play that lands after the bump
    // is ordered after the swap and starts the new chain; one that landed
    // before is cancelled by the bump at the callback's next frame.
    TTrackChain *old = t.chain.exchange(chain.release(), std::memory_order_acq_rel);
    t.MakeIdle();
    Retire(old);
}

void TVyrSounds::Clear(int track)
{
    SetChain(track, nullptr);
    TTrack &t = tracks[track];
    t.stopRequest.store(false);
    t.leftGain.store(0.0f);
    t.rightGain.store(0.0f);
    t.leftVolume.store(0.0f);
    t.rightVolume.store(0.0f);
}

int TVyrSounds::InitBuffers()
{
    TEngineTraceScope trace("InitBuffers");
    for (int i = 0; i < TrackCount; ++i)
        Clear(i);
    return 0;
}

int TVyrSounds::FreeBuffers()
{
    TEngineTraceScope trace("FreeBuffers");
    for (int i = 0; i < TrackCount; ++i)
        Clear(i);
    return 0;
}

// ---------------------------------------------------------------- tones

int GenSinPer(int sampleRate, double frequencyHz, std::unique_ptr<float[]> &table)
{
    TEngineTraceScope trace("GenSinPer");
    if (!(frequencyHz > 0.0) || sampleRate <= 0)
        return -1;
    double periodSamples = std::trunc(static_cast<double>(sampleRate) / frequencyHz);
    if (periodSamples < 1.0 || periodSamples > sampleRate)
        return -1;
    int n = static_cast<int>(periodSamples);
    table.reset(new (std::nothrow) float[n]);
    if (!table)
        return -1;
    // The step is accumulated, as the period must close on itself the same
    // way every time it loops.
    double phase = 0.0;
    const double step = 2.0 * std::numbers::pi / n;
    for (int i = 0; i < n; ++i) {
        table[i] = static_cast<float>(std::sin(phase));
        phase += step;
    }
    return n;
}

namespace {

std::unique_ptr<float[]> CopyOf(const float *samples, size_t count)
{
    std::unique_ptr<float[]> copy(new float[count]);
    std::memcpy(copy.get(), samples, count * sizeof(float));
    return copy;
}

// One element for automatic keying: attack, whole periods, decay. lengthSamples
// is the element's nominal length.
std::unique_ptr<TTrackChain> BuildElement(const float *attack, const float *decay, int rampSamples,
                                          const float *period, int periodSamples, int64_t lengthSamples)
{
    auto chain = std::make_unique<TTrackChain>();
    chain->AddBuffer(CopyOf(attack, rampSamples), rampSamples, false);
    int64_t bodySamples = lengthSamples - 2 * static_cast<int64_t>(rampSamples);
    if (bodySamples > periodSamples) {
        int64_t periods = (bodySamples + periodSamples - 1) / periodSamples;
        int64_t count = periods * periodSamples;
        std::unique_ptr<float[]> body(new float[count]);
        for (int64_t p = 0; p < periods; ++p)
            std::memcpy(body.get() + p * periodSamples, period, periodSamples * sizeof(float));
        chain->AddBuffer(std::move(body), static_cast<int>(count), false);
    }
    chain->AddBuffer(CopyOf(decay, rampSamples), rampSamples, false);
    return chain;
}

std::string Format(const char *format, int a, int b = 0)
{
    char text[200];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

} // namespace

int TVyrSounds::GenDitDah(int wpm, int toneHz, int riseTime, int sampleRate)
{
    TEngineTraceScope trace("GenDitDah");
    buildError_.clear();
    for (int i = ToneTrack; i <= VoiceTrack; ++i)
        Clear(i);

    // Inputs that would divide by zero or give no period leave the keyer silent with a reason.
    if (sampleRate <= 0)
        buildError_ = Format("No tone: output sample rate %d Hz", sampleRate);
    else if (toneHz <= 0)
        buildError_ = Format("No tone: tone frequency %d Hz", toneHz);
    else if (static_cast<int64_t>(toneHz) * 2 >= sampleRate)
        buildError_ = Format("No tone: tone frequency %d Hz is not below half the sample rate %d Hz", toneHz,
                             sampleRate);
    else if (wpm < 5 || wpm > 200)
        buildError_ = Format("No tone: speed %d wpm is outside 5 to 200", wpm);
    else if (riseTime < 0 || riseTime > 100000)
        buildError_ =
            Format("No tone: rise time %d tenths of a millisecond is outside 0 to 100000", riseTime);
    if (!buildError_.empty()) {
        EngineTrace(buildError_.c_str());
        return -1;
    }

    try {
        const int ditMs = static_cast<int>(60000 / (wpm * 50.0));
        std::unique_ptr<float[]> table;
        const int h = GenSinPer(sampleRate, toneHz, table);
        EngineTrace("GenDitDah Apr\xE8s GenSinPer (2)");
        if (h <= 0) {
            buildError_ = Format("No tone: no sine period for %d Hz at %d Hz", toneHz, sampleRate);
            return -1;
        }
        // Rise length g [samples], ramp length R: the smallest multiple of the period above g.
        const uint64_t g = static_cast<uint64_t>(riseTime) * static_cast<uint64_t>(sampleRate) / 10000 + 1;
        const int64_t rampSamples = static_cast<int64_t>(h) * static_cast<int64_t>(g / h + 1);
        std::unique_ptr<float[]> attack(new float[rampSamples]);
        std::unique_ptr<float[]> decay(new float[rampSamples]);
        EngineTrace("GenDitDah Apr\xE8s alloc wavAtt et wavDec");

        // Raised cosine on pi in single precision, accumulated like the period.
        const double pi1 = static_cast<double>(static_cast<float>(std::numbers::pi));
        const double xStep = pi1 / static_cast<double>(g);
        double x = 0.0;
        for (int64_t k = 0; k < rampSamples; ++k) {
            double c = x < pi1 ? 0.5 * (1.0 - std::cos(x)) : 1.0;
            attack[k] = static_cast<float>(table[k % h] * c);
            decay[rampSamples - 1 - k] = static_cast<float>(table[h - 1 - (k % h)] * c);
            x += xStep;
        }
        EngineTrace("GenDitDah Apr\xE8s calcul coeff attaque/decay");

        const int R = static_cast<int>(rampSamples);
        auto tone = std::make_unique<TTrackChain>();
        tone->AddBuffer(CopyOf(attack.get(), R), R, false);
        tone->AddBuffer(CopyOf(table.get(), h), h, true);
        tone->AddBuffer(CopyOf(decay.get(), R), R, false);
        SetChain(ToneTrack, std::move(tone));
        EngineTrace("GenDitDah Apr\xE8s GenSinPer (1)");

        const int64_t ditSamples = static_cast<int64_t>(sampleRate) * ditMs / 1000 + 1;
        const int64_t dahSamples = 3 * static_cast<int64_t>(sampleRate) * ditMs / 1000 + 1;
        SetChain(DitTrack, BuildElement(attack.get(), decay.get(), R, table.get(), h, ditSamples));
        EngineTrace("GenDitDah Apr\xE8s chargement point");
        SetChain(DahTrack, BuildElement(attack.get(), decay.get(), R, table.get(), h, dahSamples));
        EngineTrace("GenDitDah Apr\xE8s chargement trait");
    } catch (const std::bad_alloc &) {
        for (int i = ToneTrack; i <= VoiceTrack; ++i)
            Clear(i);
        buildError_ = "No tone: not enough memory for the tone buffers";
        EngineTrace(buildError_.c_str());
        return -1;
    }

    for (int i = ToneTrack; i <= VoiceTrack; ++i) {
        tracks[i].leftGain.store(1.0f);
        tracks[i].rightGain.store(1.0f);
    }
    masterVolume.store(1.0f);
    return 0;
}

// ---------------------------------------------------------------- volumes

int TVyrSounds::SetVolumes(int position)
{
    TEngineTraceScope trace("SetVolumes");
    position = std::clamp(position, 0, 1000);
    masterVolume.store(static_cast<float>((1000 - position) * 0.001));
    return CalcVolumes();
}

void TVyrSounds::SetPanGains(int track, int position)
{
    // Linear law that only attenuates the far side: centred keeps both at full level.
    double x = std::clamp(position, -1000, 1000) * 0.001;
    float left = 1.0f;
    float right = 1.0f;
    if (x < 0)
        right = static_cast<float>(1.0 + x);
    if (x > 0)
        left = static_cast<float>(1.0 - x);
    tracks[track].leftGain.store(left);
    tracks[track].rightGain.store(right);
}

int TVyrSounds::SetPan(int position)
{
    TEngineTraceScope trace("SetPan");
    SetPanGains(ToneTrack, position);
    return CalcVolumes();
}

int TVyrSounds::SetPan2(int position)
{
    TEngineTraceScope trace("SetPan2");
    SetPanGains(DitTrack, position);
    SetPanGains(DahTrack, position);
    SetPanGains(VoiceTrack, position);
    return CalcVolumes();
}

int TVyrSounds::CalcVolumes()
{
    TEngineTraceScope trace("CalcVolumes");
    // Idle tracks take their volumes at their next Play.
    float master = masterVolume.load();
    for (TTrack &t : tracks)
        if (t.IsPlaying())
            t.SetVolume(master);
    return 0;
}

// ---------------------------------------------------------------- voice

int I16ToFloat(const uint8_t *data, float *destination, int byteCount)
{
    TEngineTraceScope trace("I16ToFloat");
    int n = 0;
    for (int p = 0; p + 1 < byteCount; p += 2) {
        auto v = static_cast<int16_t>(static_cast<uint16_t>(data[p] | (data[p + 1] << 8)));
        destination[n++] = static_cast<float>(v) * (1.0f / 65536.0f);
    }
    return n;
}

bool TVyrSounds::PlayVoice(const uint8_t *monoData, int monoBytes, int sourceRate, int outputRate)
{
    if (!monoData || monoBytes < 2)
        return false;
    Clear(VoiceTrack);
    try {
        const int n = monoBytes / 2;
        std::unique_ptr<float[]> samples(new float[n]);
        int count = I16ToFloat(monoData, samples.get(), monoBytes);
        if (sourceRate > 0 && outputRate > 0 && sourceRate != outputRate) {
            // Played one sample per output frame, a recording at another rate
            // would change pitch and length: resample it once, linearly.
            int64_t outCount = static_cast<int64_t>(count) * outputRate / sourceRate;
            if (outCount < 1)
                return false;
            std::unique_ptr<float[]> resampled(new float[outCount]);
            const double ratio = static_cast<double>(sourceRate) / outputRate;
            for (int64_t i = 0; i < outCount; ++i) {
                double pos = static_cast<double>(i) * ratio;
                auto k = static_cast<int64_t>(pos);
                double frac = pos - static_cast<double>(k);
                float a = samples[k];
                float b = k + 1 < count ? samples[k + 1] : a;
                resampled[i] = static_cast<float>(a + (b - a) * frac);
            }
            samples = std::move(resampled);
            count = static_cast<int>(outCount);
        }
        auto chain = std::make_unique<TTrackChain>();
        chain->AddBuffer(std::move(samples), count, false);
        SetChain(VoiceTrack, std::move(chain));
    } catch (const std::bad_alloc &) {
        return false;
    }
    TTrack &t = tracks[VoiceTrack];
    t.leftGain.store(1.0f);
    t.rightGain.store(1.0f);
    t.Play(masterVolume.load());
    return true;
}
