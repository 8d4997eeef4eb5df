/*
 * Moves two lists between TextGen.conf and memory: dictionary titles with their file names, and
 * named settings strings. LoadDictionaryList and WriteDictionaryRows accept only bare file names,
 * so an entry stays inside the dictionaries folder. TGenConfigs works on a copy: Load fills it,
 * StoreCurrent, Switch, Add and DeleteCurrent change memory only, and Save writes it back. Its
 * names and configurations must hold the same set of names, since currentConfig indexes names
 * while the strings are looked up by name. Ini names ignore case, so duplicates are found by
 * comparing upper-cased copies.
 */
#include "training/Genconf.h"

#include "platform/Case1252.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

const char *kDicos = "Dicos";
const char *kConfigurations = "Configurations";
// The literal is split because 'a' is a hex digit: written in one piece, the escape would read on
// as \xE7a.
const char *kFrench = "Fran\xE7"
                      "ais"; // Windows-1252, like the file

// False for a folder as well as for a missing path, so a [Dicos] entry naming a subfolder counts
// as not found.
bool isFile(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string trimmed(const std::string &s)
{
    const std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// The keys of a section as the ini reads them: a name written twice (ini
// names ignore case) is the first one, so it shows once.
std::vector<std::string> keysOnce(const vyr::IniFile &conf, const char *section)
{
    std::vector<std::string> titles, seen;
    for (std::string &key : conf.ReadSection(section)) {
        std::string upper = vyr::AnsiUpperCase(key);
        if (std::find(seen.begin(), seen.end(), upper) != seen.end())
            continue;
        seen.push_back(std::move(upper));
        titles.push_back(std::move(key));
    }
    return titles;
}

} // namespace

// An empty configDir gives the bare name, relative to the current folder, instead of a file in the
// root.
std::string TextGenConfPath(const std::string &configDir)
{
    if (configDir.empty() || configDir.back() == '/')
        return configDir + "TextGen.conf";
    return configDir + "/TextGen.conf";
}

// Adds no separator, unlike TextGenConfPath: dataDir must end with '/', or "data" would give
// "dataDicos/".
std::string DicosDir(const std::string &dataDir)
{
    return dataDir + "Dicos/";
}

std::string FilterResultPath(const std::string &dicosDir)
{
    return dicosDir + "wFilt.txt";
}

// Callers join the name to the folder by plain concatenation, so a '/' could lead out of it, and a
// zero byte would end the path early once it is passed on as a C string.
bool IsBareFileName(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// An '=' would end the key early, a line break would end the entry, and a leading '[' or ';' would
// make the line read as a section or a comment. The test for empty comes first because name[0] is
// read later.
bool IsStorableKey(const std::string &name)
{
    return !name.empty() && name == trimmed(name) && name.find_first_of("=\r\n") == std::string::npos &&
           name[0] != '[' && name[0] != ';';
}

TDictionaryList LoadDictionaryList(vyr::IniFile &conf, const std::string &dicosDir)
{
    TDictionaryList list;
    std::string report = "Dictionaries not found :\n";
    bool missing = false;
    // Both default titles come back at the next load when their rows were removed or left without
    // a file name.
    if (conf.ReadString(kDicos, kFrench, "").empty())
        conf.WriteString(kDicos, kFrench, "french.txt");
    if (conf.ReadString(kDicos, "English", "").empty())
        conf.WriteString(kDicos, "English", "5desk.txt");
    for (const std::string &key : keysOnce(conf, kDicos)) {
        const std::string value = conf.ReadString(kDicos, key, "");
        const std::string path = dicosDir + value;
        if (IsBareFileName(value) && isFile(path)) {
            list.paths.push_back(path);
            list.titles.push_back(key);
        } else {
            report += path + " not found\n";
            missing = true;
        }
    }
    // The heading is already in report, so it is handed over only when something is missing; an
    // empty list.report is the sign that all files were found.
    if (missing)
        list.report = report + "Please see configuration";
    return list;
}

TDicoRows ReadDictionaryRows(vyr::IniFile &conf)
{
    TDicoRows rows;
    for (const std::string &key : keysOnce(conf, kDicos))
        rows.emplace_back(key, conf.ReadString(kDicos, key, ""));
    return rows;
}

bool WriteDictionaryRows(const std::string &confPath, const TDicoRows &rows, std::string &error)
{
    vyr::IniFile file(confPath, vyr::IniFile::Mode::Buffered);
    // The buffered copy carries [Configurations] too, so a copy that failed to load must not be
    // written back over the file.
    if (file.LoadFailed()) {
        error = file.LastError();
        return false;
    }
    file.EraseSection(kDicos);
    std::vector<std::string> written;
    for (const auto &[title, name] : rows) {
        if (trimmed(title).empty() || trimmed(name).empty())
            continue;
        // A second row of the same title (without case) would overwrite the
        // first one in the file.
        std::string upper = vyr::AnsiUpperCase(title);
        if (std::find(written.begin(), written.end(), upper) != written.end()) {
            error = "\"" + title + "\" is given twice";
            return false;
        }
        written.push_back(std::move(upper));
        // The ini reads values without blanks around them, so a name with
        // such blanks would come back as another file.
        if (name != trimmed(name)) {
            error = "\"" + title + "\" = \"" + name +
                    "\" cannot be stored: a file name cannot begin or end with a blank";
            return false;
        }
        if (!IsStorableKey(title) || !IsBareFileName(name) || !file.WriteString(kDicos, title, name)) {
            error = "\"" + title + "\" = \"" + name + "\" cannot be stored";
            return false;
        }
    }
    if (!file.UpdateFile()) {
        error = file.LastError();
        return false;
    }
    return true;
}

void TGenConfigs::Load(vyr::IniFile &conf, const std::string &defaultString)
{
    if (conf.ReadString(kConfigurations, "Default", "").empty())
        conf.WriteString(kConfigurations, "Default", defaultString);
    names.clear();
    configurations.Clear();
    for (const std::string &key : keysOnce(conf, kConfigurations)) {
        configurations.Put(key, conf.ReadString(kConfigurations, key, ""));
        names.push_back(key);
    }
    if (names.empty()) {
        // The file could not be written: keep the design values in memory.
        names.push_back("Default");
        configurations.Put("Default", defaultString);
    }
    currentConfig = 0;
    configsChanged = false;
}

std::string TGenConfigs::StringOf(const std::string &name) const
{
    std::string value;
    configurations.Get(name, value);
    return value;
}

void TGenConfigs::StoreCurrent(const std::string &formString)
{
    if (currentConfig < 0 || currentConfig >= static_cast<int>(names.size()))
        return;
    const std::string &name = names[static_cast<std::size_t>(currentConfig)];
    // Comparing first keeps configsChanged down when a configuration was only looked at and its
    // string is still the same.
    if (StringOf(name) != formString) {
        configurations.Put(name, formString);
        configsChanged = true;
    }
}

std::string TGenConfigs::Switch(int index, const std::string &formString)
{
    // Must run while currentConfig still names the configuration being left; after the assignment
    // below, the old form would overwrite the newly chosen one. With a bad index the form is still
    // stored and the selection stays.
    StoreCurrent(formString);
    if (index < 0 || index >= static_cast<int>(names.size()))
        return {};
    currentConfig = index;
    return StringOf(names[static_cast<std::size_t>(index)]);
}

TGenConfigs::AddResult TGenConfigs::Add(const std::string &typed, const std::string &formString)
{
    const std::string name = trimmed(typed);
    if (name.empty())
        return AddResult::Empty;
    // With "Fast" present, typing " fast " is a Duplicate: Save would otherwise write both to the
    // same ini key.
    const std::string upper = vyr::AnsiUpperCase(name);
    for (const std::string &n : names)
        if (vyr::AnsiUpperCase(n) == upper)
            return AddResult::Duplicate;
    if (!IsStorableKey(name))
        return AddResult::Unstorable;
    names.push_back(name);
    configurations.Put(name, formString);
    currentConfig = static_cast<int>(names.size()) - 1;
    configsChanged = true;
    return AddResult::Added;
}

TGenConfigs::DeleteResult TGenConfigs::DeleteCurrent()
{
    if (currentConfig < 0 || currentConfig >= static_cast<int>(names.size()))
        return DeleteResult::NoSelection;
    const std::string name = names[static_cast<std::size_t>(currentConfig)];
    if (name == "Default")
        return DeleteResult::IsDefault;
    int at = 0;
    if (configurations.Find(name, at))
        configurations.Delete(at);
    names.erase(names.begin() + currentConfig);
    // Deleting index 2 of {Default, A, B} selects index 1, A; deleting index 0 keeps 0, which is
    // then the entry that followed.
    currentConfig = currentConfig > 0 ? currentConfig - 1 : 0;
    configsChanged = true;
    return DeleteResult::Deleted;
}

// Opens the file afresh instead of using the IniFile given to Load, so [Dicos] rows written in the
// meantime survive. Being const, it leaves configsChanged as it was.
bool TGenConfigs::Save(const std::string &confPath, std::string &error) const
{
    vyr::IniFile file(confPath, vyr::IniFile::Mode::Buffered);
    if (file.LoadFailed()) {
        error = file.LastError();
        return false;
    }
    // Starts as the names now in the file and loses each one written below; the rest were deleted
    // in memory. With A, B, C in the file and A, C, D in memory, B is left and its key is removed.
    std::vector<std::string> left = file.ReadSection(kConfigurations);
    for (int i = 0; i < configurations.Count(); ++i) {
        std::string key, value;
        configurations.GetAt(i, key, value);
        if (!file.WriteString(kConfigurations, key, value)) {
            error = "\"" + key + "\" cannot be stored: " + file.LastError();
            return false;
        }
        // Ini names compare without case.
        const std::string upper = vyr::AnsiUpperCase(key);
        std::erase_if(left, [&upper](const std::string &n) { return vyr::AnsiUpperCase(n) == upper; });
    }
    for (const std::string &name : left)
        file.DeleteKey(kConfigurations, name);
    if (!file.UpdateFile()) {
        error = file.LastError();
        return false;
    }
    return true;
}
