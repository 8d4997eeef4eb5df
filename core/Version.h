// The version texts the two programs show (captions, splash, About box) and
// that the update check compares with the site's.
#pragma once

inline constexpr const char *kVyrCwVersion = "1.07";
inline constexpr const char *kVyrLogVersion = "V1.0 22/07/2011";
