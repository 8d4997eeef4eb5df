// The Qt boundary: our Windows-1252 strings and our paths to and from
// QString, and our dialog filters to Qt's.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace vyr {

QString toQ(std::string_view cp1252);
std::string fromQ(const QString &text);

// Paths cross the Qt boundary as the system's bytes, never through the
// Windows-1252 codec: a dialog's path reaches open() as the system gave it.
QString pathToQ(std::string_view path);
std::string pathFromQ(const QString &path);

// A file dialog filter as the message table writes it,
// "Text files (*.txt)|*.txt|All files (*.*)|*.*", as Qt's dialogs take it:
// "Text files (*.txt);;All files (*.*)". A caption without its patterns
// gets them ("Wav files|*.wav" gives "Wav files (*.wav)"). Empty when the
// text holds no caption and pattern.
QString dialogFilter(std::string_view pairs);

} // namespace vyr
