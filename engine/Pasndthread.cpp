#include "engine/Pasndthread.h"

#include "engine/EngineMessages.h"
#include "engine/EngineTrace.h"

#include <cstdlib>
#include <exception>

int OutputSampleRate = 48000;

namespace {

// Delphi's StrToIntDef: the whole text must be a number.
int ToIntDef(const std::string &text, int fallback)
{
    if (text.empty())
        return fallback;
    char *end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return fallback;
    return static_cast<int>(v);
}

} // namespace

void AsioChannelSelectors(const std::string &outChannels, int selectors[2])
{
    selectors[0] = 0;
    selectors[1] = 1;
    size_t dash = outChannels.find('-');
    if (dash == std::string::npos || outChannels.find('-', dash + 1) != std::string::npos)
        return;
    int a = ToIntDef(outChannels.substr(0, dash), 1) - 1;
    int b = ToIntDef(outChannels.substr(dash + 1), 2) - 1;
    if (a >= b)
        return;
    selectors[0] = a;
    selectors[1] = b;
}

TPaSndThread::TPaSndThread(IPaSndHost &host, TPaLibraryLoader *loader) : host_(host), loader_(loader)
{
    SetName("VyrPaSnd");
    SetPriority(vyr::tpHigher);
}

TPaSndThread::~TPaSndThread()
{
    // Last resort for an owner that did not end the thread: wake its loop so
    // that it sees the request, and wait before the members go.
    if (!Finished()) {
        Terminate();
        vyr::postThreadMessage(ThreadID(), UM_SND_QUIT, 0, 0);
        WaitFor();
    }
}

void TPaSndThread::CreatePortAudio()
{
    EngineTrace("Creating PortAudio Object");
    portAudio = std::make_unique<TPortAudio>(loader_);
    EngineTrace("Getting sound device list");
    portAudio->GetSoundDeviceList("");
    EngineTrace("Search for the VyrCW.ini selected device");
    deviceIndex = portAudio->FindDevice(host_.PaOutDevice());
}

void TPaSndThread::Execute()
{
    running.store(false);
    try {
        CreatePortAudio();
        EngineTrace("Starting PortAudio Callback");
        if (OpenStream(deviceIndex) != 0)
            host_.PostMain(UM_AUDIO_FAILED, deviceIndex, 0);
        EngineTrace("Signaling Event to main thread");
        host_.ThreadStarted();
        EngineTrace("Entering thread loop");
        while (!Terminated()) {
            vyr::waitMessage();
            vyr::Msg msg;
            while (vyr::peekMessage(msg, UM_SND_FIRST, UM_SND_LAST, true))
                HandleMessage(msg.message, msg.wParam, msg.lParam);
        }
    } catch (const std::exception &) {
        // Before the start signal this leaves ThreadStartEvent unset: the
        // main window's wait for it times out.
        host_.PostMain(UM_AUDIO_FAILED, deviceIndex, 0);
    }
    CloseStream();
    portAudio.reset();
}

void TPaSndThread::HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    const int w = static_cast<int>(wParam);
    const int l = static_cast<int>(lParam);
    switch (msg) {
    case UM_SND_VOLUME:
        SetVolumes(w);
        break;
    case UM_SND_PAN:
        SetPan(w);
        break;
    case UM_SND_PAN2:
        SetPan2(w);
        break;
    case UM_SND_VOICE:
        PlayWavLetter(static_cast<unsigned char>(wParam & 0xFF));
        break;
    case UM_SND_VOICE_INTL:
        PlayWavIntlLetter(static_cast<unsigned char>(wParam & 0xFF));
        break;
    case UM_SND_KEYDOWN:
        KeyDown(w, l);
        break;
    case UM_SND_KEYUP:
        KeyUp(w, l);
        break;
    case UM_SND_QUIT:
        // The messages still queued are handled before the loop ends.
        Terminate();
        break;
    case UM_SND_TONE:
        GenDitDah(w);
        break;
    case UM_SND_CLOSE:
        CloseStream();
        break;
    case UM_SND_REOPEN:
        if (OpenStream(deviceIndex) != 0)
            host_.PostMain(UM_AUDIO_FAILED, deviceIndex, 0);
        break;
    case UM_SND_STOP:
        StopStream();
        break;
    case UM_SND_START:
        StartStream();
        break;
    default: // 1084, 1085: nobody sends them
        break;
    }
}

int TPaSndThread::GenDitDah(int wpm)
{
    if (sounds.GenDitDah(wpm, host_.ToneFreq(), host_.RiseTime(), OutputSampleRate) != 0)
        host_.ShowStatus(sounds.BuildError());
    InitVolumes();
    return 0;
}

int TPaSndThread::InitVolumes()
{
    TEngineTraceScope trace("InitVolumes");
    SetVolumes(host_.VolumePosition());
    SetPan(host_.PanPosition());
    SetPan2(host_.Pan2Position());
    return 0;
}

int TPaSndThread::StreamError(PaError error)
{
    stream.store(nullptr);
    portAudio->SetErrorText(error);
    return -1;
}

int TPaSndThread::OpenStream(int device)
{
    // A reopen that finds a stream still open (never closed, or only stopped)
    // closes it first: two streams would run two callbacks over one mixer.
    if (stream.load() && CloseStream() != 0)
        return -1;
    sounds.InitBuffers();
    GenDitDah(ToIntDef(host_.SpeedCaption(), 18));
    if (!portAudio || !portAudio->ok)
        return -1;
    const TPortAudioFunctionTable &pa = PortAudioFunctionTable;

    // No chosen and no default device, or one PortAudio cannot describe: the
    // library's own "Invalid device", not a null dereference.
    int outDevice = device >= 0 ? device : pa.Pa_GetDefaultOutputDevice();
    const PaDeviceInfo *info = outDevice >= 0 ? pa.Pa_GetDeviceInfo(outDevice) : nullptr;
    if (!info)
        return StreamError(paInvalidDevice);

    PaStreamParameters out{};
    out.device = outDevice;
    out.channelCount = 2;
    out.sampleFormat = paFloat32;
    out.suggestedLatency = info->defaultLowOutputLatency;
    out.hostApiSpecificStreamInfo = nullptr;

    int selectors[2] = {0, 1};
    PaAsioStreamInfo asio{};
    const PaHostApiInfo *api = pa.Pa_GetHostApiInfo(info->hostApi);
    if (api && api->name && std::string(api->name) == "ASIO") {
        AsioChannelSelectors(host_.OutChannels(), selectors);
        asio.size = sizeof asio;
        asio.hostApiType = paASIO;
        asio.version = 1;
        asio.flags = paAsioUseChannelSelectors;
        asio.channelSelectors = selectors;
        out.hostApiSpecificStreamInfo = &asio;
    }

    PaStream *opened = nullptr;
    PaError err =
        pa.Pa_OpenStream(&opened, nullptr, &out, OutputSampleRate, 64, paClipOff, PaSndCallback, &sounds);
    if (err != paNoError)
        return StreamError(err);
    sounds.SetCallbackLive(true);
    err = pa.Pa_StartStream(opened);
    if (err != paNoError) {
        // An opened stream that never started would hold the device until the end.
        pa.Pa_CloseStream(opened);
        sounds.SetCallbackLive(false);
        return StreamError(err);
    }
    stream.store(opened);
    running.store(true);
    return 0;
}

int TPaSndThread::CloseStream()
{
    PaStream *s = stream.load();
    if (!s)
        return 0;
    const TPortAudioFunctionTable &pa = PortAudioFunctionTable;
    // PortAudio refuses to stop a stopped stream; the refusal would leave the
    // stream open and forgotten.
    if (running.exchange(false)) {
        PaError err = pa.Pa_StopStream(s);
        if (err != paNoError)
            return StreamError(err);
    }
    // The callback has returned for good: chains can go at once.
    sounds.SetCallbackLive(false);
    PaError err = pa.Pa_CloseStream(s);
    if (err != paNoError)
        return StreamError(err);
    stream.store(nullptr);
    sounds.FreeBuffers();
    return 0;
}

int TPaSndThread::StopStream()
{
    PaStream *s = stream.load();
    // Already stopped: PortAudio would refuse, and the refusal would make us
    // forget the stream.
    if (!s || !running.exchange(false))
        return 0;
    PaError err = PortAudioFunctionTable.Pa_StopStream(s);
    if (err != paNoError)
        return StreamError(err);
    sounds.SetCallbackLive(false);
    return 0;
}

int TPaSndThread::StartStream()
{
    PaStream *s = stream.load();
    if (!s)
        return -1;
    // Already running: PortAudio would refuse, and the refusal would make us
    // forget a stream whose callback still runs.
    if (running.load())
        return 0;
    sounds.SetCallbackLive(true);
    PaError err = PortAudioFunctionTable.Pa_StartStream(s);
    if (err != paNoError)
        return StreamError(err);
    running.store(true);
    return 0;
}

int TPaSndThread::KeyDown(int element, int mode)
{
    if (running.load() && host_.SoundKeying()) {
        float master = sounds.masterVolume.load();
        if (mode == 0) {
            // A tone still finishing after its key-up is left to end.
            if (!sounds.tracks[TVyrSounds::ToneTrack].IsPlaying())
                sounds.tracks[TVyrSounds::ToneTrack].Play(master);
        } else if (mode == 1 && element == 1) {
            sounds.tracks[TVyrSounds::DitTrack].Play(master);
        } else if (mode == 1 && element == 2) {
            sounds.tracks[TVyrSounds::DahTrack].Play(master);
        }
    }
    host_.KeyLocal(true);
    if (host_.OnAir())
        host_.KeyComLine(true);
    return 0;
}

int TPaSndThread::KeyUp(int, int mode)
{
    // A pre-computed element always plays to its end.
    if (running.load() && host_.SoundKeying() && mode == 0)
        sounds.tracks[TVyrSounds::ToneTrack].Stop();
    host_.KeyLocal(false);
    if (host_.OnAir())
        host_.KeyComLine(false);
    return 0;
}

int TPaSndThread::PlayWavLetter(unsigned char character)
{
    TEngineTraceScope trace("PlayWavLetter");
    TVoiceClip v = host_.GetVoc(character);
    if (v.monoBytes <= 0 || !v.monoData)
        return 0;
    sounds.PlayVoice(v.monoData, v.monoBytes, v.sampleRate, OutputSampleRate);
    return v.durationMs;
}

int TPaSndThread::PlayWavIntlLetter(unsigned char character)
{
    TEngineTraceScope trace("PlayWavIntlLetter");
    // The phonetic words are stored under the upper-case letters.
    if (character >= 'a' && character <= 'z')
        character = static_cast<unsigned char>(character - 'a' + 'A');
    TVoiceClip v = host_.GetVoc(character);
    if (v.monoBytes <= 0 || !v.monoData)
        return 0;
    sounds.PlayVoice(v.monoData, v.monoBytes, v.sampleRate, OutputSampleRate);
    return v.durationMs;
}
