// Which addresses the program hands to the desktop's opener. Links come from
// texts a user can edit (translation and message files), so only a web
// address or a plain mail address is ever opened: never a file or a program.
// Logic only; any thread.
#pragma once

#include <string>
#include <string_view>

// The product's own addresses (About box, Help menu).
inline constexpr const char *kVyrWebSite = "https://vyrcw.example.org/";
inline constexpr const char *kVyrMailAddress = "vyrcw@example.org";

// True for "http://" or "https://" (any case) followed by a host name or an
// IPv4 address, an optional port, and an optional path/query of printable
// ASCII without blanks, quotes, backslashes or angle brackets.
bool IsWebAddress(std::string_view url);

// True for local@domain with a local part of letters, digits and ".-_+",
// and a domain of dot-separated labels of letters, digits and '-': nothing
// that could carry mailto header fields ('?', '&', '%') or blanks.
bool IsMailAddress(std::string_view address);

// A host name (labels of letters, digits and '-', dots between, at most 253
// characters) or a dotted IPv4 address; nothing else (no port, user, path).
bool IsPlainHost(std::string_view host);
