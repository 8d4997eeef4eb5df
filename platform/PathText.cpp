/*
 * Two thin conversions through the Windows-1252 codec, one for each direction.
 */
#include "platform/PathText.h"

#include "platform/Codec1252.h"

namespace vyr {

std::string pathFromText(std::string_view cp1252)
{
    return cp1252ToUtf8(cp1252);
}

std::string textFromPath(std::string_view path)
{
    return utf8ToCp1252(path);
}

} // namespace vyr
