#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zvui::jucehost
{

// Tells the editor when it or an ancestor moves or is resized, when its peer changes and when its visibility
// changes; a callback left empty is not called.
class EditorPeerWatcher final : public juce::ComponentMovementWatcher
{
  public:
    explicit EditorPeerWatcher(juce::Component& component) : juce::ComponentMovementWatcher(&component) {}

    std::function<void()> moved;
    std::function<void()> peerChanged;
    std::function<void()> visibilityChanged;

    using juce::ComponentMovementWatcher::componentMovedOrResized;
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentMovedOrResized(bool wasMoved, bool wasResized) override;
    void componentPeerChanged() override;
    void componentVisibilityChanged() override;
};

} // namespace zvui::jucehost
