// What the generator windows need of the main window, behind one small
// interface: folders, language, speed, message texts, the keyboard page's
// editor, and the boxes and dialogs that talk to the user. The main window
// implements it; tests use a fake that answers from a script. Texts are
// Windows-1252. GUI thread only.
#pragma once

#include <cstdint>
#include <string>

class IGeneratorHost {
public:
    virtual ~IGeneratorHost() = default;

    virtual std::string DataDir() const = 0;   // ends with '/'
    virtual std::string ConfigDir() const = 0; // folder of TextGen.conf
    virtual std::string ExeDir() const = 0;    // program folder (filtText), ends with '/'
    virtual int LanguageIndex() const = 0;
    virtual std::string LanguageFile() const = 0; // window texts
    // The text of a five-digit message id in the current language.
    virtual std::string MsgText(const std::string &id) const = 0;
    // The current sending speed [wpm] as the speed label shows it.
    virtual int SpeedWpm() const = 0;
    // Replaces the editor's selection by text (inserts at the caret when
    // nothing is selected); the caret ends behind it.
    virtual void InsertText(const std::string &text) = 0;
    // Seed of the generator's random numbers, taken at each opening and
    // word generation: the time in seconds in the program.
    virtual std::uint32_t RandomSeed() = 0;

    // A box with OK.
    virtual void ShowMessage(const std::string &text, const std::string &caption = {}) = 0;
    // Yes and No; true for Yes.
    virtual bool AskYesNo(const std::string &text, const std::string &caption = {}) = 0;
    // An input box; false when cancelled.
    virtual bool AskText(const std::string &caption, const std::string &prompt, std::string &text) = 0;
    // A file to open (filter as the file dialog takes it), its path as the
    // system spells it; false when cancelled.
    virtual bool ChooseOpenFile(const std::string &filter, std::string &path) = 0;
};
