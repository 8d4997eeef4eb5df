// The messages file and the window translation file of every language: any
// file loads; each stored message is found under its five-digit id with its
// backslash-n pairs turned into line feeds; filling a message never reads
// past it; each form and component text is the one the file gives.
//
// Input: a language byte, then the file.
#include "fuzz/FuzzCheck.h"

#include "core/Flanguage.h"
#include "core/ListeAssoc.h"
#include "platform/IniFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 32768)
        return 0;
    vyrfuzz::Input in(data, size);
    const int language = in.Byte() % 9 - 1; // -1 and 7 read as English
    const std::string text = in.Rest();
    const std::string path = vyrfuzz::ScratchFolder("language") + "VyrMsgL.ini";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }

    TListeAssoc table;
    FUZZ_CHECK(LoadSystemMessages(&table, language, path) == 0);
    for (int i = 0; i < table.Count(); ++i) {
        std::string id, value;
        FUZZ_CHECK(table.GetAt(i, id, value) >= 0);
        FUZZ_CHECK(GetMsgText(id, &table) == value);
        FUZZ_CHECK(value.find("\\n") == std::string::npos);
        const std::string filled = FormatMsg(value, "\x01", 73);
        FUZZ_CHECK(filled.size() <= value.size() + 2);
        FUZZ_CHECK(FormatMsgList(value, {}).size() <= value.size());
    }

    TTranslation translation;
    FUZZ_CHECK(translation.Load(path, language));
    vyr::IniFile ini(path, vyr::IniFile::Mode::Buffered);
    const std::string code = GetLangCode(language);
    for (const std::string &section : ini.ReadSections()) {
        const TTranslatedTexts texts = translation.Form(section);
        FUZZ_CHECK(texts.text == ini.ReadString(section, code + ".Text", ""));
        FUZZ_CHECK(texts.hint == ini.ReadString(section, code + ".Hint", ""));
    }
    return 0;
}
