// Paths and texts kept apart. A path is the system's own bytes (UTF-8 on
// Linux) and goes from the system or a file dialog to open(), SQLite and
// the converters untouched; a text is Windows-1252 and is what the program
// shows and stores. These are the only two crossings between them.
#pragma once

#include <string>
#include <string_view>

namespace vyr {

// A file name made from a stored text (a log's name, a DataPath setting).
std::string pathFromText(std::string_view cp1252);

// A path as a text to show or store; characters Windows-1252 has no byte
// for become '?'.
std::string textFromPath(std::string_view path);

} // namespace vyr
