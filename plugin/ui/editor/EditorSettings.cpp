/*
 * Resizes the editor in its fixed proportions and creates its tooltip window. The text scale is
 * the constant 1 and the saved width is 0, meaning no width to restore.
 */
#include "plugin/ui/editor/EditorSettings.h"

#include "plugin/ui/editor/NurvoEditor.h"

#include <cmath>

namespace nurvo::ui
{

EditorSettings::EditorSettings(NurvoEditor& owner) : editor(owner) {}

EditorSettings::~EditorSettings() = default;

int EditorSettings::textSizeIndex()
{
    return 0;
}

float EditorSettings::textScale()
{
    return 1.0f;
}

int EditorSettings::textSizeRevision()
{
    return 0;
}

bool EditorSettings::tooltipsEnabled()
{
    return true;
}

void EditorSettings::noteEditorWidth(int) {}

int EditorSettings::savedEditorWidth() const
{
    return 0;
}

void EditorSettings::applyWidth(int width)
{
    // 0.62 is the design's 620 / 1000: a width of 750 gives a height of 465.
    editor.setSize(width, static_cast<int>(std::lround(width * 0.62)));
}

bool EditorSettings::isAboutOpen() const
{
    return false;
}

void EditorSettings::showMenu(zvui::Rect) {}

std::unique_ptr<juce::TooltipWindow> EditorSettings::makeTooltipWindow(int delayMs)
{
    // With a null parent, JUCE shows the tips in a desktop window, so the editor's edges do not
    // clip them.
    return std::make_unique<juce::TooltipWindow>(nullptr, delayMs);
}

} // namespace nurvo::ui
