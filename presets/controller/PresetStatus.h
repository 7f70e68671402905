#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nurvo::presets
{

// The result of a user preset edit; the numbers key the messages the editor shows.
enum class PresetStatus : std::int32_t
{
    ok = 0,
    invalidName = 1,
    nameTooLong = 2,
    nameExists = 3,
    factoryPreset = 4,
    noWritableFolder = 5,
    notStorable = 6,
    pathInTheWay = 7,
    writeFailed = 8,
};

// Empty for ok; a general sentence for a code outside the table.
std::string_view statusMessage(PresetStatus status);

// Without the spaces, tabs, carriage returns and line feeds at either end.
std::string trimName(std::string_view text);

} // namespace nurvo::presets
