/*
 * Decides by syntax alone whether a text is a web address, a mail address or a bare host; nothing
 * is looked up. The web and mail checks cut off their own parts first and leave the host to the
 * shared host check, which applies either the IPv4 or the label rules. The first part that breaks
 * a rule ends the check with false.
 */
#include "core/WebLink.h"

#include <cctype>

namespace {

bool isAlnum(char c)
{
    // Plain ASCII ranges, so no locale can let accented Windows-1252 letters through.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isLabel(std::string_view label)
{
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
        return false;
    for (char c : label)
        if (!isAlnum(c) && c != '-')
            return false;
    return true;
}

bool isIpv4(std::string_view host)
{
    int parts = 0;
    std::size_t pos = 0;
    // A final dot leaves pos equal to the size, so one more pass sees an empty part and refuses
    // "1.2.3.".
    while (pos <= host.size()) {
        std::size_t dot = host.find('.', pos);
        std::string_view part =
            host.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        if (part.empty() || part.size() > 3)
            return false;
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9')
                return false;
            // A part has at most three digits, so the value cannot pass 999.
            value = value * 10 + (c - '0');
        }
        if (value > 255)
            return false;
        ++parts;
        if (dot == std::string_view::npos)
            break;
        pos = dot + 1;
    }
    return parts == 4;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    // Only text is lowered, so prefix must be given in lower case.
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

} // namespace

bool IsPlainHost(std::string_view host)
{
    if (host.empty() || host.size() > 253)
        return false;
    bool allDigitsAndDots = true;
    for (char c : host)
        if (!(c == '.' || (c >= '0' && c <= '9')))
            allDigitsAndDots = false;
    // Digits and dots alone must form a full IPv4 address; as labels, "1.2.3" would pass.
    if (allDigitsAndDots)
        return isIpv4(host);
    std::size_t pos = 0;
    while (true) {
        std::size_t dot = host.find('.', pos);
        if (!isLabel(host.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos)))
            return false;
        if (dot == std::string_view::npos)
            return true;
        pos = dot + 1;
    }
}

bool IsWebAddress(std::string_view url)
{
    std::string_view rest;
    if (startsWithNoCase(url, "https://"))
        rest = url.substr(8);
    else if (startsWithNoCase(url, "http://"))
        rest = url.substr(7);
    else
        return false;
    const std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // In "user:name@host" everything after the colon is taken as the port and fails there; without
    // a colon, the '@' fails in the host check.
    const std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
        std::string_view port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5)
            return false;
        long value = 0;
        for (char c : port) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        if (value < 1 || value > 65535)
            return false;
        authority = authority.substr(0, colon);
    }
    if (!IsPlainHost(authority))
        return false;
    for (char c : tail) {
        // As unsigned values, bytes from 0x80 up lie above 0x7f and are refused even where char is
        // signed.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f || c == '"' || c == '\'' || c == '\\' || c == '<' || c == '>' || c == '`')
            return false;
    }
    return true;
}

bool IsMailAddress(std::string_view address)
{
    const std::size_t at = address.find('@');
    if (at == std::string_view::npos || at == 0 || address.find('@', at + 1) != std::string_view::npos)
        return false;
    std::string_view local = address.substr(0, at);
    // The '@' is not at index 0, so local has a character for front() and back().
    if (local.size() > 64 || local.front() == '.' || local.back() == '.')
        return false;
    for (char c : local)
        if (!isAlnum(c) && c != '.' && c != '-' && c != '_' && c != '+')
            return false;
    std::string_view domain = address.substr(at + 1);
    // "user@localhost" is refused for want of a dot, although "localhost" alone is a plain host.
    return domain.find('.') != std::string_view::npos && IsPlainHost(domain);
}
