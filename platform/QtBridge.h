// The Qt boundary: our Windows-1252 strings to and from QString, and our
// dialog filters to Qt's.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace vyr {

QString toQ(std::string_view cp1252);
std::string fromQ(const QString &text);

// A file dialog filter as the message table writes it,
// "Text files (*.txt)|*.txt|All files (*.*)|*.*", as Qt's dialogs take it:
// "Text files (*.txt);;All files (*.*)". A caption without its patterns
// gets them ("Wav files|*.wav" gives "Wav files (*.wav)"). Empty when the
// text holds no caption and pattern.
QString dialogFilter(std::string_view pairs);

} // namespace vyr
