// ALSA configurations for a temporary home, so that the real audio library
// runs without a sound card: ALSA's "null" device behind a converter plays
// into nothing and captures silence, and the "file" plug-in in front of it
// keeps what was played and can give capture the frames of a file.
#pragma once

#include "support/TempDir.h"

#include <string>

// Under AddressSanitizer, PortAudio's device probe makes ALSA's null device
// allocate buffers of gigabytes whose poisoning takes minutes: tests that
// start the real audio library run in the normal build only.
#if defined(__SANITIZE_ADDRESS__)
#define VYR_SKIP_REAL_AUDIO_UNDER_ASAN()                                                                       \
    GTEST_SKIP() << "under AddressSanitizer, PortAudio's device probe makes ALSA's null device allocate "     \
                    "buffers of gigabytes whose poisoning takes minutes; the normal build runs this test"
#else
#define VYR_SKIP_REAL_AUDIO_UNDER_ASAN() static_cast<void>(0)
#endif

// As above, and skipped where the PortAudio library is not installed.
#define VYR_SKIP_WITHOUT_REAL_AUDIO()                                                                          \
    do {                                                                                                       \
        VYR_SKIP_REAL_AUDIO_UNDER_ASAN();                                                                      \
        void *vyrProbe = dlopen(PortAudioLibraryName, RTLD_NOW | RTLD_LOCAL);                                  \
        if (!vyrProbe)                                                                                         \
            GTEST_SKIP() << PortAudioLibraryName << " is not installed (package libportaudio2)";              \
        dlclose(vyrProbe);                                                                                     \
    } while (false)

namespace vyrtest {

// The default device is "null" at 48000 Hz stereo in the given sample format
// ("FLOAT_LE", "S16_LE").
inline void WriteAlsaNullDevice(const std::string &home, const std::string &format = "FLOAT_LE")
{
    writeFile(home + "/.asoundrc", "pcm.!default {\n    type plug\n"
                                   "    slave { pcm \"null\" format " +
                                       format + " channels 2 rate 48000 }\n}\n");
}

// As above, and every frame played is appended to rawFile, raw, in that
// format. With an inFile, capture reads its frames (raw, that format, two
// channels) instead of the null device's silence; what a read cannot fill
// (past the file's end, or a FIFO running dry) keeps the capture buffer's
// stale frames. Neither way is paced: frames go and come as fast as they
// are asked for.
inline void WriteAlsaFileDevice(const std::string &home, const std::string &rawFile,
                                const std::string &format = "FLOAT_LE", const std::string &inFile = "")
{
    std::string conf = "pcm.!default {\n"
                       "    type file\n"
                       "    slave.pcm {\n"
                       "        type plug\n"
                       "        slave { pcm \"null\" format " +
                       format +
                       " channels 2 rate 48000 }\n"
                       "    }\n"
                       "    file \"" +
                       rawFile + "\"\n";
    if (!inFile.empty())
        conf += "    infile \"" + inFile + "\"\n";
    writeFile(home + "/.asoundrc", conf + "    format \"raw\"\n}\n");
}

} // namespace vyrtest
