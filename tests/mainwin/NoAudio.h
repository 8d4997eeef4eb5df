// An audio library loader that finds no library: the sound thread then runs
// without a stream, and no sound-system library enters the test process.
#pragma once

#include "engine/Pasndutils.h"

namespace vyrtest {

class NoAudioLibrary : public TPaLibraryLoader {
public:
    void *Open(const char *) override { return nullptr; }
    void *Symbol(void *, const char *) override { return nullptr; }
    int Close(void *) override { return 0; }
};

} // namespace vyrtest
