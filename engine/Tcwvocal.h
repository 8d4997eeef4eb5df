// A voice set: an ini file beside two recordings, one with every character
// spoken, one with the 26 words of the phonetic alphabet. The ini gives each
// character the frames [start, end) of its word. TCWVocal loads both into
// 16-bit mono copies and is immutable afterwards, so any thread may read it;
// TVoiceSetHolder hands the current set to readers so that a replaced set
// lives until its last reader is done.
#pragma once

#include "engine/Pasndthread.h"
#include "engine/Tcwkeyer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vyr {
class IniFile;
}

// Where one character's word lies in its recording's mono copy.
struct TVocOffset {
    char ch = 0;
    int start = -1, end = -1;          // [frames], -1 when the character has no word
    int monoBytes = 0;                 // [bytes] of the word in the mono copy
    int durationMs = 0;                // [ms]
    const uint8_t *monoData = nullptr; // the word's first sample in the mono copy
    int sampleRate = 0;                // [Hz] of its recording
};

class TCWVocal : public TCWVoiceLookup {
public:
    // path empty: an empty set (no words). Loads everything at once.
    explicit TCWVocal(const std::string &path);

    // Any thread. A copy of the character's record, or the empty record.
    TVocOffset GetVoc(unsigned char ch) const;
    int VoiceDurationMs(unsigned char ch) const override { return GetVoc(ch).durationMs; }
    std::string GetCharFilePath() const { return folder + "/" + characterFileName; }
    std::string GetIntlFilePath() const { return folder + "/" + intlFileName; }
    // What went wrong while loading, for the user ("" when all loaded).
    const std::string &LoadProblem() const { return problem_; }
    // Count of characters that have a word.
    int EntryCount() const;

    // The keys of [Characters] in load order, with their characters, and
    // the [International] keys from Alpha to Zoulou.
    struct Key {
        unsigned char ch;
        const char *name;
    };
    static const std::array<Key, 53> kCharacterKeys;
    static const std::array<const char *, 26> kIntlKeys;

    std::string folder, characterFileName, intlFileName;
    int sampleRate = 0; // [Hz] of the characters recording
    int blockAlign = 0; // [bytes] of a frame of the last recording read

private:
    // One recording: its data as 16-bit mono.
    struct Recording {
        std::vector<uint8_t> mono; // 16-bit little-endian samples
        int frames = 0;
        int rate = 0;        // [Hz]
        int channels = 0;    // 1 or 2
        bool loaded = false; // format understood and data read
    };
    int LoadWavFiles();
    int LoadEntry(const vyr::IniFile &ini, unsigned char ch, const char *section, const char *key);
    bool ReadRecording(const std::string &path, Recording &r);

    Recording chars_, intl_;
    std::array<TVocOffset, 256> entries_{};
    std::string problem_;
};

// Reads a 16-bit PCM WAV (mono or stereo, any chunk order) into 16-bit mono:
// the left channel of a stereo file. False with a reason for anything else.
bool ReadWavAsMono16(const std::string &path, std::vector<uint8_t> &mono, int &frames, int &rate,
                     int &channels, std::string &why);

// The program's current voice set. Readers take the set for one use; a set
// replaced meanwhile is freed when the last of them lets go. Any thread.
class TVoiceSetHolder : public TCWVoiceLookup {
public:
    void Set(std::shared_ptr<const TCWVocal> set);
    std::shared_ptr<const TCWVocal> Current() const;
    int VoiceDurationMs(unsigned char ch) const override;
    // A character's recording for the sound thread; the clip keeps its set alive.
    TVoiceClip Clip(unsigned char ch) const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const TCWVocal> set_;
};
