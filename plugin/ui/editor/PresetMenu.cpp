/*
 * Builds the preset menu in two stages: presetRows makes plain rows from the preset list, and
 * presetPopup turns rows into a JUCE menu. The row id carries the choice: firstPresetId plus the
 * index in the list for a preset, a preset_menu constant for a command, 0 for a row that cannot be
 * chosen. A preset's id therefore holds only for the list it was built from.
 */
#include "plugin/ui/editor/PresetMenu.h"

namespace nurvo::ui
{

namespace
{

PresetMenuRow headerRow(const std::string& text)
{
    PresetMenuRow row;
    // Goes through juce::String so that letters beyond ASCII are raised as well.
    row.text = juce::String::fromUTF8(text.c_str()).toUpperCase().toStdString();
    row.header = true;
    return row;
}

PresetMenuRow itemRow(std::string text, int id, bool enabled, bool ticked = false)
{
    PresetMenuRow row;
    row.text = std::move(text);
    row.id = id;
    row.enabled = enabled;
    row.ticked = ticked;
    return row;
}

} // namespace

std::vector<PresetMenuRow> presetRows(const std::vector<presets::PresetEntry>& list, const std::string& currentId,
                                      bool currentIsUserPreset, std::uint64_t unreadableFiles)
{
    std::vector<PresetMenuRow> rows;
    bool userHeaderShown = false;
    // Presets of no category that lead the list need no header of their own.
    std::string lastGroup;
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        const presets::PresetEntry& entry = list[i];
        // Headers follow changes between neighbours, so the list should come grouped: groups A, A,
        // B, A would give the headers A, B, A. The user header appears once, before the first user
        // preset.
        if (entry.user && !userHeaderShown)
        {
            rows.push_back(headerRow("User"));
            userHeaderShown = true;
        }
        else if (!entry.user && entry.group != lastGroup)
            rows.push_back(headerRow(entry.group));
        if (!entry.user)
            lastGroup = entry.group;
        // The id counts list entries, not rows, so headers do not shift it: list[2] gets
        // firstPresetId + 2.
        rows.push_back(itemRow(entry.document.info.name, preset_menu::firstPresetId + static_cast<int>(i), true,
                               entry.document.info.presetId == currentId));
    }
    if (!userHeaderShown)
    {
        rows.push_back(headerRow("User"));
        rows.push_back(itemRow("No saved presets", 0, false));
    }
    if (unreadableFiles > 0)
        rows.push_back(itemRow(std::to_string(unreadableFiles)
                                   + (unreadableFiles == 1 ? " file could not be read" : " files could not be read"),
                               0, false));

    PresetMenuRow separator;
    separator.separator = true;
    rows.push_back(separator);
    rows.push_back(itemRow("Save", preset_menu::save, true));
    rows.push_back(itemRow("Save As\u2026", preset_menu::saveAs, true));
    // Rename and Delete need a user preset, the same condition the editor tests before it opens
    // their dialogs.
    rows.push_back(itemRow("Rename\u2026", preset_menu::rename, currentIsUserPreset));
    rows.push_back(itemRow("Delete\u2026", preset_menu::remove, currentIsUserPreset));
    rows.push_back(itemRow("Show Presets Folder", preset_menu::showFolder, true));
    return rows;
}

juce::PopupMenu presetPopup(const std::vector<PresetMenuRow>& rows)
{
    juce::PopupMenu menu;
    for (const PresetMenuRow& row : rows)
    {
        const juce::String text = juce::String::fromUTF8(row.text.c_str());
        // A JUCE menu returns 0 when it is dismissed, so an item must not use that id. Rows with
        // id 0 get -1 instead.
        if (row.separator)
            menu.addSeparator();
        else if (row.header)
            menu.addSectionHeader(text);
        else
            menu.addItem(row.id == 0 ? -1 : row.id, text, row.enabled, row.ticked);
    }
    return menu;
}

} // namespace nurvo::ui
