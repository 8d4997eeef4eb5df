// Languages and numbered message texts, shared by both programs.
//
// A message table is a TListeAssoc from the five-digit id ("00013") to the
// text of one language, filled from "VyrMsgL.ini". The main window's table is
// read by worker threads while the main thread may reload it after a change
// of language: GetMsgText and LoadSystemMessages take one lock per table.
//
// Message texts come from a file the user can edit, so they are never used as
// printf formats: FormatMsg fills "%s" and "%d" in order and leaves anything
// else as it is.
//
// Window texts ("<program>L.ini") are looked up here by form and component
// name; the window side (FlanguageForm.h) walks the widgets.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class TListeAssoc;

// Language of the texts; any other value is treated as English.
enum TLangIndex : int { liEN = 0, liFR = 1, liDE = 2, liNL = 3, liIT = 4, liES = 5, liPO = 6 };

// "EN", "FR", "DE", "NL", "IT", "ES", "PO" for 0 to 6, "EN" for anything else.
std::string GetLangCode(int languageIndex);

// The index of a two-letter code compared exactly; any other text gives 0.
int GetLangIndex(const std::string &code);

// Adds the texts of one language from the [SystemMessages] section of the
// messages file to the table (ids the language lacks keep their old text).
// An id the file lacks is taken from shippedPath, the file shipped beside
// the program, when given: a data folder made by an older version has the
// texts of newer messages, and the user's own texts still win. A missing
// file shows "File %s not found" (the shipped texts are still taken).
// Always 0. Any thread; serialised with GetMsgText on the same table.
int LoadSystemMessages(TListeAssoc *table, int languageIndex, const std::string &path,
                       const std::string &shippedPath = {});

// The file of the same name as a data folder's text file in the program
// folder (ends with '/'): the copy shipped with the program.
std::string ShippedTextFile(const std::string &programDir, const std::string &dataFile);

// The text of an id. An absent id (or no table) gives "Message not found : "
// and the id, and shows that text through the notifier. Any thread.
std::string GetMsgText(const std::string &id, TListeAssoc *table);

// Fills each "%s" or "%d" of the text with the next argument, in order; a
// slot without an argument becomes empty, extra arguments are dropped, and
// every other character (other '%' sequences included) stays as it is.
std::string FormatMsgList(std::string_view text, const std::vector<std::string> &args);

namespace vyr::detail {
inline std::string msgArg(const std::string &s)
{
    return s;
}
inline std::string msgArg(std::string_view s)
{
    return std::string(s);
}
inline std::string msgArg(const char *s)
{
    return s ? std::string(s) : std::string();
}
template <typename T> std::enable_if_t<std::is_integral_v<T>, std::string> msgArg(T v)
{
    return std::to_string(v);
}
} // namespace vyr::detail

// FormatMsg(GetMsgText("00015", table) ...) with texts and integers.
template <typename... A> std::string FormatMsg(std::string_view text, const A &...args)
{
    return FormatMsgList(text, {vyr::detail::msgArg(args)...});
}

// Where "File %s not found" and "Message not found : %s" go. The window side
// installs one that shows a box on the main thread without making a worker
// wait; with none installed the texts are dropped. Thread-safe.
typedef void (*TLanguageNotifier)(const std::string &text);
void SetLanguageNotifier(TLanguageNotifier notifier);
void NotifyLanguageProblem(const std::string &text);

// Caption and hint of a form or of one of its components in one language.
struct TTranslatedTexts {
    std::string text; // empty: keep the design text
    std::string hint; // empty: keep the design hint
};

// The window texts of one language from a translation file. Sections are
// "<form>" and "<form>.<component>", keys "<code>.Text" and "<code>.Hint".
class TTranslation {
public:
    // False when the file does not exist. A caption or hint the file lacks
    // (all of them when it is missing) comes from shippedPath, the file
    // shipped beside the program, when given.
    bool Load(const std::string &path, int languageIndex, const std::string &shippedPath = {});

    TTranslatedTexts Form(const std::string &formName) const;
    TTranslatedTexts Component(const std::string &formName, const std::string &componentName) const;
    bool Empty() const { return sections.empty(); }

private:
    // Lower-cased section name -> texts; names compare without case like
    // every other ini lookup.
    std::map<std::string, TTranslatedTexts> sections;
};
