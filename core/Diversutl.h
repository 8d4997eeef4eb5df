// Small system helpers: the documents folder, file copies and moves, the
// system name and error texts. Main thread, except GetSystemErrorText (any).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Operations of FileOperation (the shell's numbering).
enum : int { FO_MOVE = 1, FO_COPY = 2, FO_DELETE = 3, FO_RENAME = 4 };

// Version code of a system that needs no warning; the lower codes name old
// Windows versions, 0 an unknown system.
inline constexpr int kLinuxVersionCode = 12;

// 0 with the documents folder (no trailing '/') in path, -1 when it cannot be
// found or made, or is too long for the program's paths (path unchanged).
int GetMyDocumentsPath(std::string &path);

// 0 with name replaced by documents folder + "/" + name + "/"; -1 (name
// unchanged) when the documents folder is unknown or the result too long.
// The sub-folder itself is not created.
int GetDocumentsSubFolder(std::string &name);

// FO_COPY: a file or folder (recursively) to a target path, or into the
// target when it is an existing folder; existing files are replaced without
// asking, each through a temporary file renamed into place.
// FO_MOVE: renamed, or copied then removed across file systems.
// FO_RENAME: renamed; when the target exists a free name "name (2).ext" ...
// is taken instead. Paths are used as given.
// FO_DELETE: removes the source file or folder; target ignored.
// Every other operation first makes both paths absolute.
// 0 on success, -6 on failure (missing source, too long a path, an unknown
// operation, a system error). -7 (aborted by the user) cannot happen here:
// nothing asks.
int FileOperation(const std::string &source, const std::string &target, int operation);
int CopyFileTo(const std::string &source, const std::string &target);

// The system's version code and name: kLinuxVersionCode with "Linux " and
// the kernel release; 0 and "Unknown system" when the system will not say.
int GetWindowsVersion(std::string &name);

// The system's text for an error number (errno values, and the 1444 of our
// thread messages); empty for a number the system does not know. Also
// returned.
std::string GetSystemErrorText(int code, std::string &text);

// The default names of saved texts, WAV and MIDI files start from the name
// last chosen in the text file dialog. When its file part is empty or begins
// with "VyrCW" (one of these defaults), name becomes "VyrCW" and the three
// digits of counter(), which is called only then (an empty counter gives 1).
void ApplyDefaultFileName(std::string &name, const std::function<int()> &counter);
// The name the text save dialogs propose after that: the file part of the
// default name, with the extension ".txt", inside folder when one is given
// (the text dialogs' first folder).
std::string DefaultTextSaveName(std::string openName, const std::function<int()> &counter,
                                const std::string &folder = std::string());
