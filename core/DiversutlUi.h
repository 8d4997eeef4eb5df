// The folder picker. GUI thread only; one dialog at a time.
#pragma once

#include <functional>
#include <string>

// Asks for a folder, starting at startFolder. result receives the start
// folder first, so a cancelled dialog leaves it there; a chosen folder
// replaces it. With rootFlag only startFolder and folders below it are
// accepted (another choice counts as cancelled). Returns 0, or -1 without
// showing anything when startFolder is too long for the program's paths.
// A chosen path that is too long is refused like a cancel.
int BrowseForFolder(const std::string &startFolder, std::string &result, const std::string &title,
                    bool rootFlag);

// What shows the dialog: (start, title, chosen) -> true when a folder was
// chosen. Tests replace it; an empty function restores the Qt dialog.
using FolderPicker = std::function<bool(const std::string &, const std::string &, std::string &)>;
void SetFolderPicker(FolderPicker picker);
