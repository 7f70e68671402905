#pragma once

#include "presets/PresetEntry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nurvo::ui
{

// One row of the presets menu: an item, a section header or a separator.
struct PresetMenuRow
{
    std::string text;
    std::int32_t id = 0;
    bool ticked = false;
    bool enabled = true;
    bool header = false;
    bool separator = false;
};

// The presets menu's ids: the actions, and the list entry i at firstPresetId + i.
namespace preset_menu
{
constexpr int save = 1;
constexpr int saveAs = 2;
constexpr int rename = 3;
constexpr int remove = 4;
constexpr int showFolder = 5;
constexpr int firstPresetId = 100;
} // namespace preset_menu

// The presets menu for a preset list: the factory presets under their group headers, the user presets under
// "USER" (or "No saved presets"), the count of unreadable files, then the five actions. Rename and Delete are
// offered only while a user preset is current.
std::vector<PresetMenuRow> presetRows(const std::vector<presets::PresetEntry>& list, const std::string& currentId,
                                      bool currentIsUserPreset, std::uint64_t unreadableFiles);

// Items keep their ids, except that id 0 (a disabled line) becomes -1.
juce::PopupMenu presetPopup(const std::vector<PresetMenuRow>& rows);

} // namespace nurvo::ui
