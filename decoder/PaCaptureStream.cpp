/*
 * Runs one PortAudio input stream through the function pointers in PortAudioFunctionTable. Open
 * builds its parameter structs on the stack, stores the client's callback and opens the stream
 * with this object as user data; the static callback casts that pointer back and passes each
 * buffer on. The stream pointer carries the state: while it is null, Start and Stop return an
 * error and Close succeeds without doing anything, and while it is set, a further Open is refused.
 */
#include "decoder/PaCaptureStream.h"

#include "engine/Pasndutils.h"

#include <string>

namespace {

constexpr PaDeviceIndex kInputDevice = 0;

} // namespace

TPaCaptureStream::~TPaCaptureStream()
{
    // The open stream holds this object's address as user data, so it must be closed before the
    // members go away.
    Close();
}

int TPaCaptureStream::Open(int channels_, double rateHz, int framesPerBuffer, Callback callback_, void *user_)
{
    const TPortAudioFunctionTable &pa = PortAudioFunctionTable;
    if (stream != nullptr)
        return paStreamIsNotStopped;
    if (pa.Pa_GetDeviceInfo == nullptr || pa.Pa_GetHostApiInfo == nullptr || pa.Pa_OpenStream == nullptr)
        return paNotInitialized;
    const PaDeviceInfo *info = pa.Pa_GetDeviceInfo(kInputDevice);
    if (info == nullptr)
        return paInvalidDevice;

    PaStreamParameters in{};
    in.device = kInputDevice;
    in.channelCount = channels_;
    in.sampleFormat = paFloat32;
    // The capture has always asked for the device's low output latency.
    in.suggestedLatency = info->defaultLowOutputLatency;
    in.hostApiSpecificStreamInfo = nullptr;

    // Both the selectors and the ASIO struct are declared outside the if because the parameters
    // point at them until Pa_OpenStream has run.
    int selectors[2] = {0, 1};
    PaAsioStreamInfo asio{};
    const PaHostApiInfo *api = pa.Pa_GetHostApiInfo(info->hostApi);
    if (api != nullptr && api->name != nullptr && std::string(api->name) == "ASIO") {
        asio.size = sizeof asio;
        asio.hostApiType = paASIO;
        asio.version = 1;
        asio.flags = paAsioUseChannelSelectors;
        asio.channelSelectors = selectors;
        in.hostApiSpecificStreamInfo = &asio;
    }

    // Stored before the stream is opened, since the audio thread reads these members through the
    // user data pointer.
    callback = callback_;
    user = user_;
    channels = channels_;
    PaStream *opened = nullptr;
    const PaError err =
        pa.Pa_OpenStream(&opened, &in, nullptr, rateHz, static_cast<unsigned long>(framesPerBuffer),
                         paClipOff, &CaptureStreamCallback, this);
    // On failure stream stays null, so the object still counts as closed and Open can be tried
    // again.
    if (err != paNoError)
        return err;
    stream = opened;
    return paNoError;
}

int TPaCaptureStream::Start()
{
    if (stream == nullptr)
        return paBadStreamPtr;
    return PortAudioFunctionTable.Pa_StartStream(stream);
}

int TPaCaptureStream::Stop()
{
    if (stream == nullptr)
        return paBadStreamPtr;
    return PortAudioFunctionTable.Pa_StopStream(stream);
}

int TPaCaptureStream::Close()
{
    if (stream == nullptr)
        return paNoError;
    const PaError err = PortAudioFunctionTable.Pa_CloseStream(stream);
    // Cleared whatever the result was, so the old handle is not used again and a second Close
    // returns paNoError.
    stream = nullptr;
    return err;
}

int TPaCaptureStream::CaptureStreamCallback(const void *input, void *, unsigned long frameCount,
                                            const PaStreamCallbackTimeInfo *, PaStreamCallbackFlags,
                                            void *userData)
{
    auto *self = static_cast<TPaCaptureStream *>(userData);
    if (input != nullptr && self->callback != nullptr)
        self->callback(static_cast<const float *>(input), static_cast<int>(frameCount), self->channels,
                       self->user);
    return paContinue; // the capture never asks the stream to stop
}
