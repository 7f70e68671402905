/*
 * Builds the contents of the choice and lane menus without showing them or acting on a pick. A
 * parameter value is rounded to an index, itemsOf pairs each name with a tick for that index, and
 * choicePopup or lanePopup turns the items into a JUCE menu. The ids given out here are decoded in
 * NurvoEditor's applyChoice and runLaneMenuResult, so both sides have to change together.
 */
#include "plugin/ui/editor/EditorMenus.h"

#include "plugin/processor/ParameterLayout.h"

#include <cmath>

namespace nurvo::ui
{

namespace
{

juce::String text(const std::string& utf8)
{
    return juce::String::fromUTF8(utf8.c_str());
}

// 2.6 rounds to 3, which ticks "1/16" in the quantize list. NaN and infinity give -1, which ticks
// nothing; they are sorted out first because lround has no defined result for them.
int roundedChoice(float value)
{
    return std::isfinite(value) ? static_cast<int>(std::lround(value)) : -1;
}

std::vector<ChoiceItem> itemsOf(const juce::StringArray& names, int ticked)
{
    std::vector<ChoiceItem> items;
    items.reserve(static_cast<std::size_t>(names.size()));
    for (int i = 0; i < names.size(); ++i)
        items.push_back({names[i].toStdString(), i == ticked});
    return items;
}

// The parameter layout's key names, copied once for the process.
const juce::StringArray& keyNames()
{
    static const juce::StringArray names = params::keyChoices();
    return names;
}

} // namespace

std::vector<ChoiceItem> quantizeChoiceItems(float value)
{
    return itemsOf({"Off", "1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T"}, roundedChoice(value));
}

std::vector<ChoiceItem> keyChoiceItems(float value)
{
    return itemsOf(keyNames(), roundedChoice(value));
}

std::vector<ChoiceItem> soundChoiceItems(int current)
{
    return itemsOf(params::soundNames(), current);
}

// Ids start at 1 because JUCE keeps 0 for a menu closed without a choice.
juce::PopupMenu choicePopup(const std::vector<ChoiceItem>& items)
{
    juce::PopupMenu menu;
    for (std::size_t i = 0; i < items.size(); ++i)
        menu.addItem(static_cast<int>(i) + 1, text(items[i].text), true, items[i].ticked);
    return menu;
}

// Entry and child ids have to stay below soundIdBase, or runLaneMenuResult would take them for
// sounds. Submenus go one level deep: a child's own submenu is not read.
juce::PopupMenu lanePopup(const std::vector<MenuEntry>& entries, const std::vector<ChoiceItem>& sounds)
{
    juce::PopupMenu menu;
    for (const MenuEntry& entry : entries)
    {
        if (entry.separatorBefore)
            menu.addSeparator();
        if (entry.submenu.empty())
        {
            menu.addItem(entry.id, text(entry.text), entry.enabled, entry.ticked);
            continue;
        }
        juce::PopupMenu submenu;
        for (const MenuEntry& child : entry.submenu)
            submenu.addItem(child.id, text(child.text), child.enabled, child.ticked);
        menu.addSubMenu(text(entry.text), submenu, entry.enabled);
    }
    menu.addSeparator();
    juce::PopupMenu soundMenu;
    for (std::size_t s = 0; s < sounds.size(); ++s)
        soundMenu.addItem(soundIdBase + static_cast<int>(s), text(sounds[s].text), true, sounds[s].ticked);
    menu.addSubMenu("Sound", soundMenu, true);
    return menu;
}

// For example, x 10.4 with width 20.2 is widened to 10 to 31 before the move to screen
// coordinates.
juce::Rectangle<int> menuTargetArea(const juce::Component& component, juce::Rectangle<float> local)
{
    return component.localAreaToGlobal(local.getSmallestIntegerContainer());
}

} // namespace nurvo::ui
