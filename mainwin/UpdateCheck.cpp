/*
 * Makes the update check's decisions by date arithmetic, a comparison of texts, and a filter that
 * turns an answer's body into either a plain version text or nothing.
 */
#include "mainwin/UpdateCheck.h"

#include "platform/IniFile.h"

bool UpdateCheckDue(std::chrono::sys_days today, std::chrono::sys_days nextCheck)
{
    return today > nextCheck;
}

std::chrono::sys_days NextUpdateCheck(std::chrono::sys_days nextCheck)
{
    return nextCheck + std::chrono::days(kUpdateCheckIntervalDays);
}

bool IsNewerVersion(const std::string &online, const std::string &own)
{
    return online > own;
}

std::string VersionFromAnswer(std::string_view body)
{
    if (body.size() > kUpdateAnswerMaxBytes)
        return {};
    const vyr::IniFile ini = vyr::IniFile::FromText(body);
    std::string version = ini.ReadString("Version", "VersionString", "");
    if (version.size() > kVersionTextMaxChars)
        return {};
    // One character outside the set drops the whole text; an empty text skips the loop and comes
    // back empty.
    for (char c : version) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           c == '.' || c == '-' || c == '_';
        if (!plain)
            return {};
    }
    return version;
}
