// Opens checked links through the desktop's opener. GUI thread.
#pragma once

#include <functional>
#include <string>

class QUrl;

// What opens a URL; true when it was handed over. Tests replace it; an
// empty function restores QDesktopServices.
using TUrlOpener = std::function<bool(const QUrl &)>;
void SetUrlOpener(TUrlOpener opener);

// Opens a web address (IsWebAddress); false, and nothing opened, for any
// other text (a file path, a program, another scheme).
bool OpenWebAddress(const std::string &url);
// Opens "mailto:" and the address when IsMailAddress holds; else false.
bool OpenMailAddress(const std::string &address);
