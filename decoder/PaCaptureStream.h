// The capture thread's input stream over the program's PortAudio table:
// device 0, two float channels, 64 frames per callback, no clipping, the
// device's default low latency, ASIO channel selectors 0 and 1 when the
// device's host API is named "ASIO".
//
// Threads: Open/Start/Stop/Close on the capture thread; the callback runs on
// PortAudio's audio thread. The table must have been loaded by the sound
// output thread (it is only read here); without it Open fails.
#pragma once

#include "decoder/SoundCap.h"

#include <portaudio.h>

class TPaCaptureStream : public ICaptureStream {
public:
    TPaCaptureStream() = default;
    ~TPaCaptureStream() override;
    TPaCaptureStream(const TPaCaptureStream &) = delete;
    TPaCaptureStream &operator=(const TPaCaptureStream &) = delete;

    int Open(int channels, double rateHz, int framesPerBuffer, Callback callback, void *user) override;
    int Start() override;
    int Stop() override;
    int Close() override;

private:
    static int CaptureStreamCallback(const void *input, void *output, unsigned long frameCount,
                                     const PaStreamCallbackTimeInfo *timeInfo,
                                     PaStreamCallbackFlags statusFlags, void *userData);

    PaStream *stream = nullptr;
    Callback callback = nullptr;
    void *user = nullptr;
    int channels = 2;
};
