/*
 * Gives a test its own folder, made on construction and deleted on destruction, plus whole-file
 * reads and writes to fill and check it; folderListing() reads plain files through readFile().
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace vyrtest {

TempDir::TempDir()
{
    // mkdtemp() writes the final name over the six X's, so it needs a modifiable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vyrtest.XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir()
{
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::map<std::string, std::string> folderListing(const std::filesystem::path &folder)
{
    std::map<std::string, std::string> entries;
    for (const auto &e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        // Links come first: is_directory() follows them and would list a linked folder as "<dir>".
        if (e.is_symlink())
            entries[name] = "-> " + std::filesystem::read_symlink(e.path()).string();
        else if (e.is_directory())
            entries[name] = "<dir>";
        else
            entries[name] = readFile(e.path().string());
    }
    return entries;
}

} // namespace vyrtest
