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

namespace {

// The texts of one language in a messages file, in file order.
std::vector<std::pair<std::string, std::string>> ReadMessages(const std::string &path, int languageIndex)
{
    const std::string prefix = GetLangCode(languageIndex) + "_M";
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
    return texts;
}

// The shipped file, when it is there and is not the file itself.
bool UsableShipped(const std::string &path, const std::string &shippedPath)
{
    struct stat own {};
    struct stat shipped {};
    // Only a full path: an empty program folder must not mean the current one.
    if (shippedPath.empty() || shippedPath[0] != '/' || !fileExists(shippedPath))
        return false;
    return ::stat(path.c_str(), &own) != 0 || ::stat(shippedPath.c_str(), &shipped) != 0 ||
           own.st_dev != shipped.st_dev || own.st_ino != shipped.st_ino;
}

} // namespace

int LoadSystemMessages(TListeAssoc *table, int languageIndex, const std::string &path,
                       const std::string &shippedPath)
{
    const bool haveOwn = fileExists(path);
    const bool haveShipped = UsableShipped(path, shippedPath);
    if (!haveOwn) {
        NotifyLanguageProblem(FormatMsg("File %s not found", path));
        if (!haveShipped)
            return 0;
    }
    if (!table)
        return 0;
    // Read and decode the files first; the table is locked only while the
    // texts are stored, so readers wait as little as possible. The shipped
    // texts go first: an id of the user's file replaces its text.
    std::vector<std::pair<std::string, std::string>> texts;
    if (haveShipped)
        texts = ReadMessages(shippedPath, languageIndex);
    if (haveOwn)
        for (auto &text : ReadMessages(path, languageIndex))
            texts.push_back(std::move(text));
    std::lock_guard<std::mutex> guard(tableLock(table));
    for (auto &[id, value] : texts)
        table->Put(id, value);
    return 0;
}

std::string ShippedTextFile(const std::string &programDir, const std::string &dataFile)
{
    if (programDir.empty())
        return {};
    const size_t slash = dataFile.rfind('/');
    return programDir + (slash == std::string::npos ? dataFile : dataFile.substr(slash + 1));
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

bool TTranslation::Load(const std::string &path, int languageIndex, const std::string &shippedPath)
{
    sections.clear();
    const std::string code = GetLangCode(languageIndex);
    const std::string textKey = code + ".Text";
    const std::string hintKey = code + ".Hint";
    const auto read = [&](const std::string &file) {
        std::map<std::string, TTranslatedTexts> found;
        vyr::IniFile ini(file, vyr::IniFile::Mode::Buffered);
        for (const std::string &section : ini.ReadSections()) {
            TTranslatedTexts texts{ini.ReadString(section, textKey, ""),
                                   ini.ReadString(section, hintKey, "")};
            if (!texts.text.empty() || !texts.hint.empty())
                found.emplace(lower(section), std::move(texts)); // the first of two equal sections wins
        }
        return found;
    };
    const bool haveOwn = fileExists(path);
    if (haveOwn)
        sections = read(path);
    if (!UsableShipped(path, shippedPath))
        return haveOwn;
    // What the user's file lacks, a caption or a hint, the shipped one gives.
    for (auto &[section, texts] : read(shippedPath)) {
        TTranslatedTexts &own = sections[section];
        if (own.text.empty())
            own.text = std::move(texts.text);
        if (own.hint.empty())
            own.hint = std::move(texts.hint);
    }
    return haveOwn;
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
