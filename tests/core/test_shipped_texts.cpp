// The message and window-text files that ship with the programs.
#include "core/Flanguage.h"
#include "core/ListeAssoc.h"
#include "platform/Codec1252.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace {

// The name is appended as it stands, so VYR_SHIPPED_DIR has to end with a path separator.
std::string shipped(const std::string &name)
{
    return std::string(VYR_SHIPPED_DIR) + name;
}

// Every message id the programs show, with the number of values the showing
// code fills in ("%s" or "%d" slots). Texts used as a prefix or inside
// another format have none.
struct MessageUse {
    // The five digits that follow "_M" in the message file's keys. They are compared as text, so
    // leading zeros count.
    const char *id;
    int slots;
};
// This table is checked in both directions: each id needs a text in all seven languages, and each
// key in the file needs an id here. A new message therefore takes a row here and seven entries in
// the file. Ids must not repeat, because the number of rows is compared with the number of loaded
// messages.
const MessageUse kMessages[] = {
    {"00001", 0}, {"00006", 0}, {"00007", 0}, {"00008", 0}, {"00009", 0}, {"00010", 0}, {"00011", 0},
    {"00012", 0}, {"00013", 0}, {"00014", 0}, {"00015", 0}, {"00016", 0}, {"00017", 0}, {"00018", 1},
    {"00019", 0}, {"00020", 0}, {"00021", 0}, {"00022", 0}, {"00023", 0}, {"00024", 0}, {"00025", 3},
    {"00027", 0}, {"00028", 0}, {"00030", 1}, {"00031", 0}, {"00032", 0}, {"00033", 0}, {"00034", 0},
    {"00036", 1}, {"00037", 0}, {"00038", 0}, {"00100", 0}, {"00201", 0}, {"00202", 0}, {"00203", 0},
    {"00204", 0}, {"00205", 0}, {"00206", 0}, {"00207", 0}, {"00208", 0}, {"00209", 0}, {"00210", 0},
    {"00211", 0}, {"00301", 0}, {"00302", 0}, {"00400", 0}, {"00401", 0}, {"00402", 0}, {"00420", 1},
    {"00430", 0}, {"00440", 2}, {"00441", 1}, {"00442", 1}, {"00450", 1}, {"00451", 2}, {"00452", 1},
    {"00453", 0}, {"00454", 0}, {"00470", 2}, {"00500", 0}, {"00501", 0}, {"00502", 0},
};

// Counts only the bare two-character forms, so "%s: %d" gives 2 while "%5d" adds nothing.
int countSlots(const std::string &text)
{
    int n = 0;
    // Writing i + 1 < size() keeps an empty text from wrapping the unsigned size below zero, and
    // keeps a final '%' from being read together with a character past the end.
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '%' && (text[i + 1] == 's' || text[i + 1] == 'd'))
            ++n, ++i;
    return n;
}

// Ids whose text is a list of file patterns and must therefore have the paired shape tested below.
bool isFileFilter(const std::string &id)
{
    return id == "00011" || id == "00014" || id == "00020";
}

} // namespace

TEST(ShippedMessages, EveryIdHasAFittingTextInEveryLanguage)
{
    // The numbers 0 to 6 stand for the seven languages whose codes appear in the key pattern of
    // the next test.
    for (int lang = 0; lang < 7; ++lang) {
        TListeAssoc table;
        LoadSystemMessages(&table, lang, shipped("VyrMsgL.ini"));
        // Together with the lookups below, an equal count means that the table holds these ids and
        // no others.
        EXPECT_EQ(table.Count(), static_cast<int>(std::size(kMessages))) << GetLangCode(lang);
        for (auto &use : kMessages) {
            std::string text;
            // A negative result means the id was not found. The test stops there, as the remaining
            // checks need the text.
            ASSERT_GE(table.Get(use.id, text), 0) << GetLangCode(lang) << " " << use.id;
            EXPECT_FALSE(text.empty()) << GetLangCode(lang) << " " << use.id;
            // The number of slots must fit the values passed by the showing code. Only the number
            // is compared, so a translation with its slots in another order passes here.
            EXPECT_EQ(countSlots(text), use.slots) << GetLangCode(lang) << " " << use.id << ": " << text;
            EXPECT_EQ(text.find('\r'), std::string::npos) << use.id;
            // Parts must come in pairs and none may be empty: "a|b" and "a|b|c|d" match, while
            // "a|b|c" and "a||b" do not.
            if (isFileFilter(use.id)) {
                // "description|pattern|description|pattern"
                EXPECT_TRUE(std::regex_match(text, std::regex(R"(([^|]+\|[^|]+)(\|[^|]+\|[^|]+)*)")))
                    << GetLangCode(lang) << " " << use.id << ": " << text;
            }
        }
    }
}

// The reverse direction of the test above. It reads the raw keys from the file, so it does not
// depend on which entries LoadSystemMessages takes up.
TEST(ShippedMessages, OnlyKnownLanguagesAndIds)
{
    vyr::IniFile ini(shipped("VyrMsgL.ini"), vyr::IniFile::Mode::Buffered);
    // Group 2 is the message id. The whole key has to match, so EN_M00018 is accepted and EN_M18
    // is not.
    const std::regex key(R"((EN|FR|DE|NL|IT|ES|PO)_M(\d{5}))");
    for (const std::string &name : ini.ReadSection("SystemMessages")) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(name, m, key)) << name;
        bool known = std::any_of(std::begin(kMessages), std::end(kMessages),
                                 [&](const MessageUse &u) { return m[2].str() == u.id; });
        EXPECT_TRUE(known) << name;
    }
}

TEST(ShippedWindowTexts, FormsHaveTheirTextsInEveryLanguage)
{
    struct Row {
        const char *file;
        const char *section; // form, or form.component
        // Chooses which text must not be empty: the hint when true, the caption when false.
        bool hint;
    } rows[] = {
        {"vyrCwL.ini", "frmAutoManip", false},
        {"vyrCwL.ini", "frmAutoManip.cmdStopCQ", false},
        {"vyrCwL.ini", "frmAutoManip.mnuFile", false},
        {"vyrCwL.ini", "frmAutoManip.pgLibre", false},
        {"vyrCwL.ini", "frmAutoManip.cmdPlayZ11", true},
        {"vyrCwL.ini", "frmChoixLog", false},
        {"vyrCwL.ini", "frmChoixLog.cmdSelect", false},
        {"VyrLogL.ini", "frmMsg", false},
        {"VyrLogL.ini", "frmMsg.cmdAnnuler", false},
        {"VyrLogL.ini", "frmChoixLog", false},
        {"VyrLogL.ini", "frmLog", false},
        {"VyrLogL.ini", "frmLog.actAdd", true},
        {"vyrCwL.ini", "frmParam", false},
        {"vyrCwL.ini", "frmParam.pgPath", false},
        {"vyrCwL.ini", "frmGenText", false},
        {"vyrCwL.ini", "frmGenWav.ckMp3Conv", false},
        {"vyrCwL.ini", "frmGereDicos.cmdQuit", true},
        {"vyrCwL.ini", "frmGenText.cmdGenerer", true},
    };
    for (auto &row : rows)
        for (int lang = 0; lang < 7; ++lang) {
            // A new object for each file and language, so that no text from an earlier load can
            // answer the lookup.
            TTranslation t;
            ASSERT_TRUE(t.Load(shipped(row.file), lang)) << row.file;
            std::string section = row.section;
            size_t dot = section.find('.');
            // The first dot separates form and component: "frmAutoManip.cmdStopCQ" asks for
            // component cmdStopCQ of frmAutoManip, and "frmLog" asks for the form's own texts.
            TTranslatedTexts texts = dot == std::string::npos
                                         ? t.Form(section)
                                         : t.Component(section.substr(0, dot), section.substr(dot + 1));
            EXPECT_FALSE((row.hint ? texts.hint : texts.text).empty())
                << row.file << " " << row.section << " " << GetLangCode(lang);
        }
}

TEST(ShippedWindowTexts, NothingReplacesWhatTheUserTypes)
{
    // Edit boxes, memories and combo boxes hold the user's own texts (station
    // fields, memories, counters): no caption entries for them, hints only.
    const std::regex userControl(
        R"([^.]+\.(txt|memo|cmb|lbl(Speed|KbdSpeed)V|lblSpeedR|lblNumLig|lblPosCurseur|lblSelLength|lblTimeFromStart|lblSelectedTime|lblWpm|lblSon|lblCurseur|lblMorseTrigged).*)",
        std::regex::icase);
    for (const char *file : {"vyrCwL.ini", "VyrLogL.ini"}) {
        vyr::IniFile ini(shipped(file), vyr::IniFile::Mode::Buffered);
        auto sections = ini.ReadSections();
        // With an empty section list the loop below would check nothing and the test would still
        // pass.
        EXPECT_GT(sections.size(), 3u) << file;
        for (const std::string &section : sections) {
            // The pattern needs a dot, so sections of whole forms are passed over. It ends in
            // ".*", so each name in it works as a prefix, and upper or lower case makes no
            // difference.
            if (!std::regex_match(section, userControl))
                continue;
            // The test is on the key's existence, so even an entry with an empty value fails.
            for (int lang = 0; lang < 7; ++lang)
                EXPECT_FALSE(ini.ValueExists(section, GetLangCode(lang) + ".Text")) << file << " " << section;
        }
    }
}

TEST(ShippedWindowTexts, SettingsMenuInFrenchKeepsTheDesignCaptions)
{
    struct Row {
        const char *component;
        const char *caption;
    } rows[] = {
        {"mnuLoadConfig", "Recharger la configuration"},
        {"mnuLoadConfigFrom", "Charger la config depuis ...."},
        {"mnuSaveConfig", "Sauvegarder la configuration"},
        {"mnuSaveConfigTo", "Sauvegarder la config. sous ..."},
    };
    TTranslation t;
    ASSERT_TRUE(t.Load(shipped("vyrCwL.ini"), liFR));
    // The captions are compared exactly, including the four dots in one and the three in another.
    for (const Row &r : rows)
        EXPECT_EQ(t.Component("frmAutoManip", r.component).text, r.caption) << r.component;
}

TEST(ShippedMessages, QuestionsFollowedByAQuestionMarkReadAsQuestions)
{
    // The program appends " ?" to these; the text itself must not end with a
    // question mark, and a Spanish question opens with its own mark.
    for (const char *id : {"00033", "00034"}) {
        // With " ?" appended, a text ending in a question mark would show two of them.
        for (int lang = 0; lang < 7; ++lang) {
            TListeAssoc table;
            LoadSystemMessages(&table, lang, shipped("VyrMsgL.ini"));
            std::string text = GetMsgText(id, &table);
            // This has to come before back(), which is undefined on an empty string.
            ASSERT_FALSE(text.empty()) << id;
            EXPECT_NE(text.back(), '?') << GetLangCode(lang) << " " << id;
            if (lang == liES) {
                // 0xBF is the inverted question mark in Windows-1252. Searching backwards from
                // position 0 can only match at the very start, which makes this a prefix test.
                EXPECT_EQ(text.rfind("\xBF", 0), 0u) << id << ": " << text;
            }
        }
    }
}

namespace {

// The captions of the program's windows in one language, without their
// "&" accelerator marks.
std::set<std::string> captionsOf(int lang)
{
    // A set, because several controls can share one caption and the callers only ask whether a
    // caption occurs.
    std::set<std::string> out;
    vyr::IniFile ini(shipped("vyrCwL.ini"), vyr::IniFile::Mode::Buffered);
    for (const std::string &section : ini.ReadSections()) {
        // A section without a caption in this language, such as one with only a hint, gives the
        // empty default and is left out below.
        std::string text = ini.ReadString(section, GetLangCode(lang) + ".Text", "");
        // Drops each "&" wherever it stands, so "&File" is stored as "File", the way a manual
        // would write it.
        text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
        if (!text.empty())
            out.insert(text);
    }
    return out;
}

std::string readFile(const std::string &path)
{
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
    // which the caller has to check.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Finds the word only where no letter or digit touches it, so "Stop" is not found in "Stopped".
// Case matters.
bool containsWord(const std::string &text, const std::string &word)
{
    // After a rejected hit the search goes on one byte further, since a later occurrence may stand
    // alone.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        // Bytes from 0x80 up count as part of a word, because accented letters lie there in
        // Windows-1252. The cast is needed because isalnum is undefined for negative values.
        const auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c & 0x80; };
        const bool startOk = at == 0 || !isWordChar(text[at - 1]);
        const size_t end = at + word.size();
        const bool endOk = end >= text.size() || !isWordChar(text[end]);
        if (startOk && endOk)
            return true;
    }
    return false;
}

} // namespace

TEST(ShippedManuals, NameTheControlsByTheCaptionsOfTheirLanguage)
{
    // Controls are written in bold as their caption reads on screen.
    struct Row {
        const char *manual;
        int lang, other;
    } rows[] = {{"english.md", liEN, liFR}, {"french.md", liFR, liEN}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.manual);
        // The captions are compared in Windows-1252, so the UTF-8 manual is converted first.
        // Otherwise any accented caption would differ in its bytes.
        const std::string text = vyr::utf8ToCp1252(readFile(std::string(VYR_MANUAL_DIR) + r.manual));
        ASSERT_FALSE(text.empty());
        const std::set<std::string> own = captionsOf(r.lang);
        // Group 1 is the text between the stars. It can span a line break, so a bold caption
        // wrapped over two lines keeps the break and is not recognised.
        const std::regex bold(R"(\*\*([^*]+)\*\*)");
        int named = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), bold); it != std::sregex_iterator(); ++it) {
            ++named;
            EXPECT_TRUE(own.count((*it)[1].str())) << "\"" << vyr::cp1252ToUtf8((*it)[1].str())
                                                   << "\" is no caption of " << GetLangCode(r.lang);
        }
        // Repeated names count too. The minimum keeps a manual without bold names from passing
        // unchecked.
        EXPECT_GE(named, 10);
        // Nor does a caption that only the other language shows appear in
        // the running text.
        for (const std::string &foreign : captionsOf(r.other)) {
            // Captions shared by both languages are allowed. Those under four characters are
            // skipped, as they could easily turn up as ordinary words.
            if (foreign.size() >= 4 && !own.count(foreign)) {
                EXPECT_FALSE(containsWord(text, foreign))
                    << "\"" << vyr::cp1252ToUtf8(foreign) << "\" is a caption of " << GetLangCode(r.other);
            }
        }
    }
}
