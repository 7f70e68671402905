/*
 * Opens the presets menu at the header's preset button and carries out the row the user picks.
 * Showing it reloads the presets, turns the list into rows and the rows into a popup. The picked
 * id comes back through a callback and stands either for one of the fixed actions or for a
 * position in the list.
 */
#include "engine/analysis/FileSystem.h"
#include "platform/Launcher.h"
#include "plugin/ui/editor/EditorShell.h"
#include "plugin/ui/editor/NurvoEditor.h"
#include "zvui/components/HeaderBar.h"
#include "zvui/host/ScopedTreeLock.h"

namespace nurvo::ui
{

std::vector<PresetMenuRow> NurvoEditor::presetMenuRows() const
{
    const presets::PresetController& presets = *processor.presetController;
    const auto& catalog = presets.catalog();
    return presetRows(presets.list(), presets.currentId(), presets.currentIsUserPreset(),
                      catalog != nullptr ? catalog->stats.skipped : 0);
}

juce::PopupMenu NurvoEditor::makePresetMenu()
{
    // Reload before the rows are built: their ids are list positions, so they must match the list
    // a picked id is looked up in.
    processor.presetController->reload(0);
    return presetPopup(presetMenuRows());
}

void NurvoEditor::showPresetMenu()
{
    if (closing || view.header == nullptr)
        return;
    const zvui::Rect anchor = view.header->presetButton().absoluteBounds();
    const juce::Rectangle<int> area =
        menuTargetArea(*this, juce::Rectangle<float>(anchor.x, anchor.y, anchor.width, anchor.height));
    showPopup(makePresetMenu(), area, [this](int id) { runPresetMenuResult(id); });
}

void NurvoEditor::runPresetMenuResult(int id)
{
    // A dismissed menu gives 0 and a disabled line carries -1. Closing is tested again because the
    // editor may have begun to close since the menu was shown.
    if (id <= 0 || closing)
        return;
    presets::PresetController& presets = *processor.presetController;
    switch (id)
    {
    case preset_menu::save:
        // A factory preset cannot be overwritten: Save keeps the settings under a name of the user's own.
        if (!presets.currentIsUserPreset())
        {
            askPresetName(false);
            return;
        }
        if (const presets::PresetStatus status = presets.saveCurrent(); status == presets::PresetStatus::ok)
            presetsChanged();
        else
            showPresetStatus("Preset Not Saved", status);
        return;
    case preset_menu::saveAs: askPresetName(false); return;
    case preset_menu::rename: askPresetName(true); return;
    case preset_menu::remove: confirmDeletePreset(); return;
    case preset_menu::showFolder:
        if (const auto folder = presets.userPresetFolder())
            platform::Launcher::openFolder(juce::File(juce::String::fromUTF8(zv::fs::toUtf8(*folder).c_str())));
        else
            showPresetStatus("Presets", presets::PresetStatus::noWritableFolder);
        return;
    default: break;
    }
    // Takes the offset off the row id: 103 selects entry 3. Ids from 6 to 99 do nothing, and a
    // refused selection skips the refresh.
    if (id >= preset_menu::firstPresetId && presets.selectPreset(id - preset_menu::firstPresetId))
    {
        zvui::jucehost::ScopedTreeLock lock(*hostShell);
        refresh();
    }
}

} // namespace nurvo::ui
