/*
 * Parses and builds the dialog's list entries, and edits one section of an ini file from the log
 * parameter rows. The entry parsers answer unusable input with 0 instead of an error. For the log
 * parameters, LogParamRowsOf makes rows from lines; ApplyLogParamSection runs CheckLogParamRows
 * first, then compares the edited rows with the original ones and changes only what differs or
 * stands twice. Rows are matched by keyOf, so outer blanks and letter case never make two keys out
 * of one.
 */
#include "mainwin/ParamLogic.h"

#include "engine/Pasndutils.h"
#include "platform/Case1252.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace {

// The order is the data: GeneralMidiEntries numbers each name by its position plus one, so a name
// moved or left out shifts the numbers after it.
const char *const kGeneralMidi[128] = {
    "Acoustic Grand Piano",
    "Bright Acoustic Piano",
    "Electric Grand Piano",
    "Honky-tonk Piano",
    "Electric Piano 1",
    "Electric Piano 2",
    "Harpsichord",
    "Clavinet",
    "Celesta",
    "Glockenspiel",
    "Music Box",
    "Vibraphone",
    "Marimba",
    "Xylophone",
    "Tubular Bells",
    "Dulcimer",
    "Drawbar Organ",
    "Percussive Organ",
    "Rock Organ",
    "Church Organ",
    "Reed Organ",
    "Accordion",
    "Harmonica",
    "Tango Accordion",
    "Acoustic Guitar (nylon)",
    "Acoustic Guitar (steel)",
    "Electric Guitar (jazz)",
    "Electric Guitar (clean)",
    "Electric Guitar (muted)",
    "Overdriven Guitar",
    "Distortion Guitar",
    "Guitar harmonics",
    "Acoustic Bass",
    "Electric Bass (finger)",
    "Electric Bass (pick)",
    "Fretless Bass",
    "Slap Bass 1",
    "Slap Bass 2",
    "Synth Bass 1",
    "Synth Bass 2",
    "Violin",
    "Viola",
    "Cello",
    "Contrabass",
    "Tremolo Strings",
    "Pizzicato Strings",
    "Orchestral Harp",
    "Timpani",
    "String Ensemble 1",
    "String Ensemble 2",
    "Synth Strings 1",
    "Synth Strings 2",
    "Choir Aahs",
    "Voice Oohs",
    "Synth Voice",
    "Orchestra Hit",
    "Trumpet",
    "Trombone",
    "Tuba",
    "Muted Trumpet",
    "French Horn",
    "Brass Section",
    "Synth Brass 1",
    "Synth Brass 2",
    "Soprano Sax",
    "Alto Sax",
    "Tenor Sax",
    "Baritone Sax",
    "Oboe",
    "English Horn",
    "Bassoon",
    "Clarinet",
    "Piccolo",
    "Flute",
    "Recorder",
    "Pan Flute",
    "Blown Bottle",
    "Shakuhachi",
    "Whistle",
    "Ocarina",
    "Lead 1 (square)",
    "Lead 2 (sawtooth)",
    "Lead 3 (calliope)",
    "Lead 4 (chiff)",
    "Lead 5 (charang)",
    "Lead 6 (voice)",
    "Lead 7 (fifths)",
    "Lead 8 (bass + lead)",
    "Pad 1 (new age)",
    "Pad 2 (warm)",
    "Pad 3 (polysynth)",
    "Pad 4 (choir)",
    "Pad 5 (bowed)",
    "Pad 6 (metallic)",
    "Pad 7 (halo)",
    "Pad 8 (sweep)",
    "FX 1 (rain)",
    "FX 2 (soundtrack)",
    "FX 3 (crystal)",
    "FX 4 (atmosphere)",
    "FX 5 (brightness)",
    "FX 6 (goblins)",
    "FX 7 (echoes)",
    "FX 8 (sci-fi)",
    "Sitar",
    "Banjo",
    "Shamisen",
    "Koto",
    "Kalimba",
    "Bag pipe",
    "Fiddle",
    "Shanai",
    "Tinkle Bell",
    "Agogo",
    "Steel Drums",
    "Woodblock",
    "Taiko Drum",
    "Melodic Tom",
    "Synth Drum",
    "Reverse Cymbal",
    "Guitar Fret Noise",
    "Breath Noise",
    "Seashore",
    "Bird Tweet",
    "Telephone Ring",
    "Helicopter",
    "Applause",
    "Gunshot",
};

// Strips spaces and tabs only; a text of nothing else becomes empty, which the callers treat as a
// nameless section or an empty key.
std::string trim(const std::string &s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// A key as the ini file tells keys apart: trimmed, Windows-1252 case folded.
std::string keyOf(const std::string &key)
{
    return vyr::AnsiLowerCase(trim(key));
}

bool hasControl(const std::string &s)
{
    return std::any_of(s.begin(), s.end(), [](char c) {
        // char may be signed: without the cast an accented Windows-1252 letter such as 0xE9 would
        // be negative, fall below 0x20 and be refused as a control character.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

} // namespace

int PortNumberOfItem(const std::vector<std::string> &list, int index)
{
    if (index < 0 || index >= static_cast<int>(list.size()))
        return 0;
    const std::string &item = list[index];
    if (item.size() <= 3)
        return 0;
    // The first three characters are skipped unchecked: "COM12" gives "12" and so 12, while
    // "COM1234" is cut to "123".
    const std::string digits = item.substr(3, 3);
    long long value = 0;
    if (!vyr::IniFile::ParseInteger(digits, value))
        return 0;
    return static_cast<int>(value);
}

int MidiDeviceOfItem(const std::string &item)
{
    const std::size_t colon = item.find(" : ");
    long long value = 0;
    if (colon == std::string::npos || !vyr::IniFile::ParseInteger(item.substr(0, colon), value) || value < 1 ||
        value > 9999)
        return 0;
    return static_cast<int>(value);
}

std::vector<std::string> OutputChannelPairs(int channels)
{
    std::vector<std::string> out;
    // Steps by pairs: 4 channels give k = 0 and 2, hence "1-2" and "3-4"; 0 channels give an empty
    // list.
    for (int k = 0; k < channels; k += 2) {
        if (channels == 1)
            out.push_back(std::to_string(k + 1));
        else
            out.push_back(std::to_string(k + 1) + "-" + std::to_string(k + 2));
    }
    return out;
}

std::vector<std::string> OutputSampleRates(const TDevCapa &device)
{
    static const char *const kRates[4] = {"32000", "44100", "48000", "96000"};
    std::vector<std::string> out;
    // The device's flags are read in the order of kRates, and the character '1', not the number 1,
    // marks a supported rate.
    for (int j = 0; j < 4; ++j)
        if (device.halfDupOutSptdSampRate[j] == '1')
            out.push_back(kRates[j]);
    return out;
}

std::string PickSampleRate(const std::vector<std::string> &offered, const std::string &remembered)
{
    if (offered.empty())
        return {};
    if (std::find(offered.begin(), offered.end(), remembered) != offered.end())
        return remembered;
    if (std::find(offered.begin(), offered.end(), "48000") != offered.end())
        return "48000";
    // The list is in rising order: the last one below 48000, else the first.
    std::string pick;
    // With 32000, 44100 and 96000 offered, pick ends at 44100; with 96000 alone it stays empty and
    // the first entry is returned. Every entry must be a number, since std::stoi throws otherwise.
    for (const std::string &r : offered)
        if (std::stoi(r) < 48000)
            pick = r;
    return pick.empty() ? offered.front() : pick;
}

std::vector<std::string> GeneralMidiEntries()
{
    std::vector<std::string> out;
    out.reserve(128);
    for (int i = 0; i < 128; ++i)
        out.push_back(std::to_string(i + 1) + ";" + kGeneralMidi[i]);
    return out;
}

std::vector<std::string> LogParamSectionsOf(const std::vector<std::string> &sections)
{
    std::vector<std::string> out;
    for (const std::string &s : sections)
        if (!trim(s).empty())
            out.push_back(s);
    return out;
}

std::vector<TLogParamRow> LogParamRowsOf(const std::vector<std::string> &lines)
{
    std::vector<TLogParamRow> rows;
    for (const std::string &l : lines) {
        // Only the first '=' splits, so "A=b=c" gives key "A" and value "b=c"; a line without one
        // becomes a key with an empty value.
        const auto eq = l.find('=');
        if (eq == std::string::npos)
            rows.push_back({l, ""});
        else
            rows.push_back({l.substr(0, eq), l.substr(eq + 1)});
    }
    return rows;
}

std::string CheckLogParamRows(const std::vector<TLogParamRow> &rows)
{
    std::set<std::string> seen;
    for (const TLogParamRow &row : rows) {
        const std::string key = trim(row.key);
        if (key.empty())
            continue;
        // A '=' inside a key would move the split when the line is read back: key "A=b" would
        // return as "A".
        if (key.find('=') != std::string::npos || key.find(']') != std::string::npos || key.front() == '[' ||
            key.front() == ';' || hasControl(key))
            return "The name \"" + key +
                   "\" cannot be stored: it may not hold '=', ']', line breaks or begin with '[' or ';'.";
        if (hasControl(row.value))
            return "The value of \"" + key +
                   "\" cannot be stored: it may not hold line breaks or control characters.";
        if (!seen.insert(keyOf(key)).second)
            return "The name \"" + key + "\" is given twice.";
    }
    return {};
}

std::string ApplyLogParamSection(const std::string &path, const std::string &section,
                                 const std::vector<TLogParamRow> &original,
                                 const std::vector<TLogParamRow> &rows)
{
    if (section.empty())
        return "Log parameters file is empty";
    // Checked before the file is opened, so a refused row touches nothing; it also ensures that
    // each non-empty key below has just one row.
    if (std::string problem = CheckLogParamRows(rows); !problem.empty())
        return problem;
    vyr::IniFile ini(path, vyr::IniFile::Mode::Buffered);
    if (ini.LoadFailed())
        return "Log parameters could not be saved: " + ini.LastError();
    std::set<std::string> kept;
    for (const TLogParamRow &row : rows)
        kept.insert(keyOf(row.key));
    // How many lines of the section hold each key: a file edited by hand may
    // hold one twice, and the editor shows every line.
    std::map<std::string, int> lines;
    // The names are folded as keyOf folds them, so a row can look up its count; a key new to the
    // section gets 0.
    for (const std::string &key : ini.ReadSection(section))
        ++lines[vyr::AnsiLowerCase(key)];
    // Turns false at the first failed edit; every later edit tests it and is then skipped.
    bool ok = true;
    // A key no row has any more goes with all its lines.
    for (const TLogParamRow &o : original)
        if (!kept.count(keyOf(o.key)))
            while (ok && ini.ValueExists(section, trim(o.key)))
                ok = ini.DeleteKey(section, trim(o.key));
    for (const TLogParamRow &row : rows) {
        const std::string key = trim(row.key);
        if (key.empty())
            continue;
        // A key held twice keeps its last line, which then takes the row's value.
        int &count = lines[keyOf(key)];
        // Taken before the loop, which brings count down to 1 and would hide that there were
        // several lines.
        const bool twice = count > 1;
        for (; ok && count > 1; --count)
            ok = ini.DeleteKey(section, key);
        const auto was = std::find_if(original.begin(), original.end(),
                                      [&](const TLogParamRow &o) { return keyOf(o.key) == keyOf(key); });
        // A key held twice is written even when its value looks unchanged: with "Freq=7" and
        // "Freq=14" in the file and 7 kept in the editor, the remaining line holds 14 while the
        // search in original stops at 7. Otherwise values differing only in outer blanks are left
        // alone.
        if (twice || was == original.end() || trim(was->value) != trim(row.value))
            ok = ok && ini.WriteString(section, key, row.value);
    }
    // After a failed edit UpdateFile is not called, so it cannot write out half of the changes.
    if (!ok || !ini.UpdateFile())
        return "Log parameters could not be saved: " + ini.LastError();
    return {};
}
