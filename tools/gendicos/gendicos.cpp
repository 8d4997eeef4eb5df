// gendicos en|fr WORDLIST OUT
//
// Turns one of the system's UTF-8 word lists into a dictionary of the text
// generator: Windows-1252, one word per CR LF line, only lower-case words
// made of letters (no names, no possessives), each word once, in the list's
// order. When the word list is missing, a short list of our own is written
// so that the build never depends on it.
#include "platform/Codec1252.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace {

const char *kEnglishFallback[] = {
    "about",  "after", "again", "answer", "antenna", "band",  "because", "before", "call",  "check",
    "copy",   "could", "every", "first",  "friend",  "good",  "great",   "house",  "learn", "letter",
    "little", "morse", "never", "night",  "other",   "power", "quick",   "quiet",  "radio", "right",
    "signal", "sound", "speed", "thank",  "there",   "three", "under",   "water",  "where", "world"};
const char *kFrenchFallback[] = {
    "ami",      "antenne", "apprendre", "bonjour", "cadeau",  "chanson", "chemin",  "demain", "écoute",
    "école",    "été",     "fenêtre",   "forêt",   "garçon",  "jardin",  "journée", "lettre", "maison",
    "matin",    "merci",   "monde",     "nuit",    "onde",    "parole",  "pays",    "quai",   "quatre",
    "question", "radio",   "rivière",   "soleil",  "station", "tête",    "très",    "vitesse"};

bool isWordByte(unsigned char c, bool french)
{
    if (c >= 'a' && c <= 'z')
        return true;
    if (!french)
        return false;
    // Lower-case accented letters of Windows-1252, œ and ÿ.
    return (c >= 0xDF && c != 0xF7) || c == 0x9C;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::cerr << "usage: gendicos en|fr WORDLIST OUT\n";
        return 2;
    }
    const bool french = std::string(argv[1]) == "fr";
    std::vector<std::string> source;
    std::ifstream in(argv[2], std::ios::binary);
    std::string line;
    while (in && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        source.push_back(line);
    }
    if (source.empty()) {
        std::cerr << "gendicos: " << argv[2] << " missing, writing the short built-in list\n";
        if (french)
            source.assign(std::begin(kFrenchFallback), std::end(kFrenchFallback));
        else
            source.assign(std::begin(kEnglishFallback), std::end(kEnglishFallback));
    }
    std::set<std::string> seen;
    std::string out;
    for (const std::string &utf8 : source) {
        const std::string word = vyr::utf8ToCp1252(utf8);
        // A character without a Windows-1252 byte came back as '?'.
        if (word.empty() || word.size() > 40 || vyr::cp1252ToUtf8(word) != utf8)
            continue;
        bool ok = true;
        for (char c : word)
            ok = ok && isWordByte(static_cast<unsigned char>(c), french);
        if (!ok || !seen.insert(word).second)
            continue;
        out += word;
        out += "\r\n";
    }
    const std::string tmp = std::string(argv[3]) + ".part";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << out;
        if (!f) {
            std::cerr << "gendicos: cannot write " << tmp << "\n";
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), argv[3]) != 0) {
        std::cerr << "gendicos: cannot write " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
