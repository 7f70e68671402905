#include "plugin/ui/lanes/EditorTooltipWindow.h"

namespace nurvo::ui
{

EditorTooltipWindow::EditorTooltipWindow(juce::Component& editorComponent, int delayMs)
    : juce::TooltipWindow(nullptr, delayMs), editor(&editorComponent)
{
    setMouseClickGrabsKeyboardFocus(false);
}

juce::String EditorTooltipWindow::getTipFor(juce::Component& component)
{
    auto* owner = editor.getComponent();
    if (owner == nullptr || !owner->isShowing())
        return {};
    if (&component != owner && !owner->isParentOf(&component))
        return {};
    if (windowShows && !windowShows())
        return {};
    return juce::TooltipWindow::getTipFor(component);
}

void EditorTooltipWindow::hideWhileTheEditorIsHidden()
{
    auto* owner = editor.getComponent();
    if (isVisible() && (owner == nullptr || !owner->isShowing() || (windowShows && !windowShows())))
        hideTip();
}

} // namespace nurvo::ui
