/*
 * Decides which versions, dates, ids and news texts are accepted, and turns them into forms that
 * can be compared or shown. Versions are split into three numbers that serve both the validity
 * test and the comparison. Dates become plain integers in year-month-day order, so that a parsed
 * date and the date of a clock time compare with an ordinary less-than. The functions keep no
 * state.
 */
#include "settings/NoticeValues.h"

#include "settings/Utf8.h"

#include <array>
#include <vector>

namespace zv::updatenotice
{
namespace
{

constexpr std::size_t maxNewsCodePoints = 48;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads digits and dots from left to right: "0.11.16" gives {0, 11, 16}, "1.2" fails at the
// missing second dot and "1.2.3-beta" at the final length test. The six-digit limit also keeps the
// value from overflowing.
std::optional<std::array<std::int64_t, 3>> versionParts(const std::string& text)
{
    std::array<std::int64_t, 3> parts{};
    std::size_t index = 0;
    for (std::size_t part = 0; part < 3; ++part)
    {
        if (part > 0)
        {
            if (index >= text.size() || text[index] != '.')
                return std::nullopt;
            ++index;
        }
        std::size_t digits = 0;
        std::int64_t value = 0;
        while (index < text.size() && isDigit(text[index]))
        {
            value = value * 10 + (text[index] - '0');
            ++index;
            ++digits;
            if (digits > 6)
                return std::nullopt;
        }
        if (digits == 0)
            return std::nullopt;
        parts[part] = value;
    }
    if (index != text.size())
        return std::nullopt;
    return parts;
}

bool isWhitespace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool isDropped(char32_t c)
{
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB) || c == 0xFFFE || c == 0xFFFF || (c >= 0xD800 && c <= 0xDFFF) ||
           (c >= 0xE0000 && c <= 0xE007F) || c > 0x10FFFF;
}

} // namespace

bool isValidVersion(const std::string& text)
{
    return versionParts(text).has_value();
}

// Numbers, not text, are compared: "0.9.0" is below "0.11.16" because 9 < 11. An invalid version
// gives 0 as well, so callers must check validity first to tell it from equality.
int compareVersions(const std::string& left, const std::string& right)
{
    const auto a = versionParts(left);
    const auto b = versionParts(right);
    if (!a || !b)
        return 0;
    for (std::size_t i = 0; i < 3; ++i)
        if ((*a)[i] != (*b)[i])
            return (*a)[i] < (*b)[i] ? -1 : 1;
    return 0;
}

std::optional<std::int32_t> dateNumber(const std::string& text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    // With every position known to be a digit, the conversions below cannot throw.
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (!isDigit(text[i]))
            return std::nullopt;
    const int year = std::stoi(text.substr(0, 4));
    const int month = std::stoi(text.substr(5, 2));
    const int day = std::stoi(text.substr(8, 2));
    // The length of the month is not considered: "2025-02-31" passes as 20250231.
    if (year < 2000 || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    return year * 10000 + month * 100 + day;
}

bool isValidId(const std::string& text)
{
    if (text.empty() || text.size() > 64)
        return false;
    for (char c : text)
    {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c);
        if (!letterOrDigit && c != '.' && c != '_' && c != '-')
            return false;
    }
    return true;
}

std::string cleanNewsText(const std::string& text)
{
    std::string result;
    std::size_t kept = 0;
    bool gap = false;
    for (char32_t c : decodeUtf8(text))
    {
        // Must come before the test for dropped characters, whose ranges include tab and line
        // breaks; otherwise "a\nb" would become "ab" instead of "a b".
        if (isWhitespace(c))
        {
            gap = true;
            continue;
        }
        if (isDropped(c))
            continue;
        const bool withSpace = gap && kept > 0;
        // A pending space is counted together with the character after it. With 47 kept, 47 + 2
        // exceeds 48 and the text ends there, so it never ends in a space.
        if (kept + (withSpace ? 2 : 1) > maxNewsCodePoints)
            break;
        if (withSpace)
        {
            result += ' ';
            ++kept;
        }
        appendUtf8(result, c);
        ++kept;
        gap = false;
    }
    return result;
}

std::int32_t utcDateNumber(std::int64_t millisecondsSinceEpoch)
{
    // Days to civil date in the proleptic Gregorian calendar.
    std::int64_t days = millisecondsSinceEpoch / 86400000;
    // Division rounds towards zero, so a time before 1970 needs one day less: -1 ms gives day -1,
    // which is 19691231.
    if (millisecondsSinceEpoch % 86400000 < 0)
        --days;
    // Counts from 1 March of year 0, so that a leap day is the last day of its year. For time 0,
    // day 719468 lies in era 4 (400 years each) as day 135080, which is year 369, day 306, month
    // index 10: 1 January.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February still belong to the year that began in March, hence the added one: 369
    // + 1600 + 1 = 1970.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return static_cast<std::int32_t>(year * 10000 + month * 100 + day);
}

} // namespace zv::updatenotice
