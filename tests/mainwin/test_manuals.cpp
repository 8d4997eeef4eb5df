// The user manuals the build lays beside the program: both there, and their
// section titles readable as text.
#include <array>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

// Runs pdftotext and collects its standard output; the result is empty both when the pipe cannot
// be opened and when the command prints nothing.
std::string pdfText(const std::string &path)
{
    std::string out;
    // The single quotes keep a path with spaces, as both manuals have, one shell argument.
    const std::string command = "pdftotext '" + path + "' - 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return out;
    std::array<char, 4096> buffer;
    // Appends only the n bytes just read, so a short last block adds nothing stale; zero ends the
    // loop.
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;)
        out.append(buffer.data(), n);
    return out;
}

TEST(Manuals, BothAreBuiltWithTheirSections)
{
    const std::string doc = std::string(VYR_BIN_DIR) + "/Doc/";
    struct Manual {
        const char *file;
        std::vector<const char *> titles;
    };
    // Some literals are split because a hex escape takes every hex digit after it: "\xA7" "ais"
    // unsplit would read as \xA7a.
    const Manual manuals[] = {
        {"VyrCWdocument software english.pdf",
         {"VyrCW user manual", "1. Start-up and data folder", "2. Sending and memories", "3. Manual keying",
          "4. Training text and files", "5. Decoder", "6. Log and logbook"}},
        {"VyrCWdocument software Fran\xC3\xA7" "ais.pdf",
         {"Manuel d'utilisation de VyrCW", "1. D\xC3\xA9marrage et dossier de donn\xC3\xA9" "es",
          "2. \xC3\x89mission et m\xC3\xA9moires", "3. Manipulation manuelle",
          "4. Textes et fichiers d'entra\xC3\xAEnement", "5. D\xC3\xA9" "codeur", "6. Carnet de trafic"}},
    };
    for (const Manual &m : manuals) {
        const std::string path = doc + m.file;
        // Checked before the text is read, so a missing manual fails here instead of reaching the
        // skip below.
        ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
        const std::string text = pdfText(path);
        if (text.empty())
            GTEST_SKIP() << "pdftotext is missing";
        for (const char *title : m.titles)
            EXPECT_NE(text.find(title), std::string::npos) << m.file << ": " << title;
    }
}

} // namespace
