// Where things live: the user's documents folder and the program folder.
// Paths are '/'-separated std::string; any thread.
#pragma once

#include <cstddef>
#include <string>

namespace vyr {

// The longest path the program handles, terminator included [chars]: a
// longer path is refused rather than cut.
inline constexpr std::size_t kMaxPath = 260;

// The documents folder without a trailing '/': $XDG_DOCUMENTS_DIR, else the
// XDG_DOCUMENTS_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs (~/.config), else
// $HOME/Documents; created when missing. Empty when none can be found or made.
std::string documentsFolder();

// The folder of the running program file (/proc/self/exe), with a trailing
// '/'. Empty when it cannot be read.
std::string programFolder();

// Creates a folder and its missing parents (mode 0755 before umask). True
// when the folder exists afterwards.
bool makeFolders(const std::string &path);

// True when a file can be made in the folder now (a file made and removed
// again: rights, a read-only file system and a full disk all tell).
bool folderWritable(const std::string &dir);

// The user's home folder: $HOME, else the password database. Empty if none.
std::string homeFolder();

} // namespace vyr
