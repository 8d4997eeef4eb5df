// "LogParam.ini" and the settings dialog's log parameter editor: any file
// gives rows for each section the editor lists (none without a name); the
// unchanged rows apply without changing the file unless the check refuses
// them; rows the editor accepts are written so that the section then holds
// exactly those rows, one line each (trimmed keys, compared in the file's
// own Windows-1252 case), and every other section stays as it was; rows it
// refuses change nothing.
//
// Input: a section number, an edit (0xFF-split: operation byte, key, value),
// then the file.
#include "fuzz/FuzzCheck.h"

#include "mainwin/ParamLogic.h"
#include "platform/Case1252.h"
#include "platform/IniFile.h"

#include <fstream>
#include <iterator>
#include <map>

namespace {

// Keys compare as the ini file compares them.
std::string Fold(const std::string &s)
{
    return vyr::AnsiLowerCase(s);
}

using Section = std::map<std::string, std::string>;

Section Read(const vyr::IniFile &ini, const std::string &section)
{
    Section out;
    for (const TLogParamRow &row : LogParamRowsOf(ini.ReadSectionValues(section)))
        out.emplace(Fold(vyrfuzz::Trim(row.key)), vyrfuzz::Trim(row.value)); // the first of equal keys
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16384)
        return 0;
    vyrfuzz::Input in(data, size);
    const uint8_t pick = in.Byte();
    const uint8_t op = in.Byte();
    const std::string key = in.Text(40);
    const std::string value = in.Text(80);
    const std::string text = in.Rest();
    const std::string path = vyrfuzz::ScratchFolder("logparam") + "LogParam.ini";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    const vyr::IniFile before(path, vyr::IniFile::Mode::Buffered);
    const std::vector<std::string> sections = LogParamSectionsOf(before.ReadSections());
    for (const std::string &name : sections)
        FUZZ_CHECK(!vyrfuzz::Trim(name).empty());
    if (sections.empty())
        return 0;
    const std::string section = sections[pick % sections.size()];
    const std::vector<TLogParamRow> original = LogParamRowsOf(before.ReadSectionValues(section));

    // The rows as loaded apply as they stand, unless the check refuses them
    // (a key the file holds twice), and change nothing.
    const std::string fileAsWritten = vyrfuzz::ReadFile(path);
    if (CheckLogParamRows(original).empty()) {
        FUZZ_CHECK(ApplyLogParamSection(path, section, original, original).empty());
        const vyr::IniFile again(path, vyr::IniFile::Mode::Buffered);
        for (const std::string &name : sections)
            FUZZ_CHECK(again.ReadSectionValues(name) == before.ReadSectionValues(name));
        vyrfuzz::WriteFile(path, fileAsWritten);
    }

    std::vector<TLogParamRow> rows = original;
    switch (op % 4) {
    case 0:
        rows.push_back({key, value});
        break;
    case 1:
        if (!rows.empty())
            rows[op % rows.size()].value = value;
        break;
    case 2:
        if (!rows.empty())
            rows.erase(rows.begin() + op % rows.size());
        break;
    default:
        // The same name again in the other case.
        if (!rows.empty())
            rows.push_back({vyr::AnsiUpperCase(rows[op % rows.size()].key), value});
    }

    const std::string fileBefore = vyrfuzz::ReadFile(path);
    const std::string problem = ApplyLogParamSection(path, section, original, rows);
    const vyr::IniFile after(path, vyr::IniFile::Mode::Buffered);
    if (!problem.empty()) {
        FUZZ_CHECK(vyrfuzz::ReadFile(path) == fileBefore);
        return 0;
    }
    Section expected;
    for (const TLogParamRow &row : rows)
        if (!vyrfuzz::Trim(row.key).empty())
            expected[Fold(vyrfuzz::Trim(row.key))] = vyrfuzz::Trim(row.value);
    FUZZ_CHECK(Read(after, section) == expected);
    // One line per row: a key held twice before keeps one line.
    FUZZ_CHECK(after.ReadSection(section).size() == expected.size());
    for (const std::string &other : sections)
        if (Fold(other) != Fold(section))
            FUZZ_CHECK(Read(after, other) == Read(before, other));
    return 0;
}
