#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace nurvo::ui
{

// The editor's tooltip window: a desktop window of its own (no parent component) that shows tips of its
// editor only, so two open plug-in editors never show each other's tips. Mouse clicks on it do not take
// keyboard focus. The editor sets its look and feel and clears it before deleting the window.
class EditorTooltipWindow : public juce::TooltipWindow
{
  public:
    explicit EditorTooltipWindow(juce::Component& editor, int delayMs = 700);

    // The framework's tip of the component while the editor exists and shows on screen and the component
    // is the editor or inside it; otherwise empty.
    juce::String getTipFor(juce::Component& component) override;

    // Whether the window system shows the editor's window, asked before a tip is given (the framework's
    // idea of "showing" misses a host hiding its own window around the editor). Unset: it shows.
    std::function<bool()> windowShows;

    // Hides a tip that shows while the editor's window does not (the host hid or closed it).
    void hideWhileTheEditorIsHidden();

  private:
    juce::Component::SafePointer<juce::Component> editor;
};

} // namespace nurvo::ui
