// The generator's file TextGen.conf: its dictionary list [Dicos] and its
// named configurations [Configurations], without any window. The generator
// window and the dictionary editor each open the file through their own
// IniFile; whole-section writes go through a buffered copy written in one
// atomic step. GUI thread.
#pragma once

#include "core/ListeAssoc.h"
#include "platform/IniFile.h"

#include <string>
#include <utility>
#include <vector>

// configDir + "TextGen.conf" (a '/' added when configDir lacks one).
std::string TextGenConfPath(const std::string &configDir);
// dataDir + "Dicos/".
std::string DicosDir(const std::string &dataDir);
// dicosDir + "wFilt.txt", the word filter's result.
std::string FilterResultPath(const std::string &dicosDir);

// A [Dicos] value is a file inside the dictionaries folder: no folder part,
// not "." or "..", not empty.
bool IsBareFileName(const std::string &name);
// A title the ini file can keep as a key of its own: not blank, no '=', no
// line break, not starting with '[' or ';', no blanks around it.
bool IsStorableKey(const std::string &name);

// The usable dictionaries, index for index with the combo boxes.
struct TDictionaryList {
    std::vector<std::string> titles;
    std::vector<std::string> paths;
    // "Dictionaries not found :\n" ... "Please see configuration" when a
    // listed file is missing; empty when every file was found.
    std::string report;
};

// Writes the default entries when they read empty, then lists the entries
// whose file exists, in section order. A title written twice (without case)
// is listed once, with the first value, as the ini reads it.
TDictionaryList LoadDictionaryList(vyr::IniFile &conf, const std::string &dicosDir);

// The rows of the dictionary editor: (title, file name) in grid order, each
// title once.
using TDicoRows = std::vector<std::pair<std::string, std::string>>;
TDicoRows ReadDictionaryRows(vyr::IniFile &conf);
// Replaces [Dicos] by the rows whose title and file name are not blank
// (written as typed); the file is rewritten whole, or not at all. False with
// a reason when a row cannot be stored (a file name with blanks around it
// among them: it would read back without them), a title is given twice
// (without case), or the file cannot be written.
bool WriteDictionaryRows(const std::string &confPath, const TDicoRows &rows, std::string &error);

// The named configurations of the generator window: names in file order (the
// list box) and name -> settings string (key order).
class TGenConfigs {
public:
    enum class AddResult { Added, Empty, Duplicate, Unstorable };
    enum class DeleteResult { Deleted, IsDefault, NoSelection };

    // Writes "Default" = defaultString when it reads empty, then reads the
    // section; a name written twice (without case) is the first one.
    // currentConfig 0, configsChanged cleared.
    void Load(vyr::IniFile &conf, const std::string &defaultString);
    // The settings string of a name (empty when absent).
    std::string StringOf(const std::string &name) const;
    // Stores the form's string into the current configuration when it
    // differs; sets configsChanged then.
    void StoreCurrent(const std::string &formString);
    // Stores the form into the current configuration, then makes index
    // current and returns its string.
    std::string Switch(int index, const std::string &formString);
    // Adds a name (trimmed) at the end with the form's string and makes it
    // current; the previous configuration does not receive the form.
    AddResult Add(const std::string &name, const std::string &formString);
    // Removes the current configuration ("Default" stays); the one before
    // it becomes current.
    DeleteResult DeleteCurrent();
    // Writes every configuration and removes the names deleted here, in one
    // atomic rewrite of the file. False with the reason.
    bool Save(const std::string &confPath, std::string &error) const;

    std::vector<std::string> names; // lsbConf, file order
    TListeAssoc configurations;     // name -> settings string
    int currentConfig = 0;
    bool configsChanged = false;
};
