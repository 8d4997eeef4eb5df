// The settings file of vyrCw: any file loads, and what a load and a save
// make of it is stable: loading the saved file and saving again writes the
// same values (whether the user lets the save replace the file or not).
//
// A save to a new file is the replacing save's file again. The first bytes
// of the file, typed into the one-value memories, come back as typed.
//
// Input: one byte for the answer to the overwrite question, then the file.
// Slashes become backslashes: a folder setting with an absolute path would
// make the load create folders anywhere on this machine.
#include "fuzz/FuzzCheck.h"

#include "core/Fconfig.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {


TMainConfig Make(bool replace)
{
    TMainConfig c;
    c.dataDir = vyrfuzz::ScratchFolder("settings");
    c.exeDir = vyrfuzz::ScratchFolder("settings") + "bin/";
    c.hooks.today = [] { return sys_days(year{2026} / 12 / 17); };
    c.hooks.shortDateFormat = [] { return std::string("%d/%m/%Y"); };
    c.hooks.confirm = [replace](const std::string &) { return replace; };
    c.hooks.showError = [](const std::string &e) {
        std::fprintf(stderr, "%s\n", e.c_str());
        FUZZ_CHECK(!"a save failed");
    };
    return c;
}

// What the readers see in a file: the value of every key of every section
// (a save may move keys within their section).
std::map<std::pair<std::string, std::string>, std::string> Values(const std::string &text)
{
    vyr::IniFile ini = vyr::IniFile::FromText(text);
    std::map<std::pair<std::string, std::string>, std::string> out;
    for (const std::string &section : ini.ReadSections())
        for (const std::string &key : ini.ReadSection(section))
            out[{section, key}] = ini.ReadString(section, key, "");
    return out;
}

// Loads the main file, saves it back, and returns what was written. A save
// of the same settings to a new file writes what the replaced file got: the
// keys that no save writes come from the loaded file.
std::string LoadAndSave(bool replace)
{
    TMainConfig c = Make(replace);
    c.ReloadConfig();
    FUZZ_CHECK(c.functionKeyMemories.size() >= 13);
    FUZZ_CHECK(c.SaveConfig(c.MainConfigFile()));
    const std::string saved = vyrfuzz::ReadFile(c.MainConfigFile());
    const std::string copy = vyrfuzz::ScratchFolder("settings") + "copy.ini";
    ::unlink(copy.c_str());
    FUZZ_CHECK(c.SaveConfig(copy));
    if (replace)
        FUZZ_CHECK(Values(vyrfuzz::ReadFile(copy)) == Values(saved));
    return saved;
}

// What a one-value memory gives back of a typed text: line breaks as LF,
// no NUL, no blanks around the whole value (the ini file trims them).
std::string StoredOneValue(const std::string &typed)
{
    std::string out;
    for (size_t i = 0; i < typed.size(); ++i) {
        if (typed[i] == '\r') {
            out += '\n';
            if (i + 1 < typed.size() && typed[i + 1] == '\n')
                ++i;
        } else if (typed[i] != '\0') {
            out += typed[i];
        }
    }
    return vyrfuzz::Trim(out);
}

// The one-value memories hold any typed text over a save and a load: the
// first bytes of the input as typed, backslashes and line breaks included.
void TypedMemoriesComeBack(const std::string &typed)
{
    TMainConfig c = Make(true);
    c.ReloadConfig();
    for (const int z : {0, 4, 5, 9, 10})
        c.memories[static_cast<size_t>(z)] = typed;
    FUZZ_CHECK(c.SaveMemosToMainFile(true, true));
    TMainConfig back = Make(true);
    back.ReloadConfig();
    for (const int z : {0, 4, 5, 9, 10})
        FUZZ_CHECK(back.memories[static_cast<size_t>(z)] == StoredOneValue(typed));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 32768)
        return 0;
    vyrfuzz::Input in(data, size);
    const bool replace = in.Byte() & 1;
    std::string text = in.Rest();
    std::replace(text.begin(), text.end(), '/', '\\');
    {
        std::ofstream out(vyrfuzz::ScratchFolder("settings") + "vyrCw.ini", std::ios::binary | std::ios::trunc);
        out << text;
    }
    const std::string first = LoadAndSave(replace);
    const std::string second = LoadAndSave(replace);
    if (Values(second) != Values(first))
        std::fprintf(stderr, "first save:\n%s\nsecond save:\n%s\n", first.c_str(), second.c_str());
    FUZZ_CHECK(Values(second) == Values(first));
    TypedMemoriesComeBack(text.substr(0, 200));
    return 0;
}
