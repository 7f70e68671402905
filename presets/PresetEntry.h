#pragma once

#include "presets/Document.h"

#include <filesystem>
#include <string>

namespace nurvo::presets
{

// One line of the preset menu.
struct PresetEntry
{
    zv::preset::Document document;
    std::string group; // the menu heading of a factory preset; empty for a user preset
    bool user = false;
    std::filesystem::path path; // empty for a factory preset
};

} // namespace nurvo::presets
