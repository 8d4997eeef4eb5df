// "TextGen.conf", the text generator's dictionary list and named
// configurations: any file loads; the configurations saved and loaded again
// are the same names with the same settings strings; dictionary rows written
// and read again are the rows that have a title and a file name.
//
// Input: the default settings string (up to a 0xFF byte), then the file.
#include "fuzz/FuzzCheck.h"

#include "training/Genconf.h"

#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16384)
        return 0;
    vyrfuzz::Input in(data, size);
    std::string defaults = in.Text(200);
    const std::string text = in.Rest();
    const std::string dir = vyrfuzz::ScratchFolder("textgen");
    const std::string path = TextGenConfPath(dir);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }

    TGenConfigs first;
    {
        vyr::IniFile conf(path, vyr::IniFile::Mode::Buffered);
        first.Load(conf, defaults);
        FUZZ_CHECK(!first.names.empty());
        TDictionaryList list = LoadDictionaryList(conf, DicosDir(dir));
        FUZZ_CHECK(list.titles.size() == list.paths.size());
    }
    std::string error;
    if (first.Save(path, error)) {
        vyr::IniFile conf(path, vyr::IniFile::Mode::Buffered);
        TGenConfigs again;
        again.Load(conf, defaults);
        FUZZ_CHECK(again.names == first.names);
        for (const std::string &name : first.names)
            FUZZ_CHECK(again.StringOf(name) == first.StringOf(name));
    }

    vyr::IniFile conf(path, vyr::IniFile::Mode::Buffered);
    const TDicoRows rows = ReadDictionaryRows(conf);
    if (WriteDictionaryRows(path, rows, error)) {
        vyr::IniFile back(path, vyr::IniFile::Mode::Buffered);
        TDicoRows expected;
        for (const auto &[title, file] : rows)
            if (!vyrfuzz::Trim(title).empty() && !vyrfuzz::Trim(file).empty())
                expected.push_back({vyrfuzz::Trim(title), vyrfuzz::Trim(file)});
        TDicoRows got;
        for (const auto &[title, file] : ReadDictionaryRows(back))
            got.push_back({vyrfuzz::Trim(title), vyrfuzz::Trim(file)});
        FUZZ_CHECK(got == expected);
    }
    return 0;
}
