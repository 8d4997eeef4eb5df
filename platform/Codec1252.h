// Windows-1252 <-> UTF-8. Below the GUI every text is a std::string of
// Windows-1252 bytes; these two functions are the only conversion, used at
// the Qt boundary and where a file name goes to an API that wants UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vyr {

// Every byte maps to one code point; the five bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same
// value so that the round trip is lossless.
std::string cp1252ToUtf8(std::string_view bytes);

// Code points without a Windows-1252 byte become '?'; malformed UTF-8 bytes
// each become '?' as well. Never throws.
std::string utf8ToCp1252(std::string_view utf8);

// The code point of one Windows-1252 byte, and the byte of a code point
// (-1 when it has none).
char32_t cp1252ToUnicode(unsigned char byte);
int unicodeToCp1252(char32_t cp);

} // namespace vyr
