// "TextGen.conf", the text generator's dictionary list and named
// configurations: any file loads; the configurations saved and loaded again
// are the same names with the same settings strings; dictionary rows, with
// one row added as the editor would, either are refused without a change to
// the file or are written and read again exactly as they were (the rows
// that have a title and a file name).
//
// Input: the default settings string, the added row's title and file name
// (each up to a 0xFF byte), then the file.
#include "fuzz/FuzzCheck.h"

#include "training/Genconf.h"

#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16384)
        return 0;
    vyrfuzz::Input in(data, size);
    std::string defaults = in.Text(200);
    const std::string addedTitle = in.Text(40);
    const std::string addedFile = in.Text(40);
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
    TDicoRows rows = ReadDictionaryRows(conf);
    rows.push_back({addedTitle, addedFile});
    const std::string fileBefore = vyrfuzz::ReadFile(path);
    if (WriteDictionaryRows(path, rows, error)) {
        vyr::IniFile back(path, vyr::IniFile::Mode::Buffered);
        TDicoRows expected;
        for (const auto &[title, file] : rows)
            if (!vyrfuzz::Trim(title).empty() && !vyrfuzz::Trim(file).empty())
                expected.push_back({title, file});
        FUZZ_CHECK(ReadDictionaryRows(back) == expected);
    } else {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(vyrfuzz::ReadFile(path) == fileBefore);
    }
    return 0;
}
