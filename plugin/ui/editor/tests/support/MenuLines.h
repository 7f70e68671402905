/*
 * Copies a popup menu into a tree of plain values, one vector per level in menu order, which
 * tickedTexts can then filter.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace nurvo::ui::testing
{

// One line of a popup menu as a person reads it, for comparing menus with tables.
struct MenuLine
{
    std::string text;
    int id = 0;
    bool enabled = true;
    bool ticked = false;
    bool separator = false;
    bool header = false;
    std::vector<MenuLine> submenu;
};

inline std::vector<MenuLine> menuLines(const juce::PopupMenu& menu)
{
    std::vector<MenuLine> lines;
    // The iterator stays on this menu's own level, and next() must succeed before each getItem(),
    // the first included.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const juce::PopupMenu::Item& item = it.getItem();
        MenuLine line;
        line.text = item.text.toStdString();
        line.id = item.itemID;
        line.enabled = item.isEnabled;
        line.ticked = item.isTicked;
        line.separator = item.isSeparator;
        line.header = item.isSectionHeader;
        // An item without a submenu holds null here and keeps an empty vector, which ends the
        // recursion.
        if (item.subMenu != nullptr)
            line.submenu = menuLines(*item.subMenu);
        lines.push_back(std::move(line));
    }
    return lines;
}

// The texts of the ticked lines.
inline std::vector<std::string> tickedTexts(const std::vector<MenuLine>& lines)
{
    std::vector<std::string> texts;
    // Looks at the given level only: a ticked line inside a submenu is found by passing that
    // line's submenu.
    for (const MenuLine& line : lines)
        if (line.ticked)
            texts.push_back(line.text);
    return texts;
}

} // namespace nurvo::ui::testing
