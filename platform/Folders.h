// Where things live: the user's documents folder and the program folder.
// Paths are '/'-separated std::string; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

// Replaces the file target by data through a temporary file beside it and
// a rename, keeping the old file's mode: the file is whole old or whole new.
// False with the errno in err; tempMade false when no temporary file could
// be created. Nothing is left behind on failure.
bool replaceFileContents(const std::string &target, std::string_view data, int &err, bool &tempMade);

// Removes the temporary files that replaceFileContents left beside target
// when the process ended between making and renaming one: regular files in
// target's folder named target's name, a dot and six letters or digits
// (mkstemp's "XXXXXX"). Nothing else is touched. Call it only while no
// other writer of target can run. Returns how many were removed.
int removeLeftReplaceTemps(const std::string &target);

// True when a file can be made in the folder now (a file made and removed
// again: rights, a read-only file system and a full disk all tell).
bool folderWritable(const std::string &dir);

// The user's home folder: $HOME, else the password database. Empty if none.
std::string homeFolder();

} // namespace vyr
