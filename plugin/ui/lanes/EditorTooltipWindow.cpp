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
    // Asking the window system costs round trips to the X server: only asked where there is a tip to show.
    auto tip = juce::TooltipWindow::getTipFor(component);
    if (tip.isNotEmpty() && windowShows && !windowShows())
        return {};
    return tip;
}

void EditorTooltipWindow::hideWhileTheEditorIsHidden()
{
    auto* owner = editor.getComponent();
    if (isVisible() && (owner == nullptr || !owner->isShowing() || (windowShows && !windowShows())))
        hideTip();
}

} // namespace nurvo::ui
