#include "core/Flanguage.h"

#include "core/ListeAssoc.h"
#include "core/StrUtils.h"
#include "platform/IniFile.h"

#include <array>
#include <atomic>
#include <cctype>
#include <functional>
#include <mutex>
#include <sys/stat.h>

namespace {

constexpr std::array<const char *, 7> kCodes = {"EN", "FR", "DE", "NL", "IT", "ES", "PO"};

std::atomic<TLanguageNotifier> notifier{nullptr};

// One lock per table without touching TListeAssoc: a table always maps to the
// same lock of a small pool (two tables may share one, which only costs a
// little waiting).
std::mutex &tableLock(const TListeAssoc *table)
{
    static std::array<std::mutex, 16> pool;
    return pool[std::hash<const void *>{}(table) % pool.size()];
}

bool fileExists(const std::string &path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string lower(std::string s)
{
    for (auto &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::string GetLangCode(int languageIndex)
{
    if (languageIndex < 0 || languageIndex >= static_cast<int>(kCodes.size()))
        return kCodes[0];
    return kCodes[static_cast<size_t>(languageIndex)];
}

int GetLangIndex(const std::string &code)
{
    for (size_t i = 0; i < kCodes.size(); ++i)
        if (code == kCodes[i])
            return static_cast<int>(i);
    return 0;
}

void SetLanguageNotifier(TLanguageNotifier n)
{
    notifier.store(n);
}

void NotifyLanguageProblem(const std::string &text)
{
    if (TLanguageNotifier n = notifier.load())
        n(text);
}

std::string FormatMsgList(std::string_view text, const std::vector<std::string> &args)
{
    std::string out;
    out.reserve(text.size());
    size_t next = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'd')) {
            if (next < args.size())
                out += args[next];
            ++next;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

int LoadSystemMessages(TListeAssoc *table, int languageIndex, const std::string &path)
{
    if (!fileExists(path)) {
        NotifyLanguageProblem(FormatMsg("File %s not found", path));
        return 0;
    }
    if (!table)
        return 0;
    const std::string prefix = GetLangCode(languageIndex) + "_M";
    // Read and decode the whole file first; the table is locked only while
    // the texts are stored, so readers wait as little as possible.
    vyr::IniFile ini(path, vyr::IniFile::Mode::Buffered);
    std::vector<std::pair<std::string, std::string>> texts;
    for (const std::string &line : ini.ReadSectionValues("SystemMessages")) {
        size_t eq = line.find('=');
        std::string key = line.substr(0, eq);
        if (key.compare(0, prefix.size(), prefix) != 0 || key.size() <= prefix.size())
            continue;
        std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        GSub("\\n", "\n", value);
        texts.emplace_back(key.substr(4, 5), std::move(value));
    }
    std::lock_guard<std::mutex> guard(tableLock(table));
    for (auto &[id, value] : texts)
        table->Put(id, value);
    return 0;
}

std::string GetMsgText(const std::string &id, TListeAssoc *table)
{
    std::string text;
    int found = -1;
    if (table) {
        std::lock_guard<std::mutex> guard(tableLock(table));
        found = table->Get(id, text);
    }
    if (found < 0) {
        text = FormatMsg("Message not found : %s", id);
        NotifyLanguageProblem(text);
    }
    return text;
}

bool TTranslation::Load(const std::string &path, int languageIndex)
{
    sections.clear();
    if (!fileExists(path))
        return false;
    const std::string code = GetLangCode(languageIndex);
    const std::string textKey = code + ".Text";
    const std::string hintKey = code + ".Hint";
    vyr::IniFile ini(path, vyr::IniFile::Mode::Buffered);
    for (const std::string &section : ini.ReadSections()) {
        TTranslatedTexts texts{ini.ReadString(section, textKey, ""), ini.ReadString(section, hintKey, "")};
        if (!texts.text.empty() || !texts.hint.empty())
            sections.emplace(lower(section), std::move(texts)); // the first of two equal sections wins
    }
    return true;
}

TTranslatedTexts TTranslation::Form(const std::string &formName) const
{
    auto it = sections.find(lower(formName));
    return it == sections.end() ? TTranslatedTexts{} : it->second;
}

TTranslatedTexts TTranslation::Component(const std::string &formName, const std::string &componentName) const
{
    if (componentName.empty())
        return {};
    return Form(formName + "." + componentName);
}
