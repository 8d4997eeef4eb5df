// The update check's decisions, apart from the network: when a check is due,
// what an answer's version text is worth, and whether it is newer than ours.
// Logic only; GUI thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t kUpdateAnswerMaxBytes = 4096; // larger answers are dropped
inline constexpr int kUpdateTransferLimitMs = 5000;        // the whole request, connect included
inline constexpr int kUpdateCheckIntervalDays = 30;
inline constexpr std::size_t kVersionTextMaxChars = 32;

// True when today is later than the stored date.
bool UpdateCheckDue(std::chrono::sys_days today, std::chrono::sys_days nextCheck);
// The next date: 30 days after the stored one (not after today).
std::chrono::sys_days NextUpdateCheck(std::chrono::sys_days nextCheck);
// Byte-by-byte comparison, as the site has always been read: "1.1" and
// "1.10" are newer than "1.07", the empty text never is.
bool IsNewerVersion(const std::string &online, const std::string &own);
// [Version] VersionString of the answer; empty unless it is at most 32
// characters of letters, digits, '.', '-' and '_'.
std::string VersionFromAnswer(std::string_view body);
