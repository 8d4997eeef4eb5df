/*
 * Cuts spoken characters out of two WAV recordings and hands them to readers on other threads. The
 * TCWVocal constructor takes the file names from the ini, turns both recordings into mono buffers
 * and then marks one word per key. This order is needed because an entry's monoData points into
 * those buffers, which must not change afterwards. A word that fails a check is left without
 * monoData, and lookups then give the empty record. The holder swaps whole sets under a mutex, and
 * its readers work on a shared pointer, so a set in use outlives its replacement.
 */
#include "engine/Tcwvocal.h"

#include "platform/IniFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

// Letters stand here in lower case only. LoadEntry takes 'A' to 'Z' as words of the phonetic
// alphabet, so a capital in this table would be cut from the other recording and then overwritten
// by the constructor's second loop.
const std::array<TCWVocal::Key, 53> TCWVocal::kCharacterKeys = {{
    {'!', "char_Exclam"}, {'\'', "char_Appost"}, {'"', "char_Quote"}, {'(', "char_LParen"},
    {')', "char_RParen"}, {'*', "char_Aster"},   {'+', "char_Plus"},  {',', "char_Comma"},
    {'-', "char_Minus"},  {'.', "char_Period"},  {'/', "char_Slash"}, {':', "char_Colon"},
    {';', "char_SemiC"},  {'<', "char_LessT"},   {'=', "char_Equal"}, {'?', "char_Quest"},
    {'0', "char_0"},      {'1', "char_1"},       {'2', "char_2"},     {'3', "char_3"},
    {'4', "char_4"},      {'5', "char_5"},       {'6', "char_6"},     {'7', "char_7"},
    {'8', "char_8"},      {'9', "char_9"},       {'@', "char_@"},     {'a', "char_a"},
    {'b', "char_b"},      {'c', "char_c"},       {'d', "char_d"},     {'e', "char_e"},
    {'f', "char_f"},      {'g', "char_g"},       {'h', "char_h"},     {'i', "char_i"},
    {'j', "char_j"},      {'k', "char_k"},       {'l', "char_l"},     {'m', "char_m"},
    {'n', "char_n"},      {'o', "char_o"},       {'p', "char_p"},     {'q', "char_q"},
    {'r', "char_r"},      {'s', "char_s"},       {'t', "char_t"},     {'u', "char_u"},
    {'v', "char_v"},      {'w', "char_w"},       {'x', "char_x"},     {'y', "char_y"},
    {'z', "char_z"},
}};

// The order is the mapping: index i becomes the character 'A' + i, so FoxTrot at index 5 serves
// 'F'. The strings are looked up in the ini as spelled here.
const std::array<const char *, 26> TCWVocal::kIntlKeys = {
    "Alpha", "Bravo",   "Charlie", "Delta",  "Echo",  "FoxTrot", "Golf",    "Hotel", "India",
    "Juliet", "Kilo",   "Lima",    "Mike",   "November", "Oscar", "Papa",   "Quebec", "Romeo",
    "Sierra", "Tango",  "Uniform", "Victor", "Whisky", "XRay",  "Yankee",  "Zoulou",
};

namespace {

uint32_t le32(const uint8_t *p)
{
    // The top byte is widened first, since a byte of 128 or more shifted by 24 does not fit an
    // int. The bytes 44 AC 00 00 (hex) give 44100.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t le16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

// Returns at the first data chunk, so chunks behind it are not looked at. On failure mono is empty
// and frames is 0, but rate and channels may already hold what the format chunk said. An empty
// data chunk succeeds with 0 frames.
bool ReadWavAsMono16(const std::string &path, std::vector<uint8_t> &mono, int &frames, int &rate,
                     int &channels, std::string &why)
{
    mono.clear();
    frames = rate = channels = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot be opened";
        return false;
    }
    in.seekg(0, std::ios::end);
    // tellg gives -1 on failure; clamped to 0, it cannot turn into a huge unsigned size.
    const auto fileSize = static_cast<uint64_t>(std::max<std::streamoff>(0, in.tellg()));
    in.seekg(0);
    uint8_t riff[12];
    if (!in.read(reinterpret_cast<char *>(riff), 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        why = "is not a WAV file";
        return false;
    }
    // Walk the chunks: "fmt " first, "data" after it; others are skipped.
    bool haveFormat = false;
    int bits = 0, format = 0;
    // Positions have 64 bits, so adding a 32-bit chunk size cannot wrap. Each turn moves on by at
    // least 8 bytes, which ends the loop.
    uint64_t pos = 12;
    while (pos + 8 <= fileSize) {
        uint8_t head[8];
        in.seekg(static_cast<std::streamoff>(pos));
        if (!in.read(reinterpret_cast<char *>(head), 8))
            break;
        const uint64_t size = le32(head + 4);
        const uint64_t body = pos + 8;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            // Only the first 16 bytes of the chunk are read. A longer one is still skipped whole,
            // because pos advances by the chunk size and not by what was read.
            uint8_t f[16];
            if (size < 16 || !in.read(reinterpret_cast<char *>(f), 16)) {
                why = "has a damaged format chunk";
                return false;
            }
            format = le16(f);
            channels = le16(f + 2);
            // A rate beyond the int range would turn negative; capped, it fails the range check at
            // the data chunk.
            rate = static_cast<int>(std::min<uint32_t>(le32(f + 4), 0x7FFFFFFF));
            bits = le16(f + 14);
            haveFormat = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!haveFormat) {
                why = "has no format before its data";
                return false;
            }
            // 1 = PCM; 0xFFFE = extensible, whose sub-format we take on trust.
            if ((format != 1 && format != 0xFFFE) || bits != 16 || (channels != 1 && channels != 2)) {
                why = "is not 16-bit mono or stereo PCM";
                return false;
            }
            if (rate < 1000 || rate > 768000) {
                why = "has an impossible sample rate";
                return false;
            }
            // A size beyond the end of the file reads what is there.
            const uint64_t available = std::min<uint64_t>(size, fileSize - body);
            const uint64_t frameBytes = 2u * static_cast<uint64_t>(channels);
            // Whole frames only: 10 bytes of stereo give 2 frames, and the last 2 bytes are
            // dropped. The cap keeps 2 * count, the mono size in bytes, within an int, as
            // LoadWavFiles and LoadEntry need.
            const uint64_t count = std::min<uint64_t>(available / frameBytes, 0x3FFFFFFF);
            std::vector<uint8_t> data(static_cast<std::size_t>(count * frameBytes));
            if (!data.empty() && !in.read(reinterpret_cast<char *>(data.data()),
                                          static_cast<std::streamsize>(data.size()))) {
                why = "cannot be read";
                return false;
            }
            mono.resize(static_cast<std::size_t>(count * 2));
            for (uint64_t i = 0; i < count; ++i) {
                // The first two bytes of a frame are the left or only sample. In stereo, frame 3
                // moves from bytes 12 and 13 to bytes 6 and 7.
                mono[2 * i] = data[i * frameBytes];
                mono[2 * i + 1] = data[i * frameBytes + 1];
            }
            frames = static_cast<int>(count);
            return true;
        }
        pos = body + size + (size & 1); // chunks are padded to even sizes
    }
    why = "has no sample data";
    return false;
}

TCWVocal::TCWVocal(const std::string &path)
{
    if (path.empty())
        return;
    std::error_code ec;
    // The recordings are looked for beside the ini. An absolute folder keeps their paths valid if
    // the working directory changes later.
    folder = std::filesystem::absolute(path, ec).parent_path().string();
    vyr::IniFile ini(path);
    characterFileName = ini.ReadString("General", "CharacterFileName", "");
    intlFileName = ini.ReadString("General", "IntlFileName", "");
    if (LoadWavFiles() < 0)
        return;
    for (const Key &k : kCharacterKeys)
        LoadEntry(ini, k.ch, "Characters", k.name);
    for (std::size_t i = 0; i < kIntlKeys.size(); ++i)
        LoadEntry(ini, static_cast<unsigned char>('A' + i), "International", kIntlKeys[i]);
}

bool TCWVocal::ReadRecording(const std::string &path, Recording &r)
{
    std::string why;
    r.loaded = ReadWavAsMono16(path, r.mono, r.frames, r.rate, r.channels, why);
    if (!r.loaded) {
        r.mono.clear();
        r.frames = 0;
        // The first problem is kept: with two bad files the user reads about the characters
        // recording, which is read first.
        if (problem_.empty())
            problem_ = path + " " + why;
    }
    return r.loaded;
}

// Returns -3 if either name is empty or either file is absent, and the constructor then loads no
// words at all. Otherwise it returns the mono size of the phonetic recording in bytes, 0 if that
// did not load; the constructor tests only for a negative value.
int TCWVocal::LoadWavFiles()
{
    const std::string charPath = GetCharFilePath(), intlPath = GetIntlFilePath();
    std::error_code ec;
    if (characterFileName.empty() || intlFileName.empty() || !std::filesystem::is_regular_file(charPath, ec) ||
        !std::filesystem::is_regular_file(intlPath, ec)) {
        problem_ = (characterFileName.empty() || !std::filesystem::is_regular_file(charPath, ec) ? charPath
                                                                                                  : intlPath) +
                   " cannot be opened";
        return -3;
    }
    // A file in a format we cannot play loads no words, the other still does.
    ReadRecording(charPath, chars_);
    ReadRecording(intlPath, intl_);
    sampleRate = chars_.rate;
    if (intl_.loaded)
        blockAlign = intl_.channels * 2;
    else if (chars_.loaded)
        blockAlign = chars_.channels * 2;
    return intl_.loaded ? static_cast<int>(intl_.mono.size()) : 0;
}

// Fills the entry only after every check has passed; an early return leaves ch set and monoData
// null. For example, "100;5300" at 44100 Hz is 5200 frames: 10400 bytes from byte 200 on, lasting
// 5200 / 44 = 118 ms.
int TCWVocal::LoadEntry(const vyr::IniFile &ini, unsigned char ch, const char *section, const char *key)
{
    TVocOffset &e = entries_[ch];
    e = TVocOffset{};
    e.ch = static_cast<char>(ch);
    const Recording &r = (ch >= 'A' && ch <= 'Z') ? intl_ : chars_;
    const std::string value = ini.ReadString(section, key, "");
    const std::size_t semi = value.find(';');
    if (semi == std::string::npos || !r.loaded)
        return 0;
    long long start = -1, end = -1;
    // Text behind a second semicolon is ignored: "100;5300;x" still ends at 5300.
    std::string second = value.substr(semi + 1);
    if (const std::size_t more = second.find(';'); more != std::string::npos)
        second.resize(more);
    if (!vyr::IniFile::ParseInteger(value.substr(0, semi), start))
        start = -1;
    if (!vyr::IniFile::ParseInteger(second, end))
        end = -1;
    // The word must lie inside its recording; the bounds are checked one by
    // one first, so that numbers far outside it never reach a subtraction.
    // The duration counts whole frames per ms (44 at 44100 Hz), so words
    // last slightly longer than their sound. Under 1 kHz that count is zero:
    // the reader refuses such rates, and they give no word here either.
    const int framesPerMs = r.rate / 1000;
    // end is one past the last frame, so it may equal frames, while end == start is no word.
    if (start < 0 || end > r.frames || end <= start || framesPerMs < 1)
        return 0;
    e.start = static_cast<int>(start);
    e.end = static_cast<int>(end);
    e.monoBytes = 2 * (e.end - e.start);
    e.durationMs = (e.end - e.start) / framesPerMs;
    e.monoData = r.mono.data() + 2 * static_cast<std::size_t>(e.start);
    e.sampleRate = r.rate;
    return 0;
}

// monoData alone decides whether there is a word. A refused entry still carries its ch, so a fresh
// empty record is returned in its place.
TVocOffset TCWVocal::GetVoc(unsigned char ch) const
{
    return entries_[ch].monoData ? entries_[ch] : TVocOffset{};
}

int TCWVocal::EntryCount() const
{
    return static_cast<int>(
        std::count_if(entries_.begin(), entries_.end(), [](const TVocOffset &e) { return e.monoData != nullptr; }));
}

void TVoiceSetHolder::Set(std::shared_ptr<const TCWVocal> set)
{
    std::shared_ptr<const TCWVocal> old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old = std::move(set_);
        set_ = std::move(set);
    }
    // old may be the last holder: it is freed here, outside the lock.
}

std::shared_ptr<const TCWVocal> TVoiceSetHolder::Current() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
}

int TVoiceSetHolder::VoiceDurationMs(unsigned char ch) const
{
    // Having no set gives the same 0 as a character without a word.
    const auto set = Current();
    return set ? set->VoiceDurationMs(ch) : 0;
}

TVoiceClip TVoiceSetHolder::Clip(unsigned char ch) const
{
    TVoiceClip clip;
    // The set is taken once, so samples and owner belong together even if Set runs in between.
    // Without a word the clip goes back as constructed.
    auto set = Current();
    if (!set)
        return clip;
    const TVocOffset v = set->GetVoc(ch);
    if (!v.monoData)
        return clip;
    clip.monoData = v.monoData;
    clip.monoBytes = v.monoBytes;
    clip.durationMs = v.durationMs;
    clip.sampleRate = v.sampleRate;
    // monoData points into the set's buffer; without the owner the samples could be freed while
    // the clip is still in use.
    clip.owner = std::move(set);
    return clip;
}
