/*
 * Gives the editor a sentence for each edit status and strips blanks from the ends of typed names,
 * so that checks, lookups and saves work on the same text.
 */
#include "presets/controller/PresetStatus.h"

namespace nurvo::presets
{

std::string_view statusMessage(PresetStatus status)
{
    // Without a default label, compilers can warn when a new status has no message; a number
    // outside the enumeration falls through to the last return.
    switch (status)
    {
    case PresetStatus::ok:
        return "";
    case PresetStatus::invalidName:
        return "Choose a plain name of up to 64 characters, without slashes, colons, reserved device names, "
               "or "
               "leading or trailing spaces and dots.";
    case PresetStatus::nameTooLong:
        return "That name is too long. Shorten it and try again.";
    case PresetStatus::nameExists:
        return "A saved preset with that name already exists.";
    case PresetStatus::factoryPreset:
        return "Factory presets cannot be changed. Use Save As to keep your own version.";
    case PresetStatus::noWritableFolder:
        return "No writable preset folder is available.";
    case PresetStatus::notStorable:
        return "The current settings could not be stored as a preset.";
    case PresetStatus::pathInTheWay:
        return "A file or folder with that name is in the way, or the preset folder is not a regular folder.";
    case PresetStatus::writeFailed:
        return "The preset file could not be written or removed. Your saved presets are unchanged.";
    }
    return "The preset could not be saved.";
}

std::string trimName(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    // Since a non-blank character was found, last is valid too. For " Pad \n", first is 1 and last
    // is 3, giving three characters; blanks inside the name stay.
    return std::string(text.substr(first, last - first + 1));
}

} // namespace nurvo::presets
