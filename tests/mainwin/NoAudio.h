// An audio library loader that finds no library: the sound thread then runs
// without a stream, and no sound-system library enters the test process.
#pragma once

#include "decoder/SoundCap.h"
#include "engine/Pasndutils.h"

#include <atomic>

namespace vyrtest {

class NoAudioLibrary : public TPaLibraryLoader {
public:
    void *Open(const char *) override { return nullptr; }
    void *Symbol(void *, const char *) override { return nullptr; }
    int Close(void *) override { return 0; }
};

// A sound input that opens and runs but never delivers a buffer: the capture
// thread starts without a sound-system library.
class SilentCaptureInput : public ICaptureStream {
public:
    int Open(int, double, int, Callback, void *) override
    {
        ++opens;
        return 0;
    }
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int Close() override
    {
        ++closes;
        return 0;
    }
    std::atomic<int> opens{0}, closes{0};
};

} // namespace vyrtest
