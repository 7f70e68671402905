/*
 * Converts colour words and reads on/off switches from the environment.
 */
#include "zvui/host/EditorConfig.h"

#include <cstdlib>

namespace zvui::jucehost
{

uint32_t frameworkColourOf(uint32_t word)
{
    // Alpha and green keep their places while the other two bytes swap: 0xFF181410 becomes
    // 0xFF101418.
    return (word & 0xFF00FF00u) | ((word & 0x000000FFu) << 16) | ((word & 0x00FF0000u) >> 16);
}

int envSwitchValue(const std::string& value)
{
    const auto isSpace = [](char c)
    { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t begin = 0;
    std::size_t end = value.size();
    while (begin < end && isSpace(value[begin]))
        ++begin;
    while (end > begin && isSpace(value[end - 1]))
        --end;
    // " 1 " gives 1, while "01", "true" and blank text give -1.
    const std::string_view trimmed(value.data() + begin, end - begin);
    if (trimmed == "0")
        return 0;
    if (trimmed == "1")
        return 1;
    return -1;
}

int readEnvSwitch(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable is caught here because a std::string cannot be built from null.
    return value == nullptr ? -1 : envSwitchValue(value);
}

} // namespace zvui::jucehost
