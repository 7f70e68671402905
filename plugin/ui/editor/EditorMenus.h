#pragma once

#include "plugin/ui/lanes/LaneContextMenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nurvo::ui
{

// One entry of a choice menu (quantize grid, key, a lane's sound).
struct ChoiceItem
{
    std::string text;
    bool ticked = false;
};

// The lane menu's "Sound" submenu: sound s has the id soundIdBase + s.
inline constexpr int soundIdBase = 1000;

// The quantize grids in menu order, the one at the rounded parameter value ticked.
std::vector<ChoiceItem> quantizeChoiceItems(float value);
// "Auto" and the 24 keys, the one at the rounded parameter value ticked.
std::vector<ChoiceItem> keyChoiceItems(float value);
// The ten preview sounds, the current one ticked.
std::vector<ChoiceItem> soundChoiceItems(int current);

// Item i gets the id i + 1: a chosen id r stands for the choice r - 1.
juce::PopupMenu choicePopup(const std::vector<ChoiceItem>& items);
// The lane's own entries, then a separator and the "Sound" submenu with ids soundIdBase + s.
juce::PopupMenu lanePopup(const std::vector<MenuEntry>& entries, const std::vector<ChoiceItem>& sounds);

// The screen area of a menu opened next to a rectangle of the component (its pixels): the smallest
// whole-pixel rectangle holding it.
juce::Rectangle<int> menuTargetArea(const juce::Component& component, juce::Rectangle<float> local);

} // namespace nurvo::ui
