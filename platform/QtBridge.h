// The Qt boundary: our Windows-1252 strings to and from QString.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace vyr {

QString toQ(std::string_view cp1252);
std::string fromQ(const QString &text);

} // namespace vyr
