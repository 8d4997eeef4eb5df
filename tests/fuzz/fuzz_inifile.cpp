// The ini file reader and writer behind every settings, language and
// configuration file: any text parses; what it writes parses back to the same
// content; a write that succeeds reads back (trimmed) and one that is refused
// changes nothing; deleting a key until it is gone ends; a byte-order mark
// or CR-only line ends change nothing a reader sees.
//
// Input: a section, a key and a value (split at 0xFF bytes), then the file.
#include "fuzz/FuzzCheck.h"

#include "platform/IniFile.h"

#include <algorithm>

using vyr::IniFile;

namespace {

// Every section's key=value lines, as the readers see the file.
std::vector<std::string> Content(const IniFile &ini)
{
    std::vector<std::string> out;
    for (const std::string &section : ini.ReadSections()) {
        out.push_back("[" + section + "]");
        for (const std::string &line : ini.ReadSectionValues(section))
            out.push_back(line);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16384)
        return 0;
    vyrfuzz::Input in(data, size);
    const std::string section = in.Text(64);
    const std::string key = in.Text(64);
    const std::string value = in.Text(256);
    const std::string text = in.Rest();

    IniFile ini = IniFile::FromText(text);
    const std::vector<std::string> before = Content(ini);
    FUZZ_CHECK(Content(IniFile::FromText(ini.Text())) == before);

    // As other editors save the same file: a byte-order mark before it, or
    // a CR in place of every line feed (a CR run adds only blank lines).
    FUZZ_CHECK(Content(IniFile::FromText("\xEF\xBB\xBF" + text)) == before);
    std::string crOnly = text;
    std::replace(crOnly.begin(), crOnly.end(), '\n', '\r');
    FUZZ_CHECK(Content(IniFile::FromText(crOnly)) == before);

    // Every listed key reads; the first of two equal keys wins.
    for (const std::string &s : ini.ReadSections()) {
        FUZZ_CHECK(ini.SectionExists(s));
        for (const std::string &k : ini.ReadSection(s))
            FUZZ_CHECK(ini.ValueExists(s, k));
    }
    (void)ini.ReadInteger(section, key, 7);
    (void)ini.ReadFloat(section, key, 0.5);

    const std::string textBefore = ini.Text();
    if (ini.WriteString(section, key, value)) {
        const std::string expected = vyrfuzz::Trim(value);
        FUZZ_CHECK(ini.ReadString(section, key, "\x01") == expected);
        IniFile back = IniFile::FromText(ini.Text());
        FUZZ_CHECK(back.ReadString(section, key, "\x01") == expected);
        FUZZ_CHECK(Content(back) == Content(ini));
        // A delete takes the first of equal keys; repeated, it takes them all.
        for (size_t n = 0; ini.ValueExists(section, key); ++n) {
            FUZZ_CHECK(n <= text.size());
            FUZZ_CHECK(ini.DeleteKey(section, key));
        }
        FUZZ_CHECK(!IniFile::FromText(ini.Text()).ValueExists(section, key));
    } else {
        FUZZ_CHECK(ini.Text() == textBefore);
    }
    for (size_t n = 0; ini.SectionExists(section); ++n) {
        FUZZ_CHECK(n <= text.size());
        FUZZ_CHECK(ini.EraseSection(section));
    }
    return 0;
}
