#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zv::updatenotice
{

// The value rules shared by the state file and the update feed.

// Three dot-separated decimal numbers of 1 to 6 digits each, nothing else ("0.11.16").
bool isValidVersion(const std::string& text);
// Numeric, component by component; both must be valid versions. Negative, zero or positive.
int compareVersions(const std::string& left, const std::string& right);

// YYYY-MM-DD with year 2000 or later, month 1..12, day 1..31, as the number YYYYMMDD.
std::optional<std::int32_t> dateNumber(const std::string& text);

// 1 to 64 ASCII letters, digits, '.', '_' or '-'.
bool isValidId(const std::string& text);

// A news text made fit for one menu line: invisible and control characters dropped, runs of
// whitespace made one space between kept characters, at most 48 code points. Empty for invalid UTF-8.
std::string cleanNewsText(const std::string& text);

// The UTC calendar date of a time in milliseconds since 1970-01-01, as YYYYMMDD.
std::int32_t utcDateNumber(std::int64_t millisecondsSinceEpoch);

} // namespace zv::updatenotice
