// Upper and lower case of Windows-1252 text: ASCII letters, the accented
// letters À..Þ / à..þ (except × and ÷), and the pairs Š/š, Œ/œ, Ž/ž, Ÿ/ÿ.
// Every other byte stays as it is. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace vyr {

unsigned char AnsiLowerChar(unsigned char c);
unsigned char AnsiUpperChar(unsigned char c);
std::string AnsiLowerCase(std::string_view text);
std::string AnsiUpperCase(std::string_view text);

} // namespace vyr
